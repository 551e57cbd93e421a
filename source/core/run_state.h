// The run state: the statistics and the clock every pass reads and
// updates, and the frame for the state a pass keeps to itself for the run.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <vector>

// The counters of the two statistics lines.
struct Statistics {
  uint64_t netmail = 0;       // "Netmail:": messages the scans read
  uint64_t netmail_out = 0;   // "Net Out:": messages packed whose packet was flushed and that were then marked or deleted
  uint64_t garbled = 0;       // "Grunged:": messages the garble test found
  uint64_t polls = 0;         // "Polls:"
  uint64_t bundled = 0;       // "Bundles:": packets listed in bundles
  uint64_t flow_changes = 0;  // "FLO Changes:": flow files routed
};

struct RunState {
  Statistics stats;
  struct tm clock {};  // the run clock: "now" for schedules, names and headers
};

// The run state of the one run; its start values are the initializers
// above.
inline RunState run;

namespace run_detail {
inline std::vector<std::function<void()>>& restarts() {
  static std::vector<std::function<void()>> r;
  return r;
}
}  // namespace run_detail

// The state one pass keeps to itself for the run (the folders the archiving
// made, the busy flags held, ...): defined beside the pass, at namespace
// scope, and given its start value again by start_run().
template <class T>
class PassState {
 public:
  PassState() {
    run_detail::restarts().push_back([this] { value_ = T{}; });
  }
  PassState(const PassState&) = delete;
  PassState& operator=(const PassState&) = delete;
  T& operator*() { return value_; }
  T* operator->() { return &value_; }

 private:
  T value_{};
};

// The run state and the state of every pass at their start values, as a
// new run begins with them (a test starts each case so).
inline void start_run() {
  run = RunState{};
  for (const auto& restart : run_detail::restarts()) restart();
}
