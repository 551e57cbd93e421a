// orx-post's three places: what each holds after a message went in (read
// back with the program's own readers and with the tests' checkers of the
// formats), where the next one goes, and that a fault at any write leaves
// the folder or base as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fault_env.h"
#include "jam_builder.h"
#include "jam_check.h"
#include "platform/env.h"
#include "post/message.h"
#include "post/place.h"
#include "squish_builder.h"
#include "squish_check.h"
#include "stores/jam/base.h"
#include "stores/squish/base.h"
#include "test_util.h"

namespace fs = std::filesystem;

namespace {

// Zones and points differ on both sides and the message is private, so a store has INTL, FMPT,
// TOPT and the private bit to carry. Time and process id are fixed.
PostMessage message(PostFlavour flavour = PostFlavour::Normal) {
  PostInput in;
  in.from = "Alice Sender";
  in.to = "Bob Receiver";
  in.subject = "Hi";
  in.orig.zone = 2, in.orig.net = 250, in.orig.node = 100, in.orig.point = 3;
  in.dest.zone = 1, in.dest.net = 153, in.dest.node = 757, in.dest.point = 2;
  in.flavour = flavour;
  in.is_private = true;
  in.text = "Line one\nLine two\n";
  in.now = 1797416430;
  in.process_id = 77;
  PostMessage m;
  std::string error;
  // EXPECT and not ASSERT: a failing ASSERT returns without a value, which a function with a
  // result cannot do.
  EXPECT_TRUE(build_post(in, &m, &error)) << error;
  return m;
}

// The text of the stored form: the *.MSG file behind its header, without
// the NUL.  What every reader of the program must find.
std::string stored_text(const PostMessage& m) {
  const std::string f = post_msg_file(m);
  // The header takes 190 bytes and the NUL one, hence 191. A file of 300 bytes gives the 109 bytes
  // from offset 190 to 298.
  return f.substr(190, f.size() - 191);
}

std::vector<std::string> names(const std::string& dir) {
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator(dir)) v.push_back(e.path().filename().string());
  // A directory is listed in no fixed order; without the sort, two snapshots of the same folder
  // could differ. The order is that of the bytes, so "10.msg" comes before "3.msg".
  std::sort(v.begin(), v.end());
  return v;
}

// Every file of a folder with its bytes.
std::vector<std::pair<std::string, std::string>> snapshot(const std::string& dir) {
  std::vector<std::pair<std::string, std::string>> v;
  // Since every name is taken, a temporary file left behind shows up as well as a changed or lost
  // one.
  for (const std::string& n : names(dir)) v.emplace_back(n, testutil::read_file(dir + "/" + n));
  return v;
}

// ---- *.MSG folders --------------------------------------------------------------

TEST(PostMsgFolder, TheNextNumberAfterTheHighestAndTheBytesOfTheMessage) {
  testutil::TempDir d;
  const PostMessage m = message();
  // In an empty folder the numbering starts at 1.
  PostOutcome o = write_msg_folder(d.path(), m, 77);
  ASSERT_EQ(o.code, kPostOk) << o.error;
  EXPECT_EQ(o.written, d / "1.msg");
  EXPECT_EQ(names(d.path()), std::vector<std::string>{"1.msg"});
  EXPECT_EQ(testutil::read_file(d / "1.msg"), post_msg_file(m));

  // Names that are not message numbers do not count; a number another
  // writer takes meanwhile is passed over.
  for (const char* n : {"7.MSG", "3.msg", "notes.txt", "99.bak", "x9.msg"}) testutil::write_file(d / n, "x");
  // The highest number is 7, from "7.MSG", so the case of the extension does not matter. The slash
  // at the end of the path must not show up doubled in o.written.
  o = write_msg_folder(d.path() + "/", m, 77);
  EXPECT_EQ(o.written, d / "8.msg") << o.error;
  {
    testutil::FaultEnv fe;
    // Plays another writer that takes 9.msg first: the rename to that name reports an existing
    // file, and the message must go to 10.msg. No 9.msg appears in the listing below because the
    // clash is only simulated.
    fe.fail_next(testutil::Fault::Rename, plat::kFileExists);
    o = write_msg_folder(d.path(), m, 77);
  }
  EXPECT_EQ(o.written, d / "10.msg") << o.error;
  EXPECT_EQ(names(d.path()), (std::vector<std::string>{"1.msg", "10.msg", "3.msg", "7.MSG", "8.msg", "99.bak", "notes.txt", "x9.msg"}));
}

