// Runs whose failures must be seen by a sysop who reads only what cron mails
// or the journal keeps: a missing outbound made as the mailer expects it, a
// missing parent of it named truly, a missing netmail folder, a destination
// held by another program's busy flag, and "Net Out" counting only what
// went out.
#include <string>
#include <vector>

#include "e2e_util.h"
#include "msg_builder.h"

namespace {

using e2e::Node;
using e2e::run_orx;
using e2e::stamped;

const e2e::Options kFixed{.faketime = e2e::kNow, .env = {}};

std::string config(const std::string& outbound, const std::string& extra = "") {
  return "ADDRESS 2:250/100@fidonet\r\n"
         "NETMAIL NETMAIL\r\n"
         "OUTBOUND " + outbound + "\r\n"
         "ROUTEFILE ROUTE.ORX\r\n"
         "LOGFILE ORX.LOG\r\n" + extra;
}

// A crash message 2:250/100 -> 2:250/node (another zone with `zone`).
std::string crash_to(int node, int zone = 2) {
  testutil::MsgFields m;
  m.from = "Sysop";
  m.to = "Joe";
  m.subj = "Hi";
  m.date = "15 Dec 26  09:00:00";
  m.orig_net = 250;
  m.orig_node = 100;
  m.dest_net = 250;
  m.dest_node = static_cast<uint16_t>(node);
  m.attribute = testutil::kMsgCrash | testutil::kMsgLocal;
  m.text = zone == 2 ? std::string("Hello\r") : "\x01INTL " + std::to_string(zone) + ":250/" + std::to_string(node) + " 2:250/100\rHello\r";
  return testutil::build_msg(m);
}

uint16_t attribute(const std::string& msg) {
  return static_cast<uint16_t>(static_cast<unsigned char>(msg[186]) | static_cast<unsigned char>(msg[187]) << 8);
}

std::string stats(int in, int out) {
  char line[80];
  std::snprintf(line, sizeof line, "Netmail: %-5d  Net Out: %-5d  Grunged:     %-5d\r\n", in, out, 0);
  return line;
}

// With the outbound missing, with and without busy flags, the run makes it
// (and the zone folder of other-zone mail) and packs, marks and polls as
// with an outbound that was there; nothing reaches the standard error.
TEST(Seen, MissingOutboundIsMadeAndTheRunGoesOn) {
  E2E_REQUIRE_FAKETIME();
  for (const char* flags : {"", "BSY_FLAG\r\n"}) {
    SCOPED_TRACE(*flags ? "no busy flags (BSY_FLAG alone)" : "busy flags");
    Node node(config("SPOOL\\OUT", flags), "POLLCM 2:250/7\r\n");
    node.mkdir("SPOOL");
    node.write("NETMAIL/1.MSG", crash_to(101));
    node.write("NETMAIL/2.MSG", crash_to(102));
    node.write("NETMAIL/3.MSG", crash_to(5, 3));
    e2e::Result r = run_orx(node, {"/Q"}, kFixed);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_BYTES(r.err, "");
    EXPECT_EQ(node.tree("SPOOL"), (std::vector<std::string>{"out.003/00fa0005.cut", "out/00fa0007.clo",
                                                             "out/00fa0065.cut", "out/00fa0066.cut"}));
    for (const char* m : {"NETMAIL/1.MSG", "NETMAIL/2.MSG", "NETMAIL/3.MSG"})
      EXPECT_TRUE(attribute(node.read(m)) & testutil::kMsgSent) << m;
    EXPECT_NE(r.out.find(stats(3, 3)), std::string::npos) << r.out;
  }
}

// A missing folder above the outbound is the sysop's to mend: the run
// stops at the first message with the folder named as it is on the host
// and the true reason, on the screen, in the log and on the standard error;
// nothing is marked, and nothing counts as gone out.  A poll alone meets the
// same folder with its own exit code.
TEST(Seen, MissingParentOfTheOutboundIsNamed) {
  E2E_REQUIRE_FAKETIME();
  for (const char* flags : {"", "BSY_FLAG\r\n"}) {
    SCOPED_TRACE(*flags ? "no busy flags (BSY_FLAG alone)" : "busy flags");
    Node node(config("SPOOL\\OUT", flags), "; none\r\n");
    const std::string msg = crash_to(101);
    node.write("NETMAIL/1.MSG", msg);
    e2e::Result r = run_orx(node, {"/Q"}, kFixed);
    EXPECT_EQ(r.exit_code, 50);
    const std::string said = "FATAL: Could not create " + node.path() + "/spool/out: path not found";
    EXPECT_NE(r.out.find(said + "\r\n"), std::string::npos) << r.out;
    EXPECT_BYTES(r.err, said + "\n");
    EXPECT_NE(node.read("ORX.LOG").find(stamped('!', said + "\r\n")), std::string::npos);
    EXPECT_EQ(node.read("NETMAIL/1.MSG"), msg);
    EXPECT_FALSE(node.exists("SPOOL"));
    EXPECT_EQ(r.out.find("Could not create busy flag"), std::string::npos) << r.out;
  }
  Node node(config("SPOOL\\OUT"), "POLLCM 2:250/7\r\n");
  e2e::Result r = run_orx(node, {"/Q"}, kFixed);
  EXPECT_EQ(r.exit_code, 100);
  const std::string said = "FATAL: Could not create " + node.path() + "/spool/out: path not found";
  EXPECT_BYTES(r.err, said + "\n");
  EXPECT_NE(node.read("ORX.LOG").find(stamped('#', said + "\r\n")), std::string::npos);
}

// A netmail folder that is not there is said, and the next entry is
// scanned all the same.
TEST(Seen, MissingNetmailFolderIsSaid) {
  E2E_REQUIRE_FAKETIME();
  Node node("ADDRESS 2:250/100@fidonet\r\nNETMAIL GONE\r\nNETMAIL NETMAIL\r\nOUTBOUND OUTBOUND\r\n"
            "ROUTEFILE ROUTE.ORX\r\nLOGFILE ORX.LOG\r\n",
            "; none\r\n");
  node.write("NETMAIL/1.MSG", crash_to(101));
  e2e::Result r = run_orx(node, {"/Q"}, kFixed);
  EXPECT_EQ(r.exit_code, 0);
  const std::string said = "WARNING: netmail folder " + node.path() + "/gone not found";
  EXPECT_NE(r.out.find("\rScanning FTSC message base GONE\\ for netmail...\r\n" + said + "\r\n"), std::string::npos)
      << r.out;
  EXPECT_BYTES(r.err, said + "\n");
  const std::string log = node.read("ORX.LOG");
  EXPECT_NE(log.find(stamped('#', said + "\r\n")), std::string::npos) << log;
  EXPECT_NE(log.find(stamped('>', stats(1, 1))), std::string::npos) << log;
  EXPECT_TRUE(node.exists("OUTBOUND/00fa0065.cut"));
}

// A destination another program holds is said once per destination and
// run, by the flag's host path, on the screen and in the main log; its mail
// stays and does not count as gone out.
TEST(Seen, BusyDestinationIsSaidOnce) {
  E2E_REQUIRE_FAKETIME();
  Node node(config("OUTBOUND"), "; none\r\n");  // busy flags in use
  node.write("OUTBOUND/00fa0065.bsy", "binkd\n");
  const std::string a = crash_to(101), b = crash_to(101);
  node.write("NETMAIL/1.MSG", a);
  node.write("NETMAIL/2.MSG", b);
  node.write("NETMAIL/3.MSG", crash_to(102));
  e2e::Result r = run_orx(node, {"/Q"}, kFixed);
  EXPECT_EQ(r.exit_code, 0);
  const std::string said = "2:250/101.0 is busy (" + node.path() + "/OUTBOUND/00fa0065.bsy held by another program): left for the next run\r\n";
  const size_t at = r.out.find(said);
  EXPECT_NE(at, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(said, at + 1), std::string::npos) << r.out;
  const std::string log = node.read("ORX.LOG");
  const size_t in_log = log.find(stamped('>', said));
  EXPECT_NE(in_log, std::string::npos) << log;
  EXPECT_EQ(log.find(said, in_log + stamped('>', said).size()), std::string::npos) << log;
  EXPECT_NE(log.find(stamped('>', stats(3, 1))), std::string::npos) << log;
  EXPECT_EQ(node.read("NETMAIL/1.MSG"), a);
  EXPECT_EQ(node.read("NETMAIL/2.MSG"), b);
  EXPECT_BYTES(r.err, "");
}

}  // namespace
