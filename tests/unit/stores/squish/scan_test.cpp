// The Squish netmail scan: what is skipped and what the kill rules of a
// base remove, the message numbers of the log lines, the text as kludge
// lines, removals that keep the base consistent, marks only after the
// packets are on the disk, too-big texts, busy destinations, missing, empty
// and held bases, damaged chains and a packet that cannot be written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/run_state.h"
#include "core/settings.h"
#include "fault_env.h"
#include "message/stored_message.h"
#include "pack_fixture.h"
#include "packets/texts.h"
#include "pkt_reader.h"
#include "squish_builder.h"
#include "squish_check.h"
#include "stores/squish/scan.h"
#include "stores/texts.h"

namespace {

using sqtest::Builder;
using sqtest::Msg;

constexpr uint32_t kSent = 0x0008, kScanned = 0x00010000;

// A message 2:250/100 -> 2:250/`node` with one kludge (closed by the NUL
// of the control information).
Msg to_node(int node, uint32_t attr = 0, const std::string& text = "Hello\r") {
  Msg m = sqtest::msg("\x01MSGID: 2:250/100 " + std::to_string(node), text);
  m.dest[2] = static_cast<uint16_t>(node);
  m.attr = attr;
  return m;
}

// The packed form of `m` as the packet writer writes it.
std::string packed(const Msg& m) {
  testutil::MsgFields f;
  f.from = m.from;
  f.to = m.to;
  f.subj = m.subj;
  f.date = m.date;
  f.attribute = static_cast<uint16_t>(m.attr & 0xFFFF);
  f.orig_net = m.orig[1];
  f.orig_node = m.orig[2];
  f.dest_net = m.dest[1];
  f.dest_node = m.dest[2];
  f.text = m.ctrl + "\r" + m.text;
  return packtest::packed(f);
}

class SqshTest : public packtest::PackFixture {
 protected:
  void SetUp() override {
    PackFixture::SetUp();
    cfg.netmail[0].path = dir_.path() + "/NETMAIL/NET";
    cfg.netmail[0].kind = NetmailKind::Squish;
  }

