// binkd as the mailer beside ORX: sessions between two binkd nodes on
// loopback over a hand-made outbound, and the habits of binkd that ORX's
// outbound is built on (which folders and names it reads, which busy flags
// it makes and honours, which packets it sends).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "binkd_peer.h"
#include "coding.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using binkd::Addr;

const Addr kHub{2, 250, 100};
const Addr kLink{2, 250, 101};
const Addr kPoint{2, 250, 101, 1};
const Addr kOtherZone{3, 633, 260};

std::string cstr(const std::string& s) { return s + std::string(1, '\0'); }

// A type 2 packet from `from` to `to` with one message: 58 header bytes, the
// packed message and the two closing NULs.
std::string packet(const Addr& from, const Addr& to, const std::string& text) {
  std::string p;
  for (int v : {from.node, to.node, 2026, 11, 16, 10, 20, 30, 0, 2, from.net, to.net}) {
    append_u16(&p, static_cast<uint16_t>(v));
  }
  p += std::string(2, '\0');  // product code, serial number
  p += std::string(8, '\0');  // password
  append_u16(&p, static_cast<uint16_t>(from.zone));
  append_u16(&p, static_cast<uint16_t>(to.zone));
  p += std::string(20, '\0');
  for (int v : {2, from.node, to.node, from.net, to.net, 0, 0}) append_u16(&p, static_cast<uint16_t>(v));
  p += cstr("16 Dec 26  10:20:30") + cstr("Bob Receiver") + cstr("Alice Sender") + cstr("Test");
  p += cstr(text);
  p += std::string(2, '\0');
  return p;
}

// The packet binkd finds too small to send: a header and nothing else.
std::string empty_packet(const Addr& from, const Addr& to) {
  const std::string p = packet(from, to, "");
  return p.substr(0, 58) + std::string(2, '\0');
}

