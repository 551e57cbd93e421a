// The route-file reader.
#pragma once

#include <cstdint>
#include <string>

#include "common/exit.h"

// Reads cfg.route_file into cfg.routes (behind any command-line polls) and
// cfg.schedules.  Returns 0 or the error number of the first failure.  When the
// file cannot be opened it shows its line and sets *fatal (exit code 100).
int16_t parse_verbs(Fatal* fatal);

// Where the route table entry `entry` (an index into cfg.routes) comes
// from: "FILE:LINE" of the route file, with " under SCHED L" when it has a
// schedule letter, or "the command line".
std::string route_line_text(long entry);