TEST(PostMsgFolder, AFaultLeavesTheFolderAsItWas) {
  testutil::TempDir d;
  testutil::write_file(d / "4.msg", "old");
  const auto before = snapshot(d.path());
  const PostMessage m = message();
  struct F {
    testutil::Fault op;
    int error;
  };
  // The rename fails with kAccessDenied here, because kFileExists would only send the writer on to
  // the next number. A failed search has to stop it too, as the highest number is then unknown.
  for (F f : {F{testutil::Fault::Open, 0}, F{testutil::Fault::Write, 0}, F{testutil::Fault::Sync, 0},
              F{testutil::Fault::Rename, plat::kAccessDenied}, F{testutil::Fault::Find, 0}}) {
    SCOPED_TRACE(static_cast<int>(f.op));
    testutil::FaultEnv fe;
    fe.fail_next(f.op, f.error);
    const PostOutcome o = write_msg_folder(d.path(), m, 77);
    EXPECT_EQ(o.code, kPostCannotWrite);
    EXPECT_FALSE(o.error.empty());
    // Equal snapshots mean that 4.msg is untouched and that no half-written file stays behind.
    EXPECT_EQ(snapshot(d.path()), before);
  }
  const PostOutcome o = write_msg_folder(d / "missing", m, 77);
  EXPECT_EQ(o.code, kPostCannotWrite);
  EXPECT_EQ(o.error, "the *.MSG folder " + (d / "missing") + " does not exist");
  // A missing folder is reported, not created: a mistyped path must not swallow the message.
  EXPECT_FALSE(fs::exists(d / "missing"));
}

// ---- Squish bases ---------------------------------------------------------------

// The messages of the base as the program's own walk reads them: subject
// and stored text.
std::vector<std::pair<std::string, std::string>> squish_messages(const std::string& base) {
  std::vector<std::pair<std::string, std::string>> v;
  SquishBase b;
  EXPECT_EQ(b.open(base), SQ_OK);
  SqFrame f;
  int rc;
  // rc lives outside the loop so that the check behind it can tell the proper end, SQ_END, from a
  // walk broken off by an error.
  while ((rc = b.next(&f)) == SQ_OK) {
    std::vector<char> buf(65536);
    size_t n = 0;
    EXPECT_EQ(b.load_text(f, buf.data(), buf.size(), &n), SQ_OK);
    // The text is taken by its length n, since the buffer is larger and any bytes behind n are not
    // part of the message.
    v.emplace_back(field_text(f.xmsg.subj), std::string(buf.data(), n));
  }
  EXPECT_EQ(rc, SQ_END);
  return v;
}

sqtest::Builder two_squish_messages() {
  sqtest::Builder b;
  b.add(sqtest::msg("\x01MSGID: 2:250/100 1", "First\r"));
  // A free frame lies between the two messages, so the base is not one plain run of messages when
  // the append has to find its end.
  b.add_free(40);
  b.add(sqtest::msg("", "Second\r"));
  return b;
}