std::vector<std::string> names(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Every regular file below `dir`, relative, sorted.
std::vector<std::string> files_below(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(dir, ec)) {
    if (e.is_regular_file(ec)) out.push_back(fs::relative(e.path(), dir).generic_string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The packets in an inbound as binkd names them on arrival: eight
// hexadecimal digits and ".pkt".
std::vector<std::string> arrived_packets(const std::string& inbound) {
  std::vector<std::string> out;
  for (const std::string& n : names(inbound)) {
    if (n.size() == 12 && n.substr(8) == ".pkt" &&
        n.find_first_not_of("0123456789abcdef") == 8) {
      out.push_back(testutil::read_file(inbound + "/" + n));
    }
  }
  return out;
}

bool logged(const std::string& log, const std::string& text) {
  return log.find(text) != std::string::npos;
}

TEST(BinkdSession, NodeGetsPacketAndFlowFileAndTheOutboundIsCleared) {
  BINKD_REQUIRE();
  testutil::TempDir root;
  binkd::Node hub(root / "hub", {kHub});
  binkd::Node link(root / "link", {kLink});

  const std::string pkt = packet(kHub, kLink, "Crash mail for the link\r");
  ASSERT_GT(pkt.size(), 60u);
  testutil::write_file(hub.file(kLink, "cut"), pkt);
  const std::string files = root / "files";
  testutil::write_file(files + "/0064ff9b.mo0", "bundle bytes");
  testutil::write_file(files + "/attach.txt", "attached, deleted when sent");
  testutil::write_file(files + "/plain.txt", "plain, left alone");
  testutil::write_file(hub.file(kLink, "flo"), "#" + files + "/0064ff9b.mo0\r\n^" + files +
                                                   "/attach.txt\r\n" + files + "/plain.txt\r\n");

  const binkd::Session s = binkd::call(hub, link, {.password = "secret"});
  ASSERT_TRUE(s.ok()) << s.diagnosis();
  EXPECT_TRUE(logged(s.answerer_log, "pwd protected session")) << s.diagnosis();

  // What arrived: the packet under a name of binkd's, the files under theirs.
  EXPECT_EQ(arrived_packets(link.inbound()), std::vector<std::string>{pkt});
  const std::vector<std::string> in = names(link.inbound());
  EXPECT_EQ(in.size(), 4u) << s.diagnosis();
  EXPECT_EQ(testutil::read_file(link.inbound() + "/0064ff9b.mo0"), "bundle bytes");
  EXPECT_EQ(testutil::read_file(link.inbound() + "/attach.txt"), "attached, deleted when sent");
  EXPECT_EQ(testutil::read_file(link.inbound() + "/plain.txt"), "plain, left alone");

  // What is left: the "#" file truncated, the "^" file deleted, the plain
  // one as it was; the packet, the flow file, the poll and the flags gone.
  EXPECT_EQ(names(files), (std::vector<std::string>{"0064ff9b.mo0", "plain.txt"}));
  EXPECT_EQ(fs::file_size(files + "/0064ff9b.mo0"), 0u);
  EXPECT_EQ(testutil::read_file(files + "/plain.txt"), "plain, left alone");
  EXPECT_EQ(names(hub.outbound()), std::vector<std::string>{}) << s.diagnosis();
  EXPECT_EQ(names(link.outbound()), std::vector<std::string>{}) << s.diagnosis();

  // The flags binkd made on the way: the caller's call flag and busy flag
  // for the link, the answerer's busy flag for the hub, all lower case in
  // the zone folder.
  EXPECT_TRUE(logged(s.caller_log, "created " + hub.file(kLink, "csy"))) << s.diagnosis();
  EXPECT_TRUE(logged(s.caller_log, "created " + hub.file(kLink, "bsy"))) << s.diagnosis();
  EXPECT_TRUE(logged(s.answerer_log, "created " + link.file(kHub, "bsy"))) << s.diagnosis();
}

// A point 2:250/101.1 answering the hub's call, or calling the hub itself:
// its mail comes from the point folder 00fa0065.pnt/00000001.*, and its mail
// for the hub from its own zone folder.
class BinkdPointSession : public ::testing::TestWithParam<bool> {};

TEST_P(BinkdPointSession, PointMailGoesBothWays) {
  BINKD_REQUIRE();
  const bool hub_calls = GetParam();
  testutil::TempDir root;
  binkd::Node hub(root / "hub", {kHub});
  binkd::Node point(root / "point", {kPoint});
  ASSERT_EQ(hub.file(kPoint, "cut"), hub.outbound() + "/00fa0065.pnt/00000001.cut");

  const std::string down = packet(kHub, kPoint, "For the point\r");
  const std::string up = packet(kPoint, kHub, "From the point\r");
  const std::string files = root / "files";
  testutil::write_file(files + "/for-point.txt", "attached for the point");
  testutil::write_file(hub.file(kPoint, "cut"), down);
  testutil::write_file(hub.file(kPoint, "flo"), "^" + files + "/for-point.txt\r\n");
  testutil::write_file(point.file(kHub, "out"), up);

  const binkd::Session s = hub_calls ? binkd::call(hub, point) : binkd::call(point, hub);
  ASSERT_TRUE(s.ok()) << s.diagnosis();

  EXPECT_EQ(arrived_packets(point.inbound()), std::vector<std::string>{down});
  EXPECT_EQ(testutil::read_file(point.inbound() + "/for-point.txt"), "attached for the point");
  EXPECT_EQ(arrived_packets(hub.inbound()), std::vector<std::string>{up});
  // The point folder stays, empty; nothing else is left on either side.
  EXPECT_EQ(names(hub.outbound()), std::vector<std::string>{"00fa0065.pnt"});
  EXPECT_EQ(files_below(hub.outbound()), std::vector<std::string>{}) << s.diagnosis();
  EXPECT_EQ(files_below(point.outbound()), std::vector<std::string>{}) << s.diagnosis();
  EXPECT_EQ(names(files), std::vector<std::string>{});

  // The hub keeps the point's flags in the point folder, the point its
  // flags for the hub in its zone folder.
  const std::string& hub_log = hub_calls ? s.caller_log : s.answerer_log;
  const std::string& point_log = hub_calls ? s.answerer_log : s.caller_log;
  EXPECT_TRUE(logged(hub_log, "created " + hub.file(kPoint, "bsy"))) << s.diagnosis();
  EXPECT_TRUE(logged(point_log, "created " + point.file(kHub, "bsy"))) << s.diagnosis();
  const std::string call_flag = hub_calls ? hub.file(kPoint, "csy") : point.file(kHub, "csy");
  EXPECT_TRUE(logged(s.caller_log, "created " + call_flag)) << s.diagnosis();
}

INSTANTIATE_TEST_SUITE_P(Sides, BinkdPointSession, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? std::string("HubCallsPoint")
                                          : std::string("PointCallsHub");
                         });

// Which outbound files binkd sends, by spelling of folder and name and by
// size.  The hub calls the destination; the file is put at `rel` below the
// hub's folder, the hub's outbound being `outbound`.
struct Found {
  const char* name;
  Addr to;
  const char* outbound;
  const char* rel;
  bool small;     // a 60-byte packet (or 61 with `one_more`)
  bool one_more;
  enum { kSent, kLeft, kDeleted } outcome;
};

class BinkdFinds : public ::testing::TestWithParam<Found> {};

TEST_P(BinkdFinds, SendsWhatItFinds) {
  BINKD_REQUIRE();
  const Found& c = GetParam();
  testutil::TempDir root;
  binkd::Node hub(root / "hub", {kHub}, root / ("hub/" + std::string(c.outbound)));
  binkd::Node peer(root / "peer", {c.to});

  std::string pkt = c.small ? empty_packet(kHub, c.to) : packet(kHub, c.to, "Hello\r");
  if (c.one_more) pkt += '\0';
  const std::string at = root / ("hub/" + std::string(c.rel));
  testutil::write_file(at, pkt);

  const binkd::Session s = binkd::call(hub, peer);
  ASSERT_TRUE(s.ok()) << s.diagnosis();
  if (c.outcome == Found::kSent) {
    EXPECT_EQ(arrived_packets(peer.inbound()), std::vector<std::string>{pkt}) << s.diagnosis();
    EXPECT_FALSE(testutil::file_exists(at));
  } else {
    EXPECT_EQ(names(peer.inbound()), std::vector<std::string>{}) << s.diagnosis();
    if (c.outcome == Found::kLeft) {
      EXPECT_EQ(testutil::read_file(at), pkt);
    } else {
      EXPECT_FALSE(testutil::file_exists(at));
      EXPECT_TRUE(logged(s.caller_log, "skip empty pkt " + at + ", 60 bytes")) << s.diagnosis();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Outbound, BinkdFinds,
    ::testing::Values(
        Found{"NodeFileInUpperCase", kLink, "outbound", "outbound/00FA0065.CUT", false, false,
              Found::kSent},
        Found{"PointFileInUpperCase", kPoint, "outbound", "outbound/00fa0065.pnt/00000001.CUT",
              false, false, Found::kSent},
        Found{"PointFolderInUpperCase", kPoint, "outbound", "outbound/00FA0065.PNT/00000001.cut",
              false, false, Found::kLeft},
        Found{"ZoneFolderSpelledLikeOutbound", kOtherZone, "OUTBOUND",
              "OUTBOUND.003/02790104.cut", false, false, Found::kSent},
        Found{"ZoneFolderInOtherCase", kOtherZone, "OUTBOUND", "outbound.003/02790104.cut", false,
              false, Found::kLeft},
        Found{"PacketOf60Bytes", kLink, "outbound", "outbound/00fa0065.cut", true, false,
              Found::kDeleted},
        Found{"PacketOf61Bytes", kLink, "outbound", "outbound/00fa0065.cut", true, true,
              Found::kSent}),
    [](const ::testing::TestParamInfo<Found>& p) { return std::string(p.param.name); });

// A busy flag that binkd did not make, in the hub's outbound: while the hub
// calls the link, or while it answers the link's call.
struct Flag {
  const char* name;
  bool hub_calls;
  const char* flag;  // below the hub's outbound
  bool sent;
};

class BinkdForeignFlag : public ::testing::TestWithParam<Flag> {};

TEST_P(BinkdForeignFlag, LeavesTheNodeAloneWhileItsFlagIsThere) {
  BINKD_REQUIRE();
  const Flag& c = GetParam();
  testutil::TempDir root;
  binkd::Node hub(root / "hub", {kHub});
  binkd::Node link(root / "link", {kLink});
  const std::string pkt = packet(kHub, kLink, "Held while busy\r");
  testutil::write_file(hub.file(kLink, "cut"), pkt);
  const std::string flag = hub.outbound() + "/" + c.flag;
  testutil::write_file(flag, "another program");

  const binkd::Session s = c.hub_calls ? binkd::call(hub, link) : binkd::call(link, hub);
  ASSERT_EQ(s.error, "");
  ASSERT_FALSE(s.timed_out) << s.diagnosis();
  EXPECT_EQ(testutil::read_file(flag), "another program");
  if (c.sent) {
    EXPECT_TRUE(s.ok()) << s.diagnosis();
    EXPECT_EQ(arrived_packets(link.inbound()), std::vector<std::string>{pkt}) << s.diagnosis();
    EXPECT_FALSE(testutil::file_exists(hub.file(kLink, "cut")));
  } else {
    EXPECT_EQ(names(link.inbound()), std::vector<std::string>{}) << s.diagnosis();
    EXPECT_EQ(testutil::read_file(hub.file(kLink, "cut")), pkt);
    if (c.hub_calls) {
      EXPECT_TRUE(logged(s.caller_log, "the queue is empty, quitting")) << s.diagnosis();
      EXPECT_FALSE(logged(s.caller_log, "call to ")) << s.diagnosis();
    } else {
      EXPECT_TRUE(logged(s.answerer_log, "addr: " + binkd::str(kLink) + " (n/a or busy)"))
          << s.diagnosis();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Flags, BinkdForeignFlag,
    ::testing::Values(Flag{"CallingBsy", true, "00fa0065.bsy", false},
                      Flag{"CallingBsyUpperCase", true, "00FA0065.BSY", false},
                      Flag{"CallingCsy", true, "00fa0065.csy", false},
                      Flag{"CallingPointBsy", true, "00fa0065.pnt/00000001.bsy", true},
                      Flag{"AnsweringBsy", false, "00fa0065.bsy", false},
                      Flag{"AnsweringBsyUpperCase", false, "00FA0065.BSY", true},
                      Flag{"AnsweringCsy", false, "00fa0065.csy", true}),
    [](const ::testing::TestParamInfo<Flag>& p) { return std::string(p.param.name); });

}  // namespace
