// End-to-end harness: a node folder on the disk and the built program run
// in it.
//
//   e2e::Node node;                          // CONFIG.ORX, ROUTE.ORX, NETMAIL/, OUTBOUND/
//   node.write("NETMAIL/1.MSG", bytes);      // anything else the test needs
//   e2e::Result r = e2e::run_orx(node, {"/Q"}, {.faketime = e2e::kNow});
//   EXPECT_EQ(r.exit_code, 0);
//   EXPECT_BYTES(r.out, "...");
//   EXPECT_BYTES(node.read("ORX.LOG"), e2e::log_start() + ...);
//
// The program runs with the node folder as its working directory, stdin
// from /dev/null (so nothing waits for a key), TZ=UTC, and its stdout and
// stderr captured whole.  Relative names in the default configuration
// (NETMAIL, OUTBOUND, ROUTE.ORX, ORX.LOG) are resolved in that folder; the
// program creates absent names in lower case, so Node::read and friends
// resolve each part of a relative name ignoring case.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "test_util.h"

namespace e2e {

// The default node: 2:250/100@fidonet, one FTSC folder, log ORX.LOG.
std::string default_config();
// A route file with one hold route through the hub 2:250/0.
std::string default_route();

class Node {
 public:
  // Writes CONFIG.ORX and ROUTE.ORX (unless empty) and creates NETMAIL/
  // and OUTBOUND/.
  explicit Node(const std::string& config = default_config(),
                const std::string& route = default_route());

  const std::string& path() const { return dir_.path(); }
  // Host path of a relative name, its parts resolved ignoring case (parts
  // that do not exist are kept as written).
  std::string host(const std::string& rel) const;

  // An expected screen or log text with the node's DOS paths (such as
  // OUTBOUND\\00FA0065.OUT, under each of `folders`) in the host form the program
  // shows: the node's host path, each part as the disk spells it now, or in
  // lower case where it is absent.
  std::string shown(const std::string& text,
                    const std::vector<std::string>& folders = {"OUTBOUND", "NETMAIL"}) const;

  void write(const std::string& rel, const std::string& bytes) const;  // makes the folders
  std::string read(const std::string& rel) const;  // "" when missing
  bool exists(const std::string& rel) const;
  void mkdir(const std::string& rel) const;
  void remove(const std::string& rel) const;
  // Names in a folder ("" = the node folder), sorted, dot files included.
  std::vector<std::string> list(const std::string& rel = "") const;
  // Every file below a folder as a relative path with "/", sorted.
  std::vector<std::string> tree(const std::string& rel = "") const;

 private:
  testutil::TempDir dir_;
};

// A fixed "now" for faketime: stamped log lines then read "16 Dec 10:20:30".
inline constexpr const char* kNow = "2026-12-16 10:20:30";
inline constexpr const char* kNowStamp = "16 Dec 10:20:30";

struct Options {
  // Non-empty: run under faketime with this frozen time ("YYYY-MM-DD
  // hh:mm:ss", taken as UTC).
  std::string faketime;
  // Extra environment entries ("NAME=value"), e.g. ORX_DRIVE_C=/srv/fido.
  std::vector<std::string> env;
  // Non-zero: the largest file the program may write (RLIMIT_FSIZE, with
  // SIGXFSZ ignored), so that a write past it comes up short as on a full
  // disk.
  long fsize_limit = 0;
  // The program is killed (exit code 128 + 9) when it runs longer.
  int timeout_s = 120;
  // Without a faketime of its own: true runs the child on the real clock
  // even where the tests themselves run under faketime (a program that
  // sandboxes its own children, such as man-db, fails under libfaketime).
  bool real_clock = false;
};

struct Result {
  int exit_code = -1;  // the exit code, or 128 + signal when killed
  std::string out;     // everything written to stdout
  std::string err;     // everything written to stderr
};

// Runs ORX_BINARY with `args` in the node folder.
Result run_orx(const Node& node, const std::vector<std::string>& args = {},
               const Options& opt = {});
// The same for any folder and any program (argv[0] looked up along PATH);
// for peers such as the interop tools.
Result run_program(const std::string& dir, const std::vector<std::string>& argv,
                   const Options& opt = {});

// Starts the shell command `cmd` in `dir` in the background (TZ=UTC, its
// input from /dev/null, and its output too unless the command sends it
// elsewhere); the child's pid, or -1.
int start_shell(const std::string& dir, const std::string& cmd);
// Waits for the child `pid`; its exit code, or 128 + the signal that ended it.
int wait_for(int pid);

// True when the faketime wrapper is installed; tests that need it skip
// otherwise (scripts/test.sh installs it).
bool have_faketime();
#define E2E_REQUIRE_FAKETIME() \
  if (!e2e::have_faketime()) GTEST_SKIP() << "faketime is not installed"

// What the program writes to the screen before the command line is read.
std::string banner();
// The stamped log line of `kind` ('>' information, '#' warning, '!' error)
// at kNow, as a run under faketime writes it.
std::string stamped(char kind, const std::string& text);

// Bytes made readable: CR, LF, TAB, ESC and other control bytes as escapes,
// with a real line break after each "\n" escape so that a failing
// comparison shows a line-by-line diff.
std::string visible(const std::string& bytes);

}  // namespace e2e

// Byte-for-byte comparison with a readable diff.
#define EXPECT_BYTES(actual, expected) EXPECT_EQ(e2e::visible(actual), e2e::visible(expected))
#define ASSERT_BYTES(actual, expected) ASSERT_EQ(e2e::visible(actual), e2e::visible(expected))
