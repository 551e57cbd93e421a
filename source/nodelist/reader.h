// The reader of a distribution nodelist (FTS-5000 text): its first line
// (day number, date, stated CRC), the CRC of the rest, and every data line
// as a Listing, in one pass over the bytes.
//
// Lines end at LF (a CR before it is dropped); the text ends at the first
// ^Z.  Comment lines (";" first) and empty lines are passed over.  A data
// line has at least seven comma-separated fields; fields 8 on are flags.
// Keywords compare without case.  Zone Z is Z:Z/0 and starts net Z of no
// region; Region R is Z:R/0 and starts net R of region R; Host N is Z:N/0,
// net N of the zone's last Region (none before the zone's first); Hub H is
// Z:N/H, its own hub and the hub of the lines after it up to the next Hub,
// Host, Region or Zone; empty, Pvt, Hold and Down lines are Z:N/n under
// the current hub.  A Boss line starts a point list: it and its lines up to
// the next Zone, Region, Host or Hub line are passed over (a point counts
// as listed when its boss node is).  Lines before the first Zone line,
// unknown keywords and lines with a bad number are passed over and
// counted.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "nodelist/listing.h"

namespace nodelist {

// What the first line says.
struct Head {
  int day = 0;                        // day number 1-366, 0: none found
  int year = 0, month = 0, mday = 0;  // the date, 0: none found
  long crc = -1;                      // the stated CRC, -1: none found
};

// Reads a first line (without its line end): the CRC is the number after
// the last colon, the day number the last number before it, the date
// "Month D, YYYY" or "D Month YYYY" (English month names, any case).
// False when the line is no comment or names neither.
bool read_head(std::string_view line, Head* out);

// CRC-16 (polynomial 0x1021, start 0, most significant bit first).
uint16_t crc16(uint16_t crc, const unsigned char* p, size_t n);

struct ReadList {
  Head head;
  bool has_head = false;      // the first line was read
  uint16_t crc = 0;           // computed: line 2 to the end, each line ending in CR LF, no ^Z
  std::vector<Listing> listings;
  uint32_t passed_over = 0;   // data lines passed over (bad, unknown, before any Zone)
  uint32_t first_passed_over = 0;  // the line number of the first of them
  uint32_t point_lines = 0;   // lines of point lists (Boss and its points)
};

// Reads the whole text.  Never fails: what cannot be read is counted.
void read_list(std::string_view text, ReadList* out);

// True when the list's stated CRC matches the computed one, or when it
// states none.
inline bool crc_ok(const ReadList& r) { return r.head.crc < 0 || r.head.crc == static_cast<long>(r.crc); }

}  // namespace nodelist
