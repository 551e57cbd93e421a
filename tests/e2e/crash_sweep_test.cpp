// The crash sweep: the run over the small node of the proof (proof.h) is
// stopped at once (no destructor, nothing held back written out) before
// its k-th call that changes the disk or starts a program (the archiver and
// its test are other processes: their own calls are not counted, their
// start is), for every k; then one complete run follows (it removes the
// busy flags the stopped run left) and the checker walks the node.
// Stopping before call k+1 leaves the disk as stopping just after call k
// would: one sweep covers both.
// Under a sanitizer every third k is tried (proof::sweep_takes), each sweep
// from a k of its own; the plain build tries every k.
//
// With the second thread allowed and a small open-file limit, batches are
// handed to the flush thread while the next is packed, and the stop may
// come on either thread.  The calls of the two threads then interleave
// differently from run to run, so k is a position in one run's order.
#include <cstdio>
#include <string>
#include <vector>

#include "e2e_util.h"
#include "proof.h"

namespace {

struct SweepResult {
  long calls = 0;
  long on_other_thread = 0;  // of the complete run's calls
  long tried = 0;
  unsigned duplicates = 0;
  unsigned stale_flags = 0;
};

SweepResult crash_sweep(bool threads, unsigned files, unsigned salt) {
  SweepResult res;
  {
    testutil::TempDir dir;
    proof::Plan plan = proof::small_node(dir.path());
    proof::lay_out(plan);
    sweep::Plan count;
    count.threads = threads;
    count.files = files;
    count.report = dir / "calls.txt";
    const proof::Run r = proof::run(plan, &count);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    const proof::Report rep = proof::check(plan);
    EXPECT_TRUE(rep.ok()) << "the complete run:\n" << rep.text();
    const std::string calls = testutil::read_file(dir / "calls.txt");
    for (char c : calls) res.calls += c == '\n';
    for (size_t at = 0; (at = calls.find("(another thread)", at)) != std::string::npos; ++at) ++res.on_other_thread;
  }
  if (threads) {
    EXPECT_GT(res.on_other_thread, 0) << "no batch was flushed on another thread";
  }
  EXPECT_GT(res.calls, 50);
  for (long k = 1; k <= res.calls + 1; ++k) {
    if (!proof::sweep_takes(k, salt)) continue;
    testutil::TempDir dir;
    proof::Plan plan = proof::small_node(dir.path());
    proof::lay_out(plan);
    sweep::Plan stop;
    stop.mode = sweep::Mode::Stop;
    stop.at = k;
    stop.threads = threads;
    stop.files = files;
    stop.report = dir / "stop.txt";
    const proof::Run r = proof::run(plan, &stop);
    const std::string at = testutil::read_file(dir / "stop.txt");
    SCOPED_TRACE("stopped before call " + at);
    ++res.tried;
    if (k <= res.calls) {
      EXPECT_TRUE(r.exit_code == sweep::SweepEnv::kStopped || (threads && r.exit_code == 0)) << r.out << r.err;
    }
    res.stale_flags += static_cast<unsigned>(proof::flags_left(plan).size());
    const proof::Run again = proof::run(plan);
    EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
    const proof::Report rep = proof::check(plan);
    EXPECT_TRUE(rep.ok()) << rep.text();
    res.duplicates += rep.duplicates;
    if (::testing::Test::HasFailure()) break;  // the first failing k says enough
  }
  return res;
}

void print(const char* what, const SweepResult& r) {
  std::printf("%s: %ld mutating calls in a complete run (%ld on another thread), %ld stops tried, "
              "%u duplicates after them, %u busy flags left by the stops (removed by the next run)\n",
              what, r.calls, r.on_other_thread, r.tried, r.duplicates, r.stale_flags);
}

TEST(CrashSweep, StoppedAtEveryCallOneThread) {
  const SweepResult r = crash_sweep(/*threads=*/false, 0, 0);
  print("one thread", r);
}

TEST(CrashSweep, StoppedAtEveryCallWithTheFlushThread) {
  // 24 files: a batch is handed over after a few messages.
  const SweepResult r = crash_sweep(/*threads=*/true, 24, 1);
  print("flush thread", r);
}

}  // namespace
