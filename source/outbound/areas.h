// The areas of the outbound: its zone directories and their point
// directories, as they are found on the disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "outbound/names.h"
#include "platform/env.h"

// The areas of the outbound: each zone directory followed by its point
// directories, in the order found (no limit on their number).  With
// `remove_empty` (the outbound pass) and DEL_EMPTY, empty point
// directories are removed, with their line, and are no areas.
std::vector<OutboundArea> find_dirs(bool remove_empty = true);
// Appends the point directories of the zone directory of `zone` to
// `areas`, as find_dirs says.
void find_points(uint16_t zone, std::vector<OutboundArea>* areas, bool remove_empty = true);

// The names of what `pattern` finds (files or directories, as `attr`
// says), upper-cased as the program forms names (the platform finds them
// in any case).
std::vector<std::string> names_of(const std::string& pattern, plat::FindAttr attr);
