// Squish bases: creating one, the walk over the message chain and what it
// takes for damage, the text conversion, marking, removal onto the free
// chain, the closing index and header, and a process killed at any write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "message/stored_message.h"
#include "platform/env_wrapper.h"
#include "squish_builder.h"
#include "squish_check.h"
#include "stores/squish/base.h"
#include "stores/squish/text.h"
#include "test_util.h"

namespace {

using sqtest::Builder;
using sqtest::Msg;

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

// Walks the whole chain; returns the status that ended it.
int walk_all(SquishBase* b, std::vector<SqFrame>* out) {
  for (;;) {
    SqFrame f;
    int rc = b->next(&f);
    if (rc != SQ_OK) return rc;
    out->push_back(f);
  }
}

class SqBaseTest : public ::testing::Test {
 protected:
  std::string base() const { return dir_ / "net"; }
  std::string sqd() const { return slurp(".sqd"); }
  std::string slurp(const std::string& ext) const { return sqtest::slurp(base() + ext); }

  // A base of `n` plain messages behind `free` free frames.
  Builder plain(int n, int free = 0) const {
    Builder b;
    for (int i = 0; i < free; ++i) b.add_free(40 + 8 * i);
    for (int i = 0; i < n; ++i) {
      Msg m = sqtest::msg("\x01MSGID: 2:250/100 " + std::to_string(i), "Text " + std::to_string(i) + "\r");
      m.to = "User " + std::to_string(i);
      b.add(m);
    }
    return b;
  }

