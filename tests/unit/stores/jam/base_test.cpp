// An open JAM base: the lock, the checks a base must pass, the walk over
// its messages, loading texts, marking and deleting, and what a process
// killed in the middle of it leaves behind.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "clock_env.h"
#include "fault_env.h"
#include "jam_builder.h"
#include "jam_check.h"
#include "jam_example.h"
#include "message/stored_message.h"
#include "platform/env_wrapper.h"
#include "stores/jam/base.h"
#include "test_util.h"

namespace {

using jamtest::Builder;
using jamtest::Damage;
using jamtest::Msg;
using testutil::read_file;

// The time the example is packed at: 2024-03-05 13:00:00 (TZ is UTC).
constexpr time_t kPackTime = 0x65E71750;

class JamBaseTest : public ::testing::Test {
 protected:
  testutil::TempDir tmp;
  testutil::ScopedTz tz{"UTC0"};
  const std::string stem = tmp / "netmail";

  struct Files {
    std::string jhr, jdt, jdx;
    bool operator==(const Files&) const = default;
  };
  Files files() const { return {read_file(stem + ".jhr"), read_file(stem + ".jdt"), read_file(stem + ".jdx")}; }

  // Opens the base, expecting it to open.
  std::unique_ptr<JamBase> open_ok() {
    std::unique_ptr<JamBase> b;
    std::string why;
    EXPECT_EQ(JamBase::open(stem, &b, &why), JAM_OK) << why;
    return b;
  }

  // Every message the walk hands out.
  static std::vector<JAMMSG> walk(JamBase* b) {
    std::vector<JAMMSG> out;
    JAMMSG m;
    int rc;
    while ((rc = b->next(&m)) != JAM_END) {
      EXPECT_EQ(rc, JAM_OK) << b->why();
      out.push_back(m);
    }
    return out;
  }

  void expect_sound(const jamtest::CheckOptions& opt = {}) const {
    const jamtest::Report r = jamtest::check(stem, opt);
    EXPECT_TRUE(r.ok()) << r.text();
  }

