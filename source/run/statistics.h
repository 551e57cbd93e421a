// The two statistics lines that end a run.
#pragma once

// Writes the statistics lines of run.stats to the screen and both logs,
// and to the dry run's report in a dry run.
void log_statistics();
