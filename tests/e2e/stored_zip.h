// A zip archive of files stored as they are (no compression), made in
// memory for tests: what an archiver leaves as a bundle of packets, laid
// into a node without starting the archiver.  Debian's unzip reads it and
// zip adds to it.
//
//   std::string bundle = ziptest::stored({{"1234567a.pkt", packet}});
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ziptest {

inline uint32_t crc32(const std::string& s) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char ch : s) {
    c ^= ch;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  }
  return ~c;
}

inline void le(std::string* out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The archive of `files` (name, bytes), each stored, dated 1 Jan 2024 12:00.
inline std::string stored(const std::vector<std::pair<std::string, std::string>>& files) {
  const uint32_t dos_time = 12u << 11, dos_date = ((2024u - 1980u) << 9) | (1u << 5) | 1u;
  std::string out, central;
  for (const auto& [name, bytes] : files) {
    const uint32_t at = static_cast<uint32_t>(out.size()), crc = crc32(bytes);
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    auto common = [&](std::string* s) {
      le(s, 10, 2);  // version needed: 1.0
      le(s, 0, 2);   // flags
      le(s, 0, 2);   // stored
      le(s, dos_time, 2);
      le(s, dos_date, 2);
      le(s, crc, 4);
      le(s, size, 4);
      le(s, size, 4);
      le(s, static_cast<uint32_t>(name.size()), 2);
      le(s, 0, 2);  // extra field
    };
    le(&out, 0x04034b50u, 4);
    common(&out);
    out += name + bytes;
    le(&central, 0x02014b50u, 4);
    le(&central, 0x031E, 2);  // made by: Unix, 3.0
    common(&central);
    le(&central, 0, 2);  // comment
    le(&central, 0, 2);  // disk
    le(&central, 0, 2);  // internal attributes
    le(&central, 0100644u << 16, 4);
    le(&central, at, 4);
    central += name;
  }
  const uint32_t cd_at = static_cast<uint32_t>(out.size());
  out += central;
  le(&out, 0x06054b50u, 4);
  le(&out, 0, 2);
  le(&out, 0, 2);
  le(&out, static_cast<uint32_t>(files.size()), 2);
  le(&out, static_cast<uint32_t>(files.size()), 2);
  le(&out, static_cast<uint32_t>(central.size()), 4);
  le(&out, cd_at, 4);
  le(&out, 0, 2);
  return out;
}

}  // namespace ziptest
