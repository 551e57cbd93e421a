// The index of a nodelist: its listings and an open-addressing hash table
// over (zone, net, node), so that a lookup costs one probe or a few.  It is
// kept in a file beside the list, every field little-endian:
//
//   0  "ORXNLIDX"            8 bytes
//   8  version               u32 (1)
//  12  list size             u32 low, u32 high
//  20  list mtime            u32 low, u32 high (seconds, two's complement)
//  28  stated CRC            u32 (0xFFFFFFFF: none)
//  32  computed CRC          u16, then day u16, year u16, month u8, mday u8
//  40  lines passed over     u32, first of them u32, point-list lines u32, duplicates u32
//  56  listings n            u32, slots m u32 (a power of two, more than n)
//  64  name length           u8, then the list's file name
//      n listings of 28 bytes, m slots u32 (listing number + 1, 0: empty),
//      CRC-32 of all bytes before it, u32.
//
// A listing: zone, net, node u16; kind, reach u8; hub, region u16; window
// from, to u8; hours u32; line u32; offset u32; two zero bytes.
//
// An index is trusted only when every part of it checks: the magic, the
// version, the length the counts give, the CRC-32, every slot inside the
// table; and it belongs to the list only when the name, size and time of
// the list are those it records.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "nodelist/listing.h"
#include "nodelist/reader.h"

namespace nodelist {

struct Index {
  std::string list_name;  // the file name of the list (no folder)
  uint64_t list_size = 0;
  int64_t list_mtime = 0;
  Head head;
  uint16_t crc = 0;
  uint32_t passed_over = 0, first_passed_over = 0, point_lines = 0, duplicates = 0;
  std::vector<Listing> listings;
  std::vector<uint32_t> slots;

  // The listing of zone:net/node, or null.
  const Listing* find(uint16_t zone, uint16_t net, uint16_t node) const;
};

// Builds the index of a list read: the first listing of an address counts,
// later ones are counted as duplicates.
void build_index(ReadList&& list, Index* out);

std::string encode_index(const Index& ix);

// Why an index file is not trusted.
enum class IndexFault { None = 0, Short, Magic, Version, Length, Checksum, Table };
const char* index_fault_text(IndexFault f);

IndexFault decode_index(std::string_view bytes, Index* out);

}  // namespace nodelist