TEST(PostSquish, AppendsBehindTheLastMessageOfAWholeBase) {
  testutil::TempDir d;
  const std::string base = d / "net";
  two_squish_messages().write(base);
  // Direct is the flavour that shows in the text, as FLAGS DIR, and not in the attribute checked
  // further down.
  const PostMessage m = message(PostFlavour::Direct);
  const PostOutcome o = append_squish(base, m);
  ASSERT_EQ(o.code, kPostOk) << o.error;
  // The number counts messages and not frames: two are there, the free frame is passed over, and
  // the new one is #3.
  EXPECT_EQ(o.written, base + ".sqd #3");
  EXPECT_EQ(o.warning, "");
  // Two independent views must agree: the tests' checker looks at the format, then squish_messages
  // reads the base with the program's own code.
  const sqtest::Check c = sqtest::check(base);
  EXPECT_EQ(c.errors, "");
  EXPECT_EQ(c.chain.size(), 3u);
  const auto got = squish_messages(base);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[2].first, "Hi");
  EXPECT_EQ(got[2].second, stored_text(m));

  // Its header, as the packer reads it.
  SquishBase b;
  ASSERT_EQ(b.open(base), SQ_OK);
  SqFrame f;
  // Walks to the third message; f keeps the last frame read, which is the one just appended.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(b.next(&f), SQ_OK);
  EXPECT_EQ(field_text(f.xmsg.from), "Alice Sender");
  EXPECT_EQ(field_text(f.xmsg.to), "Bob Receiver");
  // Only the low 16 bits are compared. Local and private are the only ones allowed, so Direct must
  // not set a bit there.
  EXPECT_EQ(f.xmsg.attr & 0xFFFF, MSG_LOCAL | kPostPrivate);
  EXPECT_EQ(f.xmsg.orig, m.orig);
  EXPECT_EQ(f.xmsg.dest, m.dest);
  EXPECT_EQ(field_text(f.xmsg.ftsc_date), "16 Dec 26  10:20:30");
}

TEST(PostSquish, IntoAnEmptyBase) {
  testutil::TempDir d;
  const std::string base = d / "net";
  ASSERT_EQ(SquishBase::create(base), SQ_OK);
  const PostMessage m = message();
  PostOutcome o = append_squish(base, m);
  ASSERT_EQ(o.code, kPostOk) << o.error;
  EXPECT_EQ(o.written, base + ".sqd #1");
  // The same message goes in a second time. It is stored again as #2, for the append does not look
  // for duplicates.
  o = append_squish(base, m);
  EXPECT_EQ(o.written, base + ".sqd #2");
  EXPECT_EQ(sqtest::check(base).errors, "");
  EXPECT_EQ(squish_messages(base).size(), 2u);
}

TEST(PostSquish, RefusesAMissingDamagedOrBusyBaseAndWritesNothing) {
  testutil::TempDir d;
  const std::string base = d / "net";
  const PostMessage m = message();
  PostOutcome o = append_squish(base, m);
  EXPECT_EQ(o.code, kPostCannotWrite);
  EXPECT_EQ(o.error, "there is no Squish base " + base + " (no " + base + ".sqd)");
  // A refused append must not leave a new, empty base behind.
  EXPECT_TRUE(names(d.path()).empty());

  sqtest::Builder b = two_squish_messages();
  b.write(base);
  sqtest::patch32(base + ".sqd", b.frame(1), 0x12345678);  // the second frame's id
  // Taken after the damage, so that the comparison shows the append neither repaired nor worsened
  // the base.
  auto before = snapshot(d.path());
  o = append_squish(base, m);
  EXPECT_EQ(o.code, kPostCannotWrite);
  // Only the start of the reason is compared, as the frame's offset follows it.
  EXPECT_NE(o.error.find("is damaged (the frame at"), std::string::npos) << o.error;
  EXPECT_EQ(snapshot(d.path()), before);

  two_squish_messages().write(base);
  before = snapshot(d.path());
  {
    // Stands for another program that has the base open and lets nobody else write. The handle
    // lives to the end of the block, so the append runs while it is held.
    std::unique_ptr<plat::File> held = plat::env()->open(base + ".sqd", plat::OpenMode::updater(plat::Share::DenyWrite));
    ASSERT_TRUE(held);
    o = append_squish(base, m);
  }
  // A base in use has its own code, apart from kPostCannotWrite, because a later try can succeed.
  EXPECT_EQ(o.code, kPostBusy);
  EXPECT_EQ(o.error, "the Squish base " + base + ".sqd is in use by another program: try again");
  EXPECT_EQ(snapshot(d.path()), before);
}

