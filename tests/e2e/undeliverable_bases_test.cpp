// Undeliverable mail of Squish and JAM bases: a message for a node the
// nodelist does not hold is copied to BADMAIL as a *.MSG file and removed
// from the base; the next one is routed by the nodelist as before.
#include <gtest/gtest.h>

#include <string>

#include "e2e_util.h"
#include "jam_builder.h"
#include "nodelist_text.h"
#include "squish_builder.h"

namespace {

using e2e::Node;
using e2e::run_orx;

std::string zone2_list() {
  return e2e::nodelist_text({
      "Zone,2,Zone_2,Europe,Zed,-Unpublished-,300,CM,IBN",
      "Host,250,Net_250,Town,Nat,-Unpublished-,300,CM,IBN",
      ",100,This_Node,Town,Tess,-Unpublished-,300,CM,IBN",
      "Hub,200,Hub_200,Town,Hugh,-Unpublished-,300,CM,IBN",
      ",201,Member_201,Town,Mem,-Unpublished-,300,CM,IBN",
  });
}

TEST(UndeliverableSquish, BadLeavesTheBaseForBadmail) {
  E2E_REQUIRE_FAKETIME();
  Node node("ADDRESS 2:250/100@fidonet\r\n"
            "NETMAIL SQUISH NETMAIL\\NET\r\n"
            "OUTBOUND OUTBOUND\r\n"
            "ROUTEFILE ROUTE.ORX\r\n"
            "LOGFILE ORX.LOG\r\n"
            "NODELIST NODELIST\\NODELIST\r\n"
            "UNDELIVERABLE * BAD\r\n"
            "BADMAIL BAD\r\n",
            "NOBUNDLE 2:250/200\r\n");
  node.write("NODELIST/NODELIST.350", zone2_list());
  node.mkdir("BAD");
  sqtest::Builder bb;
  for (const uint16_t to : {999, 201}) {
    sqtest::Msg m = sqtest::msg("\x01MSGID: 2:250/100 " + std::to_string(to), "Hello " + std::to_string(to) + "\r");
    m.dest[2] = to;
    bb.add(m);
  }
  const std::string base = node.host("NETMAIL") + "/net";
  bb.write(base);
  e2e::Options o;
  o.faketime = e2e::kNow;
  const e2e::Result r = run_orx(node, {}, o);
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("for 2:250/999.0: not in the nodelist, moved to BADMAIL as BAD\\1.MSG (UNDELIVERABLE * BAD)\r\n"),
            std::string::npos)
      << e2e::visible(r.out);
  const std::string bad = node.read("BAD/1.MSG");
  ASSERT_GT(bad.size(), 190u);
  EXPECT_EQ(bad.substr(0, 4), std::string("Sysop", 4));
  EXPECT_NE(bad.find("\x01MSGID: 2:250/100 999\rHello 999\r"), std::string::npos) << e2e::visible(bad);
  EXPECT_EQ(bad.back(), '\0');
  // The first is gone from the base, the second (marked Sent) is in the
  // packet for the hub.
  EXPECT_NE(node.read("OUTBOUND/00FA00C8.OUT").find("Hello 201"), std::string::npos) << r.out;
  const std::string d = sqtest::slurp(base + ".sqd");
  EXPECT_EQ(sqtest::get32(d, 4), 1u);  // one message left in the base
}

TEST(UndeliverableJam, BadLeavesTheBaseForBadmail) {
  E2E_REQUIRE_FAKETIME();
  Node node("ADDRESS 2:250/100@fidonet\r\n"
            "NETMAIL JAM MSG\\NETMAIL\r\n"
            "OUTBOUND OUTBOUND\r\n"
            "ROUTEFILE ROUTE.ORX\r\n"
            "LOGFILE ORX.LOG\r\n"
            "NODELIST NODELIST\\NODELIST\r\n"
            "UNDELIVERABLE * BAD\r\n"
            "BADMAIL BAD\r\n",
            "NOBUNDLE 2:250/200\r\n");
  node.write("NODELIST/NODELIST.350", zone2_list());
  node.mkdir("BAD");
  jamtest::Builder b;
  for (const int to : {999, 201}) {
    jamtest::Msg m;
    m.dest = "2:250/" + std::to_string(to);
    m.subj = "to " + std::to_string(to);
    m.attribute = jamtest::kLocal | jamtest::kPrivate | jamtest::kTypeNet;
    m.msgid = "2:250/100 6d000" + std::to_string(to);
    m.text = "Text for " + std::to_string(to) + "\r";
    b.add(m);
  }
  node.mkdir("MSG");
  b.write(node.host("MSG") + "/netmail");
  e2e::Options o;
  o.faketime = e2e::kNow;
  e2e::Result r = run_orx(node, {}, o);
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("for 2:250/999.0: not in the nodelist, moved to BADMAIL as BAD\\1.MSG (UNDELIVERABLE * BAD)\r\n"),
            std::string::npos)
      << e2e::visible(r.out);
  const std::string bad = node.read("BAD/1.MSG");
  EXPECT_NE(bad.find("Text for 999\r"), std::string::npos) << e2e::visible(bad);
  EXPECT_NE(bad.find("to 999"), std::string::npos) << e2e::visible(bad);
  EXPECT_NE(node.read("OUTBOUND/00FA00C8.OUT").find("Text for 201"), std::string::npos) << r.out;
  // Deleted from the base: the next run does not meet it again.
  r = run_orx(node, {}, o);
  EXPECT_EQ(r.out.find("BADMAIL"), std::string::npos) << r.out;
  EXPECT_FALSE(node.exists("BAD/2.MSG"));
}

}  // namespace
