// The run clock.
#include "common/clock.h"

#include "core/run_state.h"
#include "platform/env.h"

// Reads the time through the Env in use, which a dry run replaces.
void refresh_clock() {
  run.clock = {};
  run.clock = plat::local_time(plat::env()->now());
}
