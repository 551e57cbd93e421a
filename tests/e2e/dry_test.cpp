// The dry run and the explain switch on a node whose route file has
// several lines (exclusions, wildcards, two schedule windows, a point
// that falls back to its node), with netmail in *.MSG files and a Squish
// base and an outbound that already holds a loose packet and flow files:
// the lines printed at two times of the day, the node unchanged to the
// byte and the time stamp (also where the dry run may not write at all),
// a real run afterwards doing what the dry run said, and the decisions of
// the explain switch.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e_util.h"
#include "msg_builder.h"
#include "squish_builder.h"

namespace {

namespace fs = std::filesystem;
using e2e::Node;
using e2e::run_orx;

const char kConfig[] =
    "ADDRESS 2:250/100@fidonet\r\n"
    "NETMAIL NETMAIL\r\n"
    "NETMAIL SQUISH SQUISH\\NET\r\n"
    "OUTBOUND OUTBOUND\r\n"
    "ROUTEFILE ROUTE.ORX\r\n"
    "LOGFILE ORX.LOG\r\n"
    "PKT_PASS 2:250/0 SECRETPW\r\n"
    "PACKER_DEF Z ZIP -J -Q\r\n"
    "PACKER_TEST Z UNZIP -TQQ\r\n"
    "PACKUP Z 2:250/*\r\n";

// Line numbers as an editor shows them (the empty line counts).
const char kRoute[] =
    "; Routes of the test node\r\n"             // 1
    "SENDHOLD 2:250/100.*\r\n"                   // 2
    "SENDCM 2:250/101\r\n"                       // 3
    "NOBUNDLE 2:250/101\r\n"                     // 4
    "SENDDIRECT 2:252/7\r\n"                     // 5
    "\r\n"                                       // 6
    "ROUTEHOLD 2:250/0 !2:250/300 2:250/*\r\n"   // 7
    "POLLCM 2:250/0\r\n"                         // 8
    "SCHED D 08:00 17:59 all\r\n"                // 9
    "ROUTECM 2:251/0 2:251/*\r\n"                // 10
    "SCHED N 18:00 23:59 all\r\n"                // 11
    "ROUTEDIRECT 2:251/0 2:251/*\r\n"            // 12
    "POLLHOLD 2:250/0\r\n";                      // 13

const char kDay[] = "2026-12-16 10:20:30";  // a Wednesday, SCHED D in force
const char kNight[] = "2026-12-16 20:00:00";  // SCHED N in force

e2e::Options at(const char* when) {
  e2e::Options o;
  o.faketime = when;
  return o;
}

constexpr uint16_t kSent = 0x0008, kKillSent = 0x0080;

std::string msg_to(const std::string& intl, int net, int node, const std::string& extra = "",
                   uint16_t attr = 0) {
  testutil::MsgFields m;
  m.orig_net = 250;
  m.orig_node = 100;
  m.dest_net = static_cast<uint16_t>(net);
  m.dest_node = static_cast<uint16_t>(node);
  m.attribute = attr;
  m.text = "\x01INTL " + intl + " 2:250/100\r" + extra + "Hello\r";
  return testutil::build_msg(m);
}

void put16(std::string* s, size_t at, int v) {
  (*s)[at] = static_cast<char>(v & 0xFF);
  (*s)[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// A packet from 2:250/100 to 2:250/102 (type 2 header) with one message.
std::string loose_packet() {
  std::string p(58, '\0');
  put16(&p, 0, 100);
  put16(&p, 2, 102);
  put16(&p, 18, 2);
  put16(&p, 20, 250);
  put16(&p, 22, 250);
  put16(&p, 34, 2);
  put16(&p, 36, 2);
  std::string m(14, '\0');
  put16(&m, 0, 2);
  put16(&m, 2, 100);
  put16(&m, 4, 102);
  put16(&m, 6, 250);
  put16(&m, 8, 250);
  m += std::string("01 Jan 24  12:00:00") + '\0';
  m += std::string("Joe") + '\0' + "Sysop" + '\0' + "Loose" + '\0' + "Loose text\r" + '\0';
  return p + m + std::string(2, '\0');
}

// The node of these tests.
void fill(const Node& node) {
  node.write("NETMAIL/1.MSG", msg_to("2:250/102", 250, 102));
  node.write("NETMAIL/2.MSG", msg_to("2:250/101", 250, 101, "", kKillSent));
  node.write("NETMAIL/3.MSG", msg_to("2:252/7", 252, 7, "\x01TOPT 9\r"));
  node.write("NETMAIL/4.MSG", msg_to("2:250/300", 250, 300));
  node.write("NETMAIL/5.MSG", msg_to("2:250/102", 250, 102, "", kSent));
  node.write("NETMAIL/6.MSG", msg_to("2:250/100", 250, 100));
  node.write("NETMAIL/7.MSG", msg_to("2:250/100", 250, 100, "\x01TOPT 1\r"));
  sqtest::Builder b;
  sqtest::Msg to_251 = sqtest::msg("\x01MSGID: 2:250/100 1", "Hello\r");
  to_251.dest[1] = 251;
  to_251.dest[2] = 5;
  b.add(to_251);
  sqtest::Msg sent = to_251;
  sent.attr = kSent;
  b.add(sent);
  sqtest::Msg mine = to_251;
  mine.dest[1] = 250;
  mine.dest[2] = 100;
  b.add(mine);
  node.mkdir("SQUISH");
  b.write(node.host("SQUISH") + "/net");
  node.write("OUTBOUND/1234ABCD.PKT", loose_packet());
  node.write("OUTBOUND/00FA0067.FLO", "#/srv/files/nodelist.zip\r\n");
  node.write("OUTBOUND/00FA012C.FLO", "^/srv/files/readme.txt\r\n");
}

// Everything below the node folder: each name with its kind, size, time
// stamp (to the nanosecond) and bytes.
std::string snapshot(const Node& node) {
  std::vector<std::string> lines;
  for (const auto& e : fs::recursive_directory_iterator(node.path())) {
    struct stat st;
    ::lstat(e.path().c_str(), &st);
    std::string line = e.path().lexically_relative(node.path()).string() + " mode " + std::to_string(st.st_mode & 0170000) +
                       " size " + std::to_string(st.st_size) + " mtime " + std::to_string(st.st_mtim.tv_sec) + "." +
                       std::to_string(st.st_mtim.tv_nsec);
    if (e.is_regular_file()) line += " bytes " + e2e::visible(testutil::read_file(e.path().string()));
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  return all;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return out;
}

std::string head() {
  return e2e::banner() +
         "Reading command line parameters.\r\n"
         "Reading configuration file CONFIG.ORX.\r\n"
         "Reading routing file ROUTE.ORX.\r\n"
         "\r\nPrimary address is 2:250/100.0@fidonet.org.\r\n";
}

// The lines of a dry run of the node at `when` (kDay or kNight), in the
// order of the message scan, then sorted within each part where the order
// is the folder's.
struct DryLines {
  std::vector<std::string> messages, outbound, polls;
};

DryLines expected(bool night) {
  DryLines d;
  d.messages = {
      "NETMAIL\\1.MSG: packed into OUTBOUND\\00FA0066.OUT (NORMAL) for 2:250/102.0, then marked Sent",
      "NETMAIL\\2.MSG: packed into OUTBOUND\\00FA0065.OUT (NORMAL) for 2:250/101.0, then marked Sent and deleted",
      "NETMAIL\\3.MSG: packed into OUTBOUND\\00FC0007.PNT\\00000009.OUT (NORMAL) for 2:252/7.9, then marked Sent",
      "NETMAIL\\4.MSG: packed into OUTBOUND\\00FA012C.OUT (NORMAL) for 2:250/300.0, then marked Sent",
      "NETMAIL\\5.MSG: skipped: Sent",
      "NETMAIL\\6.MSG: skipped: for this node (2:250/100.0)",
      "NETMAIL\\7.MSG: packed into OUTBOUND\\00FA0064.PNT\\00000001.OUT (NORMAL) for 2:250/100.1, then marked Sent",
      "SQUISH\\NET #1: packed into OUTBOUND\\00FB0005.OUT (NORMAL) for 2:251/5.0, then marked Sent",
      "SQUISH\\NET #2: skipped: Sent",
      "SQUISH\\NET #3: skipped: for this node (2:250/100.0)",
  };
  const std::string to_251 = night ? "via 2:251/0.0 (DIRECT) by ROUTE.ORX:12 under SCHED N" + std::string()
                                   : "via 2:251/0.0 (CRASH) by ROUTE.ORX:10 under SCHED D";
  d.outbound = {
      "OUTBOUND\\1234ABCD.PKT: loose packet for 2:250/102.0, merged into OUTBOUND\\00FA0066.OUT",
      "OUTBOUND\\00FA0065.OUT: for 2:250/101.0, via 2:250/101.0 (CRASH) by ROUTE.ORX:3, not bundled (NOBUNDLE): "
      "renamed to OUTBOUND\\00FA0065.CUT",
      "OUTBOUND\\00FA0066.OUT: for 2:250/102.0, via 2:250/0.0 (HOLD) by ROUTE.ORX:7, bundled with zip -j -q into "
      "OUTBOUND\\00000064.WE0 (new), listed in OUTBOUND\\00FA0000.HLO",
      "OUTBOUND\\00FA012C.OUT: for 2:250/300.0, via 2:250/300.0 (NORMAL): no route line matched, bundled with zip -j -q "
      "into OUTBOUND\\0000FF38.WE0 (new), listed in OUTBOUND\\00FA012C.FLO",
      "OUTBOUND\\00FB0005.OUT: for 2:251/5.0, " + to_251 +
          ", bundled with zip -j -q into OUTBOUND\\FFFF0064.WE0 (new), listed in OUTBOUND\\00FB0000." +
          (night ? "DLO" : "CLO"),
      "OUTBOUND\\00FA0067.FLO: for 2:250/103.0, via 2:250/0.0 (HOLD) by ROUTE.ORX:7, its lines move into "
      "OUTBOUND\\00FA0000.HLO",
      "OUTBOUND\\00FA012C.FLO: for 2:250/300.0, no route line matched: left as it is",
      "OUTBOUND\\00FA0064.PNT\\00000001.OUT: for 2:250/100.1, via 2:250/100.1 (HOLD) by ROUTE.ORX:2, bundled with zip "
      "-j -q into OUTBOUND\\00FA0064.PNT\\0000FFFE.WE0 (new), listed in OUTBOUND\\00FA0064.PNT\\00000001.HLO",
      "OUTBOUND\\00FC0007.PNT\\00000009.OUT: for 2:252/7.9, matched as 2:252/7.0, via 2:252/7.9 (DIRECT) by "
      "ROUTE.ORX:5, bundled with zip -j -q into OUTBOUND\\00FC0007.PNT\\0000FFF6.WE0 (new), listed in "
      "OUTBOUND\\00FC0007.PNT\\00000009.DLO",
  };
  d.polls = {
      "Poll 2:250/0.0 (CRASH) from ROUTE.ORX:8: creates OUTBOUND\\00FA0000.CLO",
      night ? "Poll 2:250/0.0 (HOLD) from ROUTE.ORX:13 under SCHED N: OUTBOUND\\00FA0000.HLO exists: left as it is"
            : "Poll 2:250/0.0 (HOLD) from ROUTE.ORX:13 under SCHED N: not now (SCHED N is not in force)",
  };
  std::sort(d.messages.begin(), d.messages.end());
  std::sort(d.outbound.begin(), d.outbound.end());
  return d;
}

// The statistics (both polls in force at night).
std::string stats(bool night) {
  return std::string("Netmail: 7      Net Out: 6      Grunged:     0    \r\n") +
         (night ? "Polls:   2" : "Polls:   1") + "      Bundles: 5      FLO Changes: 1    \r\n";
}

// A dry run's text with the node's host paths (the form it shows paths
// in) relative to the node: "/tmp/x/OUTBOUND/00fa0065.cut" is
// "OUTBOUND/00fa0065.cut".
std::string relative(const Node& node, const std::string& text) {
  std::string out = text;
  const std::string prefix = node.path() + "/";
  for (size_t at = out.find(prefix); at != std::string::npos; at = out.find(prefix, at)) out.erase(at, prefix.size());
  return out;
}

// The expected lines as the dry run shows them, relative to the node.
std::vector<std::string> as_shown(const Node& node, std::vector<std::string> lines) {
  for (std::string& l : lines) l = relative(node, node.shown(l));
  return lines;
}

// Checks a dry run's screen: the fixed lines exactly, the lines of the
// messages and outbound files exactly but in any order (the folders'
// order is the file system's), the polls in table order.  Paths are the
// host paths of the node's files.
void expect_dry_output(const e2e::Result& r, bool night, const Node& node) {
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string start = head() + "\r\nDry run: nothing is changed; each line tells what a run would do now.\r\n";
  const std::string end = "\r\nA run would end with exit code 0 after these statistics:\r\n" + stats(night);
  ASSERT_GE(r.out.size(), start.size() + end.size()) << r.out;
  EXPECT_BYTES(r.out.substr(0, start.size()), start);
  EXPECT_BYTES(r.out.substr(r.out.size() - end.size()), end);
  const std::vector<std::string> body =
      lines_of(relative(node, r.out.substr(start.size(), r.out.size() - start.size() - end.size())));
  DryLines got;
  for (const std::string& l : body) {
    if (l.rfind("NETMAIL", 0) == 0 || l.rfind("SQUISH", 0) == 0) {
      EXPECT_TRUE(got.outbound.empty() && got.polls.empty()) << "messages come first: " << l;
      got.messages.push_back(l);
    } else if (l.rfind("OUTBOUND", 0) == 0) {
      EXPECT_TRUE(got.polls.empty()) << "the outbound pass comes before the polls: " << l;
      got.outbound.push_back(l);
    } else {
      got.polls.push_back(l);
    }
  }
  std::sort(got.messages.begin(), got.messages.end());
  std::sort(got.outbound.begin(), got.outbound.end());
  DryLines want = expected(night);
  want.messages = as_shown(node, want.messages);
  want.outbound = as_shown(node, want.outbound);
  want.polls = as_shown(node, want.polls);
  std::sort(want.messages.begin(), want.messages.end());
  std::sort(want.outbound.begin(), want.outbound.end());
  EXPECT_EQ(got.messages, want.messages);
  EXPECT_EQ(got.outbound, want.outbound);
  EXPECT_EQ(got.polls, want.polls);
}

std::string rel_of(const std::string& dos) {
  std::string s = dos;
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

uint16_t attr_of(const std::string& bytes) {
  return bytes.size() < 188 ? 0
                            : static_cast<uint16_t>(static_cast<unsigned char>(bytes[186]) |
                                                    (static_cast<unsigned char>(bytes[187]) << 8));
}

// The paths of the outbound that follow `marker` in `what`, each up to a
// blank or a comma.
std::vector<std::string> paths_after(const std::string& what, const std::string& marker) {
  std::vector<std::string> out;
  for (size_t at = what.find(marker); at != std::string::npos; at = what.find(marker, at + 1)) {
    const size_t from = at + marker.size();
    if (what.compare(from, 9, "OUTBOUND/") != 0) continue;
    const size_t end = what.find_first_of(" ,", from);
    out.push_back(what.substr(from, end == std::string::npos ? std::string::npos : end - from));
  }
  return out;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST(DryRun, TellsWhatARunWouldDoAndChangesNothing) {
  E2E_REQUIRE_FAKETIME();
  for (bool night : {false, true}) {
    SCOPED_TRACE(night ? "at night" : "by day");
    Node node(kConfig, kRoute);
    fill(node);
    const std::string before = snapshot(node);
    expect_dry_output(run_orx(node, {"-try"}, at(night ? kNight : kDay)), night, node);
    EXPECT_EQ(snapshot(node), before);
    // The settings summary is not shown either (not quiet here).
  }
}

// Where the dry run may write nothing at all: the node read-only, and the
// program run as an unprivileged user (the tests run as root in CI, which
// writes anywhere).
TEST(DryRun, RunsWhereNothingMayBeWritten) {
  E2E_REQUIRE_FAKETIME();
  Node node(kConfig, kRoute);
  fill(node);
  std::vector<std::string> argv;
  if (geteuid() == 0) {
    argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    if (e2e::run_program("/", {argv[0], argv[1], argv[2], argv[3], "test", "-x", ORX_BINARY}).exit_code != 0)
      GTEST_SKIP() << "setpriv, or the program for an unprivileged user, is not there";
  }
  argv.push_back(ORX_BINARY);
  argv.push_back("/TRY");
  const std::string before = snapshot(node);
  // Readable by all, writable by none.
  ASSERT_EQ(std::system(("chmod -R a+rX,a-w '" + node.path() + "'").c_str()), 0);
  const e2e::Result r = e2e::run_program(node.path(), argv, at(kDay));
  std::system(("chmod -R u+w '" + node.path() + "'").c_str());
  expect_dry_output(r, false, node);
  EXPECT_EQ(snapshot(node), before);
}

// What the dry run says, a real run at the same time does: each message
// marked, deleted or left as told, each file it names made, each file it
// moves gone, each bundle listed where it said, the same statistics.
TEST(DryRun, ARealRunDoesWhatTheDryRunSaid) {
  E2E_REQUIRE_FAKETIME();
  if (e2e::run_program("/", {"sh", "-c", "command -v zip && command -v unzip"}).exit_code != 0)
    GTEST_SKIP() << "zip and unzip are not installed";
  Node node(kConfig, kRoute);
  fill(node);
  const e2e::Result dry = run_orx(node, {"/TRY"}, at(kDay));
  ASSERT_EQ(dry.exit_code, 0) << dry.out;
  std::vector<std::string> lines = lines_of(relative(node, dry.out));
  std::vector<std::pair<std::string, std::string>> said;  // subject, what
  for (const std::string& l : lines) {
    const size_t colon = l.find(": ");
    if (colon == std::string::npos || l.rfind("Poll ", 0) == 0) continue;
    if (l.rfind("NETMAIL", 0) != 0 && l.rfind("SQUISH", 0) != 0 && l.rfind("OUTBOUND", 0) != 0) continue;
    said.emplace_back(l.substr(0, colon), l.substr(colon + 2));
  }
  ASSERT_EQ(said.size(), 19u) << dry.out;
  std::vector<std::string> old;  // what each file named held before
  for (const auto& [subject, what] : said) old.push_back(node.read(rel_of(subject)));

  const e2e::Result real = run_orx(node, {"/Q"}, at(kDay));
  ASSERT_EQ(real.exit_code, 0) << real.out;
  EXPECT_NE(real.out.find(stats(false)), std::string::npos) << real.out;

  for (size_t i = 0; i < said.size(); ++i) {
    const std::string& subject = said[i].first;
    const std::string& what = said[i].second;
    SCOPED_TRACE(subject + ": " + what);
    const std::string rel = rel_of(subject);
    // What the outbound pass makes stays.  (A packet a message is packed
    // into may be bundled later in the run.)
    for (const char* marker : {"renamed to ", "listed in ", "move into "})
      for (const std::string& p : paths_after(what, marker)) EXPECT_TRUE(node.exists(rel_of(p))) << p;
    const size_t with = what.find("bundled with ");
    if (with != std::string::npos) {
      // The bundle is there, listed by its host path, and the packet is gone
      // into it.
      const std::vector<std::string> bundle = paths_after(what.substr(with), " into ");
      const std::vector<std::string> flow = paths_after(what.substr(with), "listed in ");
      ASSERT_EQ(bundle.size(), 1u);
      ASSERT_EQ(flow.size(), 1u);
      EXPECT_TRUE(node.exists(rel_of(bundle[0])));
      const std::string name = lower(rel_of(bundle[0]).substr(rel_of(bundle[0]).rfind('/') + 1));
      EXPECT_NE(lower(node.read(rel_of(flow[0]))).find(name), std::string::npos);
      EXPECT_FALSE(node.exists(rel));
    }
    if (subject.rfind("NETMAIL", 0) == 0) {
      if (what.find("then marked Sent and deleted") != std::string::npos) {
        EXPECT_FALSE(node.exists(rel));
      } else if (what.find("then marked Sent") != std::string::npos) {
        EXPECT_TRUE(attr_of(node.read(rel)) & kSent);
      } else {
        EXPECT_EQ(node.read(rel), old[i]);  // skipped: as it was
      }
    }
    if (what.find("left as it is") != std::string::npos) {
      EXPECT_EQ(node.read(rel).substr(0, old[i].size()), old[i]);
    }
    if (what.find("its lines move into ") != std::string::npos || what.find("loose packet") != std::string::npos ||
        what.find("renamed to") != std::string::npos) {
      EXPECT_FALSE(node.exists(rel));
    }
    if (what.find("its lines move into OUTBOUND\\00FA0000.HLO") != std::string::npos) {
      EXPECT_NE(node.read("OUTBOUND/00FA0000.HLO").find(old[i]), std::string::npos);
    }
  }
  EXPECT_TRUE(node.exists("OUTBOUND/00FA0000.CLO"));  // the poll
}

// The explain switch: the decision for each address at the time of the
// run, the password never shown; it reads no mail and opens no log, so it
// also answers while a run holds the log.
// The lines of the flavours other than normal for `addr`, whose packets
// are `stem` with the flavour's extension.
std::string other_flavours(const std::string& addr, const std::string& stem, bool portal = false) {
  return "    crash mail: => " + addr + " (CRASH), not routed: packed into " + stem + ".CUT\r\n" +
         "    hold mail: => " + addr + " (HOLD), not routed: packed into " + stem + ".HUT\r\n" +
         "    direct mail: => " + addr + " (DIRECT), not routed: packed into " + stem + ".DUT\r\n" +
         "    immediate mail: => " + addr + (portal ? " (IMMEDIATE)" : " (CRASH)") +
         ", not routed: packed into " + stem + (portal ? ".IUT" : ".CUT") + "\r\n";
}

TEST(Explain, TellsTheRouteTableDecisionForEachAddress) {
  E2E_REQUIRE_FAKETIME();
  Node node(kConfig, kRoute);
  fill(node);
  node.write("ORX.LOG", "");
  const std::string before = snapshot(node);
  struct Case {
    const char* when;
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {kDay,
       {"-WHY", "2:250/102", "2:250/101", "2:252/7.9", "250/300", "2:251/5"},
       "\r\nThe route table's decisions at 10:20 on Wed:\r\n"
       "2:250/102.0 => 2:250/0.0 (HOLD), bundled\r\n"
       "    decided by ROUTE.ORX:7\r\n"
       "    archiver: zip -j -q\r\n"
       "    packet password: yes, from PKT_PASS 2:250/0.0 (not shown)\r\n" +
           other_flavours("2:250/102.0", "OUTBOUND\\00FA0066") +
       "2:250/101.0 => 2:250/101.0 (CRASH), not bundled (NOBUNDLE)\r\n"
       "    decided by ROUTE.ORX:3\r\n"
       "    filed unbundled as OUTBOUND\\00FA0065.CUT\r\n"
       "    packet password: none\r\n" +
           other_flavours("2:250/101.0", "OUTBOUND\\00FA0065") +
       "2:252/7.9 => 2:252/7.9 (DIRECT), bundled\r\n"
       "    decided by ROUTE.ORX:5, for its node 2:252/7.0\r\n"
       "    archiver: zip -j -q (the default: no PACKUP line covers 2:252/7.9)\r\n"
       "    packet password: none\r\n" +
           other_flavours("2:252/7.9", "OUTBOUND\\00FC0007.PNT\\00000009") +
       "2:250/300.0 => 2:250/300.0 (NORMAL), bundled\r\n"
       "    no route line matched: sent to itself with the normal flavour\r\n"
       "    archiver: zip -j -q\r\n"
       "    packet password: none\r\n" +
           other_flavours("2:250/300.0", "OUTBOUND\\00FA012C") +
       "2:251/5.0 => 2:251/0.0 (CRASH), bundled\r\n"
       "    decided by ROUTE.ORX:10 under SCHED D\r\n"
       "    archiver: zip -j -q (the default: no PACKUP line covers 2:251/0.0)\r\n"
       "    packet password: none\r\n" +
           other_flavours("2:251/5.0", "OUTBOUND\\00FB0005")},
      {kNight,
       {"/why2:251/5", "2:250/300", "/Q", "-bP"},
       "\r\nThe route table's decisions at 20:00 on Wed:\r\n"
       "2:251/5.0 => 2:251/0.0 (DIRECT), bundled\r\n"
       "    decided by ROUTE.ORX:12 under SCHED N\r\n"
       "    archiver: zip -j -q (the default: no PACKUP line covers 2:251/0.0)\r\n"
       "    packet password: none\r\n" +
           other_flavours("2:251/5.0", "OUTBOUND\\00FB0005", /*portal=*/true) +
       "2:250/300.0 => 2:250/300.0 (NORMAL), bundled\r\n"
       "    no route line matched: sent to itself with the normal flavour\r\n"
       "    archiver: zip -j -q\r\n"
       "    packet password: none\r\n" +
           other_flavours("2:250/300.0", "OUTBOUND\\00FA012C", /*portal=*/true)},
      // A node written in full, then one abbreviated from it.
      {kDay,
       {"-WHY", "2:250/103.7", "250/101"},
       "\r\nThe route table's decisions at 10:20 on Wed:\r\n"
       "2:250/103.7 => 2:250/0.0 (HOLD), bundled\r\n"
       "    decided by ROUTE.ORX:7\r\n"
       "    archiver: zip -j -q\r\n"
       "    packet password: yes, from PKT_PASS 2:250/0.0 (not shown)\r\n" +
           other_flavours("2:250/103.7", "OUTBOUND\\00FA0067.PNT\\00000007") +
       "2:250/101.0 => 2:250/101.0 (CRASH), not bundled (NOBUNDLE)\r\n"
       "    decided by ROUTE.ORX:3\r\n"
       "    filed unbundled as OUTBOUND\\00FA0065.CUT\r\n"
       "    packet password: none\r\n" +
           other_flavours("2:250/101.0", "OUTBOUND\\00FA0065")},
  };
  // A run holds the log meanwhile.
  const int fd = ::open(node.host("ORX.LOG").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  for (const Case& c : cases) {
    const e2e::Result r = run_orx(node, c.args, at(c.when));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_BYTES(r.out, head() + c.out);
    EXPECT_EQ(r.out.find("SECRETPW"), std::string::npos);
  }
  ::close(fd);
  EXPECT_EQ(snapshot(node), before);
}

// "-WHY" needs an address: without one the run ends with exit code 2 and
// the switch named on stderr.
TEST(Explain, WithoutAnAddressIsAnError) {
  Node node(kConfig, kRoute);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"-WHY"}, {"-WHY", "/Q"}}) {
    const e2e::Result r = run_orx(node, args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_TRUE(r.err.starts_with("orx: -WHY needs node addresses, the first with its zone")) << r.err;
    EXPECT_EQ(r.out.find("Reading configuration file"), std::string::npos) << r.out;
  }
}

}  // namespace
