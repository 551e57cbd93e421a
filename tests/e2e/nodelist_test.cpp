// Nodelist routing end to end: -WHY names the nodelist line that decided
// (route lines keep priority; unlisted and Down destinations are said), a
// run (and the dry run before it) routes a message no route line covers
// via the destination's hub and writes the index beside the list, and a
// run without NODELIST lines routes as before.
#include <gtest/gtest.h>

#include <string>

#include "e2e_util.h"
#include "msg_builder.h"
#include "nodelist_text.h"

namespace {

using e2e::Node;
using e2e::run_orx;

// A zone-2 list with its CRC: 2:250/100 (this node) is a plain member of
// net 250 before its first hub.
std::string zone2_list() {
  return e2e::nodelist_text({
      "Zone,2,Zone_2,Europe,Zed,-Unpublished-,300,CM,IBN",
      "Region,24,Region_24,Germany,Rex,-Unpublished-,300,CM,IBN",
      "Host,250,Net_250,Town,Nat,-Unpublished-,300,CM,IBN",
      ",100,This_Node,Town,Tess,-Unpublished-,300,CM,IBN",
      "Hub,200,Hub_200,Town,Hugh,-Unpublished-,300,CM,IBN",
      ",201,Member_201,Town,Mem,-Unpublished-,300,CM,IBN",
      "Down,202,Gone_202,Town,Doug,-Unpublished-,300",
      "Host,251,Net_251,City,Nora,-Unpublished-,300,CM,IBN",
      ",5,Member_5,City,Five,-Unpublished-,300,CM,IBN",
  });
}

e2e::Options frozen() {
  e2e::Options o;
  o.faketime = e2e::kNow;
  return o;
}

const std::string kConfig = e2e::default_config() + "NODELIST NODELIST\\NODELIST\r\n";
const std::string kRoute = "ROUTENORM 2:251/0 2:251/*\r\nNOBUNDLE 2:250/200 2:251/*\r\n";

// The lines -WHY adds under an address for the flavours other than normal
// mail (they are not routed: each is packed for the address itself).
std::string other_flavours(const std::string& addr, const std::string& packet) {
  return "    crash mail: => " + addr + " (CRASH), not routed: packed into OUTBOUND\\" + packet + ".CUT\r\n" +
         "    hold mail: => " + addr + " (HOLD), not routed: packed into OUTBOUND\\" + packet + ".HUT\r\n" +
         "    direct mail: => " + addr + " (DIRECT), not routed: packed into OUTBOUND\\" + packet + ".DUT\r\n" +
         "    immediate mail: => " + addr + " (CRASH), not routed: packed into OUTBOUND\\" + packet + ".CUT\r\n";
}

TEST(Nodelist, WhyNamesTheDecidingLine) {
  Node node(kConfig, kRoute);
  node.write("NODELIST/NODELIST.350", zone2_list());
  const e2e::Result r = run_orx(node, {"-WHY", "2:250/201", "2:250/201.3", "2:251/5", "2:250/999", "2:250/202"},
                                frozen());
  EXPECT_EQ(r.exit_code, 0);
  const std::string want =
      "\r\nThe route table's decisions at 10:20 on Wed:\r\n"
      "2:250/201.0 => 2:250/200.0 (NORMAL), not bundled (NOBUNDLE)\r\n"
      "    no route line matched: the nodelist decided, via its hub by NODELIST.350 line 6: "
      "Hub,200,Hub_200,Town,Hugh,-Unpublished-,300,CM,IBN; the destination's NODELIST.350 line 7: "
      ",201,Member_201,Town,Mem,-Unpublished-,300,CM,IBN\r\n"
      "    filed unbundled as OUTBOUND\\00FA00C8.OUT\r\n"
      "    packet password: none\r\n" +
      other_flavours("2:250/201.0", "00FA00C9") +
      "2:250/201.3 => 2:250/200.0 (NORMAL), not bundled (NOBUNDLE)\r\n"
      "    no route line matched: the nodelist decided, via its hub by NODELIST.350 line 6: "
      "Hub,200,Hub_200,Town,Hugh,-Unpublished-,300,CM,IBN; the destination's NODELIST.350 line 7: "
      ",201,Member_201,Town,Mem,-Unpublished-,300,CM,IBN\r\n"
      "    filed unbundled as OUTBOUND\\00FA00C8.OUT\r\n"
      "    packet password: none\r\n" +
      other_flavours("2:250/201.3", "00FA00C9.PNT\\00000003") +
      "2:251/5.0 => 2:251/0.0 (NORMAL), not bundled (NOBUNDLE)\r\n"
      "    decided by ROUTE.ORX:1\r\n"
      "    filed unbundled as OUTBOUND\\00FB0000.OUT\r\n"
      "    packet password: none\r\n" +
      other_flavours("2:251/5.0", "00FB0005") +
      "2:250/999.0 => 2:250/999.0 (NORMAL), bundled\r\n"
      "    no route line matched, not in the nodelist: sent to itself with the normal flavour\r\n"
      "    archiver: none defined, the packets would wait\r\n"
      "    packet password: none\r\n" +
      other_flavours("2:250/999.0", "00FA03E7") +
      "2:250/202.0 => 2:250/202.0 (NORMAL), bundled\r\n"
      "    no route line matched, listed Down by NODELIST.350 line 8: Down,202,Gone_202,Town,Doug,-Unpublished-,300: "
      "sent to itself with the normal flavour\r\n"
      "    archiver: none defined, the packets would wait\r\n"
      "    packet password: none\r\n" +
      other_flavours("2:250/202.0", "00FA00CA");
  const size_t at = r.out.find("\r\nThe route table's");
  ASSERT_NE(at, std::string::npos) << r.out;
  EXPECT_EQ(e2e::visible(r.out.substr(at)), e2e::visible(want));
  // -WHY writes nothing: the list was indexed in memory only.
  EXPECT_NE(r.out.find("indexed in memory"), std::string::npos) << r.out;
  EXPECT_FALSE(node.exists("NODELIST/NODELIST.ONX"));
}

TEST(Nodelist, ARunRoutesViaTheHubAndKeepsTheIndex) {
  Node node(kConfig, kRoute);
  node.write("NODELIST/NODELIST.350", zone2_list());
  node.write("NETMAIL/1.MSG", testutil::build_msg("Tess", "Mem", "hello", "16 Dec 26  10:00:00", 0x0001, 250, 100, 250,
                                                  201, 0, 0, "Hello there.\r"));
  // The dry run tells the same, and writes no index.
  e2e::Result r = run_orx(node, {"-TRY"}, frozen());
  EXPECT_NE(r.out.find(node.shown("OUTBOUND\\00FA00C9.OUT") +
                       ": for 2:250/201.0, via 2:250/200.0 (NORMAL): no route line matched, "
                       "via its hub by NODELIST.350 line 6: "),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(node.exists("NODELIST/NODELIST.ONX"));
  r = run_orx(node, {}, frozen());
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(node.exists("OUTBOUND/00FA00C8.OUT")) << r.out;
  EXPECT_FALSE(node.exists("OUTBOUND/00FA00C9.OUT")) << r.out;
  EXPECT_TRUE(node.exists("NODELIST/NODELIST.ONX"));
  EXPECT_NE(node.read("ORX.LOG").find("NODELIST.350: 9 listings, index"), std::string::npos) << node.read("ORX.LOG");
  // The next run finds the index sound: nothing said of the nodelist.
  r = run_orx(node, {}, frozen());
  EXPECT_EQ(r.out.find("Nodelist"), std::string::npos) << r.out;
}

TEST(Nodelist, WithoutNodelistLinesRoutingIsAsBefore) {
  Node node(e2e::default_config(), kRoute);
  node.write("NODELIST/NODELIST.350", zone2_list());
  const e2e::Result r = run_orx(node, {"-WHY", "2:250/201"}, frozen());
  EXPECT_NE(r.out.find("2:250/201.0 => 2:250/201.0 (NORMAL), bundled\r\n"
                       "    no route line matched: sent to itself with the normal flavour\r\n"),
            std::string::npos)
      << r.out;
}

}  // namespace
