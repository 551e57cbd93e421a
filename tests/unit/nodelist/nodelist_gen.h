// A deterministic generator of distribution nodelists for tests and
// benchmarks: the same shape and seed give the same bytes on every machine.
//
// The list is written the way a nodelist maker writes it: a first comment
// line with the weekday, date, day number and CRC, comment lines between the
// regions, data lines of seven fields and flags, CR LF line ends and one
// final ^Z.  It holds several zones, each with zone-independent nodes, a net
// that stands before the zone's first Region (a net of no region), regions
// with region-independent nodes, nets with nodes before their first hub and
// hubs with their members; members are plain, Pvt, Hold or Down; flags mix
// CM, ICM, IBN and INA with and without addresses, ITN, phones with and
// without time flags (Txy), #nn mail hours and user flags.  Pvt nodes carry
// "-Unpublished-" and some of them no address at all (a listing that cannot
// take a call).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nlgen {

struct Shape {
  unsigned entries = 5000;   // data lines written, exactly
  uint64_t seed = 1;         // the same seed gives the same list
  int year = 2027;           // the date of the first line
  int day = 2;               // its day number, 1-366
  std::string network = "Example";  // the first word of the first line's title
  // Entries readers must pass over gracefully: a lower-case keyword, an
  // unknown keyword, a bare ";", an old-style user flag ("UNC"), a line with
  // LF only.  Off for lists handed to peers that may read them otherwise.
  bool oddities = false;
};

// CRC-16 of the nodelist (polynomial 0x1021, start 0, most significant bit
// first, no final XOR): "123456789" gives 0x31C3.
uint16_t nodelist_crc(std::string_view bytes);

// The whole file, first line to ^Z.
std::string generate(const Shape& shape);

// The name a maker gives it: "NODELIST." and the day number in three digits.
std::string file_name(const Shape& shape);

}  // namespace nlgen