  testutil::TempDir dir_;
};

// ---- Creating and opening ---------------------------------------------------------

TEST_F(SqBaseTest, MissingBaseIsCreatedEmpty) {
  const std::string path = dir_ / "Mail/NET";
  std::filesystem::create_directories(dir_ / "mail");
  SquishBase b;
  EXPECT_EQ(b.open(path), SQ_MISSING);
  ASSERT_EQ(SquishBase::create(path), SQ_OK);

  const std::string d = sqtest::slurp(dir_ / "mail/net.sqd");
  ASSERT_EQ(d.size(), 256u);
  std::string expect(256, '\0');
  sqtest::put16(&expect, 0, 256);
  sqtest::put16(&expect, 130, 28);
  const std::string low = lower(path);
  std::memcpy(&expect[24], low.data(), std::min<size_t>(low.size(), 79));
  EXPECT_EQ(d, expect);
  EXPECT_TRUE(testutil::file_exists(dir_ / "mail/net.sqi"));
  EXPECT_TRUE(testutil::file_exists(dir_ / "mail/net.sql"));
  EXPECT_EQ(sqtest::slurp(dir_ / "mail/net.sqi"), "");
  EXPECT_EQ(sqtest::slurp(dir_ / "mail/net.sql"), "");
  EXPECT_EQ(sqtest::check(dir_ / "mail/net").errors, "");

  // The new base opens, has no messages, and a walk writes nothing.
  ASSERT_EQ(b.open(path), SQ_OK);
  SqFrame f;
  EXPECT_EQ(b.next(&f), SQ_END);
  EXPECT_EQ(b.close(), SQ_OK);
  EXPECT_EQ(sqtest::slurp(dir_ / "mail/net.sqd"), expect);
  EXPECT_EQ(SquishBase::create(path), SQ_BUSY) << "never made over an existing base";
}

// A header whose begin_frame is 0 says the base holds no message: nothing
// of it is read or written, whatever its counts, frames and index say.
TEST_F(SqBaseTest, BaseWithoutBeginFrameIsNeitherReadNorWritten) {
  for (bool counts_too : {false, true}) {
    SCOPED_TRACE(counts_too ? "counts 0 as well" : "counts of three messages");
    plain(3, 1).write(base());
    std::string d = sqd();
    sqtest::put32(&d, 104, 0);  // begin_frame
    if (counts_too) {
      sqtest::put32(&d, 4, 0);  // num_msg
      sqtest::put32(&d, 8, 0);  // high_msg
    }
    sqtest::spill(base() + ".sqd", d);
    const std::string sqi = slurp(".sqi");
    SquishBase b;
    ASSERT_EQ(b.open(base()), SQ_OK);
    SqFrame f;
    EXPECT_EQ(b.next(&f), SQ_END);
    EXPECT_EQ(b.next(&f), SQ_END);
    EXPECT_EQ(b.close(), SQ_OK);
    EXPECT_EQ(sqd(), d);
    EXPECT_EQ(slurp(".sqi"), sqi);
  }
}

TEST_F(SqBaseTest, HeldOrUnreadableBase) {
  plain(2).write(base());
  SquishBase first, second;
  ASSERT_EQ(first.open(base()), SQ_OK);
  EXPECT_EQ(second.open(base()), SQ_BUSY);
  first.close();
  EXPECT_EQ(second.open(base()), SQ_OK);
  second.close();

  // Another process reading with writers denied keeps it too.
  plat::OpenMode reader;
  reader.share = plat::Share::DenyWrite;
  {
    std::unique_ptr<plat::File> r = plat::env()->open(base() + ".SQD", reader);
    ASSERT_TRUE(r);
    EXPECT_EQ(first.open(base()), SQ_BUSY);
  }

  sqtest::spill(base() + ".sqd", std::string(100, '\0'));
  EXPECT_EQ(first.open(base()), SQ_DAMAGED);
  EXPECT_FALSE(first.is_open());
}

// ---- The walk ---------------------------------------------------------------------------

TEST_F(SqBaseTest, WalkMeetsEveryMessageFrame) {
  Builder bb;
  Msg a = sqtest::msg("\x01INTL 2:250/101 2:250/100", "One\r");
  a.from = "Alice";
  a.to = "Bob";
  a.subj = "Subject one";
  a.orig[0] = 2, a.orig[1] = 250, a.orig[2] = 100, a.orig[3] = 7;
  a.dest[0] = 3, a.dest[1] = 633, a.dest[2] = 2, a.dest[3] = 0;
  a.attr = 0x00020000 | 0x0002 | 0x0080;
  a.written[0] = 0x5A21, a.written[1] = 0x6000;
  a.arrived[0] = 0x5A22, a.arrived[1] = 0x6001;
  a.date = "16 Dec 26  10:20:30";
  bb.add(a);
  Msg sent = sqtest::msg("", "Two\r");
  sent.attr = 0x0008;
  bb.add(sent);
  bb.add_free();  // not on the message chain
  bb.add(sqtest::msg("", "Three\r"));
  bb.write(base());
  const std::string before = sqd();

  SquishBase b;
  ASSERT_EQ(b.open(base()), SQ_OK);
  std::vector<SqFrame> fs;
  EXPECT_EQ(walk_all(&b, &fs), SQ_END);
  ASSERT_EQ(fs.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(fs[i].ordinal, i + 1);
    EXPECT_EQ(fs[i].offset, bb.frame(i));
    EXPECT_EQ(fs[i].xmsg_offset, bb.frame(i) + 28);
    EXPECT_EQ(fs[i].walk_prev, i ? bb.frame(i - 1) : 0u);
  }
  EXPECT_EQ(fs[1].xmsg.attr, 0x0008u);
  EXPECT_EQ(b.current(), 3u);
  SqFrame more;
  EXPECT_EQ(b.next(&more), SQ_END) << "the end stays the end";

  // The header of a stored message from the first one.
  StoredHeader m;
  m.cost = 99;
  xmsg_to_ftsc(fs[0].xmsg, &m);
  EXPECT_EQ(field_text(m.from), "Alice");
  EXPECT_EQ(field_text(m.to), "Bob");
  EXPECT_EQ(field_text(m.subj), "Subject one");
  EXPECT_EQ(field_text(m.da_ti), "16 Dec 26  10:20:30");
  EXPECT_EQ(m.orignet, 250);
  EXPECT_EQ(m.orignode, 100);
  EXPECT_EQ(m.destnet, 633);
  EXPECT_EQ(m.destnode, 2);
  EXPECT_EQ(m.attribute, 0x0082);
  EXPECT_EQ(m.written.date, 0x5A21);
  EXPECT_EQ(m.written.time, 0x6000);
  EXPECT_EQ(m.arrived.date, 0x5A22);
  EXPECT_EQ(m.arrived.time, 0x6001);
  EXPECT_EQ(m.cost, 0) << "cleared first";
  EXPECT_EQ(fs[0].xmsg.orig.point, 7);
  EXPECT_EQ(fs[0].xmsg.dest.zone, 3);

  EXPECT_EQ(b.close(), SQ_OK);
  EXPECT_EQ(sqd(), before) << "a walk that marks and removes nothing writes nothing";

  // No messages at all: the walk ends at once.
  Builder empty;
  empty.add_free();
  empty.write(base());
  ASSERT_EQ(b.open(base()), SQ_OK);
  EXPECT_EQ(b.next(&more), SQ_END);
  EXPECT_EQ(b.current(), 0u);
}

TEST_F(SqBaseTest, DamageStopsTheWalkBeforeTheFrame) {
  struct Case {
    const char* name;
    int at_message;  // the message frame changed
    size_t field;    // offset in its frame header
    int value;       // >= 0 a value; -1 the offset of the first frame, -2 of the frame itself,
                     // -3 of the third frame, -4 past the end of the file
    size_t walked;   // frames handed on before the damage
  };
  const Case cases[] = {
      {"wrong id", 2, 0, 0x12345678, 2},
      {"free frame on the chain", 1, sqtest::kFrameType, 1, 1},
      {"leads back to the first frame", 4, sqtest::kNext, -1, 5},
      {"leads back to itself", 0, sqtest::kNext, -2, 1},
      {"leads back to the middle", 4, sqtest::kNext, -3, 5},
      {"next frame outside the file", 1, sqtest::kNext, -4, 2},
      {"next frame inside the base header", 1, sqtest::kNext, 100, 2},
      {"message runs past the end", 4, sqtest::kMsgLength, 100000, 4},
      {"frame runs past the end", 4, sqtest::kFrameLength, 100000, 4},
      {"message shorter than its header", 3, sqtest::kMsgLength, 10, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Builder bb = plain(5);
    bb.write(base());
    const std::vector<uint32_t> fr = bb.frames();
    uint32_t v = static_cast<uint32_t>(c.value);
    if (c.value == -1) v = fr[0];
    if (c.value == -2) v = fr[c.at_message];
    if (c.value == -3) v = fr[2];
    if (c.value == -4) v = static_cast<uint32_t>(sqd().size()) + 10;
    if (c.field == sqtest::kFrameType)
      sqtest::patch16(base() + ".sqd", fr[c.at_message] + c.field, static_cast<uint16_t>(v));
    else
      sqtest::patch32(base() + ".sqd", fr[c.at_message] + c.field, v);
    const std::string before = sqd();

    SquishBase b;
    ASSERT_EQ(b.open(base()), SQ_OK);
    std::vector<SqFrame> fs;
    EXPECT_EQ(walk_all(&b, &fs), SQ_DAMAGED);
    EXPECT_EQ(fs.size(), c.walked);
    EXPECT_NE(b.damage(), "");
    SqFrame f;
    EXPECT_EQ(b.next(&f), SQ_DAMAGED) << "damage stays reported";
    EXPECT_EQ(b.close(), SQ_OK);
    EXPECT_EQ(sqd(), before);
  }
}

// Removals done before the walk met damage are still closed properly: the
// header counts the base's messages less the removed ones, and nothing from
// the damaged frame on is touched.
TEST_F(SqBaseTest, DamageExitKeepsTheRemovalsDone) {
  for (const bool loop : {false, true}) {
    SCOPED_TRACE(loop ? "looping chain" : "wrong id");
    Builder bb = plain(5, 1);
    bb.write(base());
    const std::vector<uint32_t> fr = bb.frames();
    const uint32_t free0 = bb.free_frame(0);
    if (loop)
      sqtest::patch32(base() + ".sqd", fr[4] + sqtest::kNext, fr[2]);
    else
      sqtest::patch32(base() + ".sqd", fr[4], 0);
    sqtest::patch32(base() + ".sqd", 4, 9);  // num_msg as another program left it
    const std::string before = sqd();

    SquishBase b;
    ASSERT_EQ(b.open(base()), SQ_OK);
    std::vector<SqFrame> fs;
    EXPECT_EQ(walk_all(&b, &fs), SQ_DAMAGED);
    ASSERT_GE(fs.size(), 3u);
    for (int i : {0, 2}) {
      EXPECT_EQ(b.mark_sent(fs[i]), SQ_OK);
      EXPECT_EQ(b.remove(fs[i]), SQ_OK);
    }
    EXPECT_EQ(b.close(), SQ_OK);

    const std::string d = sqd();
    EXPECT_EQ(sqtest::get32(d, 4), 7u) << "the header's count less the two removed";
    EXPECT_EQ(sqtest::get32(d, 104), fr[1]);
    EXPECT_EQ(sqtest::get32(d, 112), free0);
    EXPECT_EQ(sqtest::get32(d, 116), fr[0]) << "the frame from the head is freed last";
    EXPECT_EQ(sqtest::get32(d, fr[1] + sqtest::kNext), fr[3]);
    EXPECT_EQ(sqtest::get32(d, fr[1] + sqtest::kPrev), 0u);
    EXPECT_EQ(sqtest::get32(d, fr[3] + sqtest::kPrev), fr[1]);
    // The free chain: the old free frame, then both removed frames.
    EXPECT_EQ(sqtest::get32(d, free0 + sqtest::kNext), fr[2]);
    EXPECT_EQ(sqtest::get32(d, fr[2] + sqtest::kNext), fr[0]);
    EXPECT_EQ(sqtest::get32(d, fr[0] + sqtest::kNext), 0u);
    EXPECT_EQ(sqtest::get16(d, fr[0] + sqtest::kFrameType), 1);
    EXPECT_EQ(sqtest::get16(d, fr[2] + sqtest::kFrameType), 1);
    if (!loop) {
      EXPECT_EQ(d.substr(fr[4]), before.substr(fr[4])) << "untouched from the damaged frame on";
    }
  }
}

// ---- Text ---------------------------------------------------------------------------------

TEST_F(SqBaseTest, ControlInformationBecomesKludgeLines) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  const std::string s3 = "\x01INTL 2:250/101 2:250/100\x01MSGID: 2:250/100 1\x01PID: X";
  const Case cases[] = {
      {"three kludges", s3 + std::string(1, '\0') + "Hi\r",
       "\x01INTL 2:250/101 2:250/100\r\x01MSGID: 2:250/100 1\r\x01PID: X\rHi\r"},
      {"no control information", "Just text\r", "Just text\r"},
      {"a CR closes a kludge", std::string("\x01" "A 1\rB\x01" "C\0D", 10), "\x01" "A 1\rB\x01" "C\rD"},
      {"a NUL outside a kludge is kept", std::string("Hi\0there", 8), std::string("Hi\0there", 8)},
      {"a kludge left open at the end", "\x01" "A 1", "\x01" "A 1"},
      {"nothing", "", ""},
  };
  std::vector<char> buf(64, 'z');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t loaded = 99;
    ASSERT_TRUE(squish_text(reinterpret_cast<const unsigned char*>(c.in.data()), c.in.size(),
                            buf.data(), buf.size(), &loaded));
    EXPECT_EQ(std::string(buf.data(), loaded), c.out);
    EXPECT_EQ(buf[loaded], '\0');
  }

