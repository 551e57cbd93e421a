// The run state: the counters and working records a run updates.
// Resetting it in a test is one assignment.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/address.h"

namespace plat {
class DirProbe;
}

// The counters and working records a run updates.
struct RunState {
  int16_t cbase = 0;  // netmail entry being scanned

  // Statistics counters.
  int16_t tmess = 0;    // "Netmail:"
  int16_t omess = 0;    // "Net Out:"
  int16_t gms = 0;      // "Grunged:"
  int16_t polls = 0;    // "Polls:"
  int16_t tpkts = 0;    // "Bundles:"
  int16_t troutes = 0;  // "FLO Changes:"

  struct tm ti {};  // the run clock: "now" for schedules, names and headers

  ADDR k;  // the remembered address of parse_addr

  int16_t flags = 0;      // attach handling from the FLAGS kludge: 0, 1 KFS, 2 TFS
  int16_t intransit = 0;  // the message being packed is in transit
  int16_t pass = 0;       // enters the names of packets handed to an archiver

  // Archiving: the temporary bundle folders this run made (every other one
  // is an earlier run's: one run at a time holds the log), the folders
  // already cleared of such leftovers, and the packet numbers reserved for
  // this run (arc_next up to, not including, arc_end).
  std::vector<std::string> arc_made;
  std::vector<std::string> arc_swept;
  // The damaged zip bundles said so far (once per run each).
  std::vector<std::string> arc_damaged;
  uint64_t arc_next = 0;
  uint64_t arc_end = 0;

  // Busy flags (outbound/busy.h): the flags this run holds, each with the
  // number of claims on it, and the destinations already said to be busy,
  // or without a flag, this run.
  std::unordered_map<std::string, int> flags_held;
  std::unordered_set<std::string> busy_said;
  // The probes of the folders where flags are looked for (null: none).
  std::unordered_map<std::string, std::shared_ptr<plat::DirProbe>> flag_probes;
};

// The run state of the one run; its start values are the initializers
// above.
inline RunState run;
