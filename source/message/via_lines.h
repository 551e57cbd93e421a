// Via lines of a message text, read for the addresses they name (loop
// detection): the FTS-4009 form
//   ^AVia 2:250/1[.p][@domain] @YYYYMMDD.HHMMSS[.frac][.UTC] Program 1.0 [serial]
// and the older forms that still travel, in which the address stands
// anywhere after the tag, often after the program's name and with a comma
// behind it, the time written in one of several ways:
//   ^AVia ToolC/386 4.0 2:250/1, Sat Jan 02 2027 at 15:30 UTC
//   ^AVia ORX 2:250/100.0@fidonet.org, Wed 16 Dec 2026  12:00 UTC
//   ^AVia ToolG/NT v1.02 Tag-9 2:250/1.0, @270102153000 EST+5
// The address is the first word that reads as zone:net/node[.point]
// [@domain] once a trailing comma is taken off; a Via line with none names
// nobody.  The times are not read: only the address tells a loop.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/address.h"

struct ViaAddress {
  Address address;     // ".0" is no point
  std::string domain;  // as written; "" when none
};

// Reads one text line (with or without its ^A and line end).  True when it
// is a Via line ("Via" in any case, then a blank or the end) that names an
// address; `out` gets it.
bool read_via_line(std::string_view line, ViaAddress* out);

// Reads z:n/f[.p][@domain]; false for anything else.
bool read_via_address(std::string_view word, ViaAddress* out);

// True when `via` names `ours`: the same four numbers, and where both have
// a domain the same one (without case, up to its first ".").
bool via_names(const ViaAddress& via, const Address& ours, const std::string& our_domain);

// How many ^AVia lines of `text` (lines ended by CR, LF or both) name one
// of `ours` (each line counted once).
unsigned count_via_naming(std::string_view text, const std::vector<Address>& ours, const std::string& our_domain);