  // The same through the base, and into the text reader.
  Builder bb;
  bb.add(sqtest::msg(s3, "Hi\r"));
  bb.write(base());
  SquishBase b;
  ASSERT_EQ(b.open(base()), SQ_OK);
  SqFrame f;
  ASSERT_EQ(b.next(&f), SQ_OK);
  size_t loaded = 0;
  ASSERT_EQ(b.load_text(f, buf.data(), buf.size(), &loaded), SQ_OK);
  EXPECT_EQ(std::string(buf.data(), loaded), cases[0].out);
  EXPECT_EQ(f.text_offset(), bb.frame(0) + 28 + 238);
  EXPECT_EQ(f.text_length(), s3.size() + 1 + 3);
}

TEST_F(SqBaseTest, TextThatDoesNotFitIsNotLoaded) {
  struct Case {
    const char* name;
    std::string in;
    size_t size;
    bool fits;
  };
  const Case cases[] = {
      {"filled but for the NUL", std::string(15, 'a'), 16, true},
      {"one byte more", std::string(16, 'a'), 16, false},
      {"the CR a kludge adds fits", "\x01" "A\x01" "B", 6, true},
      {"the CR a kludge adds makes it too big", "\x01" "A\x01" "B", 5, false},
      {"no room at all", "a", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<char> buf(c.size + 1, 'z');
    size_t loaded = 99;
    EXPECT_EQ(squish_text(reinterpret_cast<const unsigned char*>(c.in.data()), c.in.size(), buf.data(),
                          c.size, &loaded),
              c.fits);
    if (!c.fits) {
      EXPECT_EQ(loaded, 0u);
      if (c.size) {
        EXPECT_EQ(buf[0], '\0') << "no part of it is left to be used";
      }
    }
    EXPECT_EQ(buf[c.size], 'z') << "nothing written past the buffer";
  }

  Builder bb;
  Msg m = sqtest::msg("", std::string(100, 't'));
  m.ctrl_nul = false;
  bb.add(m);
  bb.write(base());
  SquishBase b;
  ASSERT_EQ(b.open(base()), SQ_OK);
  SqFrame f;
  ASSERT_EQ(b.next(&f), SQ_OK);
  std::vector<char> buf(100, 'z');
  size_t loaded = 5;
  EXPECT_EQ(b.load_text(f, buf.data(), 100, &loaded), SQ_TOOBIG) << "100 bytes and the NUL";
  EXPECT_EQ(loaded, 0u);
  EXPECT_EQ(buf[0], '\0');
  std::vector<char> big(101, 'z');
  EXPECT_EQ(b.load_text(f, big.data(), 101, &loaded), SQ_OK);
  EXPECT_EQ(loaded, 100u);
  EXPECT_EQ(big[100], '\0');
}

// ---- Marking ------------------------------------------------------------------------------

TEST_F(SqBaseTest, MarkSetsSentAndScannedOnly) {
  Builder bb = plain(3);
  bb.write(base());
  sqtest::patch32(base() + ".sqd", bb.frame(1) + 28, 0x00400002);
  const std::string before = sqd();
  SquishBase b;
  ASSERT_EQ(b.open(base()), SQ_OK);
  std::vector<SqFrame> fs;
  ASSERT_EQ(walk_all(&b, &fs), SQ_END);
  EXPECT_EQ(b.mark_sent(fs[1]), SQ_OK);
  EXPECT_EQ(b.close(), SQ_OK);
  std::string expect = before;
  sqtest::put32(&expect, bb.frame(1) + 28, 0x00400002 | 0x0008 | 0x00010000);
  EXPECT_EQ(sqd(), expect) << "the attribute word alone changes; the header stays";
  EXPECT_EQ(sqtest::check(base()).errors, "");
}

// ---- Removal ------------------------------------------------------------------------------

TEST_F(SqBaseTest, RemovalsKeepChainsIndexAndHeaderConsistent) {
  struct Case {
    const char* name;
    int messages;
    int old_free;             // free frames in front of the messages
    std::vector<int> remove;  // message numbers, from 0
    bool after_walk;          // applied once the walk has ended
  };
  const Case cases[] = {
      {"the first", 3, 0, {0}, false},
      {"a middle one", 3, 0, {1}, false},
      {"the last", 3, 0, {2}, false},
      {"the only one", 1, 0, {0}, false},
      {"the last, behind a free chain", 3, 2, {2}, false},
      {"the first, behind a free chain", 3, 1, {0}, true},
      {"two from the head, after the walk", 5, 0, {0, 1}, true},
      {"head, middle and tail runs, after the walk", 7, 1, {0, 1, 3, 5, 6}, true},
      {"every other during the walk", 8, 2, {1, 3, 5, 7}, false},
      {"all of them, after the walk", 4, 1, {0, 1, 2, 3}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Builder bb = plain(c.messages, c.old_free);
    bb.write(base());
    // Records that only a copy of the old index gives back.
    std::string sqi = slurp(".sqi");
    for (int i = 0; i < c.messages; ++i) sqtest::put32(&sqi, 12 * i + 8, 0x0BAD0000u + i);
    sqtest::spill(base() + ".sqi", sqi);
    const std::vector<uint32_t> fr = bb.frames();
    const std::vector<uint32_t> old_free = bb.free_frames();
    const std::string before = sqd();
    const std::set<int> gone(c.remove.begin(), c.remove.end());

    SquishBase b;
    ASSERT_EQ(b.open(base()), SQ_OK);
    std::vector<SqFrame> walked;
    for (;;) {
      SqFrame f;
      int rc = b.next(&f);
      if (rc != SQ_OK) {
        ASSERT_EQ(rc, SQ_END);
        break;
      }
      walked.push_back(f);
      const int i = static_cast<int>(f.ordinal) - 1;
      ASSERT_EQ(b.mark_sent(f), SQ_OK);
      if (!c.after_walk && gone.count(i)) {
        ASSERT_EQ(b.remove(f), SQ_OK);
      }
    }
    if (c.after_walk) {
      for (int i : c.remove) ASSERT_EQ(b.remove(walked[i]), SQ_OK);
    }
    EXPECT_EQ(b.removed(), c.remove.size());
    ASSERT_EQ(b.close(), SQ_OK);

    const sqtest::Check k = sqtest::check(base());
    EXPECT_EQ(k.errors, "");
    std::vector<uint32_t> kept, removed;
    std::string index;
    for (int i = 0; i < c.messages; ++i) {
      if (gone.count(i)) {
        removed.push_back(fr[i]);
      } else {
        kept.push_back(fr[i]);
        index += sqi.substr(12 * i, 12);
      }
    }
    EXPECT_EQ(k.chain, kept);
    EXPECT_EQ(k.high_water, kept.size());
    EXPECT_EQ(slurp(".sqi"), index) << "the later records moved up, unchanged";
    ASSERT_EQ(k.free.size(), old_free.size() + removed.size());
    EXPECT_TRUE(std::equal(old_free.begin(), old_free.end(), k.free.begin())) << "behind the old free chain";
    EXPECT_EQ(std::set<uint32_t>(k.free.begin() + static_cast<long>(old_free.size()), k.free.end()),
              std::set<uint32_t>(removed.begin(), removed.end()));
    EXPECT_EQ(k.base, lower(base()));
    // The kept messages themselves are untouched but for their links and marks.
    const std::string d = sqd();
    for (uint32_t at : kept) {
      const uint32_t len = sqtest::get32(d, at + sqtest::kFrameLength);
      EXPECT_EQ(d.substr(at + 12, 16), before.substr(at + 12, 16));
      EXPECT_EQ(d.substr(at + 32, len - 4), before.substr(at + 32, len - 4));
    }
  }
}

TEST_F(SqBaseTest, RemovalsOutOfTurnAreRefused) {
  Builder bb = plain(4);
  bb.write(base());
  SquishBase b;
  ASSERT_EQ(b.open(base()), SQ_OK);
  std::vector<SqFrame> fs;
  ASSERT_EQ(walk_all(&b, &fs), SQ_END);
  SqFrame never;
  EXPECT_EQ(b.remove(never), SQ_USAGE) << "not walked";
  ASSERT_EQ(b.remove(fs[2]), SQ_OK);
  EXPECT_EQ(b.remove(fs[2]), SQ_USAGE) << "twice";
  EXPECT_EQ(b.remove(fs[1]), SQ_USAGE) << "out of the walk's order";
  EXPECT_EQ(b.remove(fs[3]), SQ_OK);
  EXPECT_EQ(b.close(), SQ_OK);
  EXPECT_EQ(sqtest::check(base()).errors, "");
  EXPECT_EQ(b.remove(fs[3]), SQ_USAGE) << "closed";

  // A frame whose neighbour is damaged is left where it is.
  bb.write(base());
  SquishBase c;
  ASSERT_EQ(c.open(base()), SQ_OK);
  SqFrame f;
  ASSERT_EQ(c.next(&f), SQ_OK);
  sqtest::patch32(base() + ".sqd", bb.frame(1), 0);
  const std::string before = sqd();
  EXPECT_EQ(c.remove(f), SQ_DAMAGED);
  EXPECT_EQ(c.close(), SQ_OK);
  EXPECT_EQ(sqd(), before);
}

TEST_F(SqBaseTest, IndexIsRebuiltWhenMissingOrWrong) {
  struct Case {
    const char* name;
    int damage;  // 0 none, 1 missing, 2 not whole records, 3 no record for a removed frame
  };
  const Case cases[] = {{"intact", 0}, {"missing", 1}, {"not whole records", 2}, {"a record short", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Builder bb = plain(6);
    bb.write(base());
    if (c.damage == 1) std::filesystem::remove(base() + ".sqi");
    if (c.damage == 2) sqtest::spill(base() + ".sqi", slurp(".sqi") + "xyz");
    if (c.damage == 3) sqtest::spill(base() + ".sqi", slurp(".sqi").substr(0, 12 * 4));
    SquishBase b;
    ASSERT_EQ(b.open(base()), SQ_OK);
    std::vector<SqFrame> fs;
    ASSERT_EQ(walk_all(&b, &fs), SQ_END);
    ASSERT_EQ(b.remove(fs[0]), SQ_OK);
    ASSERT_EQ(b.remove(fs[4]), SQ_OK);
    ASSERT_EQ(b.close(), SQ_OK);
    EXPECT_EQ(sqtest::check(base()).errors, "");
    EXPECT_EQ(slurp(".sqi"), bb.index_record(1) + bb.index_record(2) + bb.index_record(3) + bb.index_record(5));
    EXPECT_FALSE(testutil::file_exists(base() + ".sqn"));
  }
}

// The new index takes the old one's place in one rename, keeping the
// spelling the base's files have on the disk: a tool that opens NET.SQI
// finds the index, and at no moment is there none (the old one is never
// removed first).
TEST_F(SqBaseTest, NewIndexReplacesTheOldUnderItsSpelling) {
  class Calls : public plat::EnvWrapper {
   public:
    Calls() : plat::EnvWrapper(plat::env()) {}
    int remove(const std::string& p) override {
      removed.push_back(p);
      return target()->remove(p);
    }
    std::vector<std::string> removed;
  };
  const std::string upper = dir_ / "NET";
  Builder bb = plain(4);
  bb.write(upper);
  for (const char* ext : {"SQD", "SQI", "SQL"}) std::filesystem::rename(upper + "." + lower(ext), upper + "." + ext);
  Calls calls;
  plat::set_env(&calls);
  {
    SquishBase b;
    ASSERT_EQ(b.open(base()), SQ_OK);
    std::vector<SqFrame> fs;
    ASSERT_EQ(walk_all(&b, &fs), SQ_END);
    ASSERT_EQ(b.remove(fs[1]), SQ_OK);
    ASSERT_EQ(b.close(), SQ_OK);
  }
  plat::set_env(nullptr);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir_.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"NET.SQD", "NET.SQI", "NET.SQL"}));
  EXPECT_EQ(calls.removed, std::vector<std::string>{});
  EXPECT_EQ(sqtest::slurp(upper + ".SQI"), bb.index_record(0) + bb.index_record(2) + bb.index_record(3));
}