  // True when the base lock is free (taken and let go again).
  bool lock_free() const {
    plat::OpenMode rw;
    rw.access = plat::Access::ReadWrite;
    auto f = plat::env()->open(stem + ".jhr", rw);
    return f && f->try_lock(0, 1);
  }
};

// A base of five messages for 2:250/101 and around, every byte below 0x80
// where the tests hand bases to other programs; here the plain form.
Builder five_messages(bool low = false) {
  Builder b(jamtest::jam_time(2024, 3, 5, 12, 30, 0), 1, low);
  for (int i = 1; i <= 5; ++i) {
    Msg m;
    m.to = "Joe " + std::to_string(i);
    m.subj = "Subject " + std::to_string(i);
    m.msgid = "2:250/100 0000000" + std::to_string(i);
    m.text = "Line one of " + std::to_string(i) + "\rLine two\r";
    if (i == 2) m.attribute |= jamtest::kKillSent;
    b.add(m);
  }
  return b;
}

TEST_F(JamBaseTest, TheExampleReadMarkedAndKilledByteForByte) {
  Builder b;
  Msg m;
  m.msgid = "2:250/100 12345678";
  m.text = "Hello John,\rThis is a test.\r";
  m.attribute = jamtest::kLocal | jamtest::kPrivate | jamtest::kKillSent | jamtest::kTypeNet;
  EXPECT_EQ(b.add(m), 1u);
  ASSERT_EQ(b.jhr, jamtest::example_jhr()) << "the builder writes the example as the format lays it out";
  ASSERT_EQ(b.jdt, jamtest::example_jdt());
  ASSERT_EQ(b.jdx, jamtest::example_jdx());
  b.write(stem);
  expect_sound();

  testutil::ClockEnv clock(kPackTime);
  auto base = open_ok();
  ASSERT_TRUE(base);
  EXPECT_EQ(base->records(), 1u);
  EXPECT_EQ(base->live(), 1u);
  JAMMSG msg;
  ASSERT_EQ(base->next(&msg), JAM_OK);
  EXPECT_EQ(msg.number, 1u);
  EXPECT_EQ(msg.ref.record, 0u);
  EXPECT_EQ(msg.ref.hdr_offset, 0x400u);
  EXPECT_EQ(msg.hdr.attribute, 0x02000025u);
  EXPECT_EQ(field_text(msg.msg.from), "Node Sysop");
  EXPECT_EQ(field_text(msg.msg.to), "John Doe");
  EXPECT_EQ(msg.msg.attribute, 0x0181);
  std::vector<char> buf(16384, 'x');
  size_t loaded = 0, needed = 0;
  ASSERT_EQ(base->load(msg, buf.data(), buf.size(), &loaded, &needed), JAM_OK);
  EXPECT_EQ(std::string(buf.data(), loaded), jamtest::example_text());
  EXPECT_EQ(buf[loaded], '\0');
  EXPECT_EQ(needed, loaded + 1);
  EXPECT_EQ(base->next(&msg), JAM_END);

  // Marked as sent: ModCounter, DateProcessed and the Sent bit change.
  ASSERT_EQ(base->mark_sent(msg.ref), JAM_OK);
  ASSERT_EQ(base->commit(), JAM_OK);
  std::string jhr = jamtest::example_jhr();
  jhr[0x008] = '\x03';
  jhr.replace(0x42C, 4, jamtest::from_hex("5017e765"));
  jhr[0x434] = '\x35';
  EXPECT_EQ(files(), (Files{jhr, jamtest::example_jdt(), jamtest::example_jdx()}));
  expect_sound();

  // Killed (KillSent): ActiveMsgs 0, MSG_DELETED, the index record cleared.
  ASSERT_EQ(base->delete_msg(msg.ref, /*sent=*/true), JAM_OK);
  EXPECT_EQ(base->live(), 0u);
  ASSERT_EQ(base->close(), JAM_OK);
  jhr[0x008] = '\x04';
  jhr[0x00C] = '\x00';
  jhr[0x437] = '\x82';
  EXPECT_EQ(files(), (Files{jhr, jamtest::example_jdt(), std::string(8, '\xFF')}));
  expect_sound();
  EXPECT_TRUE(lock_free());
}

TEST_F(JamBaseTest, MissingBusyAndUnopenableBases) {
  std::unique_ptr<JamBase> b;
  std::string why;
  EXPECT_EQ(JamBase::open(stem, &b, &why), JAM_MISSING);
  EXPECT_FALSE(b);
  EXPECT_NE(why.find(stem + ".JHR"), std::string::npos) << why;

  // An empty base: the fixed header and three empty files.
  Builder empty;
  empty.write(stem);
  const Files before = files();
  {
    auto base = open_ok();
    ASSERT_TRUE(base);
    JAMMSG m;
    EXPECT_EQ(base->next(&m), JAM_END);
    EXPECT_EQ(base->close(), JAM_OK);
  }
  EXPECT_EQ(files(), before) << "nothing changed, nothing written";

  // The base lock held by another program (another open of the file).
  {
    plat::OpenMode rw;
    rw.access = plat::Access::ReadWrite;
    auto other = plat::env()->open(stem + ".jhr", rw);
    ASSERT_TRUE(other && other->try_lock(0, 1));
    EXPECT_EQ(JamBase::open(stem, &b, &why), JAM_BUSY);
    EXPECT_FALSE(b);
    EXPECT_NE(why.find("locked by another program"), std::string::npos) << why;
  }
  // A lock that the layer cannot take at all is an error, not "busy".
  {
    testutil::FaultEnv fe;
    fe.fail_next(testutil::Fault::Lock, plat::kAccessDenied, "netmail.jhr");
    EXPECT_EQ(JamBase::open(stem, &b, &why), JAM_ERROR) << why;
  }
  // A missing .JDX or .JDT leaves the base for later; it is no base to create.
  for (const char* gone : {".jdx", ".jdt"}) {
    SCOPED_TRACE(gone);
    empty.write(stem);
    ASSERT_EQ(unlink((stem + gone).c_str()), 0);
    EXPECT_EQ(JamBase::open(stem, &b, &why), JAM_ERROR);
    EXPECT_FALSE(b);
    EXPECT_TRUE(lock_free()) << "no lock is kept";
  }
}

TEST_F(JamBaseTest, LockHeldFromOpenToClose) {
  five_messages().write(stem);
  auto base = open_ok();
  ASSERT_TRUE(base);
  EXPECT_FALSE(lock_free());
  walk(base.get());
  EXPECT_FALSE(lock_free()) << "held after the walk, for the marks to come";
  std::unique_ptr<JamBase> second;
  std::string why;
  EXPECT_EQ(JamBase::open(stem, &second, &why), JAM_BUSY) << "a second run";
  base->close();
  EXPECT_TRUE(lock_free());
}

TEST_F(JamBaseTest, EachDamageReportedAndTheBaseLeftAsItWas) {
  struct {
    Damage damage;
    size_t record;
    const char* reason;
  } cases[] = {
      {Damage::FixedSignature, 0, "has no JAM signature"},
      {Damage::ShortJhr, 0, "shorter than its fixed header"},
      {Damage::IndexPastEnd, 4, "index record 4 (message #5) points nowhere"},
      {Damage::IndexBelowFixed, 1, "index record 1 (message #2) points nowhere"},
      {Damage::HeaderSignature, 2, "the header of message #3 at offset"},
      {Damage::Revision, 2, "has revision 2"},
      {Damage::SubfieldsPastEnd, 4, "the subfields of message #5"},
      {Damage::DatLenPastHeader, 1, "a subfield of message #2 runs past the end of its header"},
      {Damage::TextPastEnd, 3, "the text of message #4"},
      {Damage::SharedHeader, 3, "messages #1 and #4 share the header at offset 1024"},
      {Damage::OverlappingHeaders, 3, "the headers of messages #3 and #4 overlap"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    Builder b = five_messages();
    b.damage(c.damage, c.record);
    b.write(stem);
    const Files before = files();
    EXPECT_FALSE(jamtest::check(stem).ok()) << "the checker sees it too";

    std::unique_ptr<JamBase> base;
    std::string why;
    EXPECT_EQ(JamBase::open(stem, &base, &why), JAM_DAMAGED);
    EXPECT_FALSE(base);
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    EXPECT_EQ(files(), before);
    EXPECT_TRUE(lock_free());
  }
}

TEST_F(JamBaseTest, OddButSoundBasesOpen) {
  // What the checks must not refuse: a password CRC set (or mangled), a
  // deleted header whose text is gone, ToCRC FFFFFFFF on a live message, a
  // MessageNumber that disagrees with the index, a header with 5 stray
  // bytes behind its last subfield, a header without any subfield (also
  // as the first one read), a last index record cut short.
  Builder b = five_messages();
  jamtest::put32(b.jhr, 16, 0xFEFEFEFF);
  Msg gone;
  gone.deletion = Msg::kIndexKept;
  gone.text = "old";
  b.add(gone);
  jamtest::put32(b.jhr, b.hdr_offset(5) + 64, 1000);  // TxtLen past the end, but deleted
  jamtest::put32(b.jdx, 0, 0xFFFFFFFF);
  jamtest::put32(b.jhr, b.hdr_offset(1) + 48, 77);
  Msg stray;
  stray.subs = {{0x7000, "xx"}};
  b.add(stray);
  jamtest::put32(b.jhr, b.hdr_offset(6) + 8, jamtest::get32(b.jhr, b.hdr_offset(6) + 8) + 5);
  b.jhr.append(5, '\x01');
  Msg bare;
  bare.from = bare.to = bare.subj = bare.orig = bare.dest = "";
  b.add(bare);
  b.jdx.append(5, '\x02');
  b.write(stem);
  auto base = open_ok();
  ASSERT_TRUE(base);
  EXPECT_EQ(base->records(), 8u);
  const std::vector<JAMMSG> all = walk(base.get());
  ASSERT_EQ(all.size(), 7u);
  EXPECT_EQ(all[1].number, 2u) << "the number comes from the index position";
  EXPECT_EQ(all[5].number, 7u);
  EXPECT_TRUE(all[6].subs.empty());

  base.reset();  // (its lock)
  Builder first;
  first.add(bare);
  first.write(stem);
  base = open_ok();
  ASSERT_TRUE(base);
  ASSERT_EQ(walk(base.get()).size(), 1u);
}

TEST_F(JamBaseTest, WalkInNumberOrderOverEveryKindOfDeletedMessage) {
  Builder b(jamtest::jam_time(2024, 3, 5, 12, 30, 0), /*base_msg_num=*/10);
  Msg m;
  m.subj = "ten";
  b.add(m);
  m.subj = "deleted, index cleared";
  m.deletion = Msg::kIndexCleared;
  b.add(m);
  m.subj = "deleted, index kept";
  m.deletion = Msg::kIndexKept;
  b.add(m);
  b.add_empty_record();
  m.deletion = Msg::kLive;
  m.subj = "fourteen, moved";
  m.text = "moved text\r";
  b.add(m);
  m.subj = "fifteen, no text";
  m.text.clear();
  b.add(m);
  b.move_header(4);
  b.write(stem);
  const jamtest::Report r = jamtest::check(stem);
  ASSERT_TRUE(r.ok()) << r.text();
  EXPECT_EQ(r.headers, 6u) << "the moved header's old copy is still there";

  auto base = open_ok();
  ASSERT_TRUE(base);
  EXPECT_EQ(base->live(), 3u);
  const std::vector<JAMMSG> all = walk(base.get());
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].number, 10u);
  EXPECT_EQ(field_text(all[0].msg.subj), "ten");
  EXPECT_EQ(all[1].number, 14u);
  EXPECT_EQ(field_text(all[1].msg.subj), "fourteen, moved");
  EXPECT_EQ(all[1].ref.hdr_offset, b.hdr_offset(4));
  EXPECT_EQ(all[2].number, 15u);
  std::vector<char> buf(256);
  size_t loaded = 0, needed = 0;
  ASSERT_EQ(base->load(all[1], buf.data(), buf.size(), &loaded, &needed), JAM_OK);
  EXPECT_EQ(std::string(buf.data(), loaded), "\x01INTL 2:250/101 2:250/100\rmoved text\r");
  ASSERT_EQ(base->load(all[2], buf.data(), buf.size(), &loaded, &needed), JAM_OK);
  EXPECT_EQ(std::string(buf.data(), loaded), "\x01INTL 2:250/101 2:250/100\r");

