// orx-post end to end: into each kind of netmail store, then packed by orx
// and tossed by CrashMail II, which must find every message whole (names,
// subject, date, addresses, kludges, text); and bad input, which must leave
// every folder and base of the node as it was.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "crashmail_peer.h"
#include "e2e_util.h"
#include "jam_builder.h"
#include "squish_builder.h"

namespace {

using crashmail::Addr;

// The tests run orx-post as a user would and judge it by what other programs then see. For each
// kind of store, two messages are posted, packed by orx and tossed by CrashMail, and the stored
// result is compared with the table in messages(). The last test takes the opposite side: it
// compares the whole node folder before and after each refused call. Both build their
// configuration here, and `netmail` gives the words behind NETMAIL, which choose the store.
std::string config(const std::string& netmail) {
  return "ADDRESS 2:250/100@fidonet\r\n"
         "NETMAIL " + netmail + "\r\n"
         "OUTBOUND OUTBOUND\r\n"
         "ROUTEFILE ROUTE.ORX\r\n"
         "LOGFILE ORX.LOG\r\n";
}
// Packets go straight to their destinations, never bundled.
constexpr const char* kRoute = "SENDNORM *\r\nNOBUNDLE *\r\n";

// A node whose netmail entry is of `kind`, with an empty base for Squish
// and JAM.
struct Kind {
  // Also picks the base that make_store() builds, and names the test, so it must be unique and
  // made of letters and digits.
  const char* name;
  const char* netmail;  // the NETMAIL line's words
  const char* written;  // what orx-post prints, behind the node folder, for the first and second message
  const char* written2;
};
// The configuration names the bases in upper case with a backslash, but they lie on disk in lower
// case, and orx-post must print the real names. Message numbers in the bases start at 1.
const Kind kKinds[] = {
    {"Msg", "NETMAIL", "/NETMAIL/1.msg", "/NETMAIL/2.msg"},
    {"Squish", "SQUISH SQUISH\\NET", "/squish/net.sqd #1", "/squish/net.sqd #2"},
    {"Jam", "JAM JAM\\NETMAIL", "/jam/netmail.jhr #1", "/jam/netmail.jhr #2"},
};

// GoogleTest finds this function by the type of its argument and uses it to name the parameter in
// its messages, where it would otherwise print raw bytes.
void PrintTo(const Kind& k, std::ostream* os) { *os << k.name; }

// The builders take the path of a base without extension. A *.MSG folder needs no base, so for
// that kind nothing is done.
void make_store(const e2e::Node& node, const Kind& k) {
  if (std::string(k.name) == "Squish") {
    node.mkdir("squish");
    sqtest::Builder().write(node.path() + "/squish/net");
  } else if (std::string(k.name) == "Jam") {
    node.mkdir("jam");
    jamtest::Builder().write(node.path() + "/jam/netmail");
  }
}

// Makes one word for the shell. Inside single quotes only the quote itself is special, so it is
// written by closing, escaping and reopening: it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// What one message is and what CrashMail must find of it.
struct Sent {
  // The words behind the program name. The fields below are what must be found after the toss, so
  // the two have to be changed together.
  std::vector<std::string> args;
  std::string from, to, subject;
  Addr orig, dest;
  std::string kludges;  // the leading kludge lines, "SERIAL" for the MSGID's serial
  std::string text;     // as CrashMail stores it
  bool is_private;
};

std::vector<Sent> messages() {
  // The first message goes to a point in the same zone and takes its sender from the
  // configuration. The second crosses zones, comes from a point and sets the direct, private and
  // kill/sent options. Between them they need TOPT, FMPT and FLAGS lines. In the literals, "\x01"
  // is closed before words that start with C or F, which would otherwise be read as further
  // hexadecimal digits.
  return {
      {{"--to", "Bob Receiver", "--to-addr", "2:250/101.7", "--from", "Alice Sender", "--subject", "Point mail", "--crash"},
       "Alice Sender", "Bob Receiver", "Point mail", {2, 250, 100, 0}, {2, 250, 101, 7},
       "\x01INTL 2:250/101 2:250/100\r\x01TOPT 7\r\x01MSGID: 2:250/100 SERIAL\r\x01TZUTC: 0000\r\x01" "CHRS: UTF-8 4\r",
       "Hello Bob,\rthe link is down.\r", false},
      {{"--to", "J\xc3\xbcrgen", "--to-addr", "3:633/260@fidonet", "--from", "Point Three", "--from-addr", "2:250/100.3",
        "--subject", "Across the zones", "--text", "letter.txt", "--direct", "--private", "--kill-sent"},
       "Point Three", "J\xc3\xbcrgen", "Across the zones", {2, 250, 100, 3}, {3, 633, 260, 0},
       "\x01INTL 3:633/260 2:250/100\r\x01" "FMPT 3\r\x01MSGID: 2:250/100.3 SERIAL\r\x01" "FLAGS DIR\r\x01TZUTC: 0000\r"
       "\x01" "CHRS: UTF-8 4\r",
       "Gr\xc3\xbc\xc3\x9f" "e\r\rEnd\r", true},
  };
}

class PostToss : public ::testing::TestWithParam<Kind> {};

TEST_P(PostToss, OrxPacksItAndCrashMailFindsItWhole) {
  E2E_REQUIRE_FAKETIME();
  const std::string cm = crashmail::find_program();
  // A missing CrashMail fails the test instead of skipping it, so the check cannot drop out
  // unnoticed.
  ASSERT_FALSE(cm.empty()) << "crashmail is not installed: this interop test needs CrashMail II "
                              "(Debian package crashmail; scripts/test.sh installs it)";
  const Kind& k = GetParam();
  e2e::Node node(config(k.netmail), kRoute);
  make_store(node, k);
  // CR LF, an empty line and a last line without an end: the stored text must have a single CR for
  // each line end, and one behind "End" too.
  node.write("letter.txt", "Gr\xc3\xbc\xc3\x9f" "e\r\n\r\nEnd");
  e2e::Options at_now;
  at_now.faketime = e2e::kNow;

  // The first from the standard input, the second from --text.
  const std::vector<Sent> sent = messages();
  // A shell is used here because the text has to arrive through a pipe. The line breaks are left
  // for printf to make, and each argument is quoted since names and subjects contain spaces.
  std::string cmd = "printf 'Hello Bob,\\nthe link is down.\\n' | " + quoted(ORX_POST_BINARY);
  for (const std::string& a : sent[0].args) cmd += " " + quoted(a);
  e2e::Result r = e2e::run_program(node.path(), {"sh", "-c", cmd}, at_now);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, node.path() + k.written + "\n");
  EXPECT_EQ(r.err, "");
  std::vector<std::string> argv = {ORX_POST_BINARY};
  argv.insert(argv.end(), sent[1].args.begin(), sent[1].args.end());
  r = e2e::run_program(node.path(), argv, at_now);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, node.path() + k.written2 + "\n");
  EXPECT_EQ(r.err, "");

  // orx packs both.
  r = e2e::run_orx(node, {}, at_now);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err << node.read("ORX.LOG");
  std::vector<std::string> packets;
  // The folder name is put in front again, so that the list can be compared whole and used for
  // reading below. Exactly two packets may exist: the crash mail in the point folder, and the
  // direct one in the folder of zone 3, where 633/260 is 02790104.
  for (const std::string& rel : node.tree("OUTBOUND")) packets.push_back("OUTBOUND/" + rel);
  for (const std::string& rel : node.tree("OUTBOUND.003")) packets.push_back("OUTBOUND.003/" + rel);
  EXPECT_EQ(packets, (std::vector<std::string>{"OUTBOUND/00fa0065.pnt/00000007.cut", "OUTBOUND.003/02790104.dut"}))
      << node.read("ORX.LOG");

  // CrashMail tosses copies of the packets (2+, points in the headers).
  const std::string cmdir = node.path() + "/crashmail";
  for (const std::string& d : crashmail::toss_folders()) node.mkdir("crashmail/" + d);
  // Both destinations go into one CrashMail configuration, so a single toss handles the two
  // packets.
  node.write("crashmail/crashmail.prefs", crashmail::toss_config(cmdir, {{2, 250, 101, 7}, {3, 633, 260, 0}}));
  unsigned n = 1;
  // Only copies are tossed, each under an inbound name of its own from the running number.
  for (const std::string& p : packets) node.write("crashmail/inbound/" + crashmail::inbound_name(n++), node.read(p));
  r = e2e::run_program(cmdir, {cm, "SETTINGS", cmdir + "/crashmail.prefs", "TOSS"});
  const std::string cmlog = node.read("crashmail/crashmail.log");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err << cmlog;
  // An exit code of 0 alone would not show that a packet was left lying or put aside as bad, so
  // both folders must be empty.
  EXPECT_EQ(node.list("crashmail/inbound"), std::vector<std::string>{}) << cmlog;
  EXPECT_EQ(node.list("crashmail/bad"), std::vector<std::string>{}) << cmlog;

  // The subject is the key, so the subjects in messages() have to differ.
  std::map<std::string, crashmail::Stored> got;  // by subject
  for (const std::string& name : node.list("crashmail/netmail")) {
    crashmail::Stored m;
    ASSERT_TRUE(crashmail::parse_stored(node.read("crashmail/netmail/" + name), m)) << name;
    got.emplace(m.subj, m);
  }
  ASSERT_EQ(got.size(), sent.size()) << cmlog;
  for (const Sent& s : sent) {
    SCOPED_TRACE(s.subject);
    ASSERT_TRUE(got.count(s.subject)) << cmlog;
    const crashmail::Stored& m = got[s.subject];
    EXPECT_EQ(m.from, s.from);
    EXPECT_EQ(m.to, s.to);
    EXPECT_EQ(m.date, "16 Dec 26  10:20:30");
    EXPECT_EQ(crashmail::str(m.orig), crashmail::str(s.orig));
    EXPECT_EQ(crashmail::str(m.dest), crashmail::str(s.dest));
    // The addresses are checked twice, first as stored in the header and then after the kludge
    // lines have been read over them, and both must give the expected ones.
    Addr ko = m.orig, kd = m.dest;
    crashmail::kludge_addresses(m.text, ko, kd);
    EXPECT_EQ(crashmail::str(ko), crashmail::str(s.orig));
    EXPECT_EQ(crashmail::str(kd), crashmail::str(s.dest));
    // The lowest bit of the attribute marks private mail.
    EXPECT_EQ((m.attribute & 0x0001) != 0, s.is_private);
    // The kludges and the text, then only the Via line orx adds.
    std::string want = s.kludges + s.text;
    const size_t at = m.text.find("\x01MSGID: ");
    ASSERT_NE(at, std::string::npos) << e2e::visible(m.text);
    // The start of the MSGID line is 8 characters long, so the search begins at the address, and
    // the serial follows the next space.
    const size_t serial_at = m.text.find(' ', at + 8) + 1;
    // The serial cannot be known beforehand, so the one found takes the place of the word SERIAL.
    // Everything else is still compared byte for byte.
    want.replace(want.find("SERIAL"), 6, m.text.substr(serial_at, 8));
    // Must come before the cuts below, because taking a part that starts behind the end of a
    // string throws.
    ASSERT_GE(m.text.size(), want.size());
    EXPECT_BYTES(m.text.substr(0, want.size()), want);
    // Nine characters are compared, the start of a Via line, which must follow the text directly.
    EXPECT_EQ(m.text.compare(want.size(), 9, "\x01Via ORX "), 0) << e2e::visible(m.text.substr(want.size()));
  }
}

