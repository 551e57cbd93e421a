// Runs at the edges of the outbound: nets and nodes above 32767 packed and
// bundled like any others; a bundle folder that is not there ends the run
// with exit code 54 and nothing made; a poll whose outbound is missing
// makes it, or ends with exit code 100 when it cannot.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "e2e_util.h"
#include "msg_builder.h"
#include "pkt_reader.h"
#include "squish_builder.h"

namespace {

using e2e::Node;
using e2e::run_orx;

const char kZip[] = "PACKER_DEF Z ZIP -J -Q\r\nPACKER_TEST Z UNZIP -TQQ\r\n";

e2e::Options frozen() {
  e2e::Options o;
  o.faketime = e2e::kNow;  // a Wednesday
  return o;
}

bool have_zip() {
  return e2e::run_program("/", {"sh", "-c", "command -v zip && command -v unzip"}).exit_code == 0;
}

std::string msg_to(const std::string& to, uint16_t net, uint16_t node) {
  testutil::MsgFields m;
  m.to = "Joe";
  m.orig_net = 250;
  m.orig_node = 100;
  m.dest_net = net;
  m.dest_node = node;
  m.text = "\x01INTL " + to + " 2:250/100\rHello\r";
  return testutil::build_msg(m);
}

void put16(std::string* s, size_t at, unsigned v) {
  (*s)[at] = static_cast<char>(v & 0xFF);
  (*s)[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

unsigned get16(const std::string& s, size_t at) {
  return static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8);
}

// A packet (type 2 header) from 2:250/100 to 2:net/node with one message.
std::string packet_to(unsigned net, unsigned node) {
  std::string p(58, '\0');
  put16(&p, 0, 100);
  put16(&p, 2, node);
  put16(&p, 18, 2);
  put16(&p, 20, 250);
  put16(&p, 22, net);
  put16(&p, 34, 2);
  put16(&p, 36, 2);
  std::string m(14, '\0');
  put16(&m, 0, 2);
  put16(&m, 2, 100);
  put16(&m, 4, node);
  put16(&m, 6, 250);
  put16(&m, 8, net);
  m += std::string("01 Jan 24  12:00:00") + '\0';
  m += std::string("Joe") + '\0' + "Sysop" + '\0' + "Loose" + '\0' + "Loose text\r" + '\0';
  return p + m + std::string(2, '\0');
}

// The packets a zip bundle holds.
std::vector<std::string> packets_in(const Node& node, const std::string& rel) {
  std::vector<std::string> out;
  const e2e::Result names = e2e::run_program(node.path(), {"unzip", "-Z1", node.host(rel)});
  size_t at = 0;
  while (at < names.out.size()) {
    size_t end = names.out.find('\n', at);
    if (end == std::string::npos) end = names.out.size();
    const std::string name = names.out.substr(at, end - at);
    at = end + 1;
    if (name.empty()) continue;
    out.push_back(e2e::run_program(node.path(), {"unzip", "-p", node.host(rel), name}).out);
  }
  return out;
}

// A message to 2:40000/50000 and a loose packet for 2:65534/65534: each is
// packed or filed under its 16-bit hexadecimal name, bundled (the bundle's
// name from the differences to the node, modulo 65536), listed in the
// flow file of its own name, and the packet in the bundle is addressed to
// it.
TEST(WideAddresses, ArePackedAndBundledLikeAnyOther) {
  E2E_REQUIRE_FAKETIME();
  if (!have_zip()) GTEST_SKIP() << "zip and unzip are not installed";
  Node node(e2e::default_config() + kZip, "; no routes\r\n");
  node.write("NETMAIL/1.MSG", msg_to("2:40000/50000", 40000, 50000));
  node.write("OUTBOUND/12345678.PKT", packet_to(65534, 65534));
  const e2e::Result r = run_orx(node, {"/Q"}, frozen());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Message #1 => 2:40000/50000.0 (NORMAL)"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("no node"), std::string::npos) << r.out;
  struct Case {
    unsigned net, node;
    const char* flow;    // the flow file of the destination
    const char* bundle;  // 250 - net, 100 - node, modulo 65536
  };
  for (const Case& c : {Case{40000, 50000, "OUTBOUND/9C40C350.FLO", "OUTBOUND/64BA3D14.WE0"},
                        Case{65534, 65534, "OUTBOUND/FFFEFFFE.FLO", "OUTBOUND/00FC0066.WE0"}}) {
    SCOPED_TRACE(c.bundle);
    ASSERT_TRUE(node.exists(c.bundle)) << r.out;
    EXPECT_NE(node.read(c.flow).find("#" + node.host(c.bundle)), std::string::npos) << node.read(c.flow);
    const std::vector<std::string> packets = packets_in(node, c.bundle);
    ASSERT_EQ(packets.size(), 1u);
    const testutil::ReadPacket p = testutil::read_packet(packets[0]);
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(get16(p.header, 22), c.net);  // destination net and node of the header
    EXPECT_EQ(get16(p.header, 2), c.node);
    ASSERT_EQ(p.messages.size(), 1u);
    EXPECT_EQ(p.messages[0].dest_net, c.net);
    EXPECT_EQ(p.messages[0].dest_node, c.node);
  }
  EXPECT_TRUE(node.tree("NETMAIL").size() == 1u);
  EXPECT_EQ(node.list("OUTBOUND").size(), 5u) << r.out;  // two bundles, two flow files, the number file
}

// A route to a point whose folder nobody made: the packet cannot be moved
// to its bundle folder, which ends the run with exit code 54, also with
// busy flags; the bundler makes no folder, the packet stays as it was, and
// the dry run foretells it.
TEST(MissingBundleFolder, EndsTheRunWithExitCode54AndMakesNone) {
  E2E_REQUIRE_FAKETIME();
  for (const std::vector<std::string>& extra : {std::vector<std::string>{}, std::vector<std::string>{"-b"}}) {
    SCOPED_TRACE(extra.empty() ? "without busy flags" : "with busy flags");
    Node node(e2e::default_config() + kZip, "ROUTEHOLD 2:250/100.5 2:250/300\r\n");
    const std::string pkt = packet_to(250, 300);
    node.write("OUTBOUND/00FA012C.OUT", pkt);
    std::vector<std::string> args = {"/Q", "/TRY"};
    args.insert(args.end(), extra.begin(), extra.end());
    const e2e::Result dry = run_orx(node, args, frozen());
    EXPECT_EQ(dry.exit_code, 54) << dry.out;
    EXPECT_NE(dry.out.find(node.shown("OUTBOUND\\00FA012C.OUT: for 2:250/300.0, via 2:250/100.5 (HOLD) by ROUTE.ORX:1, "
                                      "cannot be bundled: its bundle folder OUTBOUND\\00FA0064.PNT does not exist\r\n"
                                      "The run would end here with exit code 54.\r\n")),
              std::string::npos)
        << dry.out;
    args.erase(args.begin() + 1);
    const e2e::Result r = run_orx(node, args, frozen());
    EXPECT_EQ(r.exit_code, 54) << r.out << r.err;
    const std::string fatal = "FATAL: Could not create " + node.host("OUTBOUND") + "/00fa0064.pnt/";
    const size_t at = r.out.find(fatal);
    ASSERT_NE(at, std::string::npos) << r.out;
    // eight hexadecimal digits, and the reason
    EXPECT_EQ(r.out.substr(at + fatal.size() + 8, 22), ".pkt: path not found\r\n") << r.out;
    const std::string log = node.read("ORX.LOG");
    const std::string stamped = e2e::stamped('!', fatal);
    const size_t in_log = log.find(stamped);
    ASSERT_NE(in_log, std::string::npos) << log;
    EXPECT_EQ(log.substr(in_log + stamped.size() + 8, 22), ".pkt: path not found\r\n") << log;
    EXPECT_EQ(node.list("OUTBOUND"), (std::vector<std::string>{"00FA012C.OUT"}));
    EXPECT_EQ(node.read("OUTBOUND/00FA012C.OUT"), pkt);
  }
}

// The zone directory of another zone is no such folder: it is made, as for
// a message to that zone, and the packet is bundled there.
TEST(MissingBundleFolder, AnotherZonesDirectoryIsMade) {
  E2E_REQUIRE_FAKETIME();
  if (!have_zip()) GTEST_SKIP() << "zip and unzip are not installed";
  Node node(e2e::default_config() + kZip, "ROUTEHOLD 3:1/0 2:250/300\r\n");
  node.write("OUTBOUND/00FA012C.OUT", packet_to(250, 300));
  const e2e::Result r = run_orx(node, {"/Q"}, frozen());
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::vector<std::string> made = node.tree("OUTBOUND.003");
  ASSERT_EQ(made.size(), 2u) << r.out;
  EXPECT_EQ(made[0], "00010000.hlo");
  EXPECT_EQ(made[1], "00f90064.we0");  // 250 - 1, 100 - 0
  EXPECT_FALSE(node.exists("OUTBOUND/00FA012C.OUT"));
}

// A poll whose outbound is missing makes it (and the point folder), as it
// makes a zone directory of another zone; where it cannot (a plain file
// holds the name) the run ends with exit code 100, said in the main log.
// The dry run foretells both.
TEST(PollWithoutOutbound, MakesItOrEndsWithExitCode100) {
  E2E_REQUIRE_FAKETIME();
  const char kPolls[] = "POLLCM 2:250/0\r\nPOLLHOLD 2:250/0.3\r\n";
  {
    Node node(e2e::default_config(), kPolls);
    node.remove("OUTBOUND");
    EXPECT_EQ(run_orx(node, {"/Q", "/TRY"}, frozen()).exit_code, 0);
    EXPECT_FALSE(node.exists("OUTBOUND"));
    const e2e::Result r = run_orx(node, {"/Q"}, frozen());
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Poll => 2:250/0.0 (CRASH)\r\nPoll => 2:250/0.3 (HOLD)\r\n"), std::string::npos) << r.out;
    EXPECT_EQ(node.tree("OUTBOUND"), (std::vector<std::string>{"00fa0000.clo", "00fa0000.pnt/00000003.hlo"}));
    EXPECT_NE(r.out.find("Polls:   2"), std::string::npos) << r.out;
  }
  {
    Node node(e2e::default_config(), kPolls);
    node.remove("OUTBOUND");
    node.write("OUTBOUND", "not a folder");
    const e2e::Result dry = run_orx(node, {"/Q", "/TRY"}, frozen());
    EXPECT_EQ(dry.exit_code, 100) << dry.out;
    EXPECT_NE(dry.out.find("The run would end here with exit code 100.\r\n"), std::string::npos) << dry.out;
    const e2e::Result r = run_orx(node, {"/Q"}, frozen());
    EXPECT_EQ(r.exit_code, 100) << r.out << r.err;
    EXPECT_EQ(r.out.find("Poll =>"), std::string::npos) << r.out;
    EXPECT_NE(node.read("ORX.LOG").find(e2e::stamped('#', "FATAL: Could not create " + node.host("OUTBOUND") +
                                                               ": access denied\r\n")),
              std::string::npos)
        << node.read("ORX.LOG");
    EXPECT_EQ(node.read("OUTBOUND"), "not a folder");
  }
}

// A Squish base whose header names no first frame holds no message for
// the run: an unsent message in its frames is not packed, and the base's
// files keep every byte (its counts and index are not rewritten).
TEST(SquishWithoutBeginFrame, IsNeitherReadNorWritten) {
  E2E_REQUIRE_FAKETIME();
  Node node(e2e::default_config() + "NETMAIL SQUISH SQUISH\\NET\r\n", "; no routes\r\n");
  sqtest::Builder b;
  sqtest::Msg m = sqtest::msg("\x01MSGID: 2:250/100 1", "Hello\r");
  m.dest[1] = 250;
  m.dest[2] = 101;
  b.add(m);
  b.add(m);
  node.mkdir("SQUISH");
  b.write(node.host("SQUISH") + "/net");
  std::string sqd = node.read("SQUISH/net.sqd");
  sqtest::put32(&sqd, 104, 0);  // begin_frame
  node.write("SQUISH/net.sqd", sqd);
  const std::string sqi = node.read("SQUISH/net.sqi");
  const e2e::Result r = run_orx(node, {"/Q"}, frozen());
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("Message #"), std::string::npos) << r.out;
  EXPECT_EQ(node.read("SQUISH/net.sqd"), sqd);
  EXPECT_EQ(node.read("SQUISH/net.sqi"), sqi);
  EXPECT_TRUE(node.list("OUTBOUND").empty());
}

}  // namespace