  base->rewind();
  JAMMSG again;
  ASSERT_EQ(base->next(&again), JAM_OK);
  EXPECT_EQ(again.number, 10u);
}

TEST_F(JamBaseTest, TextsIntoTheBuffer) {
  Builder b;
  Msg m;
  m.orig = m.dest = "";
  m.text = "Hi";
  m.subs = {{jamtest::kTrace, "2:250/99"}};
  b.add(m);  // #1: a text without a line end, and a Via line behind it
  m.text = std::string("Hi\0junk\r", 8);
  b.add(m);  // #2: a NUL ends the text
  m.text = "Hi\n";
  b.add(m);  // #3: ends in LF
  m.text = "";
  b.add(m);  // #4: no text at all
  m.text = "secret";
  m.subs.clear();
  m.attribute |= jamtest::kEncrypt;
  b.add(m);  // #5
  b.write(stem);
  auto base = open_ok();
  ASSERT_TRUE(base);
  const std::vector<JAMMSG> all = walk(base.get());
  ASSERT_EQ(all.size(), 5u);
  const std::string want[] = {"Hi\r\x01Via 2:250/99\r", "Hi\r\x01Via 2:250/99\r", "Hi\n\x01Via 2:250/99\r",
                              "\x01Via 2:250/99\r"};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i + 1);
    std::vector<char> buf(want[i].size() + 1, 'x');
    size_t loaded = 0, needed = 0;
    ASSERT_EQ(base->load(all[i], buf.data(), buf.size(), &loaded, &needed), JAM_OK) << base->why();
    EXPECT_EQ(std::string(buf.data(), loaded), want[i]);
    EXPECT_EQ(buf[loaded], '\0');
    EXPECT_EQ(needed, buf.size());
    // One byte less does not fit, whatever part is cut.
    buf.assign(want[i].size(), 'x');
    EXPECT_EQ(base->load(all[i], buf.data(), buf.size(), &loaded, &needed), JAM_TOOBIG);
    EXPECT_EQ(loaded, 0u);
  }
  std::vector<char> buf(100);
  size_t loaded = 0, needed = 0;
  EXPECT_EQ(base->load(all[4], buf.data(), buf.size(), &loaded, &needed), JAM_NOTPLAIN);
  EXPECT_EQ(base->load(all[0], buf.data(), 3, &loaded, &needed), JAM_TOOBIG);
  EXPECT_EQ(needed, std::string("Hi\r\x01Via 2:250/99\r").size() + 1);
}

