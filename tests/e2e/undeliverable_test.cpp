// Undeliverable mail end to end: with a nodelist in use, a message for a
// node the list does not hold (or holds Down) that no route line covers is
// held in its folder, moved to BADMAIL, or bounced to its sender, as the
// UNDELIVERABLE lines say; the log and the dry run say which.
#include <gtest/gtest.h>

#include <string>

#include "e2e_util.h"
#include "msg_builder.h"
#include "nodelist_text.h"

namespace {

using e2e::Node;
using e2e::run_orx;

// 2:250/100 is this node; 2:250/201 is listed under the hub 2:250/200,
// 2:250/202 is listed Down, 2:250/999 is not listed.
std::string zone2_list() {
  return e2e::nodelist_text({
      "Zone,2,Zone_2,Europe,Zed,-Unpublished-,300,CM,IBN",
      "Host,250,Net_250,Town,Nat,-Unpublished-,300,CM,IBN",
      ",100,This_Node,Town,Tess,-Unpublished-,300,CM,IBN",
      "Hub,200,Hub_200,Town,Hugh,-Unpublished-,300,CM,IBN",
      ",201,Member_201,Town,Mem,-Unpublished-,300,CM,IBN",
      "Down,202,Gone_202,Town,Doug,-Unpublished-,300",
  });
}

e2e::Options frozen() {
  e2e::Options o;
  o.faketime = e2e::kNow;
  return o;
}

const std::string kRoute = "NOBUNDLE 2:250/200\r\n";

// A message in transit from 2:250/201 (Mem) to `net`/`node`.
std::string in_transit(uint16_t node) {
  testutil::MsgFields m;
  m.from = "Mem";
  m.to = "Nobody";
  m.subj = "hello";
  m.date = "16 Dec 26  09:00:00";
  m.attribute = 0x0001 | 0x0020;  // Private, in transit
  m.orig_net = 250;
  m.orig_node = 201;
  m.dest_net = 250;
  m.dest_node = node;
  m.text = "\x01MSGID: 2:250/201 12345678\rHello,\rline two\rline three\rSEEN-BY: 250/100\r";
  return testutil::build_msg(m);
}

std::string with_list(const std::string& lines) {
  return e2e::default_config() + "NODELIST NODELIST\\NODELIST\r\n" + lines;
}

TEST(Undeliverable, HeldWhereNoLineMatches) {
  Node node(with_list("UNDELIVERABLE 2:251/* BOUNCE\r\n"), kRoute);
  node.write("NODELIST/NODELIST.350", zone2_list());
  const std::string msg = in_transit(999);
  node.write("NETMAIL/12.MSG", msg);
  e2e::Result r = run_orx(node, {"-TRY"}, frozen());
  EXPECT_NE(r.out.find("undeliverable: not in the nodelist, held (no UNDELIVERABLE line)"), std::string::npos) << r.out;
  r = run_orx(node, {}, frozen());
  EXPECT_EQ(r.exit_code, 0) << r.out;
  const std::string line = "Message #12 for 2:250/999.0: not in the nodelist, held (no UNDELIVERABLE line)\r\n";
  EXPECT_NE(r.out.find(line), std::string::npos) << e2e::visible(r.out);
  EXPECT_NE(node.read("ORX.LOG").find(e2e::stamped('>', line)), std::string::npos) << node.read("ORX.LOG");
  EXPECT_EQ(node.read("NETMAIL/12.MSG"), msg);  // untouched, unsent
  EXPECT_TRUE(node.list("OUTBOUND").empty());
}

TEST(Undeliverable, BadMovesTheMessageWhole) {
  Node node(with_list("UNDELIVERABLE 2:250/202 BAD\r\nBADMAIL BAD\r\n"), kRoute);
  node.write("NODELIST/NODELIST.350", zone2_list());
  node.mkdir("BAD");
  node.write("BAD/3.MSG", "older");
  const std::string msg = in_transit(202);
  node.write("NETMAIL/7.MSG", msg);
  e2e::Result r = run_orx(node, {"-TRY"}, frozen());
  EXPECT_NE(r.out.find("undeliverable: listed Down, to BADMAIL (UNDELIVERABLE 2:250/202 BAD)"), std::string::npos)
      << r.out;
  EXPECT_FALSE(node.exists("BAD/4.MSG"));
  r = run_orx(node, {}, frozen());
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("Message #7 for 2:250/202.0: listed Down, moved to BADMAIL as BAD\\4.MSG "
                       "(UNDELIVERABLE 2:250/202 BAD)\r\n"),
            std::string::npos)
      << e2e::visible(r.out);
  EXPECT_EQ(node.read("BAD/4.MSG"), msg);
  EXPECT_FALSE(node.exists("NETMAIL/7.MSG"));
  EXPECT_TRUE(node.list("OUTBOUND").empty());
}