// The index's folder that cannot be flushed once the new index is in place
// is said (close fails), and the rest of the close is done as before: the
// header and the free chain describe the chain, and the base checks whole.
TEST_F(SqBaseTest, IndexFolderThatCannotBeFlushedIsSaid) {
  class NoFolderFlush : public plat::EnvWrapper {
   public:
    NoFolderFlush() : plat::EnvWrapper(plat::env()) {}
    int sync_dir(const std::string&) override { return plat::kWriteFault; }
  };
  Builder bb = plain(4);
  bb.write(base());
  NoFolderFlush env;
  plat::set_env(&env);
  {
    SquishBase b;
    ASSERT_EQ(b.open(base()), SQ_OK);
    std::vector<SqFrame> fs;
    ASSERT_EQ(walk_all(&b, &fs), SQ_END);
    ASSERT_EQ(b.remove(fs[1]), SQ_OK);
    EXPECT_EQ(b.close(), SQ_IOERR);
  }
  plat::set_env(nullptr);
  const sqtest::Check k = sqtest::check(base());
  EXPECT_EQ(k.errors, "");
  EXPECT_EQ(k.chain.size(), 3u);
  EXPECT_EQ(sqtest::slurp(base() + ".sqi"), bb.index_record(0) + bb.index_record(2) + bb.index_record(3));
}

