// The run clock.
#include <gtest/gtest.h>

#include "common/clock.h"
#include "core/run_state.h"
#include "platform/env.h"

namespace {

// Clears the run clock, refreshes it and compares year and day of year with the platform clock;
// tm_year counts from 1900.
TEST(TbTime, SetsTheRunClockFromNow) {
  run.clock = {};
  refresh_clock();
  const struct tm want = plat::local_time(plat::env()->now());
  EXPECT_EQ(run.clock.tm_year, want.tm_year);
  EXPECT_EQ(run.clock.tm_yday, want.tm_yday);
  EXPECT_GT(run.clock.tm_year, 100);
}

}  // namespace
