// The statistics lines hold any count a run can reach.
#include <gtest/gtest.h>

#include <string>

#include "console_env.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "run/statistics.h"

namespace {

// Fills the run's counters by hand, prints the statistics to a captured screen and compares both
// lines exactly. 33000 and 70000 pass the signed and unsigned 16-bit limits; 4294967296 is 2^32,
// one more than 32 bits hold.
TEST(Statistics, CountsBeyondSixteenBitsAreShownAsCounted) {
  cfg = Settings{};
  run = RunState{};
  run.stats.netmail = 33000;
  run.stats.netmail_out = 70000;
  run.stats.garbled = 0;
  run.stats.polls = 5;
  run.stats.bundled = 4294967296ULL;
  run.stats.flow_changes = 1;
  testutil::ConsoleEnv screen;
  log_statistics();
  EXPECT_EQ(screen.text,
            "Netmail: 33000  Net Out: 70000  Grunged:     0    \r\n"
            "Polls:   5      Bundles: 4294967296  FLO Changes: 1    \r\n");
  run = RunState{};
}

}  // namespace