TEST_F(JamBaseTest, MarksAndDeletionsLongAfterTheWalk) {
  Builder b = five_messages();
  jamtest::put32(b.jhr, 24, 199);  // a tool's high-water mark
  b.write(stem);
  const Files before = files();
  testutil::ClockEnv clock(kPackTime);
  auto base = open_ok();
  ASSERT_TRUE(base);
  const std::vector<JAMMSG> all = walk(base.get());
  ASSERT_EQ(all.size(), 5u);

  EXPECT_EQ(base->mark_sent(all[0].ref), JAM_OK);
  EXPECT_EQ(base->mark_sent(all[0].ref), JAM_OK) << "again: nothing more to do";
  EXPECT_EQ(base->delete_msg(all[1].ref, /*sent=*/true), JAM_OK);
  EXPECT_EQ(base->delete_msg(all[2].ref, /*sent=*/false), JAM_OK);
  EXPECT_EQ(base->delete_msg(all[2].ref, false), JAM_GONE);
  EXPECT_EQ(base->mark_sent(all[1].ref), JAM_GONE);
  EXPECT_EQ(base->mark_sent(JAMREF{3, all[4].ref.hdr_offset}), JAM_GONE) << "not that message's header";
  EXPECT_EQ(base->mark_sent(JAMREF{9, 1024}), JAM_GONE);
  EXPECT_EQ(base->live(), 3u);
  ASSERT_EQ(base->close(), JAM_OK);
  EXPECT_EQ(base->mark_sent(all[3].ref), JAM_GONE) << "closed";

  const Files after = files();
  const jamtest::Report r = jamtest::check(stem);
  EXPECT_TRUE(r.ok()) << r.text();
  EXPECT_EQ(r.active_msgs, 3u);
  EXPECT_EQ(r.mod_counter, jamtest::get32(before.jhr, 8) + 1) << "one commit, one step";
  EXPECT_EQ(after.jdt, before.jdt);
  // Exactly these bytes changed: the fixed header's counters, the three
  // attributes and two DateProcessed, and the two index records.
  std::vector<size_t> changed;
  for (size_t i = 0; i < after.jhr.size(); ++i)
    if (after.jhr[i] != before.jhr[i]) changed.push_back(i);
  auto at = [&](size_t rec, size_t field) { return b.hdr_offset(rec) + field; };
  std::vector<size_t> want = {8, 12};
  for (size_t i = 0; i < 4; ++i) want.push_back(at(0, 44) + i);  // DateProcessed
  want.push_back(at(0, 52));                                      // Sent
  for (size_t i = 0; i < 4; ++i) want.push_back(at(1, 44) + i);
  want.push_back(at(1, 52));  // Sent
  want.push_back(at(1, 55));  // Deleted
  want.push_back(at(2, 55));  // Deleted, not Sent, no date
  // (A byte of DateProcessed that happens to stay as it was is not among
  // those changed.)
  for (size_t i : changed) EXPECT_NE(std::find(want.begin(), want.end(), i), want.end()) << "byte " << i;
  EXPECT_EQ(jamtest::get32(after.jhr, 24), 199u);
  EXPECT_EQ(jamtest::get32(after.jhr, at(0, 44)), static_cast<uint32_t>(kPackTime));
  EXPECT_EQ(jamtest::get32(after.jhr, at(0, 52)), jamtest::get32(before.jhr, at(0, 52)) | jamtest::kSent);
  EXPECT_EQ(jamtest::get32(after.jhr, at(1, 52)),
            jamtest::get32(before.jhr, at(1, 52)) | jamtest::kSent | jamtest::kDeleted);
  EXPECT_EQ(jamtest::get32(after.jhr, at(2, 52)), jamtest::get32(before.jhr, at(2, 52)) | jamtest::kDeleted);
  EXPECT_EQ(jamtest::get32(after.jhr, at(2, 44)), 0u);
  std::string jdx = before.jdx;
  jdx.replace(8, 16, std::string(16, '\xFF'));
  EXPECT_EQ(after.jdx, jdx);

  // Opened again and closed without a change: nothing is written.
  base = open_ok();
  ASSERT_TRUE(base);
  EXPECT_EQ(walk(base.get()).size(), 3u);
  EXPECT_EQ(base->commit(), JAM_OK);
  base.reset();
  EXPECT_EQ(files(), after);
}