  // Host path of the base (its files are net.sqd, net.sqi, net.sql).
  std::string base(const std::string& name = "net") const { return dir_ / ("NETMAIL/" + name); }
  std::string sqd() const { return sqtest::slurp(base() + ".sqd"); }
  int scan(int cbase = 0) {
    return scan_squish(cfg.netmail[static_cast<size_t>(cbase)].path).code;
  }
  // The attribute of message frame `frame` now.
  uint32_t attr_at(uint32_t frame) const { return sqtest::get32(sqd(), frame + sqtest::kFrameHdr); }
  std::vector<testutil::PackedMsg> packet(const std::string& rel = "OUT/00fa0065.out") const {
    testutil::ReadPacket p = testutil::read_packet(read(rel));
    EXPECT_TRUE(p.ok) << p.error;
    return p.messages;
  }
  void clear_outbound() {
    std::filesystem::remove_all(path("OUT"));
    std::filesystem::create_directories(path("OUT"));
  }
};

// ---- Skips and kill rules ------------------------------------------------------------

TEST_F(SqshTest, SkipsAndKillRules) {
  struct Case {
    const char* name;
    uint32_t attr;
    uint16_t orig_node, dest_node;  // net 250, zone 2
    uint8_t kill_rules;
    uint8_t noforward, killnull;
    std::string text;
    bool packed, removed;
  };
  const Case cases[] = {
      {"sent", MSG_SENT, 100, 101, 0, 0, 0, "Hi\r", false, false},
      {"sent and received", MSG_SENT | MSG_RECEIVED, 100, 101, 0, 0, 0, "Hi\r", false, false},
      {"received", MSG_RECEIVED, 100, 101, 0, 0, 0, "Hi\r", false, false},
      {"for the node", 0, 300, 100, 0, 0, 0, "Hi\r", false, false},
      {"for an extra address", 0, 300, 200, 0, 0, 0, "Hi\r", false, false},
      {"in transit, NOFORWARD", MSG_INTRANSIT, 300, 101, 0, 1, 0, "Hi\r", false, false},
      {"received in transit", MSG_INTRANSIT | MSG_RECEIVED, 300, 101, 0, 0, 0, "Hi\r", false, false},
      {"plain", 0, 100, 101, 0, 0, 0, "Hi\r", true, false},
      {"in transit", MSG_INTRANSIT, 300, 101, 0, 0, 0, "Hi\r", true, false},
      {"KillSent", MSG_KILLSENT, 100, 101, 0, 0, 0, "Hi\r", true, true},
      {"KillSent under KILL NONE", MSG_KILLSENT, 100, 101, kKillNone, 0, 0, "Hi\r", true, true},
      {"KILL ALL alone", 0, 100, 101, kKillAll, 0, 0, "Hi\r", true, false},
      {"in transit, KILL INTRANSIT", MSG_INTRANSIT, 300, 101, kKillInTransit, 0, 0, "Hi\r", true, true},
      {"foreign, KILL INTRANSIT", 0, 300, 101, kKillInTransit, 0, 0, "Hi\r", true, true},
      {"own, KILL INTRANSIT", 0, 100, 101, kKillInTransit, 0, 0, "Hi\r", true, false},
      {"own in transit, KILL INTRANSIT", MSG_INTRANSIT, 200, 101, kKillInTransit, 0, 0, "Hi\r", true, true},
      {"empty, KILLNULL", 0, 100, 101, 0, 0, 1, "\r\r", true, true},
      {"empty", 0, 100, 101, 0, 0, 0, "", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cfg.kill_rules = c.kill_rules;
    cfg.no_forward = c.noforward != 0;
    cfg.kill_empty = c.killnull != 0;
    Builder bb;
    Msg m = to_node(c.dest_node, c.attr, c.text);
    m.orig[2] = c.orig_node;
    bb.add(to_node(102));  // a neighbour in front, packed and kept
    bb.add(m);
    bb.write(base());
    const std::string before = sqd();
    const std::string log_before = main_log();
    clear_outbound();

    EXPECT_EQ(scan(), 0);
    const sqtest::Check k = sqtest::check(base());
    EXPECT_EQ(k.errors, "");
    const bool to_101 = c.dest_node == 101;
    EXPECT_EQ(exists("OUT/00fa0065.out"), c.packed && to_101);
    if (c.packed) {
      const std::vector<testutil::PackedMsg> got = packet();
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0].text, m.ctrl + "\r" + c.text + packtest::kVia);
      EXPECT_EQ(got[0].attribute, c.attr & 0xFFFF) << "the kill rules change nothing in the packet";
    }
    const uint32_t f1 = bb.frame(1);
    if (c.removed) {
      EXPECT_EQ(k.chain, std::vector<uint32_t>{bb.frame(0)});
      EXPECT_EQ(k.free, std::vector<uint32_t>{f1});
    } else {
      EXPECT_EQ(k.chain, bb.frames());
      EXPECT_EQ(attr_at(f1), c.packed ? (c.attr | kSent | kScanned) : c.attr);
    }
    if (!c.packed) {
      // Only the neighbour's mark changed the base.
      std::string expect = before;
      sqtest::put32(&expect, bb.frame(0) + sqtest::kFrameHdr, kSent | kScanned);
      EXPECT_EQ(sqd(), expect);
    }
    EXPECT_EQ(attr_at(bb.frame(0)), kSent | kScanned);
    // A message line for each packed message, nothing for a skipped one.
    const std::string log = main_log().substr(log_before.size());
    std::string expect = line('>', "Message #1 => 2:250/102.0 (NORMAL)\r\n");
    if (c.packed) expect += line('>', std::string("Message #2 => 2:250/101.0 (NORMAL)") +
                                          ((c.attr & MSG_KILLSENT) ? " (KILL/SENT)" : "") + "\r\n");
    EXPECT_EQ(log, expect);
  }
  EXPECT_EQ(run.stats.netmail, 0) << "the message counter is the *.MSG folders'";
}

