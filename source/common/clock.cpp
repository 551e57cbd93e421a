// The run clock.
#include "common/clock.h"

#include "core/run_state.h"
#include "platform/env.h"

void tb_time() {
  run.ti = {};
  run.ti = plat::local_time(plat::env()->now());
}