TEST_F(JamBaseTest, CountersAfterAChange) {
  // ActiveMsgs one too high, as a writer killed after a deletion leaves
  // it, and a ModCounter about to wrap.
  Builder b = five_messages();
  jamtest::put32(b.jhr, 12, 6);
  jamtest::put32(b.jhr, 8, 0xFFFFFFFF);
  b.write(stem);
  auto base = open_ok();
  ASSERT_TRUE(base);
  const std::vector<JAMMSG> all = walk(base.get());
  ASSERT_EQ(base->delete_msg(all[4].ref, true), JAM_OK);
  ASSERT_EQ(base->close(), JAM_OK);
  const jamtest::Report r = jamtest::check(stem);
  EXPECT_TRUE(r.ok()) << r.text();
  EXPECT_EQ(r.active_msgs, 4u) << "the messages counted, not 6 less one";
  EXPECT_EQ(r.mod_counter, 0u);
}

TEST_F(JamBaseTest, NothingWrittenWhenNothingChangesAndFailuresReported) {
  five_messages().write(stem);
  const Files before = files();
  {
    testutil::FaultEnv fe;
    auto base = open_ok();
    ASSERT_TRUE(base);
    walk(base.get());
    base.reset();
    EXPECT_EQ(fe.calls(testutil::Fault::Write), 0);
    EXPECT_EQ(fe.calls(testutil::Fault::Sync), 0);
  }
  EXPECT_EQ(files(), before);

  // The index record cannot be written: the header says deleted (a form
  // readers know), and the counters follow it.
  {
    testutil::FaultEnv fe;
    auto base = open_ok();
    ASSERT_TRUE(base);
    const std::vector<JAMMSG> all = walk(base.get());
    fe.fail_next(testutil::Fault::Write, 0, "netmail.jdx");
    EXPECT_EQ(base->delete_msg(all[1].ref, true), JAM_ERROR);
    EXPECT_NE(base->why().find("cannot write"), std::string::npos) << base->why();
    EXPECT_EQ(base->close(), JAM_OK);
  }
  jamtest::Report r = jamtest::check(stem);
  EXPECT_TRUE(r.ok()) << r.text();
  EXPECT_EQ(r.active_msgs, 4u);
  EXPECT_EQ(r.deleted, 1u);

  // The fixed header cannot be written, then the flush fails.
  int unsent = 0;
  for (testutil::Fault f : {testutil::Fault::Write, testutil::Fault::Sync}) {
    testutil::FaultEnv fe;
    auto base = open_ok();
    ASSERT_TRUE(base);
    const std::vector<JAMMSG> all = walk(base.get());
    ASSERT_EQ(base->mark_sent(all[unsent++].ref), JAM_OK);
    fe.fail_next(f, 0, "netmail.jhr");
    EXPECT_EQ(base->close(), JAM_ERROR);
    EXPECT_TRUE(lock_free()) << "released all the same";
    r = jamtest::check(stem);
    EXPECT_TRUE(r.ok()) << r.text();
  }

  // A header spoilt by a program that ignores the lock is not written.
  {
    auto base = open_ok();
    ASSERT_TRUE(base);
    const std::vector<JAMMSG> all = walk(base.get());
    std::string jhr = read_file(stem + ".jhr");
    jhr[all[3].ref.hdr_offset] = 'X';
    testutil::write_file(stem + ".jhr", jhr);
    EXPECT_EQ(base->mark_sent(all[3].ref), JAM_DAMAGED);
    EXPECT_EQ(base->delete_msg(all[3].ref, true), JAM_DAMAGED);
    base.reset();
    EXPECT_EQ(read_file(stem + ".jhr"), jhr);
  }
}

