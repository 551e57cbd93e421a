// The run sequence seen from outside: screen output, log files and exit
// codes of whole runs of the built program.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <sys/file.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "e2e_util.h"
#include "msg_builder.h"

namespace {

using e2e::Node;
using e2e::run_orx;

// Log lines carry the time, so a run can be compared byte for byte only when it starts at a known
// moment. The tests that compare whole log lines call E2E_REQUIRE_FAKETIME first.
const e2e::Options kFixed{.faketime = e2e::kNow, .env = {}};

// What a run shows from "Reading command line parameters." to the routing
// file line, with the default file names.
std::string reading_lines() {
  // Runs made quiet by QUIET, -q or /Q are expected to show these lines too.
  return "Reading command line parameters.\r\n"
         "Reading configuration file CONFIG.ORX.\r\n"
         "Reading routing file ROUTE.ORX.\r\n";
}

// The closing part of a run that processed nothing.
std::string closing_zeros() {
  // The blanks behind the numbers belong to the output and are compared like the rest. A quiet run
  // ends with this part as well.
  return "Checking outbound areas for unprocessed mail and .FLO files\r\n"
         "Checking poll queue and event list...\r\n"
         "\r\n"
         "Netmail: 0      Net Out: 0      Grunged:     0    \r\n"
         "Polls:   0      Bundles: 0      FLO Changes: 0    \r\n";
}

// Of the closing part just the two rows of counts go to the log; the "Checking" lines stay on the
// screen.
std::string log_lines_zeros() {
  return e2e::stamped('>', "Netmail: 0      Net Out: 0      Grunged:     0    \r\n") +
         e2e::stamped('>', "Polls:   0      Bundles: 0      FLO Changes: 0    \r\n");
}

std::string product_line() { return e2e::stamped('>', "ORX Netmail Processor 1.00\r\n"); }

// A message waiting to be packed, addressed to 2:250/101.
std::string outbound_msg() {
  testutil::MsgFields m;
  m.orig_net = 250;
  m.orig_node = 100;
  m.dest_net = 250;
  m.dest_node = 101;
  // INTL names the destination first and then the origin. It gives the zone, which the four fields
  // above leave out.
  m.text = "\x01INTL 2:250/101 2:250/100\rHello\r";
  return testutil::build_msg(m);
}

// Holds an exclusive flock on a file of the node, as a running ORX holds
// its log.
class HeldLock {
 public:
  // O_CREAT makes the file when it is not there yet. O_CLOEXEC keeps the descriptor out of the
  // programs the test starts: a flock lasts as long as any copy of its descriptor is open, so an
  // inherited one could outlive this object.
  explicit HeldLock(const std::string& host_path) {
    fd_ = open(host_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // EXPECT, since the ASSERT macros cannot be used in a constructor. After a failed open the
    // flock below fails too and both are reported.
    EXPECT_GE(fd_, 0);
    // LOCK_NB makes a lock that somebody else holds a failed test and not a hanging one.
    EXPECT_EQ(flock(fd_, LOCK_EX | LOCK_NB), 0);
  }
  // Closing the one descriptor releases the lock, so no separate unlock is needed.
  ~HeldLock() {
    if (fd_ >= 0) close(fd_);
  }
  // A copy would close the same descriptor a second time and end the lock while the other object
  // still counts on it.
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  int fd_ = -1;
};

// Pins down the whole screen of a run with the default configuration and no mail, then runs again
// on the same node to see what happens to a log that already exists.
TEST(RunSequence, WholeRunScreenAndLogs) {
  E2E_REQUIRE_FAKETIME();
  Node node;
  e2e::Result r = run_orx(node, {}, kFixed);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_BYTES(r.out, e2e::banner() + reading_lines() +
                          "\r\nPrimary address is 2:250/100.0@fidonet.org.\r\n"
                          "\r\n"
                          "Primary Netmail Directory: NETMAIL\\ (FTSC *.MSG).\r\n"
                          "Outbound Directory: OUTBOUND\\\r\n"
                          "Running in BinkleyTerm/Opus mode.\r\n"
                          "Will support .BSY flags.\r\n"
                          "Using \"ORX.LOG\" for logged output.\r\n"
                          "Using FSC-0039 (Type 2+) packet format.\r\n"
                          "Not killing old mail.\r\n"
                          "Using new style (*.MO?, *.TU?, etc.) bundle naming convention.\r\n"
                          "Maximum message text size: 16384\r\n"
                          "\r\n"
                          "\rScanning FTSC message base NETMAIL\\ for netmail...\r\n" +
                          closing_zeros());
  EXPECT_EQ(r.err, "");
  // Every run begins with an empty line; the log only grows.
  const std::string one_run = "\r\n" + product_line() + log_lines_zeros();
  EXPECT_BYTES(node.read("ORX.LOG"), one_run);
  // The log is the one thing the run adds. It is created in lower case, while the read above finds
  // it as ORX.LOG.
  EXPECT_EQ(node.list(), (std::vector<std::string>{"CONFIG.ORX", "NETMAIL", "OUTBOUND",
                                                   "ROUTE.ORX", "orx.log"}));

  r = run_orx(node, {}, kFixed);
  EXPECT_EQ(r.exit_code, 0);
  // Both runs start at the same set time, so the second adds exactly the same bytes.
  EXPECT_BYTES(node.read("ORX.LOG"), one_run + one_run);
}

// Switches on as many rows of the summary as one configuration can, to fix their wording and their
// order together. Rows that exclude each other are in SummaryVariants.
TEST(RunSequence, EverySummaryRowAndFolderKind) {
  E2E_REQUIRE_FAKETIME();
  // The first NETMAIL line gives the primary directory of the summary; the scans follow in the
  // order of the lines: Hudson, JAM, FTSC. The address has no domain here, so it is printed
  // without an "@" part.
  Node node("ADDRESS 2:250/100\r\n"
            "NETMAIL HUDSON HUD\r\n"
            "NETMAIL JAM JAMBASE\r\n"
            "NETMAIL FTSC NETMAIL\r\n"
            "OUTBOUND OUTBOUND\r\n"
            "ROUTEFILE ROUTE.ORX\r\n"
            "LOGFILE ORX.LOG\r\n"
            "VLOGFILE ORX2.LOG\r\n"
            "PORTAL\r\n"
            "BSY_FLAG\r\n"
            "SEMAPHORE SEM\r\n"
            "KILLNULL DWARZ\r\n"
            "KILL ALL\r\n"
            "SUPPRESS\r\n"
            "PKTTYPE TYPE2.2 DOMAIN\r\n"
            "KILLOLD 7\r\n"
            "MAXARCSIZE 512\r\n"
            "OLDARCNAME\r\n"
            "MAXSIZE 30000\r\n");
  node.mkdir("SEM");
  // The switch adds the "Deleting and Ignoring" row ahead of the row for .BSY support; it does not
  // replace it.
  e2e::Result r = run_orx(node, {"-bashbsy"}, kFixed);
  EXPECT_EQ(r.exit_code, 0);
  // A JAM base that is not there is said on the screen and passed over: the FTSC scan still
  // follows and the exit code stays 0.
  EXPECT_BYTES(r.out, e2e::banner() + reading_lines() +
                          "\r\nPrimary address is 2:250/100.0.\r\n"
                          "\r\n"
                          "Primary Netmail Directory: HUD\\ (Hudson *.BBS).\r\n"
                          "Outbound Directory: OUTBOUND\\\r\n"
                          "Running in Portal of Power mode.\r\n"
                          "Deleting and Ignoring ALL .BSY flags.\r\n"
                          "Will support .BSY flags.\r\n"
                          "Semaphore directory: SEM\\\r\n"
                          "Killing NULL (Empty) messages (Including DwarZ-generated messages)\r\n"
                          "Killing ALL sent mail.\r\n"
                          "Suppressing screen writes during archive shells.\r\n"
                          "Using \"ORX.LOG\" for logged output.\r\n"
                          "Using FSC-0045 (Type 2.2) packet format.\r\n"
                          "Killing mail more than 7 days old.\r\n"
                          "Not adding to bundles that exceed 512K in size.\r\n"
                          "Using old style (*.MO?) bundle naming convention.\r\n"
                          "Maximum message text size: 30000\r\n"
                          "Domain support active! (Type 2.2 packet format only)\r\n"
                          "\r\n"
                          "\rScanning Hudson message base HUD\\ for netmail...\r\n"
                          "\rScanning JAM message base JAMBASE for netmail...\r\n"
                          "JAM message base JAMBASE not found, nothing to scan.\r\n"
                          "\rScanning FTSC message base NETMAIL\\ for netmail...\r\n" +
                          closing_zeros());
  // The second log has the same lines but not the empty first one: it is
  // opened after that line is written.
  EXPECT_BYTES(node.read("ORX.LOG"), "\r\n" + product_line() + log_lines_zeros());
  // So it lacks just the leading "\r\n" that the main log has.
  EXPECT_BYTES(node.read("ORX2.LOG"), product_line() + log_lines_zeros());
}

// Each row adds to the default configuration or the command line and names one text that must
// appear and one that must not. The first two rows show the switch /KA winning over KILL NONE in
// the file. A further BSY_FLAG line makes the row for .BSY support go away, which a run with the
// plain default configuration shows.
TEST(RunSequence, SummaryVariants) {
  struct Row {
    const char* config_extra;
    std::vector<std::string> args;
    const char* present;
    const char* absent;
  } rows[] = {
      {"KILL NONE\r\n", {}, "Killing NO sent mail.\r\n", "Killing ALL"},
      {"KILL NONE\r\n", {"/KA"}, "Killing ALL sent mail.\r\n", "Killing NO"},
      {"", {"/S"}, "Using \"Stone Aged\" FTS-0001 (Type 2) packet format.\r\n", "Type 2+"},
      {"KILLNULL\r\n", {}, "Killing NULL (Empty) messages \r\n", "DwarZ"},
      {"BSY_FLAG\r\n", {}, "Using \"ORX.LOG\"", "Will support .BSY flags."},
      {"SEMAPHORE SEM\r\n", {"/B"}, "Will support .BSY flags.\r\nSemaphore directory: SEM\\\r\n",
       "Deleting"},
  };
  for (const Row& row : rows) {
    // The switch goes into the trace as well, because two rows have the same configuration text.
    SCOPED_TRACE(row.config_extra + (row.args.empty() ? std::string() : " " + row.args[0]));
    Node node(e2e::default_config() + row.config_extra);
    // No set time is needed, as nothing with a time stamp is compared.
    e2e::Result r = run_orx(node, row.args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find(row.present), std::string::npos) << e2e::visible(r.out);
    // The second look catches a summary that shows both forms of a row.
    EXPECT_EQ(r.out.find(row.absent), std::string::npos) << e2e::visible(r.out);
  }
}

TEST(RunSequence, FirstFolderKindInSummary) {
  struct Row {
    const char* netmail;
    const char* summary;
    const char* announcement;
  } rows[] = {
      {"NETMAIL SQUISH NETMAIL\\SQ\\", "Primary Netmail Directory: NETMAIL\\SQ (Squish *.SQD).\r\n",
       "\rScanning Squish message base NETMAIL\\SQ for netmail...\r\n"},
      {"NETMAIL JAM JAMBASE", "Primary Netmail Directory: JAMBASE (JAM *.JAM).\r\n",
       "\rScanning JAM message base JAMBASE for netmail...\r\n"},
      {"NETMAIL FTSC NETMAIL", "Primary Netmail Directory: NETMAIL\\ (FTSC *.MSG).\r\n",
       "\rScanning FTSC message base NETMAIL\\ for netmail...\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.netmail);
    // Written out in full and not added to the default configuration, so that the NETMAIL line of
    // the row is the first and only one.
    Node node(std::string("ADDRESS 2:250/100\r\n") + row.netmail +
              "\r\nOUTBOUND OUTBOUND\r\nROUTEFILE ROUTE.ORX\r\nLOGFILE ORX.LOG\r\n");
    e2e::Result r = run_orx(node);
    // (A Squish base that is not there is the Squish scan's business; only
    // the summary and the announcement are looked at here.)
    EXPECT_NE(r.out.find(row.summary), std::string::npos) << e2e::visible(r.out);
    EXPECT_NE(r.out.find(row.announcement), std::string::npos) << e2e::visible(r.out);
  }
}

// The keyword in the file and the switch on the command line must give the same screen: the rows
// of the summary are gone, while the address, the scan line and the closing counts stay.
TEST(RunSequence, QuietShowsOnlyThePrimaryAddress) {
  for (const char* how : {"config", "switch"}) {
    SCOPED_TRACE(how);
    const bool by_config = std::string(how) == "config";
    Node node(e2e::default_config() + (by_config ? "QUIET\r\n" : ""));
    e2e::Result r = run_orx(node, by_config ? std::vector<std::string>{} : std::vector<std::string>{"-q"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_BYTES(r.out, e2e::banner() + reading_lines() +
                            "\r\nPrimary address is 2:250/100.0@fidonet.org.\r\n"
                            "\r\n"
                            "\rScanning FTSC message base NETMAIL\\ for netmail...\r\n" +
                            closing_zeros());
  }
}

TEST(RunSequence, DomainIsPrintedCutAtItsDot) {
  // Takes the default configuration from its first "NETMAIL" on, so that what stands ahead of it
  // gives way to the address here. The domain is written in mixed case and expected in lower case,
  // with its ".Org" part kept.
  Node node("ADDRESS 2:250/100.5@FidoNet.Org\r\nQUIET\r\n" + e2e::default_config().substr(
                                                              e2e::default_config().find("NETMAIL")));
  e2e::Result r = run_orx(node);
  EXPECT_NE(r.out.find("\r\nPrimary address is 2:250/100.5@fidonet.org.\r\n"), std::string::npos)
      << e2e::visible(r.out);
}

// The exit code tells the kinds of failure apart: 2 for a file that was read but has a wrong or
// missing line, 10 for a configuration file that cannot be read, 100 for a routing file that is
// missing. The number in brackets after "error" differs with the mistake, and the text names the
// file and, for a wrong line, its number and content.
TEST(RunSequence, ReaderFailuresAndTheirExitCodes) {
  struct Row {
    const char* name;
    const char* config;  // nullptr: no CONFIG.ORX
    const char* route;   // nullptr: no ROUTE.ORX
    std::vector<std::string> args;
    int exit_code;
    const char* tail;  // what the screen output ends with
  } rows[] = {
      {"unknown keyword", "ADDRESS 2:250/100\r\nBOGUS\r\n", "", {}, 2,
       "Reading configuration file CONFIG.ORX.\r\nFATAL: Configuration file error (8)!\r\n"
       "CONFIG.ORX:2: \"BOGUS\": unknown keyword\r\n"},
      {"a keyword written wrong after a blank line holding a tab",
       "ADDRESS 2:250/100\r\n\t\r\nNETMAIL NETMAIL\r\nOUTBUOND /srv/ftn/out\r\n", "", {}, 2,
       "FATAL: Configuration file error (8)!\r\nCONFIG.ORX:4: \"OUTBUOND /srv/ftn/out\": unknown keyword\r\n"},
      {"an address written wrong", "ADDRESS 2:5020-999\r\n", "", {}, 2,
       "FATAL: Configuration file error (1)!\r\nCONFIG.ORX:1: \"ADDRESS 2:5020-999\": \"2:5020-999\" is no "
       "address (zone:net/node[.point][@domain])\r\n"},
      {"no route file named", "ADDRESS 2:250/100\r\nNETMAIL NETMAIL\r\nOUTBOUND OUTBOUND\r\n", "",
       {}, 2, "FATAL: Configuration file error (11)!\r\nCONFIG.ORX: no ROUTEFILE line\r\n"},
      {"bad route line", nullptr, "ROUTE 2:250/0\r\n", {}, 2,
       "Reading routing file ROUTE.ORX.\r\nFATAL: Routing file error (1)!\r\nROUTE.ORX:1: \"ROUTE 2:250/0\": "
       "unknown verb ROUTE (ROUTECM, ROUTEHOLD, ROUTENORM, ROUTEDIRECT or ROUTEIMM)\r\n"},
      {"a route target written wrong", nullptr, "; the hub\r\nROUTENORM 2:5020-1 *\r\n", {}, 2,
       "FATAL: Routing file error (2)!\r\nROUTE.ORX:2: \"ROUTENORM 2:5020-1 *\": the target \"2:5020-1\" is no "
       "address\r\n"},
      {"missing config", nullptr, "", {"/FNOSUCH.ORX"}, 10,
       "Reading configuration file NOSUCH.ORX.\r\n\r\nConfiguration file read error.\r\n"},
      {"missing route file", nullptr, nullptr, {}, 100,
       "Reading routing file ROUTE.ORX.\r\n\r\nRouting configuration file missing.\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A null config here means the default configuration. A null route first makes an empty
    // ROUTE.ORX, which the next line removes again.
    Node node(row.config ? row.config : e2e::default_config(), row.route ? row.route : "");
    if (!row.route) node.remove("ROUTE.ORX");
    e2e::Result r = run_orx(node, row.args);
    EXPECT_EQ(r.exit_code, row.exit_code);
    const std::string tail = row.tail;
    // Has to stop the test when it fails: with a shorter output the subtraction below would wrap
    // around and substr would throw.
    ASSERT_GE(r.out.size(), tail.size()) << e2e::visible(r.out);
    EXPECT_BYTES(r.out.substr(r.out.size() - tail.size()), tail);
    EXPECT_TRUE(r.out.starts_with(e2e::banner() + "Reading command line parameters.\r\n"));
    EXPECT_FALSE(node.exists("ORX.LOG")) << "no log before the settings are read";
  }
}

// A word the command line does not know is named on stderr as typed and
// ends the run with exit code 2, before any file is read.
TEST(RunSequence, UnknownCommandLineWordEndsWithCodeTwo) {
  // The screen ends with its first line in each row, while the reason goes to the standard error
  // stream with plain "\n" line ends. The last row shows that -WHY takes no address without a zone
  // as its first.
  struct Row {
    std::vector<std::string> args;
    const char* err;
  } rows[] = {
      {{"-POLLXX", "2:250/1"}, "orx: unknown switch -POLLXX\norx: -? shows the usage\n"},
      {{"-Z"}, "orx: unknown switch -Z\norx: -? shows the usage\n"},
      {{"/KX"}, "orx: /KX: -kA or -kN expected\norx: -? shows the usage\n"},
      {{"-q", "word"}, "orx: unknown switch word\norx: -? shows the usage\n"},
      {{"-WHY", "463/68"},
       "orx: -WHY needs node addresses, the first with its zone: \"463/68\" is none\norx: -? shows the usage\n"},
  };
  for (const Row& row : rows) {
    // The expected message serves as the name of the row, since each is different.
    SCOPED_TRACE(row.err);
    Node node;
    e2e::Result r = run_orx(node, row.args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_BYTES(r.err, row.err);
    EXPECT_BYTES(r.out, e2e::banner() + "Reading command line parameters.\r\n");
    EXPECT_FALSE(node.exists("ORX.LOG"));
  }
}

TEST(RunSequence, VersionAlone) {
  Node node;
  e2e::Result r = run_orx(node, {"--version"});
  EXPECT_EQ(r.exit_code, 0);
  // No banner and a plain "\n": the version is the whole output, so a script can read it as it is.
  EXPECT_BYTES(r.out, "ORX v1.00\n");
  EXPECT_BYTES(r.err, "");
}

TEST(RunSequence, UsageScreenEndsWithCodeZero) {
  for (const char* arg : {"/?", "-?", "-h", "--help"}) {
    SCOPED_TRACE(arg);
    Node node;
    e2e::Result r = run_orx(node, {arg});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(r.out.starts_with(e2e::banner() + "Reading command line parameters.\r\n"
                                                  "\r\nUSAGE: ORX "))
        << e2e::visible(r.out);
    // The usage ends the run before the configuration is read, so it works on a node that has
    // none.
    EXPECT_EQ(r.out.find("Reading configuration file"), std::string::npos);
    // The prompt is printed in any case; whether the run then waits for a key is looked at in the
    // next test.
    EXPECT_NE(r.out.find("Press Any Key to Continue"), std::string::npos);
    EXPECT_BYTES(r.err, "");
    EXPECT_FALSE(node.exists("ORX.LOG"));
  }
}

// On a terminal's input but with the output into a pipe (orx --help | less)
// nobody sees "Press Any Key": the usage screen does not wait.
TEST(RunSequence, UsageScreenWaitsOnlyWhenBothAreTerminals) {
  // The pseudo terminal becomes the input of the program and a pipe its output. O_NOCTTY keeps the
  // terminal from becoming the controlling one of the test itself.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) GTEST_SKIP() << "no pseudo terminal";
  const char* slave_name = ::ptsname(master);
  ASSERT_NE(slave_name, nullptr);
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child leaves by exec or _exit, so it does not run on into the rest of the test. Its codes
  // 98 and 99 tell a failed start from an exit code of 0.
  if (pid == 0) {
    const int slave = ::open(slave_name, O_RDWR);
    if (slave < 0) ::_exit(99);
    ::dup2(slave, 0);
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::alarm(20);  // a screen that waits for a key is killed here
    ::execl(ORX_BINARY, ORX_BINARY, "--help", static_cast<char*>(nullptr));
    ::_exit(98);
  }
  ::close(out[1]);
  std::string text;
  char buf[4096];
  // Reads to the end before waiting for the child, since a child that fills the pipe would block.
  // The end is seen because the parent has closed its own writing end above.
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  // The master stays open until the child is gone. Closed earlier it would hang up the terminal,
  // and a program waiting for a key would be woken by that.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::close(master);
  // The alarm set before the exec stays in force in the new program, and its signal ends a process
  // that does not handle it. So a run that waits shows up as killed and not as exited.
  ASSERT_TRUE(WIFEXITED(status)) << "killed: it waited for a key";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(text.find("-?              This help screen.\r\n"), std::string::npos) << e2e::visible(text);
}

// A main log that cannot be had stops the run before any mail, with an
// exit code of its own and the reason on both streams.
TEST(RunSequence, NoMainLogStopsBeforeAnyMail) {
  // Has no LOGFILE line; the first row uses it as it is, the second names a log in a folder that
  // does not exist.
  const std::string base = "ADDRESS 2:250/100\r\nNETMAIL NETMAIL\r\nOUTBOUND OUTBOUND\r\nROUTEFILE ROUTE.ORX\r\n";
  struct Row {
    std::string config;
    std::string shown;  // the log's name in the summary
    // The "@" stands for the path of the node, which is known only once the node is made.
    std::string said;   // the end of the screen, and the standard error stream
  } rows[] = {
      {base, "", "FATAL: No LOGFILE line in @/CONFIG.ORX: a run needs its main log.\r\n"},
      {base + "LOGFILE NOLOGS\\ORX.LOG\r\n", "NOLOGS\\ORX.LOG",
       "FATAL: Could not create @/nologs/orx.log: path not found\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.shown);
    Node node(row.config);
    const std::string msg = outbound_msg();
    node.write("NETMAIL/1.MSG", msg);
    e2e::Result r = run_orx(node, {}, kFixed);
    EXPECT_EQ(r.exit_code, 11);
    std::string said = row.said;
    said.replace(said.find('@'), 1, node.path());
    // The summary is still shown in full ahead of the failure. Without a LOGFILE line its row for
    // the log has an empty name between the quotes.
    const std::string tail = "Using \"" + row.shown + "\" for logged output.\r\n"
                             "Using FSC-0039 (Type 2+) packet format.\r\n"
                             "Not killing old mail.\r\n"
                             "Using new style (*.MO?, *.TU?, etc.) bundle naming convention.\r\n"
                             "Maximum message text size: 16384\r\n" + said;
    ASSERT_GE(r.out.size(), tail.size()) << e2e::visible(r.out);
    EXPECT_BYTES(r.out.substr(r.out.size() - tail.size()), tail);
    said.erase(said.size() - 2, 1);  // no "\r" on the standard error stream
    EXPECT_BYTES(r.err, said);
    // The waiting message is unchanged, nothing is in the outbound, and the missing folder of the
    // log has not been made either.
    EXPECT_EQ(node.read("NETMAIL/1.MSG"), msg);
    EXPECT_TRUE(node.list("OUTBOUND").empty());
    EXPECT_FALSE(node.exists("NOLOGS"));
    // A dry run says so and ends with the same code.
    e2e::Result dry = run_orx(node, {"-TRY"}, kFixed);
    EXPECT_EQ(dry.exit_code, 11);
    EXPECT_TRUE(dry.out.ends_with("a run would stop here.\r\nThe run would end here with exit code 11.\r\n")) << dry.out;
  }
}

// A missing configuration file: its failure reaches the standard error
// stream, where cron and the journal see it.
TEST(RunSequence, MissingConfigurationFileIsSaidOnStandardError) {
  Node node("");
  node.remove("CONFIG.ORX");
  e2e::Result r = run_orx(node, {"/Q"});
  EXPECT_EQ(r.exit_code, 10);
  // The screen has an empty line ahead of the message, the standard error stream just the message
  // with a plain "\n".
  EXPECT_TRUE(r.out.ends_with("\r\nConfiguration file read error.\r\n")) << e2e::visible(r.out);
  EXPECT_BYTES(r.err, "Configuration file read error.\n");
}

// A log locked by another run is no error: the second run warns, touches neither mail nor log and
// ends with code 0.
TEST(RunSequence, LockedMainLogMeansAnotherRunIsGoing) {
  Node node;
  const std::string msg = outbound_msg();
  node.write("NETMAIL/1.MSG", msg);
  // Text from before, so that a run that wrote to the log or emptied it would be noticed.
  node.write("ORX.LOG", "earlier runs\r\n");
  {
    // The block ends the lock before the run further down, which needs the log free.
    HeldLock lock(node.host("ORX.LOG"));
    e2e::Result r = run_orx(node, {"/Q"});
    EXPECT_EQ(r.exit_code, 0);
    const std::string said = "WARNING: " + node.host("ORX.LOG") + " is in use by another run; this run does nothing";
    EXPECT_BYTES(r.out, e2e::banner() + reading_lines() +
                            "\r\nPrimary address is 2:250/100.0@fidonet.org.\r\n" + said + "\r\n");
    EXPECT_BYTES(r.err, said + "\n");
    EXPECT_EQ(node.read("ORX.LOG"), "earlier runs\r\n");
    EXPECT_EQ(node.read("NETMAIL/1.MSG"), msg);
    // No other file has appeared beside the message either.
    EXPECT_EQ(node.list("NETMAIL"), std::vector<std::string>{"1.MSG"});
    EXPECT_TRUE(node.list("OUTBOUND").empty());
  }
  // Once the other run is over the log is appended to.
  e2e::Result r = run_orx(node, {"/Q"});
  EXPECT_EQ(r.exit_code, 0);
  // Compared up to the start of the stamp only, as this run has no set time.
  EXPECT_TRUE(node.read("ORX.LOG").starts_with("earlier runs\r\n\r\n> "));
}

// Unlike the main log, the second one can be done without: the run reports it, goes on and ends
// with code 0.
TEST(RunSequence, SecondLogThatCannotBeCreated) {
  E2E_REQUIRE_FAKETIME();
  struct Row {
    // The second row names the OUTBOUND folder, so there is already a folder where the log should
    // be created.
    const char* vlog;
    bool lock;
    const char* error;
  } rows[] = {
      {"ORX2.LOG", true, "ERROR: Could not create @: Sharing Violation\r\n"},
      {"OUTBOUND", false, "ERROR: Could not create @"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.vlog);
    Node node(e2e::default_config() + "QUIET\r\nVLOGFILE " + row.vlog + "\r\n");
    // Held through a pointer, so that just the row that asks for it has a lock, which then lasts
    // until the end of the loop's round.
    std::unique_ptr<HeldLock> lock;
    if (row.lock) {
      node.write(row.vlog, "");
      lock = std::make_unique<HeldLock>(node.host(row.vlog));
    }
    e2e::Result r = run_orx(node, {}, kFixed);
    EXPECT_EQ(r.exit_code, 0);
    std::string error = row.error;
    error.replace(error.find('@'), 1, node.host(row.vlog));
    // The standard error stream gets the text up to the "\r". The second row has no "\r", so find
    // gives npos and substr takes all of it.
    EXPECT_BYTES(r.err, error.substr(0, error.find('\r')) + "\n");
    // The first row's text brings its own line end, so the "\r\n" behind it makes an empty line;
    // in the second row it just ends the line.
    EXPECT_BYTES(r.out, e2e::banner() + reading_lines() +
                            "\r\nPrimary address is 2:250/100.0@fidonet.org.\r\n" + error +
                            "\r\n"
                            "\rScanning FTSC message base NETMAIL\\ for netmail...\r\n" +
                            closing_zeros());
    // The main log is complete although the second one failed.
    EXPECT_BYTES(node.read("ORX.LOG"), "\r\n" + product_line() + log_lines_zeros());
    if (row.lock) {
      // The file was made empty before the run, so any byte in it would have been written past the
      // lock.
      EXPECT_EQ(node.read(row.vlog), "");
    }
  }
}

TEST(RunSequence, OutputSurvivesAPipe) {
  // stdout a pipe, not a terminal: no clear-to-end-of-line escape, and
  // everything written before the exit arrives.
  Node node;
  // The word behind the command text becomes $0 of the shell, which saves quoting the path inside
  // the text. The exit code is that of cat, the last command of the pipe, so the output has to
  // show that the run went well.
  e2e::Result r = e2e::run_program(node.path(), {"sh", "-c", "\"$0\" /Q | cat", ORX_BINARY});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  EXPECT_TRUE(r.out.starts_with(e2e::banner()));
  // The closing part is the last thing written, so output lost at the exit would show here.
  EXPECT_TRUE(r.out.ends_with(closing_zeros())) << e2e::visible(r.out);
}

}  // namespace