// ---- Message numbers, kludge lines, a second base -------------------------------------------

TEST_F(SqshTest, EveryFrameCountsAndEachBaseFromOne) {
  Builder one;
  const Msg first = to_node(101);
  one.add(first);
  one.add(to_node(101, MSG_SENT));
  Msg third = to_node(101);
  // Three kludges: three lines at the start of the text.  The INTL kludge
  // takes the message to zone 1.
  third.ctrl = "\x01INTL 1:2/3 2:250/100\x01MSGID: 2:250/100 abcd\x01PID: X";
  third.dest[1] = 2;
  third.dest[2] = 3;
  one.add(third);
  one.write(base());
  Builder two;
  two.add(to_node(102));
  two.write(base("two"));
  cfg.netmail[1].path = dir_.path() + "/NETMAIL/TWO";
  cfg.netmail[1].kind = NetmailKind::Squish;
  cfg.netmail_count = 2;

  EXPECT_EQ(scan(0), 0);
  EXPECT_EQ(SQCURRENT, 3u);
  EXPECT_EQ(scan(1), 0);
  EXPECT_EQ(SQCURRENT, 1u);
  EXPECT_EQ(main_log(), line('>', "Message #1 => 2:250/101.0 (NORMAL)\r\n") +
                            line('>', "Message #3 => 1:2/3.0 (NORMAL)\r\n") +
                            line('>', "Message #1 => 2:250/102.0 (NORMAL)\r\n"));
  EXPECT_EQ(read("OUT/00fa0065.out"), packtest::header2p(2, 250, 101, 0) + packed(first) + std::string(2, '\0'));
  const std::vector<testutil::PackedMsg> z1 = packet("OUT.001/00020003.out");
  ASSERT_EQ(z1.size(), 1u);
  EXPECT_EQ(z1[0].text, "\x01INTL 1:2/3 2:250/100\r\x01MSGID: 2:250/100 abcd\r\x01PID: X\rHello\r" + packtest::kVia);
  EXPECT_EQ(packet("OUT/00fa0066.out").size(), 1u);
  for (const char* b : {"net", "two"}) EXPECT_EQ(sqtest::check(base(b)).errors, "") << b;
}

// ---- Removals ---------------------------------------------------------------------------