// The last argument names each case after its store instead of by number.
INSTANTIATE_TEST_SUITE_P(Places, PostToss, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& p) { return std::string(p.param.name); });

// Every file below the node folder with its bytes.
std::map<std::string, std::string> contents(const e2e::Node& node) {
  // Comparing two of these maps shows a file that was added, removed or changed.
  std::map<std::string, std::string> m;
  for (const std::string& rel : node.tree()) m[rel] = node.read(rel);
  return m;
}

TEST(Post, BadInputIsNamedAndWritesNothing) {
  e2e::Node node(config("NETMAIL"), kRoute);
  node.mkdir("squish");
  sqtest::Builder().write(node.path() + "/squish/net");
  jamtest::Builder damaged;
  jamtest::Msg jm;
  jm.text = "Hi\r";
  damaged.add(jm);
  // The text of the base's only message, number 0, is made to point past the end, so the base
  // exists but must be refused as damaged.
  damaged.damage(jamtest::Damage::TextPastEnd, 0);
  node.mkdir("jam");
  damaged.write(node.path() + "/jam/netmail");
  // The letters are single Latin-1 bytes, which are not valid UTF-8.
  node.write("latin1.txt", "Gr\xfc\xdf" "e\n");
  node.write("NETMAIL/3.msg", "someone else's");
  // Taken after all files are in place, since each case below is measured against it.
  const auto before = contents(node);

  // A complete set of arguments from which a case departs in one point, so that the error can have
  // only one cause. The text comes from /dev/null, so nothing waits for the standard input.
  const std::vector<std::string> ok = {"--to", "Bob", "--to-addr", "2:250/101", "--subject", "Hi", "--text", "/dev/null"};
  // Takes pairs of option and value: an option already present gets the new value, any other is
  // added at the end. With an odd count the last word is added alone, which is how --pirvate gets
  // in without a value.
  auto but = [&](std::vector<std::string> more) {
    std::vector<std::string> a = ok;
    for (size_t i = 0; i + 1 < more.size(); i += 2) {
      bool replaced = false;
      for (size_t j = 0; j + 1 < a.size(); ++j)
        if (a[j] == more[i]) a[j + 1] = more[i + 1], replaced = true;
      if (!replaced) a.insert(a.end(), {more[i], more[i + 1]});
    }
    if (more.size() % 2) a.push_back(more.back());
    return a;
  };
  struct Bad {
    std::vector<std::string> args;
    // In these cases 1 stands for bad arguments, text or configuration, and 2 for a store that is
    // missing or damaged.
    int code;
    std::string error;  // the first line on the standard error stream
  };
  // The lengths lie one over the limit, 36 against 35 and 72 against 71. The second attach case
  // names a file that exists, so that only the sender's address can be refused.
  const std::vector<Bad> cases = {
      {but({"--to-addr", "2:5020-999"}), 1,
       "--to-addr: \"2:5020-999\" is no address (no \"/\" behind the net; the form is zone:net/node[.point][@domain])"},
      {{"--to-addr", "2:250/101", "--subject", "Hi"}, 1, "--to NAME is missing (the addressee's name)"},
      {but({"--to", std::string(36, 'n')}), 1,
       "the addressee's name \"" + std::string(36, 'n') + "\" is 36 bytes long; its header field holds at most 35"},
      {but({"--subject", std::string(72, 's')}), 1,
       "the subject \"" + std::string(72, 's') + "\" is 72 bytes long; its header field holds at most 71"},
      {but({"--text", "no-such.txt"}), 1, "--text no-such.txt: the file cannot be read (No such file or directory)"},
      {but({"--text", "latin1.txt"}), 1, "the text is not UTF-8 (convert it first, e.g. with iconv)"},
      {but({"--pirvate"}), 1, "unknown option --pirvate"},
      {{"--to", "Bob", "--to-addr", "2:250/101", "--attach", "gone.zip", "--text", "/dev/null"}, 1,
       "--attach gone.zip: there is no such file"},
      {{"--to", "Bob", "--to-addr", "2:250/101", "--from-addr", "2:250/100.9", "--attach", "latin1.txt", "--text",
        "/dev/null"},
       1,
       "--attach: orx queues files only for mail from one of the node's addresses, and 2:250/100.9 is none of the "
       "ADDRESS lines of CONFIG.ORX"},
      {but({"--config", "NO.ORX"}), 1,
       "the configuration NO.ORX cannot be opened (name the place with --msg, --squish or --jam and the sender with "
       "--from-addr, or the configuration with --config)"},
      {but({"--msg", "NOWHERE"}), 2, "the *.MSG folder NOWHERE does not exist"},
      {but({"--squish", "squish/other"}), 2, "the Squish base squish/other does not exist"},
      {but({"--jam", "jam/netmail"}), 2, "the JAM base jam/netmail is damaged: "},
  };
  for (const Bad& b : cases) {
    std::vector<std::string> argv = {ORX_POST_BINARY};
    argv.insert(argv.end(), b.args.begin(), b.args.end());
    SCOPED_TRACE(::testing::PrintToString(b.args));
    const e2e::Result r = e2e::run_program(node.path(), argv);
    EXPECT_EQ(r.exit_code, b.code) << r.err;
    EXPECT_EQ(r.out, "");
    const std::string first = r.err.substr(0, r.err.find('\n'));
    // The 10 is the length of "orx-post: ". Only the start of the line is compared, because the
    // message for the damaged base goes on with details not listed here.
    EXPECT_EQ(first.substr(0, 10 + b.error.size()), "orx-post: " + b.error);
    // Checked after every case, so that a write is reported with the arguments that caused it.
    EXPECT_EQ(contents(node), before);
  }

  // The usage and the version.
  e2e::Result r = e2e::run_program(node.path(), {ORX_POST_BINARY, "--help"});
  EXPECT_EQ(r.exit_code, 0);
  // Searching backwards from position 0 can only match at the start, so this checks the first line
  // and leaves the rest of the usage free.
  EXPECT_EQ(r.out.rfind("Usage: orx-post [--config FILE] [--msg DIR | --squish BASE | --jam BASE]\n", 0), 0u) << r.out;
  r = e2e::run_program(node.path(), {ORX_POST_BINARY, "--version"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "orx-post v1.00\n");
  EXPECT_EQ(contents(node), before);
}

}  // namespace
