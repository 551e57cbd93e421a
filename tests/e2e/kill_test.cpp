// The real program killed with SIGKILL at random moments of a larger run
// (the large node of proof.h: a few hundred messages over two folders, run
// with few descriptors so that batches go to the flush thread one after the
// other), one to three times in a row, then one complete run and the
// checker.  The moments come from a seeded generator: the seed is printed,
// and ORX_KILL_SEED=<seed> replays a failure.  Bounded in count and time.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "e2e_util.h"
#include "proof.h"

namespace {

using Clock = std::chrono::steady_clock;

// Starts build/orx in the node folder with at most 64 descriptors (batches
// of a dozen messages), output discarded.
pid_t start(const proof::Plan& plan) {
  return e2e::start_shell(plan.dir, std::string("ulimit -n 64 && exec ") + ORX_BINARY + " /Q");
}

TEST(KillTest, KilledAtRandomMomentsLosesNothing) {
  const char* given = std::getenv("ORX_KILL_SEED");
  const unsigned seed = given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10))
                              : static_cast<unsigned>(std::random_device{}());
  std::printf("seed %u (ORX_KILL_SEED=%u replays it)\n", seed, seed);
  std::mt19937 rng(seed);
  constexpr int kMessages = 300;

  // How long a complete run takes here.
  double full_us = 0;
  {
    testutil::TempDir dir;
    proof::Plan plan = proof::large_node(dir.path(), kMessages);
    proof::lay_out(plan);
    const auto t0 = Clock::now();
    ASSERT_EQ(e2e::wait_for(start(plan)), 0);
    full_us = static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count());
    const proof::Report rep = proof::check(plan);
    ASSERT_TRUE(rep.ok()) << rep.text();
  }

  const auto deadline = Clock::now() + std::chrono::seconds(60);
  int rounds = 0, kills = 0, in_run = 0;
  unsigned duplicates = 0, stale = 0;
  for (; rounds < 40 && Clock::now() < deadline; ++rounds) {
    testutil::TempDir dir;
    proof::Plan plan = proof::large_node(dir.path(), kMessages);
    proof::lay_out(plan);
    const int times = std::uniform_int_distribution<int>(1, 3)(rng);
    std::string moments;
    for (int i = 0; i < times; ++i) {
      const auto us = static_cast<useconds_t>(std::uniform_real_distribution<double>(0, full_us * 1.1)(rng));
      // (Two appends, not "x" + a temporary: GCC 12 at -O3 takes that for an
      // overlapping copy, its bug 105329, and -Werror would stop a release build.)
      moments += ' ';
      moments += std::to_string(us) + "us";
      const pid_t pid = start(plan);
      usleep(us);
      const bool running = waitpid(pid, nullptr, WNOHANG) == 0;
      kill(pid, SIGKILL);
      const int code = e2e::wait_for(pid);
      ++kills;
      if (running && code == 128 + SIGKILL) ++in_run;
      stale += static_cast<unsigned>(proof::flags_left(plan).size());
    }
    SCOPED_TRACE("round " + std::to_string(rounds) + ", killed after" + moments);
    // A run killed while it starts the archiver leaves a child that holds
    // copies of its descriptors until it has started the program: for that
    // moment the main log is still held, and a run then stops at the log
    // and changes nothing (its mail waits for the next run).  The complete
    // run is the one that gets the log.
    proof::Run again = proof::run(plan);
    for (int tries = 0; tries < 50 && again.out.find(" is in use by another run; this run does nothing") != std::string::npos; ++tries) {
      usleep(100 * 1000);
      again = proof::run(plan);
    }
    ASSERT_EQ(again.exit_code, 0) << again.out;
    const proof::Report rep = proof::check(plan);
    ASSERT_TRUE(rep.ok()) << rep.text() << "\nthe complete run said:\n" << again.out;
    duplicates += rep.duplicates;
  }
  std::printf("%d rounds, %d kills (%d during a run of about %.0f ms), %u duplicates, %u busy flags left by the kills (removed by the next run)\n",
              rounds, kills, in_run, full_us / 1000, duplicates, stale);
  EXPECT_GT(in_run, 0);
}

}  // namespace
