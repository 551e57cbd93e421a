// Interop: CrashMail II tosses the packets ORX wrote and must accept every
// one of them and find every message in them as ORX's folder held it.
//
// One netmail folder covers a normal and a crash message, a point origin
// (FMPT), a point destination (TOPT, packed into the boss's point folder)
// and a message to another zone (INTL); it is packed once per packet type
// (2, 2+, 2.2).  The packets are copied into CrashMail's inbound under the
// names it accepts, CrashMail tosses them into a *.msg netmail area (AKAs =
// the packet destinations, so that it checks the packet headers and imports
// everything as netmail for itself), and the test compares what CrashMail
// wrote with the messages ORX packed.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "crashmail_peer.h"
#include "e2e_util.h"
#include "msg_builder.h"

namespace {

using crashmail::Addr;

constexpr uint16_t kLocal = 0x0100;
constexpr uint16_t kPrivate = 0x0001;

// One message of the folder with what the packet must say about it.
struct Case {
  const char* file;    // name in the netmail folder
  const char* packet;  // the packet file ORX must put it in (below the node folder)
  testutil::MsgFields msg;
  Addr orig, dest;  // the 4D addresses of the message
};

std::vector<Case> folder() {
  std::vector<Case> cases;
  auto add = [&](const char* file, const char* packet, Addr orig, Addr dest, uint16_t attr,
                 const std::string& subj, const std::string& text) {
    Case c{file, packet, {}, orig, dest};
    c.msg.from = "Alice Sender";
    c.msg.to = "Bob Receiver";
    c.msg.subj = subj;
    c.msg.date = "16 Dec 26  10:20:30";
    c.msg.attribute = attr;
    c.msg.orig_net = static_cast<uint16_t>(orig.net);
    c.msg.orig_node = static_cast<uint16_t>(orig.node);
    c.msg.dest_net = static_cast<uint16_t>(dest.net);
    c.msg.dest_node = static_cast<uint16_t>(dest.node);
    c.msg.cost = 7;
    c.msg.written_date = testutil::dos_date(2026, 12, 16);
    c.msg.written_time = testutil::dos_time(10, 20, 30);
    c.msg.text = text;
    cases.push_back(c);
  };
  add("2.MSG", "OUTBOUND/00FA0065.OUT", {2, 250, 100, 0}, {2, 250, 101, 0}, kPrivate | kLocal,
      "Normal to a node",
      "\x01INTL 2:250/101 2:250/100\r\x01MSGID: 2:250/100 6d000001\r"
      "First line\r"
      "A line ended by LF alone\n"
      "Umlauts \x84\x94\x81 and a tab\tinside\r\r"
      "Last line\r");
  add("3.MSG", "OUTBOUND/00FA0065.OUT", {2, 250, 100, 3}, {2, 250, 101, 0},
      kLocal | testutil::kMsgKillSent, "From a point of ours",
      "\x01INTL 2:250/101 2:250/100\r\x01" "FMPT 3\r\x01MSGID: 2:250/100.3 6d000002\r"
      "Written by point 3\r");
  add("4.MSG", "OUTBOUND/00FA0066.CUT", {2, 250, 100, 0}, {2, 250, 102, 0},
      kLocal | testutil::kMsgCrash, "Crash without kludges",
      "No kludge at all, and no line end behind the last line");
  add("5.MSG", "OUTBOUND/00FA0067.PNT/00000007.OUT", {2, 250, 100, 0}, {2, 250, 103, 7},
      kPrivate | kLocal, "To a point",
      "\x01INTL 2:250/103 2:250/100\r\x01TOPT 7\r\x01MSGID: 2:250/100 6d000004\r"
      "For the point 7 of 2:250/103\r");
  add("6.MSG", "OUTBOUND.003/02790104.OUT", {2, 250, 100, 0}, {3, 633, 260, 0}, kLocal,
      "Into zone 3",
      "\x01INTL 3:633/260 2:250/100\r\x01MSGID: 2:250/100 6d000005\r"
      "Across the zones\r");
  return cases;
}

std::string orx_config(const std::string& pkttype) {
  return "; interop node\r\n"
         "ADDRESS 2:250/100@fidonet\r\n"
         "NETMAIL NETMAIL\r\n"
         "OUTBOUND OUTBOUND\r\n"
         "ROUTEFILE ROUTE.ORX\r\n"
         "LOGFILE ORX.LOG\r\n"
         "PKTTYPE " + pkttype + "\r\n";
}

// Packets are sent direct and never bundled, so that the outbound pass
// leaves them where the packer put them.
constexpr const char* kRoute = "SENDNORM *\r\nNOBUNDLE *\r\n";

bool is_packet_name(const std::string& rel) {
  std::string ext = rel.size() >= 4 ? rel.substr(rel.size() - 4) : "";
  std::transform(ext.begin(), ext.end(), ext.begin(), ::toupper);
  return ext == ".OUT" || ext == ".CUT" || ext == ".HUT" || ext == ".DUT" || ext == ".PKT";
}

// ORX's Via line behind a text: the node, its domain and the time in UTC
// ("Sun 20 Dec 2026  22:01 UTC"), and the CR that CrashMail adds behind a
// text that does not end in one.
bool is_via_tail(const std::string& tail) {
  const std::string prefix = "\x01Via ORX 2:250/100.0@fidonet.org, ";
  if (tail.compare(0, prefix.size(), prefix) != 0) return false;
  const std::string t = tail.substr(prefix.size());
  auto one_of = [&](const std::string& names, size_t at) {  // a 3-letter name at `at`
    const size_t pos = names.find(t.substr(at, 3));
    return pos != std::string::npos && pos % 3 == 0;
  };
  auto digits = [&](size_t at, size_t n) {
    for (size_t i = at; i < at + n; ++i) {
      if (t[i] < '0' || t[i] > '9') return false;
    }
    return true;
  };
  // "Www DD Mmm YYYY  HH:MM UTC\r\n" is 28 characters.
  return t.size() >= 28 && one_of("SunMonTueWedThuFriSat", 0) && t[3] == ' ' && digits(4, 2) &&
         t[6] == ' ' && one_of("JanFebMarAprMayJunJulAugSepOctNovDec", 7) && t[10] == ' ' &&
         digits(11, 4) && t.compare(15, 2, "  ") == 0 && digits(17, 2) && t[19] == ':' &&
         digits(20, 2) && (t.substr(22) == " UTC\r\n" || t.substr(22) == " UTC\r\n\r");
}

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), ::toupper);
  return s;
}