TEST_F(SqBaseTest, TenThousandMessagesHalfRemoved) {
  const int n = 10000;
  Builder bb = plain(n, 3);
  bb.write(base());
  SquishBase b;
  ASSERT_EQ(b.open(base()), SQ_OK);
  SqFrame f;
  int rc;
  std::vector<char> buf(16384);
  while ((rc = b.next(&f)) == SQ_OK) {
    size_t loaded = 0;
    ASSERT_EQ(b.load_text(f, buf.data(), buf.size(), &loaded), SQ_OK);
    if (f.ordinal % 2) continue;
    ASSERT_EQ(b.mark_sent(f), SQ_OK);
    ASSERT_EQ(b.remove(f), SQ_OK);
  }
  ASSERT_EQ(rc, SQ_END);
  EXPECT_EQ(b.current(), static_cast<uint32_t>(n));
  ASSERT_EQ(b.close(), SQ_OK);
  const sqtest::Check k = sqtest::check(base());
  EXPECT_EQ(k.errors, "");
  EXPECT_EQ(k.chain.size(), static_cast<size_t>(n / 2));
  EXPECT_EQ(k.free.size(), static_cast<size_t>(n / 2 + 3));
  EXPECT_EQ(k.chain.front(), bb.frame(0));
  EXPECT_EQ(k.chain.back(), bb.frame(n - 2));
}

