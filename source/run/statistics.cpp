// The statistics lines: every counter as wide as a run can count.
#include "run/statistics.h"

#include <cstdint>

#include "common/dry_run.h"
#include "common/log.h"
#include "core/run_state.h"
#include "run/texts.h"

// Reads the counters in run.stats without changing them and sends the same two formatted lines to
// the logs and, in a dry run, to its report.
void log_statistics() {
  const Statistics& s = run.stats;
  // The formats use %llu, while uint64_t may be unsigned long on some platforms.
  auto n = [](uint64_t v) { return static_cast<unsigned long long>(v); };
  log_line(kInfo, kScreenAndLogs, kStatisticsNetmail, n(s.netmail), n(s.netmail_out), n(s.garbled));
  log_line(kInfo, kScreenAndLogs, kStatisticsPolls, n(s.polls), n(s.bundled), n(s.flow_changes));
  if (dry_run()) {
    // Zero, because orx_main gets here only when no scan or pass returned a Fatal.
    dry_line(kDryEnd, 0);
    dry_line(kStatisticsNetmail, n(s.netmail), n(s.netmail_out), n(s.garbled));
    dry_line(kStatisticsPolls, n(s.polls), n(s.bundled), n(s.flow_changes));
  }
}
