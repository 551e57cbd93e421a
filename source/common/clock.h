// The run clock: run.ti, "now" for schedules, names and headers.
#pragma once

// Sets run.ti to the local time now.
void tb_time();