// ---- A process killed at any write ---------------------------------------------------

// Passes every call on, until `budget` writes (file writes, renames and
// removals) have been done; from then on none is done, as when the process
// was killed at that point.
class KillEnv : public plat::EnvWrapper {
 public:
  explicit KillEnv(long budget) : plat::EnvWrapper(plat::env()), left_(std::make_shared<long>(budget)) {}
  long done(long budget) const { return budget - *left_; }

  std::unique_ptr<plat::File> open(const std::string& p, const plat::OpenMode& m) override {
    if ((m.create || m.truncate) && !take()) return nullptr;
    std::unique_ptr<plat::File> f = target()->open(p, m);
    return f ? std::make_unique<KillFile>(std::move(f), left_) : nullptr;
  }
  int rename(const std::string& a, const std::string& b) override {
    return take() ? target()->rename(a, b) : plat::kWriteFault;
  }
  int replace(const std::string& a, const std::string& b) override {
    return take() ? target()->replace(a, b) : plat::kWriteFault;
  }
  int remove(const std::string& p) override { return take() ? target()->remove(p) : plat::kWriteFault; }

 private:
  bool take() {
    if (*left_ <= 0) return false;
    --*left_;
    return true;
  }
  class KillFile : public plat::File {
   public:
    KillFile(std::unique_ptr<plat::File> f, std::shared_ptr<long> left) : f_(std::move(f)), left_(std::move(left)) {}
    long read(void* b, size_t n) override { return f_->read(b, n); }
    bool read_line(std::string* l, size_t m) override { return f_->read_line(l, m); }
    long write(const void* b, size_t n) override { return take() ? f_->write(b, n) : -1; }
    long pread(void* b, size_t n, int64_t o) override { return f_->pread(b, n, o); }
    long pwrite(const void* b, size_t n, int64_t o) override { return take() ? f_->pwrite(b, n, o) : -1; }
    bool seek(int64_t o, int w) override { return f_->seek(o, w); }
    int64_t tell() override { return f_->tell(); }
    int64_t size() override { return f_->size(); }
    bool sync() override { return f_->sync(); }

