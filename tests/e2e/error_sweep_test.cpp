// The error sweep: over the small node of the proof (proof.h), each call
// of the run that changes the disk or starts a program (the archiver, its
// test) fails in turn, once, without stopping the process: with a full disk
// (ENOSPC), an I/O error (EIO), a refusal (EACCES), and, for the writes, a
// write that comes up short (part of the bytes written, then a full disk;
// see sweep_env.h).  The run must end with an exit code its road documents
// (0; 50, 54 or 120 with "FATAL: Could not create" and the file; 100 with
// the invalid-format line of a Squish base or a zone folder that cannot be
// made; 124 with the archiver's failure), and say what went wrong (an
// error or warning line a run without the failure does not show) unless it
// overcame the failure (its work is then complete); it leaves only busy
// flags it warned about; after one more complete run the checker finds the
// promise kept.  (One thread, so that k names the same call in every run;
// and once with the flush thread and small batches, where the k-th call may
// differ from run to run.)
// Under a sanitizer every third k is tried (proof::sweep_takes), each sweep
// from a k of its own; the plain build tries every k.
#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_util.h"
#include "proof.h"

namespace {

struct Call {
  long k = 0;
  std::string kind, path;
};

std::vector<Call> calls_of(const std::string& report) {
  std::vector<Call> out;
  std::stringstream in(report);
  std::string line;
  while (std::getline(in, line)) {
    Call c;
    std::stringstream l(line);
    l >> c.k >> c.kind;
    std::getline(l, c.path);
    if (!c.path.empty() && c.path[0] == ' ') c.path.erase(0, 1);
    out.push_back(c);
  }
  return out;
}

bool contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// What the run said: its screen and both logs.
std::string said(const proof::Plan& plan, const proof::Run& r) {
  return r.out + testutil::read_file(proof::host(plan.dir, "ORX.LOG")) +
         testutil::read_file(proof::host(plan.dir, "ORX2.LOG"));
}

std::set<std::string> lines(const std::string& text) {
  std::set<std::string> out;
  std::stringstream in(text);
  std::string l;
  while (std::getline(in, l)) out.insert(l);
  return out;
}

// True when the screen shows an error or warning line that a run without
// the failure does not show (the program's own failure lines that carry
// none of the words "ERROR", "WARNING" or "FATAL" included).
bool says_more(const std::string& screen, const std::set<std::string>& normal) {
  static const char* const kSaid[] = {"ERROR", "WARNING", "FATAL", "Cannot poll ", "Bundler execution error",
                                      "left for the next run"};
  for (const std::string& l : lines(screen)) {
    if (normal.count(l)) continue;
    for (const char* w : kSaid)
      if (contains(l, w)) return true;
  }
  return false;
}

// A failure the run may leave unsaid: a write to a log (the logs report
// nothing of their own), a log that cannot be opened (said on the screen,
// checked there).
bool may_be_silent(const Call& c) {
  return contains(c.path, "ORX.LOG") || contains(c.path, "ORX2.LOG");
}

// The documented ends of a run: its exit code and what it says with it
// (one of these, on the screen or in a log).
struct Ending {
  int code;
  std::vector<std::string> says;
};
const std::vector<Ending> kEndings = {
    {0, {}},
    {11, {"FATAL: Could not create "}},                                  // the main log
    {50, {"FATAL: Could not create "}},                                  // a packet
    {54, {"FATAL: Could not create "}},                                  // a packet for the archiver
    {100, {"FATAL: Squish message base read error", "FATAL: Could not create "}},  // a base; a zone folder
    {120, {"FATAL: Could not create "}},                                 // a flow file routed
    {124, {"Bundler execution error (", "FATAL: "}},                     // the archiver, its test, the bundle
};

const Ending* ending_of(int code) {
  for (const Ending& e : kEndings)
    if (e.code == code) return &e;
  return nullptr;
}

struct Tally {
  long tried = 0, fatal = 0, reported = 0, silent = 0;
  std::map<int, long> codes;  // fatal exit code -> runs
  unsigned duplicates = 0;
  std::map<std::string, long> silent_kinds;  // call kind -> failures overcome unsaid
};

Tally error_sweep(sweep::Mode mode, int error, unsigned salt, bool threads = false, unsigned files = 0) {
  Tally t;
  std::vector<Call> calls;
  std::set<std::string> normal;  // the screen lines of a run without a failure
  {
    testutil::TempDir dir;
    proof::Plan plan = proof::small_node(dir.path());
    proof::lay_out(plan);
    sweep::Plan count;
    count.threads = threads;
    count.files = files;
    count.report = dir / "calls.txt";
    const proof::Run r = proof::run(plan, &count);
    EXPECT_EQ(r.exit_code, 0);
    normal = lines(r.out);
    calls = calls_of(testutil::read_file(dir / "calls.txt"));
  }
  EXPECT_GT(calls.size(), 50u);
  for (const Call& planned : calls) {
    if (mode == sweep::Mode::Short && planned.kind != "write" && planned.kind != "pwrite") continue;
    if (!proof::sweep_takes(planned.k, salt)) continue;
    testutil::TempDir dir;
    proof::Plan plan = proof::small_node(dir.path());
    proof::lay_out(plan);
    sweep::Plan fault;
    fault.mode = mode;
    fault.at = planned.k;
    fault.error = error;
    fault.threads = threads;
    fault.files = files;
    fault.report = dir / "failed.txt";
    const proof::Run r = proof::run(plan, &fault);
    // (With two threads the k-th call of this run may be another one.)
    const std::vector<Call> hit = calls_of(testutil::read_file(dir / "failed.txt"));
    if (hit.empty()) continue;  // the run made fewer calls this time
    const Call& c = hit[0];
    SCOPED_TRACE("call " + std::to_string(c.k) + ": " + c.kind + " " + c.path);
    ++t.tried;
    const std::string text = said(plan, r);
    const Ending* end = ending_of(r.exit_code);
    EXPECT_NE(end, nullptr) << "exit code " << r.exit_code << "\n" << r.out << r.err;
    if (end && r.exit_code != 0) {
      ++t.fatal;
      ++t.codes[r.exit_code];
      bool said_it = false;
      for (const std::string& line : end->says) said_it = said_it || contains(text, line);
      EXPECT_TRUE(said_it) << "exit code " << r.exit_code << " without its line\n" << text;
    }
    const bool reported = r.exit_code != 0 || says_more(r.out, normal);
    if (reported) {
      ++t.reported;
    } else if (!may_be_silent(c)) {
      // Unsaid, it must have been overcome (a retry): the run's work is
      // complete as it stands.
      ++t.silent;
      ++t.silent_kinds[c.kind];
      const proof::Report now = proof::check(plan);
      EXPECT_TRUE(now.ok()) << "a failure the run did not report left its work undone:\n"
                            << now.text() << r.out;
    }
    // A busy flag left behind is one the run warned about.
    for (const std::string& f : proof::flags_left(plan)) {
      const std::string name = upper(f.substr(f.rfind('/') + 1));
      EXPECT_TRUE(contains(text, "WARNING: Could not remove busy flag ") && contains(upper(text), name))
          << "flag " << f << " left unsaid\n" << r.out;
    }
    const proof::Run again = proof::run(plan);
    EXPECT_EQ(again.exit_code, 0) << again.out;
    const proof::Report rep = proof::check(plan);
    EXPECT_TRUE(rep.ok()) << rep.text() << "\nthe failing run said:\n" << r.out;
    t.duplicates += rep.duplicates;
    if (::testing::Test::HasFailure()) break;
  }
  return t;
}

void print(const char* what, const Tally& t) {
  std::string codes;
  // (Two appends, not "x" + a temporary: GCC 12 at -O3 takes that for an
  // overlapping copy, its bug 105329, and -Werror would stop a release build.)
  for (const auto& [code, n] : t.codes) {
    codes += ' ';
    codes += std::to_string(n) + " with " + std::to_string(code) + ",";
  }
  std::printf("%s: %ld calls failed in turn, %ld runs ended fatally (%s), %ld reported the failure, %ld were "
              "overcome unsaid, %u duplicates after the next run\n",
              what, t.tried, t.fatal, codes.empty() ? "none" : codes.substr(1, codes.size() - 2).c_str(), t.reported,
              t.silent, t.duplicates);
  for (const auto& [kind, n] : t.silent_kinds) std::printf("  overcome: %s (%ld)\n", kind.c_str(), n);
}

TEST(ErrorSweep, EveryCallFailsOnceWithAFullDisk) { print("ENOSPC", error_sweep(sweep::Mode::Fail, ENOSPC, 0)); }
TEST(ErrorSweep, EveryCallFailsOnceWithAnIoError) { print("EIO", error_sweep(sweep::Mode::Fail, EIO, 1)); }
TEST(ErrorSweep, EveryCallFailsOnceRefused) { print("EACCES", error_sweep(sweep::Mode::Fail, EACCES, 2)); }
TEST(ErrorSweep, EveryWriteComesUpShortOnce) { print("short write", error_sweep(sweep::Mode::Short, ENOSPC, 0)); }
// With the flush thread and small batches: the failures met on that thread
// too (the flushes of a handed-over batch, its marks).
TEST(ErrorSweep, EveryCallFailsOnceWithTheFlushThread) {
  print("ENOSPC, flush thread", error_sweep(sweep::Mode::Fail, ENOSPC, 1, /*threads=*/true, 24));
}

}  // namespace
