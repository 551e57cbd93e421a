// Kludge scans (INTL, FMPT, TOPT, FLAGS, MSGID).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "clock_env.h"
#include "common/address_text.h"
#include "core/address.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "message/current_message.h"
#include "message/kludges.h"
#include "message/stored_message.h"

namespace {

// Checks how the sender, destination, flavour and file flags of a message are derived from its
// header and kludge lines. The fixture puts fixed net and node numbers into the global header and
// loads a text, read_kludges derives everything in one pass, and addresses are compared as
// strings. A second derivation, made of the separate scan functions, serves as the reference for
// random texts. Reading also leaves a remembered address behind, which the table and random tests
// clear before each run.
Address A(int z, int n, int f, int p) {
  return Address{static_cast<uint16_t>(z), static_cast<uint16_t>(n), static_cast<uint16_t>(f), static_cast<uint16_t>(p)};
}

// The point is written even when it is 0, so a comparison covers all four numbers.
std::string str(const Address& a) {
  return std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node) +
         "." + std::to_string(a.point);
}

class KludgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cfg = Settings{};
    start_run();
    // The header fields set below hold no zone, so it comes from this address: without kludges a
    // message goes from 1:100/200.0 to 1:300/400.0.
    cfg.primary_address = A(1, 2, 3, 0);
    cfg.portal_outbound = 0;
    mess = StoredHeader{};
    mess.orignet = 100;
    mess.orignode = 200;
    mess.destnet = 300;
    mess.destnode = 400;
    cfg.max_text_size = 4096;
    ASSERT_TRUE(alloc_text_buffer());
  }
  void TearDown() override { free_text_buffer(); }

  // Loads over the buffer SetUp allocated, so one test can read many texts in a row without
  // freeing it.
  void text(const std::string& t) { load_text(t.data(), t.size()); }
};

// pop goes into cfg.portal_outbound; hint and flags are the expected flavour and files as plain
// numbers.
struct AddrCase {
  const char* name;
  std::string text;
  int pop;
  Address from, to;
  int hint, flags;
};

