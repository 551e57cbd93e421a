// Whole runs over Squish netmail bases: packets, log lines with the message
// numbers, the base consistent after the marks and removals, a missing base
// created, a damaged chain ending the run with 100, a base held by another
// process left for the next run.
#include <memory>
#include <string>
#include <vector>

#include "e2e_util.h"
#include "platform/env.h"
#include "squish_builder.h"
#include "squish_check.h"

namespace {

using e2e::Node;
using e2e::run_orx;
using e2e::stamped;

// A fixed clock makes the stamped log lines predictable, so whole logs can be compared.
const e2e::Options kFixed{.faketime = e2e::kNow, .env = {}};
// A routing file with nothing but a comment: it exists and can be read, but routes nothing.
const char* const kNoRoutes = "; no routes\r\n";
// Message attribute bits. kScanned lies above the low 16 bits, so attributes have to be read and
// compared as 32-bit values.
constexpr uint32_t kCrash = 0x0002, kSent = 0x0008, kInTransit = 0x0020, kKillSent = 0x0080,
                   kScanned = 0x00010000;

// Extra lines go behind the base NETMAIL\NET, which therefore stays the first folder; each must
// bring its own line end.
std::string config(const std::string& extra = "") {
  return "ADDRESS 2:250/100@fidonet\r\n"
         "NETMAIL SQUISH NETMAIL\\NET\r\n"
         "OUTBOUND OUTBOUND\r\n"
         "ROUTEFILE ROUTE.ORX\r\n"
         "LOGFILE ORX.LOG\r\n" +
         extra;
}

// A crash message 2:250/100 -> 2:250/`node` (crash packets stay where the
// packet writer puts them).
sqtest::Msg crash_to(int node, uint32_t attr = 0, const std::string& text = "Hello\r") {
  sqtest::Msg m = sqtest::msg("\x01MSGID: 2:250/100 " + std::to_string(node), text);
  // The address is held as zone, net, node, point, so index 2 is the node; zone and net keep what
  // sqtest::msg gave them.
  m.dest[2] = static_cast<uint16_t>(node);
  m.attr = kCrash | attr;
  return m;
}

std::string stats(int netmail, int out) {
  char a[128];
  // Builds the first count line of the summary: stats(0, 3) gives "Netmail: 0" and "Net Out: 3",
  // each number padded to five columns.
  std::snprintf(a, sizeof a, "Netmail: %-5d  Net Out: %-5d  Grunged:     %-5d\r\n", netmail, out, 0);
  return a;
}

// Packed messages in a packet file (behind its 58-byte header).
int packed_count(const std::string& pkt) {
  int n = 0;
  // Counts the Via lines of ORX, one for each message it packs; an empty packet text gives 0.
  for (size_t at = pkt.find("\x01Via ORX"); at != std::string::npos; at = pkt.find("\x01Via ORX", at + 1)) ++n;
  return n;
}

// Four messages cover the outcomes: the first is packed and marked, the second was sent before and
// is skipped, the third is in transit and the fourth kill/sent, and these two are packed and then
// removed.
TEST(Squish, BasePackedMarkedAndRemoved) {
  E2E_REQUIRE_FAKETIME();
  Node node(config("NETMAIL SQUISH NETMAIL\\NEW\\\r\nKILL INTRANSIT\r\n"), kNoRoutes);
  sqtest::Builder bb;
  bb.add(crash_to(101));
  bb.add(crash_to(101, kSent));
  sqtest::Msg transit = crash_to(102, kInTransit, "Passing through\r");
  // An origin other than our own node 100 makes this mail of another system, which KILL INTRANSIT
  // applies to.
  transit.orig[2] = 300;
  bb.add(transit);
  bb.add(crash_to(101, kKillSent, "Gone after packing\r"));
  const std::string base = node.host("NETMAIL") + "/net";
  bb.write(base);

  e2e::Result r = run_orx(node, {}, kFixed);
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("Squish message base \"NETMAIL\\NEW\" not found, creating a new one.\r\n"),
            std::string::npos)
      << r.out;
  EXPECT_BYTES(node.read("ORX.LOG"),
               "\r\n" + stamped('>', "ORX Netmail Processor 1.00\r\n") +
                   stamped('>', "Message #1 => 2:250/101.0 (CRASH)\r\n") +
                   stamped('>', "Message #3 => 2:250/102.0 (CRASH)\r\n") +
                   stamped('>', "Message #4 => 2:250/101.0 (CRASH) (KILL/SENT)\r\n") +
                   stamped('>', stats(0, 3)) +
                   stamped('>', "Polls:   0      Bundles: 0      FLO Changes: 0    \r\n"));
  // 0x65 is 101: the first and the fourth message share this packet, while the one for 102 goes to
  // 00FA0066.
  EXPECT_EQ(packed_count(node.read("OUTBOUND/00FA0065.CUT")), 2);
  const std::string transit_pkt = node.read("OUTBOUND/00FA0066.CUT");
  EXPECT_EQ(packed_count(transit_pkt), 1);
  EXPECT_NE(transit_pkt.find("\x01MSGID: 2:250/100 102\rPassing through\r\x01Via ORX"), std::string::npos);