   private:
    bool take() {
      if (*left_ <= 0) return false;
      --*left_;
      return true;
    }
    std::unique_ptr<plat::File> f_;
    std::shared_ptr<long> left_;
  };
  std::shared_ptr<long> left_;
};

TEST_F(SqBaseTest, KilledAtAnyWriteLeavesEveryMessageReachable) {
  const int n = 7;
  const std::set<int> gone = {0, 1, 3, 6};
  for (const bool after_walk : {false, true}) {
    SCOPED_TRACE(after_walk ? "removals after the walk" : "removals during the walk");
    Builder bb = plain(n, 1);
    const std::vector<uint32_t> fr = bb.frames();
    // One scan: every message marked, the chosen ones removed.
    auto scan = [&](SquishBase* b) {
      std::vector<SqFrame> fs;
      SqFrame f;
      while (b->next(&f) == SQ_OK) {
        fs.push_back(f);
        b->mark_sent(f);
        const int i = static_cast<int>(std::find(fr.begin(), fr.end(), f.offset) - fr.begin());
        if (!after_walk && gone.count(i)) b->remove(f);
      }
      if (after_walk)
        for (const SqFrame& g : fs)
          if (gone.count(static_cast<int>(std::find(fr.begin(), fr.end(), g.offset) - fr.begin()))) b->remove(g);
      b->close();
    };

    long total = 0;
    {
      bb.write(base());
      KillEnv counting(1 << 30);
      plat::set_env(&counting);
      SquishBase b;
      ASSERT_EQ(b.open(base()), SQ_OK);
      scan(&b);
      plat::set_env(nullptr);
      total = counting.done(1 << 30);
      EXPECT_EQ(sqtest::check(base()).errors, "");
    }
    ASSERT_GT(total, 10);

    for (long k = 0; k < total; ++k) {
      SCOPED_TRACE("killed after " + std::to_string(k) + " writes");
      bb.write(base());
      {
        KillEnv kill(k);
        plat::set_env(&kill);
        SquishBase b;
        ASSERT_EQ(b.open(base()), SQ_OK);
        scan(&b);
        plat::set_env(nullptr);
      }
      // The next run walks the base: no damage, every message still there.
      for (int run = 0; run < 2; ++run) {
        SquishBase b;
        ASSERT_EQ(b.open(base()), SQ_OK);
        std::vector<SqFrame> fs;
        ASSERT_EQ(walk_all(&b, &fs), SQ_END) << b.damage();
        std::vector<uint32_t> seen;
        for (const SqFrame& f : fs) seen.push_back(f.offset);
        std::vector<uint32_t> kept;
        for (uint32_t at : seen)
          if (!gone.count(static_cast<int>(std::find(fr.begin(), fr.end(), at) - fr.begin()))) kept.push_back(at);
        EXPECT_EQ(kept, (std::vector<uint32_t>{fr[2], fr[4], fr[5]}));
        for (uint32_t at : seen) EXPECT_NE(std::find(fr.begin(), fr.end(), at), fr.end());
        b.close();
        if (run == 0) {
          // The next run does its removals on what the killed one left.
          SquishBase again;
          ASSERT_EQ(again.open(base()), SQ_OK);
          scan(&again);
        }
      }
      // And what it leaves is consistent again: the index and the header's
      // counts as the chain is, also where the killed run had taken a frame
      // off the chain without writing them.  (A frame it took off the chain
      // without putting it on the free chain stays on neither: its space is
      // lost, no message.)
      EXPECT_EQ(sqtest::check(base(), /*frames_adjacent=*/false).errors, "");
    }
  }
}

