// Interop of JAM bases with CrashMail II, both ways:
//   - a base the tests' builder wrote, holding local unsent netmail the way
//     a message editor leaves it, is exported by CrashMail's own SCAN: every
//     message reaches its packet with its names, subject, date, addresses,
//     MSGID and text, so the base is sound to a real reader;
//   - a fresh copy of that base is packed by ORX; CrashMail tosses ORX's
//     packets into a *.MSG area and finds every message there as the base
//     held it, and after ORX marked them Sent CrashMail's SCAN of the base
//     exports none of them;
//   - a base CrashMail itself wrote by tossing netmail into it is read by
//     the program's JAM library without a damage report, and every message
//     comes out with the fields it was written with; ORX run on it reports
//     nothing, packs nothing and leaves it as it is (what CrashMail imports
//     it marks Sent).
// Debian's crashmail 1.7 on 64-bit machines reads JAM bytes as signed, so a
// base handed to it keeps every byte below 0x80 (names and MSGIDs whose
// CRCs have no such byte, dates and offsets chosen so), and it is never
// asked to read a base after a deletion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/address.h"
#include "crashmail_peer.h"
#include "e2e_util.h"
#include "jam_builder.h"
#include "jam_check.h"
#include "message/stored_message.h"
#include "stores/jam/base.h"

namespace {

using crashmail::Addr;

std::string need_crashmail() { return crashmail::find_program(); }

// Names of the files in a host folder, sorted.
std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.is_regular_file() && e.path().filename().string()[0] != '.') out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The text behind the leading kludge lines.
std::string after_kludges(const std::string& text) {
  size_t p = 0;
  while (p < text.size() && text[p] == '\x01') {
    const size_t end = text.find('\r', p);
    if (end == std::string::npos) return "";
    p = end + 1;
  }
  return text.substr(p);
}

// A scratch folder laid out for jam_config.
struct Peer {
  testutil::TempDir dir;
  std::string stem = dir / "jam/netmail";
  Peer() {
    for (const std::string& f : crashmail::jam_folders()) testutil::write_file(dir / (f + "/.keep"), "");
    testutil::write_file(dir / "jam/.keep", "");
  }
  std::string log() const { return testutil::read_file(dir / "crashmail.log"); }
};

struct Sent {
  jamtest::Msg msg;
  Addr orig, dest;  // 4D, as the packet must state them
  bool exported;
};

// Local, unsent netmail as a message editor leaves it (and one message
// already sent), every byte below 0x80: to a node, from a point, to a point
// and into another zone.
struct EditorBase {
  // 2024-04-05 16:00:00 and 16:00:48: JAM times of bytes below 0x80.
  jamtest::Builder builder{jamtest::jam_time(2024, 4, 5, 16, 0, 0), 1, /*low=*/true};
  std::vector<Sent> cases;
};

EditorBase editor_base() {
  EditorBase e;
  auto add = [&](const char* to, const char* subj, const char* orig, const char* dest, const char* msgid,
                 uint32_t attr, Addr o, Addr d, bool exported) {
    Sent s{{}, o, d, exported};
    s.msg.from = "Ann Allen";
    s.msg.to = to;
    s.msg.subj = subj;
    s.msg.orig = orig;
    s.msg.dest = dest;
    s.msg.msgid = msgid;
    s.msg.attribute = attr;
    s.msg.date_written = jamtest::jam_time(2024, 4, 5, 16, 0, 48);
    s.msg.text = std::string("Hello ") + to + ",\rthis is " + subj + ".\r";
    e.cases.push_back(s);
    e.builder.add(s.msg);
  };
  const uint32_t local = jamtest::kLocal | jamtest::kPrivate | jamtest::kTypeNet;
  add("Bob Jones", "to a node", "2:250/100", "2:250/101", "2:250/100 6d000007", local, {2, 250, 100, 0},
      {2, 250, 101, 0}, true);
  add("Carl Brown", "from a point", "2:250/100.3", "2:250/102", "2:250/100.3 6d000048", local,
      {2, 250, 100, 3}, {2, 250, 102, 0}, true);
  add("Gina Lewis", "to a point", "2:250/100", "2:250/103.7", "2:250/100 6d00000f", local, {2, 250, 100, 0},
      {2, 250, 103, 7}, true);
  add("Hank Davis", "into zone 3", "2:250/100", "3:633/260", "2:250/100 6d000017", local, {2, 250, 100, 0},
      {3, 633, 260, 0}, true);
  add("Kim White", "already sent", "2:250/100", "2:250/101", "2:250/100 6d00001f", local | jamtest::kSent,
      {2, 250, 100, 0}, {2, 250, 101, 0}, false);
  return e;
}