TEST_F(SqshTest, RemovalsKeepTheBaseConsistent) {
  struct Case {
    const char* name;
    int messages;
    int free;                // free frames in front of the messages
    std::vector<int> kill;   // KillSent messages (from 0)
    bool index = true;       // false: the .SQI is missing
  };
  const Case cases[] = {
      {"the first", 4, 0, {0}},
      {"a middle one", 4, 0, {1}},
      {"the last", 4, 0, {3}},
      {"the only one", 1, 0, {0}},
      {"the last behind a free chain", 4, 2, {3}},
      {"the first and a middle one behind a free chain", 4, 1, {0, 2}},
      {"two in a row", 5, 0, {1, 2}},
      {"every one", 4, 1, {0, 1, 2, 3}},
      {"none", 3, 1, {}},
      {"a middle one, no index", 4, 0, {1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Builder bb;
    for (int i = 0; i < c.free; ++i) bb.add_free(40 + 8 * i);
    const std::set<int> kill(c.kill.begin(), c.kill.end());
    for (int i = 0; i < c.messages; ++i) bb.add(to_node(101, kill.count(i) ? MSG_KILLSENT : 0, "Text " + std::to_string(i) + "\r"));
    bb.write(base());
    if (!c.index) std::filesystem::remove(base() + ".sqi");
    const std::string before = sqd();
    clear_outbound();

    EXPECT_EQ(scan(), 0);
    const sqtest::Check k = sqtest::check(base());
    EXPECT_EQ(k.errors, "");
    std::vector<uint32_t> kept, freed = bb.free_frames();
    for (int i = 0; i < c.messages; ++i) (kill.count(i) ? freed : kept).push_back(bb.frame(i));
    EXPECT_EQ(k.chain, kept);
    for (uint32_t f : kept) EXPECT_EQ(attr_at(f), kSent | kScanned);
    // The old free chain stays in front, the removed frames behind it.
    ASSERT_EQ(k.free.size(), freed.size());
    const std::vector<uint32_t> old_free = bb.free_frames();
    EXPECT_TRUE(std::equal(old_free.begin(), old_free.end(), k.free.begin()));
    EXPECT_EQ(std::set<uint32_t>(k.free.begin(), k.free.end()), std::set<uint32_t>(freed.begin(), freed.end()));
    if (c.free) {
      EXPECT_EQ(k.free_first, bb.free_frame(0)) << "free_frame unchanged";
    }
    EXPECT_EQ(k.high_water, kept.size());
    if (kill.empty()) {
      EXPECT_EQ(sqd().substr(0, 256), before.substr(0, 256)) << "no removal: header as it was";
    }
    EXPECT_EQ(packet().size(), static_cast<size_t>(c.messages));
  }
}

// A base bigger than a batch: the batches hand over inside the base, and
// the marks and removals of all of them reach the base in order.
TEST_F(SqshTest, TenThousandMessagesHalfRemoved) {
  const int n = 10000;
  Builder bb;
  for (int i = 0; i < n; ++i) bb.add(to_node(101 + i % 10, i % 2 ? MSG_KILLSENT : 0, "Text " + std::to_string(i) + "\r"));
  bb.write(base());
  EXPECT_EQ(scan(), 0);
  const sqtest::Check k = sqtest::check(base());
  EXPECT_EQ(k.errors, "");
  ASSERT_EQ(k.chain.size(), static_cast<size_t>(n / 2));
  EXPECT_EQ(k.free.size(), static_cast<size_t>(n / 2));
  for (int i = 0; i < n; i += 2) ASSERT_EQ(k.chain[i / 2], bb.frame(i));
  size_t packed_total = 0;
  for (int node = 101; node <= 110; ++node) {
    char name[32];
    std::snprintf(name, sizeof name, "OUT/00fa%04x.out", node);
    packed_total += packet(name).size();
  }
  EXPECT_EQ(packed_total, static_cast<size_t>(n));
  const std::string log = main_log();
  EXPECT_NE(log.find(line('>', "Message #10000 => 2:250/110.0 (NORMAL) (KILL/SENT)\r\n")), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(path("SEM")));
}

// ---- Durability ---------------------------------------------------------------------------

TEST_F(SqshTest, NothingChangesWhenThePacketCannotBeFlushed) {
  Builder bb;
  bb.add(to_node(101, MSG_KILLSENT));
  bb.add(to_node(101));
  bb.write(base());
  const std::string before = sqd();
  const std::string index = sqtest::slurp(base() + ".sqi");
  {
    testutil::FaultEnv fe;
    fe.fail_always(testutil::Fault::Sync, 0, "00fa0065");
    EXPECT_EQ(scan(), 0);
  }
  EXPECT_EQ(sqd(), before);
  EXPECT_EQ(sqtest::slurp(base() + ".sqi"), index);
  EXPECT_NE(main_log().find(kStayUnmarked), std::string::npos);
}

TEST_F(SqshTest, BusyDestinationIsNeitherMarkedNorRemoved) {
  Builder bb;
  bb.add(to_node(101, MSG_KILLSENT));
  bb.add(to_node(102, MSG_KILLSENT));
  bb.add(to_node(101));
  bb.write(base());
  testutil::write_file(path("SEM/00fa0065.bsy"), "other");
  EXPECT_EQ(scan(), 0);
  sqtest::Check k = sqtest::check(base());
  EXPECT_EQ(k.errors, "");
  EXPECT_EQ(k.chain, (std::vector<uint32_t>{bb.frame(0), bb.frame(2)}));
  EXPECT_EQ(attr_at(bb.frame(0)), MSG_KILLSENT);
  EXPECT_EQ(attr_at(bb.frame(2)), 0u);
  EXPECT_EQ(read("SEM/00fa0065.bsy"), "other");

  // The next run packs them, counting the frames as they are now.
  std::filesystem::remove(path("SEM/00fa0065.bsy"));
  const std::string log_before = main_log();
  EXPECT_EQ(scan(), 0);
  k = sqtest::check(base());
  EXPECT_EQ(k.errors, "");
  EXPECT_EQ(k.chain, std::vector<uint32_t>{bb.frame(2)});
  EXPECT_EQ(attr_at(bb.frame(2)), kSent | kScanned);
  EXPECT_EQ(main_log().substr(log_before.size()),
            line('>', "Message #1 => 2:250/101.0 (NORMAL) (KILL/SENT)\r\n") +
                line('>', "Message #2 => 2:250/101.0 (NORMAL)\r\n"));
}

TEST_F(SqshTest, TooBigTextIsLeftUnpackedAndUnmarked) {
  // The buffer holds 16384 bytes: a text and the NUL behind it.
  Builder bb;
  Msg fits = to_node(101, MSG_KILLSENT, std::string(16383, 'a'));
  fits.ctrl = "";
  fits.ctrl_nul = false;
  Msg over = fits;
  over.text += "b";
  // Raw bytes that fit, but the CR that ends the first kludge does not.
  Msg kludges = to_node(101, MSG_KILLSENT, std::string(16378, 'c'));
  kludges.ctrl = "\x01" "A\x01" "B";
  bb.add(fits);
  bb.add(over);
  bb.add(kludges);
  bb.add(to_node(102, MSG_KILLSENT));
  bb.write(base());
  EXPECT_EQ(scan(), 0);
  // On the screen only, between the message lines.
  EXPECT_EQ(screen(), "Message #1 => 2:250/101.0 (NORMAL) (KILL/SENT)\r\n"
                      "ERROR: Squish Message of 16384 bytes exceeds maximum size of 16384 bytes!\r\n"
                      "ERROR: Squish Message of 16383 bytes exceeds maximum size of 16384 bytes!\r\n"
                      "Message #4 => 2:250/102.0 (NORMAL) (KILL/SENT)\r\n");
  const sqtest::Check k = sqtest::check(base());
  EXPECT_EQ(k.errors, "");
  EXPECT_EQ(k.chain, (std::vector<uint32_t>{bb.frame(1), bb.frame(2)}));
  EXPECT_EQ(attr_at(bb.frame(1)), MSG_KILLSENT);
  EXPECT_EQ(attr_at(bb.frame(2)), MSG_KILLSENT);
  const std::vector<testutil::PackedMsg> got = packet();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text, std::string(16383, 'a') + packtest::kVia);
  EXPECT_EQ(main_log(), line('>', "Message #1 => 2:250/101.0 (NORMAL) (KILL/SENT)\r\n") +
                            line('>', "Message #4 => 2:250/102.0 (NORMAL) (KILL/SENT)\r\n"));
}

// ---- Missing, empty and held bases ----------------------------------------------------------

TEST_F(SqshTest, MissingBaseIsCreatedAndAnEmptyOneLeftAlone) {
  cfg.netmail[0].path = dir_.path() + "/NETMAIL/NEW";
  EXPECT_EQ(scan(), 0);
  EXPECT_EQ(screen(), "Squish message base \"" + cfg.netmail[0].path + "\" not found, creating a new one.\r\n");
  const std::string made = sqtest::slurp(base("new") + ".sqd");
  EXPECT_EQ(made.size(), 256u);
  EXPECT_EQ(sqtest::check(base("new")).errors, "");
  EXPECT_TRUE(exists("NETMAIL/new.sqi"));
  EXPECT_TRUE(exists("NETMAIL/new.sql"));

  // Scanned again: no messages, nothing read beyond the header, nothing written.
  EXPECT_EQ(scan(), 0);
  EXPECT_EQ(sqtest::slurp(base("new") + ".sqd"), made);
  // An empty base with a free chain as well.
  Builder bb;
  bb.add_free();
  bb.write(base());
  const std::string before = sqd();
  cfg.netmail[0].path = dir_.path() + "/NETMAIL/NET";
  EXPECT_EQ(scan(), 0);
  EXPECT_EQ(sqd(), before);
  EXPECT_EQ(screen(), "Squish message base \"" + dir_.path() + "/NETMAIL/NEW\" not found, creating a new one.\r\n");
  EXPECT_EQ(main_log(), "");
  EXPECT_TRUE(std::filesystem::is_empty(path("OUT")));
}

TEST_F(SqshTest, HeldBaseIsLeftForTheNextRun) {
  Builder bb;
  bb.add(to_node(101, MSG_KILLSENT));
  bb.write(base());
  const std::string before = sqd();
  {
    plat::OpenMode reader;
    reader.share = plat::Share::DenyWrite;
    std::unique_ptr<plat::File> other = plat::env()->open(base() + ".sqd", reader);
    ASSERT_TRUE(other);
    EXPECT_EQ(scan(), 0);
  }
  EXPECT_EQ(screen(), "Squish message base \"" + cfg.netmail[0].path +
                          "\" is in use by another program, left for the next run.\r\n");
  EXPECT_EQ(sqd(), before);
  EXPECT_FALSE(exists("OUT/00fa0065.out"));
  EXPECT_EQ(scan(), 0);
  EXPECT_EQ(sqtest::check(base()).chain, std::vector<uint32_t>{});
  EXPECT_EQ(packet().size(), 1u);
}

// A base that cannot be opened or created is reported, and the run goes on.
TEST_F(SqshTest, BaseThatCannotBeOpenedOrCreated) {
  Builder bb;
  bb.add(to_node(101));
  bb.write(base());
  const std::string before = sqd();
  {
    testutil::FaultEnv fe;
    fe.fail_always(testutil::Fault::Open, 5, "net.sqd");
    EXPECT_EQ(scan(), 0);
  }
  EXPECT_EQ(sqd(), before);
  cfg.netmail[0].path = dir_.path() + "/NETMAIL/NEW";
  {
    testutil::FaultEnv fe;
    fe.fail_nth(testutil::Fault::Open, 2, 5, "new.sqd");  // the open that creates it
    EXPECT_EQ(scan(), 0);
  }
  EXPECT_FALSE(exists("NETMAIL/new.sqd"));
  EXPECT_EQ(main_log(), line('!', "ERROR: Could not open Squish message base \"" + dir_.path() +
                                      "/NETMAIL/NET\", left for the next run.\r\n") +
                            line('!', "ERROR: Could not create Squish message base \"" + cfg.netmail[0].path + "\".\r\n"));
  EXPECT_FALSE(exists("OUT/00fa0065.out"));
}

// ---- Fatal outcomes ----------------------------------------------------------------------

// A damaged chain ends the walk before anything more is written; what was
// packed before is marked and removed, and the header counts the removals.
TEST_F(SqshTest, DamagedChainEndsTheRunWith100) {
  struct Case {
    const char* name;
    size_t frame, field;  // the message frame changed, the offset in its header
    int value;            // >= 0 a value; -1 the second frame; -2 past the end of the file
    size_t walked;        // messages met before the damage
    bool rest_untouched;  // the bytes from the changed frame on stay as they were
  };
  const Case cases[] = {
      {"wrong id", 2, 0, 0x12345678, 2, true},
      {"free frame on the chain", 2, sqtest::kFrameType, 1, 2, true},
      {"leads back", 3, sqtest::kNext, -1, 4, false},
      {"next frame outside the file", 1, sqtest::kNext, -2, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Builder bb;
    bb.add(to_node(101, MSG_KILLSENT));
    for (int i = 1; i < 5; ++i) bb.add(to_node(101, 0, "Text " + std::to_string(i) + "\r"));
    bb.write(base());
    const uint32_t at = bb.frame(c.frame) + static_cast<uint32_t>(c.field);
    const uint32_t v = c.value == -1 ? bb.frame(1) : c.value == -2 ? static_cast<uint32_t>(sqd().size() + 100)
                                                                   : static_cast<uint32_t>(c.value);
    if (c.field == sqtest::kFrameType)
      sqtest::patch16(base() + ".sqd", at, static_cast<uint16_t>(v));
    else
      sqtest::patch32(base() + ".sqd", at, v);
    const std::string before = sqd();
    const std::string screen_before = screen(), log_before = main_log();
    clear_outbound();

    EXPECT_EQ(scan(), 100);
    const std::string shown = screen().substr(screen_before.size());
    EXPECT_EQ(shown.substr(shown.size() - std::strlen(kFatalSquishFormat)), kFatalSquishFormat);
    EXPECT_EQ(packet().size(), c.walked);
    const std::string d = sqd();
    EXPECT_EQ(sqtest::get32(d, 4), 4u) << "five messages less the one removed";
    EXPECT_EQ(sqtest::get32(d, 104), bb.frame(1));
    EXPECT_EQ(sqtest::get32(d, 112), bb.frame(0));
    EXPECT_EQ(sqtest::get32(d, 116), bb.frame(0));
    EXPECT_EQ(sqtest::get16(d, bb.frame(0) + sqtest::kFrameType), 1);
    for (size_t i = 1; i < c.walked; ++i) EXPECT_EQ(attr_at(bb.frame(i)), kSent | kScanned) << i;
    for (size_t i = c.walked; i < 5; ++i) EXPECT_EQ(attr_at(bb.frame(i)), 0u) << i;
    if (c.rest_untouched) {
      EXPECT_EQ(d.substr(bb.frame(c.frame)), before.substr(bb.frame(c.frame)));
    }
    const std::string log = main_log().substr(log_before.size());
    EXPECT_NE(log.find(line('>', "Message #" + std::to_string(c.walked) + " => 2:250/101.0 (NORMAL)\r\n")),
              std::string::npos);
    EXPECT_NE(log.find("\" is damaged: "), std::string::npos) << log;
    // The index no longer lists the removed frame.
    EXPECT_EQ(sqtest::slurp(base() + ".sqi"), bb.sqi().substr(12));
  }
  // A .SQD too short for its header.
  sqtest::spill(base() + ".sqd", std::string(100, '\0'));
  EXPECT_EQ(scan(), 100);
  EXPECT_EQ(sqd(), std::string(100, '\0'));
}

// A packet that cannot be written ends the run with 50 after what was
// packed before is committed and the base closed in order.
TEST_F(SqshTest, PacketThatCannotBeWrittenEndsTheRunWith50) {
  Builder bb;
  bb.add(to_node(101, MSG_KILLSENT));
  bb.add(to_node(102, MSG_KILLSENT));
  bb.add(to_node(101, MSG_KILLSENT));
  bb.write(base());
  {
    testutil::FaultEnv fe;
    fe.fail_always(testutil::Fault::Open, 0, "00fa0066.out");
    EXPECT_EQ(scan(), 50);
  }
  const sqtest::Check k = sqtest::check(base());
  EXPECT_EQ(k.errors, "");
  EXPECT_EQ(k.chain, (std::vector<uint32_t>{bb.frame(1), bb.frame(2)}));
  EXPECT_EQ(attr_at(bb.frame(1)), MSG_KILLSENT);
  EXPECT_EQ(attr_at(bb.frame(2)), MSG_KILLSENT);
  EXPECT_EQ(packet().size(), 1u);
  EXPECT_NE(main_log().find(line('!', shown("FATAL: Could not create " + cfg.outbound + "00FA0066.OUT\r\n"))),
            std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(path("SEM")));
}

}  // namespace