TEST_F(KludgeTest, AddressDerivation) {
  // INTL names the destination first, so "2:5/6 3:7/8" makes 3:7/8 the sender. The first INTL line
  // decides even when damaged, and it counts behind the body too, while the other kludges count
  // only ahead of it. A MSGID address replaces the sender only while both zones are the primary
  // one, and its zone then moves the destination: 2:5/6.7 turns 1:300/400 into 2:300/400.
  const std::vector<AddrCase> cases = {
      {"no_kludges", "Hello\r", 0, A(1, 100, 200, 0), A(1, 300, 400, 0), 0, 0},
      {"empty_text", "", 0, A(1, 100, 200, 0), A(1, 300, 400, 0), 0, 0},
      {"intl_other_zones", "\x01INTL 2:5/6 3:7/8\rHi\r", 0, A(3, 7, 8, 0), A(2, 5, 6, 0), 0, 0},
      {"intl_after_the_body_is_honoured", "Hello\r\r\x01INTL 2:5/6 3:7/8\r", 0, A(3, 7, 8, 0),
       A(2, 5, 6, 0), 0, 0},
      {"intl_lower_case", "\x01intl 2:5/6 3:7/8\r", 0, A(3, 7, 8, 0), A(2, 5, 6, 0), 0, 0},
      {"only_first_intl", "\x01INTL 2:5/6 2:7/8\r\x01INTL 3:1/1 3:1/1\r", 0, A(2, 7, 8, 0),
       A(2, 5, 6, 0), 0, 0},
      {"intl_five_numbers_falls_back", "\x01INTL 2:5/6 3:7\r\x01" "FMPT 1\r\x01TOPT 2\r", 0,
       A(1, 100, 200, 1), A(1, 300, 400, 2), 0, 0},
      {"bad_first_intl_hides_later_good_one", "\x01INTL 2:5/6\r\x01INTL 3:1/1 3:2/2\r", 0,
       A(1, 100, 200, 0), A(1, 300, 400, 0), 0, 0},
      {"intl_in_primary_zone_header_origin_wins", "\x01INTL 1:300/400 1:9/9\r", 0,
       A(1, 100, 200, 0), A(1, 300, 400, 0), 0, 0},
      {"intl_with_points", "\x01INTL 2:5/6 3:7/8\r\x01" "FMPT 4\r\x01TOPT 5\rHi\r", 0,
       A(3, 7, 8, 4), A(2, 5, 6, 5), 0, 0},
      {"fmpt_with_blanks", "\x01" "FMPT    7\r", 0, A(1, 100, 200, 7), A(1, 300, 400, 0), 0, 0},
      {"fmpt_lower_case", "\x01" "fmpt 9\r\x01topt 8\r", 0, A(1, 100, 200, 9), A(1, 300, 400, 8),
       0, 0},
      {"fmpt_without_number", "\x01" "FMPT\r\x01TOPT x\r", 0, A(1, 100, 200, 0),
       A(1, 300, 400, 0), 0, 0},
      {"fmpt_after_first_body_line_ignored", "Hi\r\x01" "FMPT 4\r\x01TOPT 5\r", 0,
       A(1, 100, 200, 0), A(1, 300, 400, 0), 0, 0},
      {"only_first_fmpt", "\x01" "FMPT 4\r\x01" "FMPT 6\r", 0, A(1, 100, 200, 4), A(1, 300, 400, 0),
       0, 0},
      {"empty_line_ends_the_block", "\r\x01" "FMPT 4\r", 0, A(1, 100, 200, 0), A(1, 300, 400, 0),
       0, 0},
      {"flags_dir", "\x01" "FLAGS DIR\r", 0, A(1, 100, 200, 0), A(1, 300, 400, 0), 1, 0},
      {"flags_dir_imm_portal", "\x01" "FLAGS DIR IMM\r", 1, A(1, 100, 200, 0), A(1, 300, 400, 0), 2,
       0},
      {"flags_dir_imm_binkley", "\x01" "FLAGS DIR IMM\r", 0, A(1, 100, 200, 0), A(1, 300, 400, 0),
       3, 0},
      {"flags_kfs", "\x01" "FLAGS KFS\r", 0, A(1, 100, 200, 0), A(1, 300, 400, 0), 0, 1},
      {"flags_kfs_tfs", "\x01" "FLAGS TFS KFS\r", 0, A(1, 100, 200, 0), A(1, 300, 400, 0), 0, 2},
      {"flags_inside_longer_words", "\x01" "flags direct\r", 0, A(1, 100, 200, 0),
       A(1, 300, 400, 0), 1, 0},
      {"later_flags_override_only_named", "\x01" "FLAGS IMM KFS\r\x01" "FLAGS CFM\r\x01" "FLAGS DIR\r",
       0, A(1, 100, 200, 0), A(1, 300, 400, 0), 1, 1},
      {"flags_after_body_ignored", "Hi\r\x01" "FLAGS DIR KFS\r", 0, A(1, 100, 200, 0),
       A(1, 300, 400, 0), 0, 0},
      {"msgid_other_zone_moves_destination", "\x01MSGID: 2:5/6.7 1234abcd\rHi\r", 0,
       A(2, 5, 6, 7), A(2, 300, 400, 0), 0, 0},
      {"msgid_without_point", "\x01MSGID: 2:5/6 1234abcd\r\x01" "FMPT 3\r", 0, A(2, 5, 6, 0),
       A(2, 300, 400, 0), 0, 0},
      {"msgid_not_an_address", "\x01MSGID: joe@example.com 1234abcd\r\x01" "FMPT 3\r", 0,
       A(1, 100, 200, 3), A(1, 300, 400, 0), 0, 0},
      {"msgid_without_value", "\x01MSGID", 0, A(1, 100, 200, 0), A(1, 300, 400, 0), 0, 0},
      {"msgid_after_body_ignored", "Hi\r\x01MSGID: 2:5/6.7 1\r", 0, A(1, 100, 200, 0),
       A(1, 300, 400, 0), 0, 0},
      {"msgid_not_read_across_zones", "\x01INTL 2:5/6 2:7/8\r\x01MSGID: 3:1/1 1\r", 0,
       A(2, 7, 8, 0), A(2, 5, 6, 0), 0, 0},
      {"msgid_after_primary_zone_intl", "\x01INTL 1:300/400 1:9/9\r\x01MSGID: 1:8/8.1 1\r", 0,
       A(1, 8, 8, 1), A(1, 300, 400, 0), 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // "DIR IMM" gives flavour 2 with this setting at 1 and flavour 3 with it at 0.
    cfg.portal_outbound = static_cast<int16_t>(c.pop);
    remember_address(Address{});
    text(c.text);
    const MessageKludges k = read_kludges();
    EXPECT_EQ(str(k.from), str(c.from));
    EXPECT_EQ(str(k.to), str(c.to));
    EXPECT_EQ(static_cast<int>(k.flavour), c.hint);
    EXPECT_EQ(static_cast<int>(k.files), c.flags);
  }
}

// An abbreviated MSGID address is completed from the node's own address:
// the destination of a message never depends on the message before it (nor
// on what the route file read last).
TEST_F(KludgeTest, MsgidAbbreviationIsCompletedFromTheNodeAlone) {
  cfg.primary_address = A(2, 250, 100, 0);
  mess.destnet = 250;
  mess.destnode = 101;
  // 250/7 has no zone and takes 2 from the primary address. The remembered address is deliberately
  // not cleared between the three reads, since a leftover from one message must not reach the
  // next.
  text("\x01MSGID: 250/7 1234abcd\rHi\r");
  MessageKludges k = read_kludges();
  EXPECT_EQ(str(k.to), "2:250/101.0");
  EXPECT_EQ(str(k.from), "2:250/7.0");
  text("\x01MSGID: 1:2/3 1234abcd\rHi\r");
  k = read_kludges();
  EXPECT_EQ(str(k.to), "1:250/101.0");
  // The same text as the first, now read after a message from zone 1: a zone carried over would
  // give 1:250/101.0.
  text("\x01MSGID: 250/7 1234abcd\rHi\r");
  k = read_kludges();
  EXPECT_EQ(str(k.to), "2:250/101.0");
  EXPECT_EQ(str(k.from), "2:250/7.0");
}

// The points that main_addr brings in stay when there is no INTL line; a
// failed INTL line sets them to 0 before FMPT and TOPT are read.
TEST_F(KludgeTest, IntlAloneOnAPointNode) {
  cfg.primary_address = A(1, 2, 3, 9);
  Address from = cfg.primary_address, to = cfg.primary_address;
  text("Hi\r");
  // Even without an INTL line the nets and nodes are filled in from the header; zone and point
  // stay as passed in.
  read_intl(&from, &to);
  EXPECT_EQ(str(from), "1:100/200.9");
  EXPECT_EQ(str(to), "1:300/400.9");

  // read_intl changes both in place, so they need the primary address again. The "3:7/" below
  // lacks its node number, which makes the line fail and turns point 9 into 0.
  from = to = cfg.primary_address;
  text("\x01INTL 2:5/6 3:7/\r");
  read_intl(&from, &to);
  EXPECT_EQ(str(from), "1:100/200.0");
  EXPECT_EQ(str(to), "1:300/400.0");
}

}  // namespace

