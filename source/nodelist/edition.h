// The editions of a nodelist in a folder (NAME.nnn, nnn the day of the
// year) and their order, newest first, by the date of their first lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "nodelist/reader.h"

namespace nodelist {

// True when `name` is BASE.nnn: three digits, BASE compared without case.
bool is_edition(std::string_view name, std::string_view base);

struct Edition {
  std::string name;
  Head head;
};

// The order of `c`, newest first.  When every first line has a date, the
// latest date wins.  Otherwise the day numbers decide, and when they lie
// more than half a year apart the low ones are the following year's (an
// edition of day 002 is newer than one of day 360).  Of equals the later
// in `c` comes first.
std::vector<size_t> newest_first(const std::vector<Edition>& c);

}  // namespace nodelist