  const sqtest::Check k = sqtest::check(base);
  EXPECT_EQ(k.errors, "");
  EXPECT_EQ(k.chain, (std::vector<uint32_t>{bb.frame(0), bb.frame(1)}));
  // Removed frames are not cut from the file but move to the free chain, in the order of their
  // removal.
  EXPECT_EQ(k.free, (std::vector<uint32_t>{bb.frame(2), bb.frame(3)}));
  const std::string d = sqtest::slurp(base + ".sqd");
  // The attributes directly follow the frame header. Packing adds Sent and Scanned, so 0x2 becomes
  // 0x1000A; the skipped message below must not get Scanned.
  EXPECT_EQ(sqtest::get32(d, bb.frame(0) + sqtest::kFrameHdr), kCrash | kSent | kScanned);
  EXPECT_EQ(sqtest::get32(d, bb.frame(1) + sqtest::kFrameHdr), kCrash | kSent);
  const std::string made = node.host("NETMAIL") + "/new";
  EXPECT_EQ(sqtest::check(made).errors, "");
  // A new base is its 256-byte header and no frames.
  EXPECT_EQ(sqtest::slurp(made + ".sqd").size(), 256u);

  // A second run finds nothing more to pack and changes nothing.
  e2e::Result again = run_orx(node, {}, kFixed);
  ASSERT_EQ(again.exit_code, 0) << again.out;
  // Everything left in the chain is marked Sent, so the base must stay the same byte for byte.
  EXPECT_EQ(sqtest::slurp(base + ".sqd"), d);
  EXPECT_EQ(again.out.find("not found"), std::string::npos);
}

TEST(Squish, InvalidFrameIdEndsTheRunWith100) {
  E2E_REQUIRE_FAKETIME();
  Node node(config(), kNoRoutes);
  sqtest::Builder bb;
  bb.add(crash_to(101, kKillSent));
  bb.add(crash_to(101));
  bb.add(crash_to(101));
  const std::string base = node.host("NETMAIL") + "/net";
  bb.write(base);
  // A frame begins with its id, so this damages the third message and leaves the two before it
  // readable.
  sqtest::patch32(base + ".sqd", bb.frame(2), 0x12345678);
  const std::string before = sqtest::slurp(base + ".sqd");

  e2e::Result r = run_orx(node, {}, kFixed);
  EXPECT_EQ(r.exit_code, 100);
  EXPECT_NE(r.out.find("FATAL: Squish message base read error!  Invalid format.\r\n"), std::string::npos)
      << r.out;
  // What came before the damage is packed, marked and removed; from the
  // damaged frame on nothing is written.
  EXPECT_EQ(packed_count(node.read("OUTBOUND/00FA0065.CUT")), 2);
  const std::string d = sqtest::slurp(base + ".sqd");
  EXPECT_EQ(d.substr(bb.frame(2)), before.substr(bb.frame(2)));
  // Header fields of the base: the message count at 4, the first frame at 104, the first free
  // frame at 112. One of three messages is removed, so the count is 2 and the chain begins with
  // the second.
  EXPECT_EQ(sqtest::get32(d, 4), 2u);
  EXPECT_EQ(sqtest::get32(d, 104), bb.frame(1));
  EXPECT_EQ(sqtest::get32(d, 112), bb.frame(0));
  EXPECT_EQ(sqtest::get32(d, bb.frame(1) + sqtest::kFrameHdr), kCrash | kSent | kScanned);
  const std::string log = node.read("ORX.LOG");
  EXPECT_NE(log.find(stamped('>', "Message #2 => 2:250/101.0 (CRASH)\r\n")), std::string::npos) << log;
  EXPECT_NE(log.find("has a wrong id"), std::string::npos) << log;
  // The run ends before its closing counts, so the log has none.
  EXPECT_EQ(log.find("Netmail:"), std::string::npos);
}

TEST(Squish, BaseHeldByAnotherProcessIsLeftForTheNextRun) {
  E2E_REQUIRE_FAKETIME();
  Node node(config(), kNoRoutes);
  sqtest::Builder bb;
  bb.add(crash_to(101, kKillSent));
  const std::string base = node.host("NETMAIL") + "/net";
  bb.write(base);
  const std::string before = sqtest::slurp(base + ".sqd");
  {
    plat::OpenMode reader;
    // The test itself plays the other program: it keeps the base open and lets no one else write,
    // until the block ends.
    reader.share = plat::Share::DenyWrite;
    std::unique_ptr<plat::File> other = plat::env()->open(base + ".sqd", reader);
    ASSERT_TRUE(other);
    e2e::Result r = run_orx(node, {}, kFixed);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("Squish message base \"NETMAIL\\NET\" is in use by another program, left for the next run.\r\n"),
              std::string::npos)
        << r.out;
  }
  EXPECT_EQ(sqtest::slurp(base + ".sqd"), before);
  // Nothing may be packed from a base that cannot be marked, or the next run would send the same
  // message again.
  EXPECT_FALSE(node.exists("OUTBOUND/00FA0065.CUT"));

  e2e::Result r = run_orx(node, {}, kFixed);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(packed_count(node.read("OUTBOUND/00FA0065.CUT")), 1);
  const sqtest::Check k = sqtest::check(base);
  EXPECT_EQ(k.errors, "");
  // The single message was kill/sent, so the base ends up empty but still consistent.
  EXPECT_TRUE(k.chain.empty());
}

}  // namespace