// Each write and each flush of an append fails once in turn: the base is
// then as it was, or (a failure behind the link, the index alone) the
// message is in it and the next walk rebuilds the index.
TEST(PostSquish, AFailedWriteOrFlushTakesBackWhatWasWritten) {
  for (testutil::Fault op : {testutil::Fault::Write, testutil::Fault::Sync}) {
    // The number of writes is not written down anywhere. If an append made five, rounds 1 to 5
    // would each hit one, and round 6 would run through and end the loop.
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::to_string(static_cast<int>(op)) + " #" + std::to_string(n));
      // Stops the test if the append never gets through; otherwise the loop would have no end.
      ASSERT_LT(n, 20);
      // Each round needs a new folder and base, since a message that went in would change what the
      // next round starts from.
      testutil::TempDir d;
      const std::string base = d / "net";
      two_squish_messages().write(base);
      const auto before = snapshot(d.path());
      PostOutcome o;
      {
        // The block ends the faults before the base is read back, so that the checks do not run
        // into them.
        testutil::FaultEnv fe;
        fe.fail_nth(op, n);
        o = append_squish(base, message());
      }
      if (o.code != kPostOk) {
        EXPECT_EQ(o.code, kPostCannotWrite);
        EXPECT_EQ(snapshot(d.path()), before) << o.error;
        continue;
      }
      EXPECT_EQ(squish_messages(base).size(), 3u);
      // The strict check is only for an append without a warning. With one, the index may still be
      // behind, and just the messages themselves are asked for.
      if (o.warning.empty()) {
        EXPECT_EQ(sqtest::check(base).errors, "");
        break;  // the fault met no call of the append
      }
      EXPECT_NE(o.warning.find("could not be written; ORX's next run builds it again"), std::string::npos) << o.warning;
    }
  }
}

// ---- JAM bases ------------------------------------------------------------------

// The messages of the base as the program's own reader reads them: number,
// subject and stored text.
struct JamRead {
  uint32_t number;
  std::string subject, text;
};
std::vector<JamRead> jam_messages(const std::string& stem) {
  std::vector<JamRead> v;
  std::unique_ptr<JamBase> b;
  std::string why;
  EXPECT_EQ(JamBase::open(stem, &b, &why), JAM_OK) << why;
  // A failed EXPECT does not stop the function, so without this return the loop would go through a
  // null pointer.
  if (!b) return v;
  JAMMSG m;
  while (b->next(&m) == JAM_OK) {
    std::vector<char> buf(65536);
    size_t n = 0, need = 0;
    EXPECT_EQ(b->load(m, buf.data(), buf.size(), &n, &need), JAM_OK);
    v.push_back({m.number, field_text(m.msg.subj), std::string(buf.data(), n)});
  }
  return v;
}

jamtest::Builder two_jam_messages() {
  // 100 is the number of the first message, so the base holds 100 and 101 and the next one becomes
  // 102.
  jamtest::Builder b(jamtest::jam_time(2024, 3, 5, 12, 30, 0), 100);
  jamtest::Msg m;
  m.text = "First\r";
  b.add(m);
  m.text = "Second\r";
  b.add(m);
  return b;
}