TEST(Undeliverable, BounceGoesToTheSenderAndMarksTheOriginal) {
  Node node(with_list("UNDELIVERABLE 2:* BOUNCE\r\nBOUNCE_LINES 2\r\n"), kRoute);
  node.write("NODELIST/NODELIST.350", zone2_list());
  node.write("NETMAIL/5.MSG", in_transit(999));
  e2e::Result r = run_orx(node, {"-TRY"}, frozen());
  EXPECT_NE(r.out.find("undeliverable: not in the nodelist, bounced to 2:250/201.0 (UNDELIVERABLE 2:* BOUNCE)"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(node.list("OUTBOUND").empty());
  r = run_orx(node, {}, frozen());
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("Message #5 for 2:250/999.0: not in the nodelist, bounced to 2:250/201.0 "
                       "(UNDELIVERABLE 2:* BOUNCE)\r\n"),
            std::string::npos)
      << e2e::visible(r.out);
  // The original is marked Sent.
  const std::string after = node.read("NETMAIL/5.MSG");
  ASSERT_GT(after.size(), 190u);
  EXPECT_TRUE(static_cast<unsigned char>(after[186]) & 0x08);
  // The bounce is in the packet for the sender's hub.
  const std::string pkt = node.read("OUTBOUND/00FA00C8.OUT");
  // The packed message whole: type 2, from 2:250/100 to 2:250/201, Private
  // and Local, the run's date, the names and subject, the kludges, the
  // reason, the original's header, its first two text lines (no kludge,
  // no SEEN-BY), and this node's Via line.
  const std::string want = std::string("\x02\x00" "d\x00" "\xc9\x00" "\xfa\x00" "\xfa\x00" "\x01\x01" "\x00\x00", 14) +
                           "16 Dec 26  10:20:30" + '\0' + "Mem" + '\0' + "ORX" + '\0' + "Undeliverable: hello" + '\0' +
                           "\x01INTL 2:250/201 2:250/100\r"
                           "\x01REPLY: 2:250/201 12345678\r"
                           "Your message could not be delivered: 2:250/999.0 is not in the nodelist.\r\r"
                           "From: Mem (2:250/201.0)\r"
                           "  To: Nobody (2:250/999.0)\r"
                           "Subj: hello\r"
                           "Date: 16 Dec 26  09:00:00\r\r"
                           " > Hello,\r"
                           " > line two\r"
                           "\x01Via ORX 2:250/100.0@fidonet.org, Wed 16 Dec 2026  10:20 UTC\r\n" +
                           std::string(3, '\0');
  ASSERT_GT(pkt.size(), 58u);
  EXPECT_EQ(e2e::visible(pkt.substr(58)), e2e::visible(want));
  EXPECT_EQ(pkt.find("line three"), std::string::npos);
  EXPECT_EQ(pkt.find("SEEN-BY"), std::string::npos);
}

// VIA_LIMIT 2: a message whose Via lines name this node twice (in either
// form) is looping, with or without a nodelist; once is not enough.
TEST(Undeliverable, LoopingAtTheViaLimit) {
  for (const bool looping : {true, false}) {
    SCOPED_TRACE(looping);
    Node node(e2e::default_config() + "VIA_LIMIT 2\r\nUNDELIVERABLE 2:250/* BAD\r\nBADMAIL BAD\r\n", kRoute);
    node.mkdir("BAD");
    std::string msg = in_transit(201);
    msg.pop_back();  // (its NUL)
    msg += "\x01Via 2:250/100 @20261216.080000.UTC ToolA 1.0\r\x01Via 2:250/201 @20261216.081000.UTC ToolA 1.0\r";
    if (looping) msg += "\x01Via ORX 2:250/100.0@fidonet.org, Wed 16 Dec 2026  08:20 UTC\r";
    msg += '\0';
    node.write("NETMAIL/9.MSG", msg);
    const e2e::Result r = run_orx(node, {}, frozen());
    EXPECT_EQ(r.exit_code, 0) << r.out;
    if (!looping) {
      EXPECT_EQ(r.out.find("looping"), std::string::npos) << r.out;
      EXPECT_TRUE(node.exists("OUTBOUND/00FA00C9.OUT")) << r.out;  // (no nodelist: to itself)
      continue;
    }
    EXPECT_NE(r.out.find("Message #9 for 2:250/201.0: looping (its Via lines name this node 2 times, VIA_LIMIT 2), "
                         "moved to BADMAIL as BAD\\1.MSG (UNDELIVERABLE 2:250/* BAD)\r\n"),
              std::string::npos)
        << e2e::visible(r.out);
    EXPECT_EQ(node.read("BAD/1.MSG"), msg);
    const std::string log = node.read("ORX.LOG");
    EXPECT_NE(log.find(e2e::stamped('>', "  Via 2:250/100 @20261216.080000.UTC ToolA 1.0\r\n") +
                       e2e::stamped('>', "  Via ORX 2:250/100.0@fidonet.org, Wed 16 Dec 2026  08:20 UTC\r\n")),
              std::string::npos)
        << log;
    EXPECT_TRUE(node.list("OUTBOUND").empty());
  }
}

TEST(Undeliverable, WithoutNodelistNothingChanges) {
  Node node(e2e::default_config() + "UNDELIVERABLE * BAD\r\nBADMAIL BAD\r\n", kRoute);
  node.write("NETMAIL/12.MSG", in_transit(999));
  const e2e::Result r = run_orx(node, {}, frozen());
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out.find("undeliverable"), std::string::npos);
  EXPECT_FALSE(node.exists("BAD"));
  EXPECT_TRUE(node.exists("OUTBOUND/00FA03E7.OUT")) << r.out;
}

}  // namespace
