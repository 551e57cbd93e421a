// Whole runs of the packet writer: packets byte for byte (the three header
// types, packed messages, the Via line), the log lines, marks and
// deletions, busy flags, zone folders, point folders, attaches, the fatal
// exit and the folder scan's garble and size rules.
#include <dirent.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e_util.h"
#include "msg_builder.h"

namespace {

using e2e::Node;
using e2e::run_orx;
using e2e::stamped;
using testutil::MsgFields;

// Each test sets up a node folder with a configuration and stored messages, runs the program on it
// once, then compares what is left on disk: packets, flow files, message attributes and logs. The
// expected packets come from the helpers below, one header followed by packed() for each message
// and kEnd. This works only with a stopped clock, because header dates, Via lines and log stamps
// all carry the time. A test that runs with these options must therefore ask for faketime first.
const e2e::Options kFixed{.faketime = e2e::kNow, .env = {}};
// The closing part of every packed message that packed() builds. The time is that of the fixed
// clock, 10:20:30, shown here without its seconds, so a change to the clock must be made here and
// in date_fields() too.
const std::string kVia = "\x01Via ORX 2:250/100.0@fidonet.org, Wed 16 Dec 2026  10:20 UTC\r\n";
// The two zero bytes that end a packet. The string is built by count because a literal of zeros
// would be taken as empty.
const std::string kEnd(2, '\0');

// The base configuration of the tests. `extra` is added behind the common lines, so it must hold
// whole lines with their own CR LF.
std::string config(const std::string& extra = "") {
  return "ADDRESS 2:250/100@fidonet\r\n"
         "NETMAIL NETMAIL\r\n"
         "OUTBOUND OUTBOUND\r\n"
         "ROUTEFILE ROUTE.ORX\r\n"
         "LOGFILE ORX.LOG\r\n"
         "VLOGFILE ORX2.LOG\r\n"
         "BSY_FLAG\r\n"
         "SEMAPHORE SEM\r\n" +
         extra;
}
// No routes: packets stay under their own names.
const char* const kNoRoutes = "; no routes\r\n";

// Low byte first, as packet and message headers store their numbers: 2026 is 0x07EA and gives EA
// 07. The braces make a string of exactly two characters, so a zero byte counts like any other.
std::string le16(int v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

// A crash message 2:250/100 -> 2:250/node.
MsgFields crash_to(int node, const std::string& text = "Hello\r") {
  // Only the node number and the text vary. The header always names net 250, so a test that wants
  // another zone, net or point puts an INTL or TOPT line into the text.
  MsgFields m;
  m.from = "Sysop";
  m.to = "Joe";
  m.subj = "Hi";
  m.date = "15 Dec 26  09:00:00";
  m.orig_net = 250;
  m.orig_node = 100;
  m.dest_net = 250;
  m.dest_node = static_cast<uint16_t>(node);
  m.attribute = testutil::kMsgCrash;
  m.written_date = testutil::dos_date(2026, 12, 15);
  m.written_time = testutil::dos_time(9, 0, 0);
  m.text = text;
  return m;
}

// The form a message takes inside a packet: seven 16-bit words, a date field of fixed width, then
// four strings that end in a zero byte, the addressee before the sender. The attribute word goes
// in as the message has it, without the sent bit that the stored copy gets. The Via line stands
// behind the text and before its closing zero, so it is part of the text.
std::string packed(const MsgFields& m) {
  std::string s = le16(2) + le16(m.orig_node) + le16(m.dest_node) + le16(m.orig_net) +
                  le16(m.dest_net) + le16(m.attribute) + le16(m.cost);
  std::string d = m.date;
  // The usual date has 19 characters, so this adds its closing zero and makes the field 20 bytes
  // wide.
  d.resize(20, '\0');
  return s + d + m.to + '\0' + m.from + '\0' + m.subj + '\0' + m.text + kVia + '\0';
}

// Fills a password or a domain with zero bytes to the eight of its header field: "SECRET" gets
// two, "fidonet" one. Anything longer would be cut.
std::string pw8(const std::string& pw) {
  std::string p = pw;
  p.resize(8, '\0');
  return p;
}

// Headers from 2:250/100 at 16 Dec 2026 10:20:30.
std::string date_fields() {
  // The month counts from zero, so December is 11; the other fields are plain numbers.
  return le16(2026) + le16(11) + le16(16) + le16(10) + le16(20) + le16(30);
}
// The plain type 2 header, 58 bytes long. It has no field for a point, so the caller cannot pass
// one, and the last 20 bytes stay zero. The single zero behind FE is added as a string of its own,
// since a literal would end at it.
std::string header2(int zone, int net, int node, const std::string& pw = "") {
  return le16(100) + le16(node) + date_fields() + le16(0) + le16(2) + le16(250) + le16(net) +
         "\xFE" + std::string(1, '\0') + pw8(pw) + le16(2) + le16(zone) + std::string(20, '\0');
}
// The 2+ header has the same length and the same start as header2(), but fills the tail: the zones
// a second time, and the points. The word 0x0100 is the later 1 with its bytes swapped, 00 01
// against 01 00. Tests without a PKTTYPE line expect this header, so it is the default.
std::string header2p(int zone, int net, int node, int point, const std::string& pw = "") {
  return le16(100) + le16(node) + date_fields() + le16(0) + le16(2) + le16(250) + le16(net) +
         "\xFE\x01" + pw8(pw) + le16(2) + le16(zone) + le16(0) + le16(0x0100) +
         std::string(2, '\0') + le16(1) + le16(2) + le16(zone) + le16(0) + le16(point) +
         le16(0) + le16(0);
}
// In the 2.2 header the two points and eight zero bytes stand where the others have the date, so
// it does not depend on the clock. The domain appears twice, once for each side. It is 58 bytes
// long as well.
std::string header22(int zone, int net, int node, int point, const std::string& domain) {
  return le16(100) + le16(node) + le16(0) + le16(point) + std::string(8, '\0') + le16(2) +
         le16(2) + le16(250) + le16(net) + "\xFE\x01" + pw8("") + le16(2) + le16(zone) +
         pw8(domain) + pw8(domain) + std::string(4, '\0');
}

// The totals line of the log. Numbers are set to the left in five columns, so a 1 is followed by
// four spaces, and the last number leaves spaces before the CR LF that the comparison needs.
std::string stats(int netmail, int out, int grunged) {
  char a[128];
  std::snprintf(a, sizeof a, "Netmail: %-5d  Net Out: %-5d  Grunged:     %-5d\r\n", netmail, out,
                grunged);
  return a;
}

// The names of a folder in the order the host lists them.
std::vector<std::string> dir_order(const std::string& host) {
  // The names are left unsorted on purpose, because the fatal exit test needs to know which
  // message the scan meets last. A folder that cannot be opened gives an empty list, which the
  // caller has to catch.
  std::vector<std::string> names;
  DIR* d = opendir(host.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(d);
  return names;
}

int attr_of(const std::string& bytes) {
  // The attribute is a 16-bit word at offset 186 of the 190-byte message header. Shorter input
  // gives -1, which no real attribute can equal, so a truncated message fails the comparison.
  if (bytes.size() < 190) return -1;
  // Without the casts a byte of 0x80 or more could be negative and spoil the upper bits.
  return static_cast<unsigned char>(bytes[186]) | (static_cast<unsigned char>(bytes[187]) << 8);
}

// The parameter, 0 to 2, is the index of the PKTTYPE line in the test, and it also picks the
// header helper to compare with.
class PackTypes : public ::testing::TestWithParam<int> {};

TEST_P(PackTypes, HeaderPackedMessageViaLineAndLogs) {
  E2E_REQUIRE_FAKETIME();
  const int type = GetParam();
  const char* lines[] = {"PKTTYPE TYPE2\r\n", "PKTTYPE TYPE2+\r\n", "PKTTYPE TYPE2.2 DOMAIN\r\n"};
  Node node(config(lines[type]), kNoRoutes);
  node.mkdir("SEM");
  // TOPT names point 3, which the message header itself does not hold. The log must then show
  // 2:250/101.3, and the packet must go into the point folder.
  MsgFields m = crash_to(101, "\x01INTL 2:250/101 2:250/100\r\x01TOPT 3\rHello\r");
  node.write("NETMAIL/17.MSG", testutil::build_msg(m));
  e2e::Result r = run_orx(node, {}, kFixed);
  ASSERT_EQ(r.exit_code, 0) << r.out;

  // Type 2 gets no point here; its reader finds the point only in the TOPT line of the packed
  // message.
  const std::string header = type == 0   ? header2(2, 250, 101)
                             : type == 1 ? header2p(2, 250, 101, 3)
                                         : header22(2, 250, 101, 3, "fidonet");
  // Net and node make the folder name in hexadecimal, 250 being 00FA and 101 being 0065, and the
  // point makes the file name, 00000003.
  EXPECT_BYTES(node.read("OUTBOUND/00FA0065.PNT/00000003.CUT"), header + packed(m) + kEnd);
  EXPECT_EQ(attr_of(node.read("NETMAIL/17.MSG")), testutil::kMsgCrash | testutil::kMsgSent);
  EXPECT_BYTES(node.read("ORX.LOG"),
               "\r\n" + stamped('>', "ORX Netmail Processor 1.00\r\n") +
                   stamped('>', "Message #17 => 2:250/101.3 (CRASH)\r\n") +
                   stamped('>', stats(1, 1, 0)) +
                   stamped('>', "Polls:   0      Bundles: 0      FLO Changes: 0    \r\n"));
  // The second log has the same message line with one for its time and date behind it, so it is
  // searched for the pair and not compared whole.
  const std::string second = node.read("ORX2.LOG");
  EXPECT_NE(second.find(stamped('>', "Message #17 => 2:250/101.3 (CRASH)\r\n") +
                        stamped('>', "Message Time/Date: 09:00:00  12-15-26\r\n")),
            std::string::npos)
      << e2e::visible(second);
  EXPECT_NE(r.out.find("Message #17 => 2:250/101.3 (CRASH)\r\n"), std::string::npos);
  EXPECT_TRUE(node.list("SEM").empty());
}

INSTANTIATE_TEST_SUITE_P(AllTypes, PackTypes, ::testing::Values(0, 1, 2));

TEST(Pack, TwoMessagesToOneNodeShareOneHeader) {
  E2E_REQUIRE_FAKETIME();
  Node node(config("PKT_PASS 2:250/101 SECRET\r\n"), kNoRoutes);
  node.mkdir("SEM");
  MsgFields a = crash_to(101, "First\r");
  MsgFields b = crash_to(101, "Second\r");
  // Kill/sent on the second message only, so one run shows both outcomes: the first is marked and
  // stays, the second is deleted.
  b.attribute |= testutil::kMsgKillSent;
  node.write("NETMAIL/1.MSG", testutil::build_msg(a));
  node.write("NETMAIL/2.MSG", testutil::build_msg(b));
  e2e::Result r = run_orx(node, {}, kFixed);
  ASSERT_EQ(r.exit_code, 0);
  const std::string log = node.read("ORX.LOG");
  // The scan follows the folder's own order, which differs between file systems. The log tells
  // which message came first, and the expected lines and packet follow from that.
  const bool a_first = log.find("Message #1 ") < log.find("Message #2 ");
  const std::string la = "Message #1 => 2:250/101.0 (CRASH)";
  const std::string lb = "Message #2 => 2:250/101.0 (CRASH) (KILL/SENT)";
  const std::string pw = " (PASSWORD)";
  if (a_first) {
    EXPECT_NE(log.find(stamped('>', la + pw + "\r\n") + stamped('>', lb + "\r\n")), std::string::npos);
  } else {
    // The password is noted only with the message that opens the packet. It stands before the
    // kill/sent note, so this line is written out in full instead of adding `pw` to `lb`.
    EXPECT_NE(log.find(stamped('>', "Message #2 => 2:250/101.0 (CRASH) (PASSWORD) (KILL/SENT)\r\n") +
                       stamped('>', la + "\r\n")),
              std::string::npos)
        << e2e::visible(log);
  }
  // One header and one end mark for both messages, in the order in which they were met.
  EXPECT_BYTES(node.read("OUTBOUND/00FA0065.CUT"),
               header2p(2, 250, 101, 0, "SECRET") + (a_first ? packed(a) + packed(b) : packed(b) + packed(a)) + kEnd);
  EXPECT_EQ(attr_of(node.read("NETMAIL/1.MSG")), testutil::kMsgCrash | testutil::kMsgSent);
  EXPECT_FALSE(node.exists("NETMAIL/2.MSG"));
}

TEST(Pack, BusyDestinationAndTooHighZoneStay) {
  E2E_REQUIRE_FAKETIME();
  Node node(config(), kNoRoutes);
  node.mkdir("SEM");
  node.write("OUTBOUND/00FA0065.BSY", "mailer");
  const std::string busy = testutil::build_msg(crash_to(101));
  // The INTL line overrides the 250/6 of the header. Zone 4096 is 0x1000, one more than fits in
  // the three hexadecimal digits of a zone folder; the next test shows that 4095 still works.
  const std::string far = testutil::build_msg(crash_to(6, "\x01INTL 4096:5/6 2:250/100\rHi\r"));
  node.write("NETMAIL/1.MSG", busy);
  node.write("NETMAIL/2.MSG", far);
  e2e::Result r = run_orx(node, {}, kFixed);
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_EQ(node.read("NETMAIL/1.MSG"), busy);
  EXPECT_EQ(node.read("NETMAIL/2.MSG"), far);
  // A busy flag set by another program must survive the run with its content, and no packet may
  // appear beside it.
  EXPECT_EQ(node.read("OUTBOUND/00FA0065.BSY"), "mailer");
  EXPECT_EQ(node.list("OUTBOUND"), std::vector<std::string>{"00FA0065.BSY"});
  EXPECT_FALSE(node.exists("outbound.1000"));
  EXPECT_TRUE(node.list("SEM").empty());
  const std::string log = node.read("ORX.LOG");
  EXPECT_NE(log.find(stamped('!', "Cannot create packet to 4096:5/6.0, zone number is too high.\r\n")),
            std::string::npos);
  // Messages left behind get no line of their own, yet the totals below still count both as found.
  EXPECT_EQ(log.find("Message #"), std::string::npos);
  EXPECT_NE(log.find(stamped('>', stats(2, 0, 0))), std::string::npos);  // neither went out
}

TEST(Pack, PointFolderPlainFileFallbackAndZoneFolder) {
  E2E_REQUIRE_FAKETIME();
  Node node(config(), kNoRoutes);
  node.mkdir("SEM");
  // A plain file takes the name the point folder of 2:250/102 would need. That packet must then go
  // into the outbound itself under the node's name, with the file untouched.
  node.write("OUTBOUND/00FA0066.PNT", "a plain file");
  MsgFields p = crash_to(101, "\x01TOPT 4\rHi\r");
  MsgFields q = crash_to(102, "\x01TOPT 4\rHi\r");
  MsgFields z = crash_to(6, "\x01INTL 4095:5/6 2:250/100\rHi\r");
  node.write("NETMAIL/1.MSG", testutil::build_msg(p));
  node.write("NETMAIL/2.MSG", testutil::build_msg(q));
  node.write("NETMAIL/3.MSG", testutil::build_msg(z));
  e2e::Result r = run_orx(node, {}, kFixed);
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_BYTES(node.read("OUTBOUND/00fa0065.pnt/00000004.cut"), header2p(2, 250, 101, 4) + packed(p) + kEnd);
  // The packet's name no longer tells the point, but its header still says 4.
  EXPECT_BYTES(node.read("OUTBOUND/00fa0066.cut"), header2p(2, 250, 102, 4) + packed(q) + kEnd);
  EXPECT_EQ(node.read("OUTBOUND/00FA0066.PNT"), "a plain file");
  // Zone 4095 is FFF, and net 5 and node 6 give 00050006. The packet header follows the INTL line,
  // while the packed message keeps the 250/6 of its own header.
  EXPECT_BYTES(node.read("outbound.fff/00050006.cut"), header2p(4095, 5, 6, 0) + packed(z) + kEnd);
  // Absent names are created in lower case.
  EXPECT_EQ(node.list("OUTBOUND"), (std::vector<std::string>{"00FA0066.PNT", "00fa0065.pnt", "00fa0066.cut"}));
}

TEST(Pack, AttachesKillNullAndInTransit) {
  E2E_REQUIRE_FAKETIME();
  Node node(config("KILLNULL\r\n"), kNoRoutes);
  node.mkdir("SEM");
  node.write("FILES/REPORT.TXT", "report");
  node.write("FILES/OLD.ZIP", "old");
  const std::string files = node.host("FILES");
  // The variable maps drive F: to a folder of the host. The flow files must therefore hold host
  // paths, while the log keeps the names as the subject wrote them.
  const e2e::Options opt{.faketime = e2e::kNow, .env = {"ORX_DRIVE_F=" + files}};

  // Empty, from the node, attaching a file: no packet, queued, deleted.
  MsgFields empty = crash_to(101, "\x01MSGID: 2:250/100 12345678\r\r");
  // The text has only a MSGID line and a bare CR, which counts as empty, so KILLNULL applies
  // although a file is attached.
  empty.attribute |= testutil::kMsgFileAttached | testutil::kMsgLocal;
  empty.subj = "F:\\REPORT.TXT";
  node.write("NETMAIL/1.MSG", testutil::build_msg(empty));
  // With KFS: "^" exactly once on each line.
  MsgFields kfs = crash_to(102, "\x01" "FLAGS KFS\rTake these\r");
  kfs.attribute |= testutil::kMsgFileAttached | testutil::kMsgLocal;
  // The second name already has its "^", so KFS may add one only to the first.
  kfs.subj = "F:\\REPORT.TXT ^F:\\OLD.ZIP";
  node.write("NETMAIL/2.MSG", testutil::build_msg(kfs));
  // Passing through: packed and marked, its file not queued.
  MsgFields transit = crash_to(103, "Forwarded\r");
  // Another node as sender and no local bit make this mail in transit.
  transit.orig_node = 50;
  transit.attribute |= testutil::kMsgFileAttached;
  transit.subj = "F:\\OLD.ZIP";
  node.write("NETMAIL/3.MSG", testutil::build_msg(transit));

  e2e::Result r = run_orx(node, {}, opt);
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_FALSE(node.exists("NETMAIL/1.MSG"));
  EXPECT_FALSE(node.exists("OUTBOUND/00FA0065.CUT"));
  // There is no "^" here: the message is deleted, but its file is only queued to be sent.
  EXPECT_BYTES(node.read("OUTBOUND/00FA0065.CLO"), files + "/REPORT.TXT\r\n");
  EXPECT_BYTES(node.read("OUTBOUND/00FA0066.CLO"),
               "^" + files + "/REPORT.TXT\r\n^" + files + "/OLD.ZIP\r\n");
  EXPECT_BYTES(node.read("OUTBOUND/00FA0066.CUT"), header2p(2, 250, 102, 0) + packed(kfs) + kEnd);
  EXPECT_FALSE(node.exists("OUTBOUND/00FA0067.CLO"));
  EXPECT_BYTES(node.read("OUTBOUND/00FA0067.CUT"), header2p(2, 250, 103, 0) + packed(transit) + kEnd);
  EXPECT_EQ(attr_of(node.read("NETMAIL/2.MSG")), kfs.attribute | testutil::kMsgSent);
  EXPECT_EQ(attr_of(node.read("NETMAIL/3.MSG")), transit.attribute | testutil::kMsgSent);

  const std::string log = node.read("ORX.LOG");
  for (const std::string& want :
       {stamped('>', "Message #1 => 2:250/101.0 (CRASH) (NULL KILLED)\r\n") +
            stamped('>', "        ATTACH: F:\\REPORT.TXT\r\n"),
        stamped('>', "Message #2 => 2:250/102.0 (CRASH)\r\n") +
            stamped('>', "        ATTACH: F:\\REPORT.TXT (KILL)\r\n") +
            stamped('>', "        ATTACH: ^F:\\OLD.ZIP (KILL)\r\n"),
        stamped('>', "Message #3 => 2:250/103.0 (CRASH)\r\n") +
            stamped('#', "        ATTACH: F:\\OLD.ZIP (IN TRANSIT, NOT QUEUED)\r\n")}) {
    EXPECT_NE(log.find(want), std::string::npos) << e2e::visible(want) << "\nin\n" << e2e::visible(log);
  }
}

TEST(Pack, PacketThatCannotBeOpenedEndsTheRunWith50) {
  E2E_REQUIRE_FAKETIME();
  Node node(config(), kNoRoutes);
  node.mkdir("SEM");
  // A folder where the packet of 2:250/102 would go.
  node.mkdir("OUTBOUND/00FA0066.CUT");
  // The files are made empty first to settle their order in the folder; the loop below then fills
  // them under the same names.
  for (const char* n : {"1.MSG", "2.MSG", "3.MSG", "4.MSG"}) node.write(std::string("NETMAIL/") + n, "");
  // The blocked message is the last one the folder lists, so all others
  // are packed before the run ends.
  std::vector<std::string> order = dir_order(node.host("NETMAIL"));
  ASSERT_EQ(order.size(), 4u);
  for (size_t i = 0; i < order.size(); ++i) {
    MsgFields m = crash_to(i + 1 == order.size() ? 102 : 101, "Text " + order[i] + "\r");
    node.write("NETMAIL/" + order[i], testutil::build_msg(m));
  }
  // Writing the messages must not have changed the order, or the blocked one might no longer be
  // last.
  ASSERT_EQ(dir_order(node.host("NETMAIL")), order);
  e2e::Result r = run_orx(node, {}, kFixed);
  EXPECT_EQ(r.exit_code, 50);
  for (size_t i = 0; i + 1 < order.size(); ++i) {
    EXPECT_EQ(attr_of(node.read("NETMAIL/" + order[i])), testutil::kMsgCrash | testutil::kMsgSent)
        << order[i];
  }
  EXPECT_EQ(attr_of(node.read("NETMAIL/" + order.back())), testutil::kMsgCrash);
  // The semaphore folder has to be empty after the fatal exit as well.
  EXPECT_TRUE(node.list("SEM").empty());
  const std::string log = node.read("ORX.LOG");
  EXPECT_NE(log.find(stamped('!', node.shown("FATAL: Could not create OUTBOUND\\00FA0066.CUT\r\n"))), std::string::npos)
      << e2e::visible(log);
  // The run ends before the totals are written.
  EXPECT_EQ(log.find("Netmail:"), std::string::npos);
  // The lines held back for the log reach it on this path too.
  for (size_t i = 0; i + 1 < order.size(); ++i) {
    const std::string number = order[i].substr(0, order[i].find('.'));
    EXPECT_NE(log.find(stamped('>', "Message #" + number + " => 2:250/101.0 (CRASH)\r\n")),
              std::string::npos)
        << order[i];
  }
  const std::string pkt = node.read("OUTBOUND/00FA0065.CUT");
  // A header of 58 bytes, three messages and the two end bytes. The texts differ in one digit
  // only, so one packed length serves for all three.
  EXPECT_EQ(pkt.size(), 58 + 3 * packed(crash_to(101, "Text 1.MSG\r")).size() + 2);
}

// One GRUNGY policy: its configuration line, the log line it must cause, whether the message
// reaches a packet, and whether the stored message is still there afterwards.
struct GrungyCase {
  const char* line;
  const char* text;
  bool packed;
  bool kept;
};

TEST(Pack, GarbledMessagePolicies) {
  E2E_REQUIRE_FAKETIME();
  const GrungyCase cases[] = {
      {"GRUNGY EXCLUDE\r\n", "GMS: Excluding message from packet.\r\n", false, true},
      {"GRUNGY DELETE\r\n", "GMS: Deleting message.\r\n", false, false},
      {"GRUNGY IGNORE\r\n", "GMS: Processing message normally.\r\n", true, true},
  };
  for (const GrungyCase& c : cases) {
    SCOPED_TRACE(c.line);
    Node node(config(c.line), kNoRoutes);
    node.mkdir("SEM");
    MsgFields g = crash_to(101, std::string(300, '\xB0'));
    // The names, the subject and the date are as long as their header fields, 36, 72 and 20 bytes,
    // which leaves no room for a closing zero.
    g.from = g.to = std::string(36, '\xB0');
    g.subj = std::string(72, '\xB0');
    g.date = std::string(20, '\xB0');
    node.write("NETMAIL/9.MSG", testutil::build_msg(g));
    e2e::Result r = run_orx(node, {}, kFixed);
    ASSERT_EQ(r.exit_code, 0);
    const std::string log = node.read("ORX.LOG");
    EXPECT_NE(log.find(stamped('#', "GMS: Detected that 9.MSG was grunged.\r\n") + stamped('#', c.text)),
              std::string::npos)
        << e2e::visible(log);
    EXPECT_NE(r.out.find("GMS: Detected that 9.MSG was grunged.\r\n"), std::string::npos);
    EXPECT_EQ(r.out.find(c.text), std::string::npos);  // main log only
    // The message counts as grunged under each policy, even when it is then packed as usual.
    EXPECT_NE(log.find(stamped('>', stats(1, c.packed ? 1 : 0, 1))), std::string::npos);
    EXPECT_EQ(node.exists("NETMAIL/9.MSG"), c.kept);
    EXPECT_EQ(node.exists("OUTBOUND/00FA0065.CUT"), c.packed);
  }
}

TEST(Pack, TooBigMessageIsShownNotLogged) {
  E2E_REQUIRE_FAKETIME();
  Node node(config("MAXSIZE 100\r\n"), kNoRoutes);
  node.mkdir("SEM");
  // The size counts one byte more than the text: 100 characters make 101 and are refused, while
  // the 99 of the next message make 100, which is still allowed.
  const std::string big = testutil::build_msg(crash_to(101, std::string(100, 'x')));
  const std::string fits = testutil::build_msg(crash_to(102, std::string(99, 'x')));
  node.write("NETMAIL/5.MSG", big);
  node.write("NETMAIL/6.MSG", fits);
  e2e::Result r = run_orx(node, {}, kFixed);
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("ERROR: 5.MSG of 101 bytes exceeds maximum size of 100 bytes!\r\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(node.read("ORX.LOG").find("exceeds"), std::string::npos);
  // The refused message stays as it was, and the one that fits is packed in the same run.
  EXPECT_EQ(node.read("NETMAIL/5.MSG"), big);
  EXPECT_TRUE(node.exists("OUTBOUND/00FA0066.CUT"));
  EXPECT_FALSE(node.exists("OUTBOUND/00FA0065.CUT"));
}

}  // namespace