// ---- A process killed at each write --------------------------------------------

// Hands every call to the Env it wraps; the files it opens end the process
// at the n-th write of all of them, just before or just after it.
class KillingEnv : public plat::EnvWrapper {
 public:
  KillingEnv(int nth, bool after) : EnvWrapper(plat::env()), nth_(nth), after_(after) { plat::set_env(this); }
  ~KillingEnv() override { plat::set_env(nullptr); }
  int writes = 0;

  std::unique_ptr<plat::File> open(const std::string& p, const plat::OpenMode& m) override {
    auto f = target()->open(p, m);
    return f ? std::make_unique<KillingFile>(std::move(f), this) : nullptr;
  }

 private:
  class KillingFile : public plat::File {
   public:
    KillingFile(std::unique_ptr<plat::File> f, KillingEnv* env) : f_(std::move(f)), env_(env) {}
    using File::write;
    long read(void* b, size_t n) override { return f_->read(b, n); }
    bool read_line(std::string* l, size_t m) override { return f_->read_line(l, m); }
    long write(const void* b, size_t n) override { return env_->wrote([&] { return f_->write(b, n); }); }
    long pwrite(const void* b, size_t n, int64_t o) override {
      return env_->wrote([&] { return f_->pwrite(b, n, o); });
    }
    long pread(void* b, size_t n, int64_t o) override { return f_->pread(b, n, o); }
    bool seek(int64_t o, int w) override { return f_->seek(o, w); }
    int64_t tell() override { return f_->tell(); }
    int64_t size() override { return f_->size(); }
    bool sync() override { return f_->sync(); }
    bool try_lock(int64_t o, int64_t n) override { return f_->try_lock(o, n); }