TEST(CrashMailJam, ScanExportsABaseTheBuilderWrote) {
  const std::string cm = need_crashmail();
  ASSERT_FALSE(cm.empty()) << "crashmail is not installed: this interop test needs CrashMail II "
                              "(Debian package crashmail; scripts/test.sh installs it)";
  Peer peer;
  const EditorBase editor = editor_base();
  const jamtest::Builder& b = editor.builder;
  const std::vector<Sent>& cases = editor.cases;
  ASSERT_EQ(b.high_byte(), "") << "every byte of a base for crashmail below 0x80";
  b.write(peer.stem);
  jamtest::Report before = jamtest::check(peer.stem);
  ASSERT_TRUE(before.ok()) << before.text();

  testutil::write_file(peer.dir / "crashmail.prefs", crashmail::jam_config(peer.dir.path(), peer.stem, false));
  e2e::Result r = e2e::run_program(peer.dir.path(), {cm, "SETTINGS", peer.dir / "crashmail.prefs", "SCAN"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err << peer.log();

  // Every exported message in the packets, once.
  std::map<std::string, crashmail::Packed> got;  // by subject
  for (const std::string& name : files_in(peer.dir / "pkt")) {
    std::vector<crashmail::Packed> msgs;
    ASSERT_TRUE(crashmail::parse_packet(testutil::read_file(peer.dir / ("pkt/" + name)), msgs)) << name;
    for (const crashmail::Packed& m : msgs) EXPECT_TRUE(got.emplace(m.subj, m).second) << "twice: " << m.subj;
  }
  for (const Sent& c : cases) {
    SCOPED_TRACE(c.msg.subj);
    auto it = got.find(c.msg.subj);
    if (!c.exported) {
      EXPECT_EQ(it, got.end()) << "a message already sent is not exported";
      continue;
    }
    ASSERT_NE(it, got.end()) << peer.log();
    const crashmail::Packed& m = it->second;
    EXPECT_EQ(m.from, c.msg.from);
    EXPECT_EQ(m.to, c.msg.to);
    EXPECT_EQ(m.date, "05 Apr 24  16:00:48");
    EXPECT_EQ(m.orig_net, c.orig.net);
    EXPECT_EQ(m.orig_node, c.orig.node);
    EXPECT_EQ(m.dest_net, c.dest.net);
    EXPECT_EQ(m.dest_node, c.dest.node);
    Addr o{2, m.orig_net, m.orig_node, 0}, d{2, m.dest_net, m.dest_node, 0};
    crashmail::kludge_addresses(m.text, o, d);
    EXPECT_EQ(crashmail::str(o), crashmail::str(c.orig));
    EXPECT_EQ(crashmail::str(d), crashmail::str(c.dest));
    EXPECT_NE(m.text.find("\x01MSGID: " + c.msg.msgid + "\r"), std::string::npos) << e2e::visible(m.text);
    EXPECT_EQ(after_kludges(m.text).compare(0, c.msg.text.size(), c.msg.text), 0) << e2e::visible(m.text);
  }
  EXPECT_EQ(got.size(), 4u) << peer.log();

  // CrashMail marked what it exported; the base is still sound to it and to us.
  jamtest::Report after = jamtest::check(peer.stem);
  EXPECT_TRUE(after.ok()) << after.text();
  EXPECT_GT(after.mod_counter, before.mod_counter);
  std::unique_ptr<JamBase> base;
  std::string why;
  ASSERT_EQ(JamBase::open(peer.stem, &base, &why), JAM_OK) << why;
  JAMMSG msg;
  int n = 0;
  while (base->next(&msg) == JAM_OK) {
    SCOPED_TRACE(msg.number);
    EXPECT_TRUE(msg.hdr.attribute & JAM_SENT);
    ++n;
  }
  EXPECT_EQ(n, 5);
}

// The node ORX runs as for these tests: 2:250/100 with the base MSG\NETMAIL
// as its JAM netmail entry; packets go direct and are never bundled, so
// they stay where they were packed.
std::string orx_jam_config() {
  return "ADDRESS 2:250/100@fidonet\r\n"
         "NETMAIL JAM MSG\\NETMAIL\r\n"
         "OUTBOUND OUTBOUND\r\n"
         "ROUTEFILE ROUTE.ORX\r\n"
         "LOGFILE ORX.LOG\r\n"
         "PKTTYPE TYPE2+\r\n";
}
constexpr const char* kDirectRoute = "SENDNORM *\r\nNOBUNDLE *\r\n";

// Where the files of a base hold a byte of 0x80 or more ("" nowhere).
std::string high_byte_in(const std::string& stem) {
  for (const char* ext : {".jhr", ".jdt", ".jdx"}) {
    const std::string b = testutil::read_file(stem + ext);
    for (size_t i = 0; i < b.size(); ++i)
      if (static_cast<unsigned char>(b[i]) >= 0x80) return std::string(ext) + " offset " + std::to_string(i);
  }
  return "";
}

bool is_packet_name(std::string rel) {
  for (char& c : rel) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string ext = rel.size() >= 4 ? rel.substr(rel.size() - 4) : "";
  return ext == ".out" || ext == ".cut" || ext == ".hut" || ext == ".dut";
}

// The stored-message text ORX packs for an editor's message: INTL, FMPT
// and TOPT from the addresses, the MSGID, the text.
std::string stored_text(const Sent& c) {
  char intl[96];
  std::snprintf(intl, sizeof intl, "\x01INTL %d:%d/%d %d:%d/%d\r", c.dest.zone, c.dest.net, c.dest.node,
                c.orig.zone, c.orig.net, c.orig.node);
  std::string t = intl;
  if (c.orig.point) t += "\x01" "FMPT " + std::to_string(c.orig.point) + "\r";
  if (c.dest.point) t += "\x01TOPT " + std::to_string(c.dest.point) + "\r";
  return t + "\x01MSGID: " + c.msg.msgid + "\r" + c.msg.text;
}

TEST(CrashMailJam, OrxPacksTheBaseCrashMailTossesItAndExportsNothingMore) {
  E2E_REQUIRE_FAKETIME();
  const std::string cm = need_crashmail();
  ASSERT_FALSE(cm.empty()) << "crashmail is not installed: this interop test needs CrashMail II "
                              "(Debian package crashmail; scripts/test.sh installs it)";
  const EditorBase editor = editor_base();
  const std::vector<Sent>& cases = editor.cases;
  e2e::Node node(orx_jam_config(), kDirectRoute);
  node.mkdir("MSG");
  const std::string stem = node.host("MSG") + "/netmail";
  editor.builder.write(stem);

  // ORX packs it at 2024-04-05 16:01:00, a JAM time of bytes below 0x80 for
  // the DateProcessed of its marks.
  e2e::Options at;
  at.faketime = "2024-04-05 16:01:00";
  e2e::Result r = e2e::run_orx(node, {}, at);
  ASSERT_EQ(r.exit_code, 0) << r.out << node.read("ORX.LOG");
  const jamtest::Report rep = jamtest::check(stem);
  ASSERT_TRUE(rep.ok()) << rep.text();
  const std::string jhr = testutil::read_file(stem + ".jhr");
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_TRUE(jamtest::get32(jhr, editor.builder.hdr_offset(i) + 52) & jamtest::kSent) << cases[i].msg.subj;
  }
  ASSERT_EQ(high_byte_in(stem), "") << "every byte of a base for crashmail below 0x80, also after the marks";

  // CrashMail tosses ORX's packets into a *.MSG area (its AKAs: the packet
  // destinations, points included for type 2+), every packet ORX wrote.
  std::vector<Addr> akas;
  for (const Sent& c : cases)
    if (c.exported && std::find(akas.begin(), akas.end(), c.dest) == akas.end()) akas.push_back(c.dest);
  const std::string cmdir = node.path() + "/crashmail";
  for (const std::string& d : crashmail::toss_folders()) node.mkdir("crashmail/" + d);
  node.write("crashmail/crashmail.prefs", crashmail::toss_config(cmdir, akas));
  unsigned n = 1;
  for (const std::string& rel : node.tree()) {
    if (is_packet_name(rel)) node.write("crashmail/inbound/" + crashmail::inbound_name(n++), node.read(rel));
  }
  ASSERT_EQ(n, 5u) << "one packet per destination";
  e2e::Result t = e2e::run_program(cmdir, {cm, "SETTINGS", cmdir + "/crashmail.prefs", "TOSS"});
  const std::string cmlog = node.read("crashmail/crashmail.log");
  ASSERT_EQ(t.exit_code, 0) << t.out << t.err << cmlog;
  EXPECT_EQ(node.list("crashmail/inbound"), std::vector<std::string>{}) << cmlog;
  EXPECT_EQ(node.list("crashmail/bad"), std::vector<std::string>{}) << cmlog;

  std::map<std::string, crashmail::Stored> got;  // by subject
  for (const std::string& name : node.list("crashmail/netmail")) {
    crashmail::Stored m;
    ASSERT_TRUE(crashmail::parse_stored(node.read("crashmail/netmail/" + name), m)) << name;
    EXPECT_TRUE(got.emplace(m.subj, m).second) << "twice: " << m.subj;
  }
  EXPECT_EQ(got.size(), 4u) << cmlog;
  for (const Sent& c : cases) {
    SCOPED_TRACE(c.msg.subj);
    auto it = got.find(c.msg.subj);
    if (!c.exported) {
      EXPECT_EQ(it, got.end());
      continue;
    }
    ASSERT_NE(it, got.end()) << cmlog;
    const crashmail::Stored& m = it->second;
    EXPECT_EQ(m.from, c.msg.from);
    EXPECT_EQ(m.to, c.msg.to);
    EXPECT_EQ(m.date, "05 Apr 24  16:00:48");
    EXPECT_EQ(crashmail::str(m.orig), crashmail::str(c.orig));
    EXPECT_EQ(crashmail::str(m.dest), crashmail::str(c.dest));
    Addr ko = m.orig, kd = m.dest;
    crashmail::kludge_addresses(m.text, ko, kd);
    EXPECT_EQ(crashmail::str(ko), crashmail::str(c.orig));
    EXPECT_EQ(crashmail::str(kd), crashmail::str(c.dest));
    const std::string want = stored_text(c) + "\x01Via ORX 2:250/100.0@fidonet.org, ";
    EXPECT_EQ(e2e::visible(m.text.substr(0, want.size())), e2e::visible(want));
  }

  // Marked Sent by ORX: CrashMail's SCAN of the base exports none of them.
  for (const std::string& d : crashmail::jam_folders()) node.mkdir("scan/" + d);
  const std::string scandir = node.path() + "/scan";
  node.write("scan/crashmail.prefs", crashmail::jam_config(scandir, stem, false));
  e2e::Result s = e2e::run_program(scandir, {cm, "SETTINGS", scandir + "/crashmail.prefs", "SCAN"});
  ASSERT_EQ(s.exit_code, 0) << s.out << s.err << node.read("scan/crashmail.log");
  for (const std::string& name : node.list("scan/pkt")) {
    std::vector<crashmail::Packed> msgs;
    EXPECT_TRUE(crashmail::parse_packet(node.read("scan/pkt/" + name), msgs)) << name;
    EXPECT_TRUE(msgs.empty()) << name << ": " << msgs.size() << " messages exported again";
  }
  EXPECT_EQ(testutil::read_file(stem + ".jhr"), jhr) << "nothing left for CrashMail to mark";
}

// What crashwrite writes and crashmail tosses, and what the program must
// read back.
struct Tossed {
  const char* from;
  const char* from_addr;
  const char* to;
  const char* to_addr;
  const char* subj;
  std::string body;  // as the text file holds it (LF line ends)
  Address orig, dest;
  std::string kludges;  // the kludge lines the stored-message text starts with, MSGID aside
  std::string text;     // and the text behind them
};

TEST(CrashMailJam, ABaseCrashMailTossedIntoIsReadWhole) {
  E2E_REQUIRE_FAKETIME();
  const std::string cm = need_crashmail();
  ASSERT_FALSE(cm.empty()) << "crashmail is not installed: this interop test needs CrashMail II "
                              "(Debian package crashmail; scripts/test.sh installs it)";
  Peer peer;
  const std::vector<Tossed> cases = {
      {"Joe Sender", "2:250/101", "Node Sysop", "2:250/100", "With kludges",
       "\x01REPLY: 2:250/100 11112222\n\x01PID: Test 1\n\x01" "CHRS: LATIN-1 2\nFirst line of text.\nSecond line.\n",
       {2, 250, 101, 0}, {2, 250, 100, 0},
       "\x01INTL 2:250/100 2:250/101\r", "First line of text.\rSecond line.\r"},
      {"Point Five", "2:250/101.5", "Node Sysop", "2:250/100", "From a point", "Written by a point.\n",
       {2, 250, 101, 5}, {2, 250, 100, 0}, "\x01INTL 2:250/100 2:250/101\r\x01" "FMPT 5\r",
       "Written by a point.\r"},
      {"Far Away", "3:633/260", "Point Seven", "2:250/100.7", "Across zones to a point",
       "One line.\nAnd another.\n", {3, 633, 260, 0}, {2, 250, 100, 7},
       "\x01INTL 2:250/100 3:633/260\r\x01TOPT 7\r", "One line.\rAnd another.\r"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Tossed& c = cases[i];
    const std::string body = peer.dir / ("body" + std::to_string(i) + ".txt");
    testutil::write_file(body, c.body);
    e2e::Options opt;
    opt.faketime = e2e::kNow;
    e2e::Result w = e2e::run_program(peer.dir.path(),
                                     {"crashwrite", "DIR", peer.dir / "write", "FROMNAME", c.from, "FROMADDR",
                                      c.from_addr, "TONAME", c.to, "TOADDR", c.to_addr, "SUBJECT", c.subj, "TEXT", body},
                                     opt);
    ASSERT_EQ(w.exit_code, 0) << w.out << w.err;
  }
  testutil::write_file(peer.dir / "crashmail.prefs", crashmail::jam_config(peer.dir.path(), peer.stem, true));
  e2e::Options opt;
  opt.faketime = e2e::kNow;
  e2e::Result t = e2e::run_program(
      peer.dir.path(), {cm, "SETTINGS", peer.dir / "crashmail.prefs", "TOSSDIR", peer.dir / "write", "NOSECURITY"}, opt);
  ASSERT_EQ(t.exit_code, 0) << t.out << t.err << peer.log();

  // Sound by the format; its CRCs are not checked: this crashmail gets them
  // wrong (the signed-byte fault).
  jamtest::CheckOptions no_crcs;
  no_crcs.crcs = false;
  const jamtest::Report rep = jamtest::check(peer.stem, no_crcs);
  ASSERT_TRUE(rep.ok()) << rep.text();
  EXPECT_EQ(rep.live, cases.size());

  std::unique_ptr<JamBase> base;
  std::string why;
  ASSERT_EQ(JamBase::open(peer.stem, &base, &why), JAM_OK) << why;
  std::vector<char> buf(16384);
  JAMMSG m;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Tossed& c = cases[i];
    SCOPED_TRACE(c.subj);
    ASSERT_EQ(base->next(&m), JAM_OK) << base->why();
    EXPECT_EQ(m.number, i + 1);
    EXPECT_EQ(field_text(m.msg.from), c.from);
    EXPECT_EQ(field_text(m.msg.to), c.to);
    EXPECT_EQ(field_text(m.msg.subj), c.subj);
    EXPECT_EQ(field_text(m.msg.da_ti), "16 Dec 26  10:20:30");
    EXPECT_EQ(m.orig, c.orig);
    EXPECT_EQ(m.dest, c.dest);
    EXPECT_EQ(m.msg.orignet, c.orig.net);
    EXPECT_EQ(m.msg.destnode, c.dest.node);
    // Imported: Sent (nothing here is to be packed again), not Local.
    EXPECT_TRUE(m.hdr.attribute & JAM_SENT);
    EXPECT_FALSE(m.hdr.attribute & JAM_LOCAL);
    EXPECT_TRUE(m.msg.attribute & 0x0008);
    size_t loaded = 0, needed = 0;
    ASSERT_EQ(base->load(m, buf.data(), buf.size(), &loaded, &needed), JAM_OK);
    const std::string text(buf.data(), loaded);
    ASSERT_EQ(text.compare(0, c.kludges.size(), c.kludges), 0) << e2e::visible(text);
    // The MSGID crashwrite made, then (first message) the kludges of its text.
    const std::string rest = text.substr(c.kludges.size());
    EXPECT_EQ(rest.rfind("\x01MSGID: ", 0), 0u) << e2e::visible(text);
    const std::string want_tail =
        i == 0 ? "\r\x01REPLY: 2:250/100 11112222\r\x01PID: Test 1\r\x01" "CHRS: LATIN-1 2\r" + c.text : "\r" + c.text;
    ASSERT_GE(rest.size(), want_tail.size());
    EXPECT_EQ(e2e::visible(rest.substr(rest.size() - want_tail.size())), e2e::visible(want_tail));
  }
  EXPECT_EQ(base->next(&m), JAM_END);
  ASSERT_EQ(base->close(), JAM_OK);
  base.reset();

  // ORX on the same base: no damage report, nothing packed, nothing written.
  e2e::Node node(orx_jam_config(), kDirectRoute);
  for (const char* ext : {".jhr", ".jdt", ".jdx", ".jlr"})
    node.write(std::string("MSG/netmail") + ext, testutil::read_file(peer.stem + ext));
  const std::string jhr = node.read("MSG/netmail.jhr"), jdx = node.read("MSG/netmail.jdx");
  e2e::Result o = e2e::run_orx(node, {}, opt);
  ASSERT_EQ(o.exit_code, 0) << o.out;
  const std::string log = node.read("ORX.LOG");
  EXPECT_EQ(log.find("! "), std::string::npos) << e2e::visible(log);
  EXPECT_EQ(log.find("# "), std::string::npos) << e2e::visible(log);
  EXPECT_EQ(log.find("Message #"), std::string::npos) << e2e::visible(log);
  EXPECT_EQ(node.tree("OUTBOUND"), std::vector<std::string>{});
  EXPECT_EQ(node.read("MSG/netmail.jhr"), jhr);
  EXPECT_EQ(node.read("MSG/netmail.jdx"), jdx);
}

}  // namespace