TEST(PostJam, AppendsTheNextNumberWithItsSubfields) {
  testutil::TempDir d;
  const std::string stem = d / "netmail";
  jamtest::Builder jb = two_jam_messages();
  // The base holds two messages but its header now claims 7. Adding one to that count would give
  // 8, so the append has to count afresh to match r.live.
  jamtest::put32(jb.jhr, 12, 7);  // ActiveMsgs wrong: put right
  jb.write(stem);
  // Both rounds work on the same base: Direct becomes #102, then Crash #103 behind it.
  for (PostFlavour fl : {PostFlavour::Direct, PostFlavour::Crash}) {
    const PostMessage m = message(fl);
    const PostOutcome o = append_jam(stem, m);
    ASSERT_EQ(o.code, kPostOk) << o.error;
    EXPECT_EQ(o.written, stem + (fl == PostFlavour::Direct ? ".jhr #102" : ".jhr #103"));
    const jamtest::Report r = jamtest::check(stem);
    EXPECT_TRUE(r.ok()) << r.text();
    EXPECT_EQ(r.active_msgs, r.live);
    const std::vector<JamRead> got = jam_messages(stem);
    // back() on an empty vector is undefined, so the test has to stop here if nothing was read.
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().number, fl == PostFlavour::Direct ? 102u : 103u);
    EXPECT_EQ(got.back().subject, "Hi");
    // The kludges the packer makes of the subfields and bits are those of
    // the *.MSG form (FLAGS DIR from the Direct bit).
    EXPECT_EQ(got.back().text, stored_text(m));
  }
  // Two messages from the builder and two appended.
  EXPECT_EQ(jamtest::check(stem).live, 4u);
}

TEST(PostJam, RefusesAMissingDamagedOrLockedBaseAndWritesNothing) {
  testutil::TempDir d;
  const std::string stem = d / "netmail";
  const PostMessage m = message();
  PostOutcome o = append_jam(stem, m);
  EXPECT_EQ(o.code, kPostCannotWrite);
  EXPECT_NE(o.error.find("there is no JAM base"), std::string::npos) << o.error;
  EXPECT_TRUE(names(d.path()).empty());

  jamtest::Builder b = two_jam_messages();
  // The damage is made in the builder, before the files are written, so the append meets it on
  // disk.
  b.damage(jamtest::Damage::TextPastEnd, 1);
  b.write(stem);
  auto before = snapshot(d.path());
  o = append_jam(stem, m);
  EXPECT_EQ(o.code, kPostCannotWrite);
  EXPECT_NE(o.error.find("is damaged"), std::string::npos) << o.error;
  EXPECT_EQ(snapshot(d.path()), before);

  two_jam_messages().write(stem);
  before = snapshot(d.path());
  {
    // An open JamBase holds the lock itself, so a second opening is turned away even within the
    // same process.
    std::unique_ptr<JamBase> held;
    std::string why;
    ASSERT_EQ(JamBase::open(stem, &held, &why), JAM_OK) << why;
    o = append_jam(stem, m);
  }
  EXPECT_EQ(o.code, kPostBusy);
  EXPECT_NE(o.error.find("try again"), std::string::npos) << o.error;
  // The snapshot dates from before the lock was taken, so taking it and giving it back must leave
  // the files unchanged as well.
  EXPECT_EQ(snapshot(d.path()), before);
}

TEST(PostJam, AFailedWriteOrFlushTakesBackWhatWasWritten) {
  for (testutil::Fault op : {testutil::Fault::Write, testutil::Fault::Sync}) {
    // Works like the Squish loop, with one fault per round on a new base, but there is no case
    // with a warning: an append either reports a failure and leaves the files as they were, or
    // succeeds.
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::to_string(static_cast<int>(op)) + " #" + std::to_string(n));
      ASSERT_LT(n, 20);
      testutil::TempDir d;
      const std::string stem = d / "netmail";
      two_jam_messages().write(stem);
      const auto before = snapshot(d.path());
      PostOutcome o;
      {
        testutil::FaultEnv fe;
        fe.fail_nth(op, n);
        o = append_jam(stem, message());
      }
      if (o.code != kPostOk) {
        EXPECT_EQ(o.code, kPostCannotWrite);
        EXPECT_EQ(snapshot(d.path()), before) << o.error;
        continue;
      }
      // Success ends the loop, and the base must then pass the whole check and hold three
      // messages.
      EXPECT_TRUE(jamtest::check(stem).ok());
      EXPECT_EQ(jam_messages(stem).size(), 3u);
      break;
    }
  }
}

}  // namespace
