// The run clock: run.clock, "now" for schedules, names and headers.
#pragma once

// Sets run.clock to the local time now.
void refresh_clock();
