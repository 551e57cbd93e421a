// Files named by mail that came from another node are never queued.
//
// A stranger (2:250/300) sends the node 2:250/100 a packet with three
// netmails that pretend to be the node's own: an attach whose header
// origin is forged as 2:250/100 (with its MSGID, FLAGS KFS and, in the
// packet, the local bit), an attach from 2:250/300 whose MSGID claims
// 2:250/100, and a file request with the forged header origin.  CrashMail II
// tosses the packet into a *.MSG area; it sets Sent on everything it
// imports, which the test takes off again (a tosser that leaves netmail
// for the packer leaves it unsent), so that ORX finds the messages as the
// tosser wrote them.  The same messages are written into a Squish and a
// JAM base as a tosser stores them (CrashMail's JAM toss drops the attach
// and request bits, so the tests' builders write those bases), and each
// base also holds an attach the node's editor wrote.  ORX packs them all:
// no flow or request line names the stranger's files, every stranger's
// message is packed and forwarded as mail, and the node's own attaches get
// their lines; the dry run says the same beforehand.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "crashmail_peer.h"
#include "e2e_util.h"
#include "jam_builder.h"
#include "msg_builder.h"
#include "squish_builder.h"

namespace {

std::string le16(int v) {
  std::string s(2, '\0');
  s[0] = static_cast<char>(v & 0xFF);
  s[1] = static_cast<char>((v >> 8) & 0xFF);
  return s;
}

constexpr uint16_t kPrivate = 0x0001, kSent = 0x0008, kFileAttach = 0x0010, kLocal = 0x0100,
                   kFileRequest = 0x0800;

// One of the stranger's messages, as its packet carries it.
struct Forged {
  int orig_node, dest_node;
  uint16_t attribute;
  std::string subj, kludges;  // kludges: each line with its 0x01 and CR
};

std::vector<Forged> forged(const std::string& secret) {
  return {
      {100, 101, kPrivate | kFileAttach | kLocal, "^" + secret,
       "\x01INTL 2:250/101 2:250/100\r\x01MSGID: 2:250/100 deadbeef\r\x01" "FLAGS KFS\r"},
      {300, 102, kPrivate | kFileAttach, secret, "\x01MSGID: 2:250/100 deadbef0\r"},
      {100, 103, kPrivate | kFileRequest, "SECRET.ZIP", "\x01MSGID: 2:250/100 deadbef1\r"},
  };
}

// A type 2+ packet from 2:250/300 to 2:250/100 holding the messages.
std::string stranger_packet(const std::vector<Forged>& msgs) {
  std::string p = le16(300) + le16(100) + le16(2026) + le16(11) + le16(15) + le16(9) + le16(0) + le16(0) +
                  le16(0) + le16(2) + le16(250) + le16(250) + "\xFE\x01" + std::string(8, '\0') + le16(2) +
                  le16(2) + le16(0) + le16(0x0100) + std::string(2, '\0') + le16(1) + le16(2) + le16(2) +
                  le16(0) + le16(0) + std::string(4, '\0');
  for (const Forged& m : msgs) {
    std::string date = "15 Dec 26  09:00:00";
    date.resize(20, '\0');
    p += le16(2) + le16(m.orig_node) + le16(m.dest_node) + le16(250) + le16(250) + le16(m.attribute) + le16(0) +
         date + std::string("Bob\0Eve\0", 8) + m.subj + '\0' + m.kludges + "Please send.\r" + '\0';
  }
  return p + std::string(2, '\0');
}

// The kludges as Squish control information (no CRs).
std::string control(const std::string& kludges) {
  std::string c;
  for (char ch : kludges)
    if (ch != '\r') c += ch;
  return c;
}

std::string config() {
  return "ADDRESS 2:250/100@fidonet\r\n"
         "NETMAIL NETMAIL\r\n"
         "NETMAIL SQUISH SQUISH\\NET\r\n"
         "NETMAIL JAM JAM\\NET\r\n"
         "OUTBOUND OUTBOUND\r\n"
         "ROUTEFILE ROUTE.ORX\r\n"
         "LOGFILE ORX.LOG\r\n"
         "PKTTYPE TYPE2+\r\n";
}
constexpr const char* kRoute = "SENDNORM *\r\nNOBUNDLE *\r\n";

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

TEST(Stranger, FilesNamedByMailFromElsewhereAreNeverQueued) {
  E2E_REQUIRE_FAKETIME();
  const std::string cm = crashmail::find_program();
  ASSERT_FALSE(cm.empty()) << "crashmail is not installed: this interop test needs CrashMail II "
                              "(Debian package crashmail; scripts/test.sh installs it)";
  e2e::Node node(config(), kRoute);
  node.write("SECRET/hostname", "the node's own secret");
  const std::string secret = node.host("SECRET/hostname");
  const std::vector<Forged> msgs = forged(secret);
  // The node's own attaches, one per base.
  const std::map<std::string, std::string> own = {
      {"NETMAIL", node.host("FILES") + "/MSG.TXT"},
      {"SQUISH", node.host("FILES") + "/SQ.TXT"},
      {"JAM", node.host("FILES") + "/JAM.TXT"}};
  for (const auto& [base, file] : own) node.write("FILES/" + file.substr(file.rfind('/') + 1), base);

  // CrashMail tosses the stranger's packet into its *.MSG area.
  const std::string cmdir = node.path() + "/crashmail";
  for (const std::string& d : crashmail::toss_folders()) node.mkdir("crashmail/" + d);
  node.write("crashmail/crashmail.prefs", crashmail::toss_config(cmdir, {{2, 250, 100, 0}}));
  node.write("crashmail/inbound/" + crashmail::inbound_name(1), stranger_packet(msgs));
  e2e::Result t = e2e::run_program(cmdir, {cm, "SETTINGS", cmdir + "/crashmail.prefs", "TOSS"});
  const std::string cmlog = node.read("crashmail/crashmail.log");
  ASSERT_EQ(t.exit_code, 0) << t.out << t.err << cmlog;
  const std::vector<std::string> tossed = node.list("crashmail/netmail");
  ASSERT_EQ(tossed.size(), msgs.size()) << cmlog;
  for (const std::string& name : tossed) {
    std::string b = node.read("crashmail/netmail/" + name);
    crashmail::Stored m;
    ASSERT_TRUE(crashmail::parse_stored(b, m)) << name;
    SCOPED_TRACE(m.subj);
    bool known = false;
    for (const Forged& f : msgs) {
      if (f.subj != m.subj) continue;
      known = true;
      // The header as the stranger wrote it, Sent set and Local taken off.
      EXPECT_EQ(m.orig_node, f.orig_node);
      EXPECT_EQ(m.attribute, (f.attribute | kSent) & ~kLocal);
    }
    EXPECT_TRUE(known);
    const uint16_t unsent = static_cast<uint16_t>(m.attribute & ~kSent);
    b[186] = static_cast<char>(unsent & 0xFF);
    b[187] = static_cast<char>(unsent >> 8);
    node.write("NETMAIL/" + name, b);
  }
  testutil::MsgFields mine;
  mine.from = "Sysop";
  mine.to = "Joe";
  mine.subj = own.at("NETMAIL");
  mine.orig_net = mine.dest_net = 250;
  mine.orig_node = 100;
  mine.dest_node = 104;
  mine.attribute = kPrivate | kLocal | kFileAttach;
  mine.text = "\x01MSGID: 2:250/100 600d0001\rYour file.\r";
  node.write("NETMAIL/9.MSG", testutil::build_msg(mine));

  // The same messages in a Squish base, as a tosser stores them.
  sqtest::Builder sq;
  for (const Forged& f : msgs) {
    sqtest::Msg m = sqtest::msg(control(f.kludges), "Please send.\r");
    m.from = "Eve";
    m.to = "Bob";
    m.subj = f.subj;
    m.orig[2] = static_cast<uint16_t>(f.orig_node);
    m.dest[2] = static_cast<uint16_t>(f.dest_node);
    m.attr = f.attribute & ~kLocal;
    sq.add(m);
  }
  sqtest::Msg sq_mine = sqtest::msg("\x01MSGID: 2:250/100 600d0002", "Your file.\r");
  sq_mine.subj = own.at("SQUISH");
  sq_mine.dest[2] = 104;
  sq_mine.attr = kPrivate | kLocal | kFileAttach;
  sq.add(sq_mine);
  node.mkdir("SQUISH");
  sq.write(node.host("SQUISH") + "/net");

  // And in a JAM base.
  jamtest::Builder jam;
  for (const Forged& f : msgs) {
    jamtest::Msg m;
    m.from = "Eve";
    m.to = "Bob";
    m.subj = f.subj;
    m.orig = "2:250/" + std::to_string(f.orig_node);
    m.dest = "2:250/" + std::to_string(f.dest_node);
    const size_t id = f.kludges.find("MSGID: ") + 7;
    m.msgid = f.kludges.substr(id, f.kludges.find('\r', id) - id);
    m.attribute = jamtest::kPrivate | jamtest::kTypeNet |
                  ((f.attribute & kFileAttach) ? jamtest::kFileAttach : jamtest::kFileRequest) |
                  (f.kludges.find("KFS") != std::string::npos ? jamtest::kKillFile : 0);
    m.text = "Please send.\r";
    jam.add(m);
  }
  jamtest::Msg jam_mine;
  jam_mine.subj = own.at("JAM");
  jam_mine.dest = "2:250/104";
  jam_mine.msgid = "2:250/100 600d0003";
  jam_mine.attribute = jamtest::kLocal | jamtest::kPrivate | jamtest::kTypeNet | jamtest::kFileAttach;
  jam_mine.text = "Your file.\r";
  jam.add(jam_mine);
  node.mkdir("JAM");
  jam.write(node.host("JAM") + "/net");

  e2e::Options at;
  at.faketime = e2e::kNow;
  // The dry run tells beforehand what the run will do.
  e2e::Result dry = e2e::run_orx(node, {"-TRY"}, at);
  ASSERT_EQ(dry.exit_code, 0) << dry.out;
  EXPECT_EQ(count(dry.out, "files not queued (in transit)"), 3 * msgs.size()) << dry.out;
  EXPECT_EQ(count(dry.out, node.shown("files queued into OUTBOUND\\00FA0068.FLO")), 3u) << dry.out;
  EXPECT_EQ(count(dry.out, "queued into"), 3u) << dry.out;

  e2e::Result r = e2e::run_orx(node, {}, at);
  ASSERT_EQ(r.exit_code, 0) << r.out << node.read("ORX.LOG");
  const std::string log = node.read("ORX.LOG");

  // Only the node's own attaches are listed, each by its host path: one
  // flow file, no request file.
  std::vector<std::string> lists;
  for (const std::string& rel : node.tree("OUTBOUND")) {
    const std::string ext = rel.substr(rel.size() - 4);
    if (ext == ".req" || ext.substr(2) == "lo") lists.push_back(rel);
  }
  EXPECT_EQ(lists, std::vector<std::string>{"00fa0068.flo"});
  EXPECT_BYTES(node.read("OUTBOUND/00fa0068.flo"),
               own.at("NETMAIL") + "\r\n" + own.at("SQUISH") + "\r\n" + own.at("JAM") + "\r\n");
  EXPECT_EQ(count(log, "        ATTACH: ^" + secret + " (IN TRANSIT, NOT QUEUED)\r\n"), 3u) << e2e::visible(log);
  EXPECT_EQ(count(log, "        ATTACH: " + secret + " (IN TRANSIT, NOT QUEUED)\r\n"), 3u) << e2e::visible(log);
  EXPECT_EQ(count(log, "        REQUEST: SECRET.ZIP (IN TRANSIT, NOT QUEUED)\r\n"), 3u) << e2e::visible(log);
  EXPECT_TRUE(node.exists("SECRET/hostname"));

  // Every message is packed as mail for its destination, once per base.
  const char* packets[] = {"OUTBOUND/00fa0065.out", "OUTBOUND/00fa0066.out", "OUTBOUND/00fa0067.out",
                           "OUTBOUND/00fa0068.out"};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(packets[i]);
    std::vector<crashmail::Packed> got;
    ASSERT_TRUE(crashmail::parse_packet(node.read(packets[i]), got));
    ASSERT_EQ(got.size(), 3u);
    for (const crashmail::Packed& p : got) {
      if (i < msgs.size()) {
        EXPECT_EQ(p.subj, msgs[i].subj);
        EXPECT_EQ(p.orig_node, msgs[i].orig_node);
      }
      EXPECT_EQ(p.dest_node, 101 + static_cast<int>(i));
    }
  }
  for (const std::string& name : tossed) {
    const std::string b = node.read("NETMAIL/" + name);
    ASSERT_GE(b.size(), 190u);
    EXPECT_TRUE(crashmail::get16(b, 186) & kSent) << name;
  }
}

}  // namespace