class CrashMailToss : public ::testing::TestWithParam<const char*> {};

TEST_P(CrashMailToss, AcceptsEveryPacketAndFindsEveryMessage) {
  const std::string cm = crashmail::find_program();
  ASSERT_FALSE(cm.empty()) << "crashmail is not installed: this interop test needs CrashMail II "
                              "(Debian package crashmail; scripts/test.sh installs it)";
  const std::string pkttype = GetParam();
  const std::vector<Case> cases = folder();

  // ORX packs the folder.
  e2e::Node node(orx_config(pkttype), kRoute);
  for (const Case& c : cases) node.write("NETMAIL/" + std::string(c.file), testutil::build_msg(c.msg));
  e2e::Result r = e2e::run_orx(node);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err << node.read("ORX.LOG");

  // Exactly the expected packet files, nothing else.
  std::set<std::string> want, have;
  for (const Case& c : cases) want.insert(upper(c.packet));
  for (const std::string& rel : node.tree()) {
    if (is_packet_name(rel)) have.insert(upper(rel));
  }
  ASSERT_EQ(have, want) << node.read("ORX.LOG");

  // Each header is addressed from the node to the destination of its
  // messages, in the layout of the packet type.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.packet);
    const std::string h = node.read(c.packet).substr(0, 58);
    ASSERT_EQ(h.size(), 58u);
    Addr orig{crashmail::get16(h, 34), crashmail::get16(h, 20), crashmail::get16(h, 0), 0};
    Addr dest{crashmail::get16(h, 36), crashmail::get16(h, 22), crashmail::get16(h, 2), 0};
    Addr want_dest = c.dest;
    if (pkttype == "TYPE2+") {
      EXPECT_EQ(crashmail::get16(h, 44), 0x0001);  // capability word
      EXPECT_EQ(crashmail::get16(h, 40), 0x0100);  // and its byte-swapped copy
      EXPECT_EQ(crashmail::get16(h, 46), orig.zone);
      EXPECT_EQ(crashmail::get16(h, 48), dest.zone);
      orig.point = crashmail::get16(h, 50);
      dest.point = crashmail::get16(h, 52);
    } else if (pkttype == "TYPE2.2") {
      EXPECT_EQ(crashmail::get16(h, 16), 2);  // sub-version
      orig.point = crashmail::get16(h, 4);
      dest.point = crashmail::get16(h, 6);
    } else {
      want_dest.point = 0;
    }
    EXPECT_EQ(crashmail::get16(h, 18), 2);
    EXPECT_EQ(crashmail::str(orig), "2:250/100.0");
    EXPECT_EQ(crashmail::str(dest), crashmail::str(want_dest));
  }

  // CrashMail tosses copies of them.
  const std::string cmdir = node.path() + "/crashmail";
  for (const std::string& d : crashmail::toss_folders()) node.mkdir("crashmail/" + d);
  // Its AKAs are the packet destinations as it reads them from the headers.
  // A type 2 header names no point.  CrashMail II 1.7 reads the destination
  // point of a type 2.2 header at offset 52 (the 2+ place, inside the 2.2
  // destination domain) instead of offset 6, and its zone at offset 48, so a
  // 2.2 packet for a point is addressed to the boss node for it, and a 2.2
  // header with domains (PKTTYPE TYPE2.2 DOMAIN) is refused altogether; the
  // headers are checked here instead.
  std::vector<Addr> akas;
  for (const Case& c : cases) {
    Addr a = c.dest;
    if (pkttype != "TYPE2+") a.point = 0;
    if (std::find(akas.begin(), akas.end(), a) == akas.end()) akas.push_back(a);
  }
  node.write("crashmail/crashmail.prefs", crashmail::toss_config(cmdir, akas));
  unsigned n = 1;
  for (const std::string& p : want) {
    node.write("crashmail/inbound/" + crashmail::inbound_name(n++), node.read(p));
  }
  e2e::Result t = e2e::run_program(cmdir, {cm, "SETTINGS", cmdir + "/crashmail.prefs", "TOSS"});
  const std::string cmlog = node.read("crashmail/crashmail.log");
  ASSERT_EQ(t.exit_code, 0) << t.out << t.err << cmlog;

  // Every packet taken: none renamed to *.bad, none left behind.
  EXPECT_EQ(node.list("crashmail/inbound"), std::vector<std::string>{}) << cmlog;
  EXPECT_EQ(node.list("crashmail/bad"), std::vector<std::string>{}) << cmlog;
  EXPECT_EQ(cmlog.find("not to me"), std::string::npos) << cmlog;

  // Every message arrived once, as ORX's folder held it.
  std::map<std::string, crashmail::Stored> got;  // by subject
  for (const std::string& name : node.list("crashmail/netmail")) {
    crashmail::Stored m;
    ASSERT_TRUE(crashmail::parse_stored(node.read("crashmail/netmail/" + name), m)) << name;
    EXPECT_TRUE(got.emplace(m.subj, m).second) << "twice: " << m.subj;
  }
  ASSERT_EQ(got.size(), cases.size()) << cmlog;

  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.msg.subj);
    auto it = got.find(c.msg.subj);
    ASSERT_NE(it, got.end()) << cmlog;
    const crashmail::Stored& m = it->second;
    EXPECT_EQ(m.from, c.msg.from);
    EXPECT_EQ(m.to, c.msg.to);
    EXPECT_EQ(m.date, c.msg.date);
    EXPECT_EQ(m.cost, c.msg.cost);
    // A tosser sets Sent and clears Local on import; every other bit stays.
    EXPECT_EQ(m.attribute, (c.msg.attribute | testutil::kMsgSent) & ~kLocal);
    // The header's nets and nodes are the stored message's.
    EXPECT_EQ(m.orig_net, c.msg.orig_net);
    EXPECT_EQ(m.orig_node, c.msg.orig_node);
    EXPECT_EQ(m.dest_net, c.msg.dest_net);
    EXPECT_EQ(m.dest_node, c.msg.dest_node);
    // The 4D addresses CrashMail understood, and those the text states.
    EXPECT_EQ(crashmail::str(m.orig), crashmail::str(c.orig));
    EXPECT_EQ(crashmail::str(m.dest), crashmail::str(c.dest));
    Addr ko = m.orig, kd = m.dest;
    crashmail::kludge_addresses(m.text, ko, kd);
    EXPECT_EQ(crashmail::str(ko), crashmail::str(c.orig));
    EXPECT_EQ(crashmail::str(kd), crashmail::str(c.dest));
    // The text, then the Via line (CrashMail ends a text that does not end
    // in CR with one).
    ASSERT_GE(m.text.size(), c.msg.text.size());
    EXPECT_BYTES(m.text.substr(0, c.msg.text.size()), c.msg.text);
    const std::string tail = m.text.substr(c.msg.text.size());
    EXPECT_TRUE(is_via_tail(tail)) << e2e::visible(tail);
  }
}

INSTANTIATE_TEST_SUITE_P(PacketTypes, CrashMailToss, ::testing::Values("TYPE2", "TYPE2+", "TYPE2.2"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                           const std::string s = p.param;
                           return s == "TYPE2" ? std::string("Type2")
                                  : s == "TYPE2+" ? std::string("Type2Plus")
                                                  : std::string("Type22");
                         });

}  // namespace