   private:
    std::unique_ptr<plat::File> f_;
    KillingEnv* env_;
  };

  template <class F>
  long wrote(F write) {
    const bool last = ++writes == nth_;
    if (last && !after_) _exit(0);
    const long rc = write();
    if (last) _exit(0);
    return rc;
  }

  int nth_;
  bool after_;
};

// Marks one message, deletes two (one with its mark in the same write),
// commits, then marks and deletes once more.  Returns the writes made.
int pack_run(const std::string& stem) {
  std::unique_ptr<JamBase> base;
  std::string why;
  if (JamBase::open(stem, &base, &why) != JAM_OK) return -1;
  std::vector<JAMMSG> all;
  JAMMSG m;
  while (base->next(&m) == JAM_OK) all.push_back(m);
  base->mark_sent(all[0].ref);
  base->delete_msg(all[1].ref, true);
  base->mark_sent(all[2].ref);
  base->delete_msg(all[2].ref, false);
  base->commit();
  base->mark_sent(all[3].ref);
  base->delete_msg(all[4].ref, true);
  base->close();
  return 0;
}

TEST_F(JamBaseTest, AKillAtAnyWriteLeavesASoundBase) {
  const Builder b = five_messages();
  int total = 0;
  {
    b.write(stem);
    KillingEnv count(0, false);
    ASSERT_EQ(pack_run(stem), 0);
    total = count.writes;
  }
  // 6 header writes, 3 index records, 2 fixed headers.
  ASSERT_EQ(total, 11);
  const jamtest::Report done = jamtest::check(stem);
  ASSERT_TRUE(done.ok()) << done.text();
  EXPECT_EQ(done.live, 2u);

  for (int n = 1; n <= total; ++n) {
    for (bool after : {false, true}) {
      SCOPED_TRACE(testing::Message() << "killed " << (after ? "after" : "before") << " write " << n);
      b.write(stem);
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        KillingEnv kill(n, after);
        pack_run(stem);
        _exit(1);  // never reached: the run has at least n writes
      }
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      jamtest::CheckOptions opt;
      opt.active_may_be_high = true;
      const jamtest::Report r = jamtest::check(stem, opt);
      EXPECT_TRUE(r.ok()) << r.text();
      EXPECT_LE(r.active_msgs - r.live, 2u) << "too high by the deletions in flight at most";
      // Every message is whole: as it was, marked, or deleted.
      const std::string jhr = read_file(stem + ".jhr");
      for (size_t rec = 0; rec < 5; ++rec) {
        const uint32_t old = jamtest::get32(b.jhr, b.hdr_offset(rec) + 52);
        const uint32_t now = jamtest::get32(jhr, b.hdr_offset(rec) + 52);
        EXPECT_EQ(now & ~(jamtest::kSent | jamtest::kDeleted), old) << "message " << rec + 1;
      }
      // The program opens it again: the count is put right without a
      // change of its own (the fixed header alone, and only when it was
      // wrong), and its next change keeps it right.
      const std::string jhr_before = read_file(stem + ".jhr"), jdx_before = read_file(stem + ".jdx");
      std::unique_ptr<JamBase> base;
      std::string why;
      ASSERT_EQ(JamBase::open(stem, &base, &why), JAM_OK) << why;
      walk(base.get());
      ASSERT_EQ(base->close(), JAM_OK);
      const jamtest::Report counted = jamtest::check(stem);
      EXPECT_TRUE(counted.ok()) << counted.text();
      const std::string jhr_counted = read_file(stem + ".jhr");
      EXPECT_EQ(read_file(stem + ".jdx"), jdx_before);
      EXPECT_EQ(jhr_counted.substr(16), jhr_before.substr(16));
      EXPECT_EQ(counted.mod_counter, jamtest::get32(jhr_before, 8) + (r.active_msgs != r.live ? 1u : 0u));
      ASSERT_EQ(JamBase::open(stem, &base, &why), JAM_OK) << why;
      ASSERT_EQ(pack_run(stem), -1) << "locked by us";
      std::vector<JAMMSG> left = walk(base.get());
      ASSERT_FALSE(left.empty());
      ASSERT_EQ(base->delete_msg(left.back().ref, true), JAM_OK);
      ASSERT_EQ(base->close(), JAM_OK);
      const jamtest::Report again = jamtest::check(stem);
      EXPECT_TRUE(again.ok()) << again.text();
    }
  }
}

}  // namespace
