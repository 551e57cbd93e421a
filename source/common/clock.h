// The run clock: run.clock, "now" for schedules, names and headers.
#pragma once

// Sets run.clock to the local time now.
void tb_time();