namespace {

// The derivation as the scans give it one after the other.
MessageKludges scans_one_by_one() {
  MessageKludges k;
  k.from = cfg.primary_address;
  k.to = cfg.primary_address;
  const bool zone_stated = read_intl(&k.from, &k.to);
  k.from.point = static_cast<int16_t>(read_fmpt());
  // Copied after FMPT and before MSGID, so it keeps the sender as the header, INTL and FMPT give
  // it.
  k.written_from = k.from;
  // Zone 0 marks a sender whose zone was only assumed from the primary address.
  if (!zone_stated) k.written_from.zone = 0;
  k.to.point = static_cast<int16_t>(read_topt());
  k.flavour = read_flags(&k.files);
  // MSGID is read only if INTL has not led out of the primary zone. When its address lies in
  // another zone, the destination takes that zone and keeps its net, node and point.
  if (k.from.zone == k.to.zone && k.to.zone == cfg.primary_address.zone) {
    read_msgid(&k.from);
    if (k.from.zone != k.to.zone) k.to.zone = k.from.zone;
  }
  return k;
}

}  // namespace

// The one pass over the text finds what each scan finds: texts made of
// kludge lines (well formed, damaged, long, in any case), body lines and
// line ends in many orders.
TEST_F(KludgeTest, OnePassAgreesWithEachScan) {
  // Literals are split before an F because it would be read as one more hex digit of the escape.
  // The MSGID piece with no line end runs into whatever piece follows it, as in "MSGIDHello".
  const std::vector<std::string> pieces = {
      "\x01INTL 2:5/6 3:7/8\r", "\x01intl 1:300/400 1:9/9\r", "\x01INTL 2:5/6 3:7/\r",
      "\x01INTL 99999999999999999999:1/2 -3:4/5\r", "\x01INTL\t+4:-5/6\t7:8/9\r",
      "\x01INTL 2 :5/6 3:7/8\r", "\x01INTLX 2:5/6 3:7/8\r", "\x01" "FMPT 3\r", "\x01" "FMPT\r",
      "\x01" "FMPT -70000\r", "\x01TOPT 12\r", "\x01topt x\r", "\x01" "FLAGS DIR KFS\r",
      "\x01" "FLAGS IMM TFS\r", "\x01" "FLAGS imm\r", "\x01MSGID: 2:5/6.7 1\r", "\x01MSGID: 250/7 1\r",
      "\x01MSGID: 1:8/8.1 1\r", "\x01MSGID", "Hello\r", "\r", "\n", "\r\n", "\x01PID: x\r",
      "\x01" + std::string(140, 'A') + "\r", "\x01" "FLAGS " + std::string(130, 'X') + " DIR\r",
  };
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  for (int round = 0; round < 4000; ++round) {
    std::string t;
    // Zero to six pieces; zero gives the empty text.
    const int n = static_cast<int>(next() % 7);
    for (int i = 0; i < n; ++i) t += pieces[next() % pieces.size()];
    cfg.portal_outbound = static_cast<int16_t>(round & 1);
    // The pattern repeats every eight rounds: 2, 3, 6 and 7 use 2:5/6, the others 1:2/3, with
    // point 9 in rounds 4 and 5.
    cfg.primary_address = (round & 2) ? A(2, 5, 6, 0) : A(1, 2, 3, (round & 4) ? 9 : 0);
    SCOPED_TRACE(t);
    text(t);
    remember_address(Address{});
    const MessageKludges a = scans_one_by_one();
    // Saved now, because the second derivation replaces it.
    const Address remembered_a = remembered_address();
    // Loading and clearing again gives the second derivation the same start as the first.
    text(t);
    remember_address(Address{});
    const MessageKludges b = read_kludges();
    // ASSERT ends the test at the first text that differs, so one failure does not repeat over
    // thousands of rounds.
    ASSERT_EQ(str(b.from), str(a.from));
    ASSERT_EQ(str(b.to), str(a.to));
    ASSERT_EQ(str(b.written_from), str(a.written_from));
    ASSERT_EQ(b.flavour, a.flavour);
    ASSERT_EQ(b.files, a.files);
    // The remembered address is a side effect of reading, so the single pass must leave the same
    // one behind as the separate scans.
    ASSERT_EQ(str(remembered_address()), str(remembered_a));
  }
}