// Tears the k-th write of the .SQD (its first half reaches the file, then
// the disk fails); every other call passes.
class TearEnv : public plat::EnvWrapper {
 public:
  explicit TearEnv(long k) : plat::EnvWrapper(plat::env()), state_(std::make_shared<long>(k)) {}
  long writes() const { return -*state_; }

  std::unique_ptr<plat::File> open(const std::string& p, const plat::OpenMode& m) override {
    std::unique_ptr<plat::File> f = target()->open(p, m);
    if (!f || lower(p).find(".sqd") == std::string::npos) return f;
    return std::make_unique<TearFile>(std::move(f), state_);
  }

 private:
  class TearFile : public plat::File {
   public:
    TearFile(std::unique_ptr<plat::File> f, std::shared_ptr<long> s) : f_(std::move(f)), s_(std::move(s)) {}
    long read(void* b, size_t n) override { return f_->read(b, n); }
    bool read_line(std::string* l, size_t m) override { return f_->read_line(l, m); }
    long write(const void* b, size_t n) override { return f_->write(b, n); }
    long pread(void* b, size_t n, int64_t o) override { return f_->pread(b, n, o); }
    long pwrite(const void* b, size_t n, int64_t o) override {
      if (--*s_ != 0) return f_->pwrite(b, n, o);
      f_->pwrite(b, n / 2, o);
      return -1;
    }
    bool seek(int64_t o, int w) override { return f_->seek(o, w); }
    int64_t tell() override { return f_->tell(); }
    int64_t size() override { return f_->size(); }
    bool sync() override { return f_->sync(); }

   private:
    std::unique_ptr<plat::File> f_;
    std::shared_ptr<long> s_;
  };
  std::shared_ptr<long> state_;
};

// A write that fails half-way, at any change of a scan that marks every
// message and removes some: the scan makes no further change (what it
// holds in memory may no longer be the file), and the next scan finds no
// damage, every message still there, and leaves the base consistent.
TEST_F(SqBaseTest, TornWriteAtAnyChangeLeavesTheBaseWhole) {
  const std::set<int> gone = {0, 1, 3, 6};
  Builder bb = plain(7, 1);
  const std::vector<uint32_t> fr = bb.frames();
  auto scan = [&](SquishBase* b) {
    SqFrame f;
    while (b->next(&f) == SQ_OK) {
      b->mark_sent(f);
      if (gone.count(static_cast<int>(std::find(fr.begin(), fr.end(), f.offset) - fr.begin()))) b->remove(f);
    }
    b->close();
  };
  long total = 0;
  {
    bb.write(base());
    TearEnv counting(-1);
    plat::set_env(&counting);
    SquishBase b;
    ASSERT_EQ(b.open(base()), SQ_OK);
    scan(&b);
    plat::set_env(nullptr);
    total = counting.writes() - 1;
  }
  ASSERT_GT(total, 10);
  for (long k = 1; k <= total; ++k) {
    SCOPED_TRACE("write " + std::to_string(k) + " torn");
    bb.write(base());
    {
      TearEnv tear(k);
      plat::set_env(&tear);
      SquishBase b;
      ASSERT_EQ(b.open(base()), SQ_OK);
      scan(&b);
      plat::set_env(nullptr);
    }
    {
      SquishBase b;
      ASSERT_EQ(b.open(base()), SQ_OK);
      scan(&b);
    }
    SquishBase b;
    ASSERT_EQ(b.open(base()), SQ_OK);
    std::vector<SqFrame> fs;
    ASSERT_EQ(walk_all(&b, &fs), SQ_END) << b.damage();
    std::vector<uint32_t> seen;
    for (const SqFrame& f : fs) seen.push_back(f.offset);
    EXPECT_EQ(seen, (std::vector<uint32_t>{fr[2], fr[4], fr[5]}));
    b.close();
    EXPECT_EQ(sqtest::check(base(), /*frames_adjacent=*/false).errors, "");
  }
}

}  // namespace
