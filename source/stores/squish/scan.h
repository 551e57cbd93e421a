// The Squish message base scan.
#pragma once

#include <cstdint>
#include <string>

#include "common/exit.h"

// The ordinal (from 1) of the message frame being processed in the base
// being scanned, counting every message frame the walk meets: the message
// number of the log line.  0 before the first frame of a base.
inline uint32_t SQCURRENT = 0;

// Scans the Squish base `path` (without extension) and packs its outbound netmail.  A missing base is created; a
// base held by another program is left for the next run.  A packed message
// is marked Sent and, when the kill rules say so, removed from the base once
// the batch holding its packet is on the disk; the index and the header are
// written once, at the end of the base.  Returns the fatal outcome that
// ended the scan (a packet that cannot be written, a damaged base), after
// what was packed before it is committed and the base closed.
Fatal scan_squish(const std::string& path);
