// A node in two networks (FidoNet 2:250/1, fsxNet 21:1/101): ORX packs
// each network's mail into that network's outbound, laid out as binkd's
// domain lines read it, with the node's address in that network as the
// packet's origin and in its Via line; real binkd sends both outbounds to
// a hub of each network with check-pkthdr on, and CrashMail II on each
// hub tosses what arrived with the link's packet password
// (peers/two_networks.sh).  The explain switch and the dry run tell the
// origin and packet type of each link.
#include <filesystem>
#include <string>
#include <vector>

#include "binkd_peer.h"
#include "crashmail_peer.h"
#include "e2e_util.h"
#include "msg_builder.h"

namespace {

namespace fs = std::filesystem;

const char kConfig[] =
    "ADDRESS 2:250/1@fidonet\r\n"     // 1
    "ADDRESS 21:1/101@fsxnet\r\n"     // 2
    "NETMAIL NETMAIL\r\n"             // 3
    "OUTBOUND OUTB\r\n"               // 4
    "DOMAIN fsxnet FSX 21 22\r\n"     // 5
    "ROUTEFILE ROUTE.ORX\r\n"         // 6
    "LOGFILE ORX.LOG\r\n"             // 7
    "PKT_PASS 2:250/100 PW2\r\n"      // 8
    "PKT_PASS 21:1/100 PW21\r\n"      // 9
    "PKT_TYPE 22:* TYPE2.2 DOMAIN\r\n";  // 10

// 21:3/5 is routed through 22:1/1, in the other zone folder of fsxNet.
const char kRoute[] =
    "SENDCM 2:250/100 21:1/100 22:1/1\r\n"
    "ROUTECM 22:1/1 21:3/5\r\n"
    "NOBUNDLE 2:250/100 21:1/100 22:1/1 21:3/5\r\n";

constexpr uint16_t kLocal = 0x0100;

std::string msg(int net, int node, const std::string& intl, const std::string& subject) {
  testutil::MsgFields m;
  m.orig_net = 250;
  m.orig_node = 1;
  m.dest_net = static_cast<uint16_t>(net);
  m.dest_node = static_cast<uint16_t>(node);
  m.attribute = kLocal;
  m.subj = subject;
  m.text = "\x01INTL " + intl + "\r\x01MSGID: " + intl.substr(intl.find(' ') + 1) + " 12345678\r" + subject + "\r";
  return testutil::build_msg(m);
}

void fill(const e2e::Node& node) {
  node.mkdir("outb");  // as binkd's domain line spells it
  node.write("NETMAIL/1.MSG", msg(250, 100, "2:250/100 2:250/1", "to the FidoNet hub"));
  node.write("NETMAIL/2.MSG", msg(1, 100, "21:1/100 21:1/101", "to the fsxNet hub"));
  // Routed to a zone of fsxNet without an address of the node, whose folder
  // is not there yet: the packet is filed in fsx.016 and comes from the
  // main address.
  node.write("NETMAIL/3.MSG", msg(3, 5, "21:3/5 21:1/101", "to 21:3/5"));
}

unsigned u16(const std::string& b, size_t at) {
  return static_cast<unsigned char>(b[at]) | static_cast<unsigned>(static_cast<unsigned char>(b[at + 1])) << 8;
}

TEST(TwoNetworks, EachNetworksMailGoesToItsOutboundFromItsAddress) {
  E2E_REQUIRE_FAKETIME();
  e2e::Node node(kConfig, kRoute);
  fill(node);
  const e2e::Result r = e2e::run_orx(node, {}, [] {
    e2e::Options o;
    o.faketime = e2e::kNow;
    return o;
  }());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;

  // binkd's layout: zone 2 in outb, zone 21 in fsx, zone 22 in fsx.016.
  const std::vector<std::string> want = {"fsx.016/00010001.cut", "fsx/00010064.cut", "outb/00fa0064.cut"};
  std::vector<std::string> got;
  for (const std::string& f : node.tree())
    if (f.find(".cut") != std::string::npos) got.push_back(f);
  ASSERT_EQ(got, want) << r.out;

  struct Case {
    const char* file;
    unsigned zone, net, node;
    const char* via;
  };
  const Case cases[] = {
      {"outb/00fa0064.cut", 2, 250, 1, "\x01Via ORX 2:250/1.0@fidonet.org, "},
      {"fsx/00010064.cut", 21, 1, 101, "\x01Via ORX 21:1/101.0@fsxnet.org, "},
      // (The Via line was written for the message's own destination.)
      {"fsx.016/00010001.cut", 2, 250, 1, "\x01Via ORX 21:1/101.0@fsxnet.org, "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string p = node.read(c.file);
    ASSERT_GT(p.size(), 58u);
    EXPECT_EQ(u16(p, 0), c.node);
    EXPECT_EQ(u16(p, 20), c.net);
    EXPECT_EQ(u16(p, 34), c.zone);
    EXPECT_NE(p.find(c.via), std::string::npos);
  }
  // Rewritten for its link: type 2.2 with domains for zone 22, the origin's
  // network and the destination's; the INTL line as the message wrote it.
  const std::string z22 = node.read("fsx.016/00010001.cut");
  EXPECT_EQ(u16(z22, 16), 2u);
  EXPECT_EQ(z22.substr(38, 8), std::string("fidonet\0", 8));
  EXPECT_EQ(z22.substr(46, 8), std::string("fsxnet\0\0", 8));
  EXPECT_EQ(u16(z22, 2), 1u);  // to 22:1/1
  EXPECT_EQ(u16(z22, 36), 22u);
  EXPECT_NE(z22.find("\x01INTL 21:3/5 21:1/101\r"), std::string::npos);

  if (binkd::find_program().empty() || crashmail::find_program().empty())
    GTEST_SKIP() << "binkd or CrashMail II is not installed";
  node.write("expected/fido.pkt", node.read("outb/00fa0064.cut"));
  node.write("expected/fsx.pkt", node.read("fsx/00010064.cut"));
  e2e::Options o;
  o.timeout_s = 200;
  o.real_clock = true;
  const e2e::Result peers =
      e2e::run_program(node.path(), {"bash", std::string(ORX_SOURCE_DIR) + "/tests/e2e/peers/two_networks.sh", node.path()}, o);
  EXPECT_EQ(peers.exit_code, 0) << peers.out << peers.err;
  EXPECT_NE(peers.out.find(" passed, 0 failed"), std::string::npos) << peers.out << peers.err;
}

TEST(TwoNetworks, ExplainAndDryRunTellTheOriginAndPacketTypeOfEachLink) {
  E2E_REQUIRE_FAKETIME();
  e2e::Node node(kConfig, kRoute);
  fill(node);
  e2e::Options o;
  o.faketime = e2e::kNow;
  const e2e::Result why = e2e::run_orx(node, {"-WHY", "21:1/100", "2:250/100", "22:1/1"}, o);
  EXPECT_EQ(why.exit_code, 0);
  for (const char* line : {
           "21:1/100.0 => 21:1/100.0 (CRASH), not bundled (NOBUNDLE)\r\n"
           "    origin: 21:1/101@fsxnet (ADDRESS in its zone and net, CONFIG.ORX:2), packet type 2+\r\n",
           "2:250/100.0 => 2:250/100.0 (CRASH), not bundled (NOBUNDLE)\r\n"
           "    origin: 2:250/1@fidonet (ADDRESS in its zone and net, CONFIG.ORX:1), packet type 2+\r\n",
           "    origin: 2:250/1@fidonet (the main address, CONFIG.ORX:1), packet type 2.2 with domains "
           "(PKT_TYPE, CONFIG.ORX:10)\r\n"})
    EXPECT_NE(why.out.find(line), std::string::npos) << e2e::visible(why.out);
  const e2e::Result dry = e2e::run_orx(node, {"-TRY"}, o);
  EXPECT_EQ(dry.exit_code, 0);
  EXPECT_NE(dry.out.find("for 21:1/100.0, origin: 21:1/101@fsxnet (ADDRESS in its zone and net, CONFIG.ORX:2), "
                         "packet type 2+"),
            std::string::npos)
      << e2e::visible(dry.out);
  EXPECT_FALSE(node.exists("FSX"));  // the dry run made nothing
}

}  // namespace
