// The stored message of a *.MSG file: its attribute bits, the DOS date and
// time, and the 190-byte header with its little-endian encoding.  Squish
// and JAM messages are handed on in this form too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// Attribute bits of a stored message.
inline constexpr uint16_t MSG_CRASH = 0x0002;
inline constexpr uint16_t MSG_RECEIVED = 0x0004;
inline constexpr uint16_t MSG_SENT = 0x0008;
inline constexpr uint16_t MSG_FILEATT = 0x0010;
inline constexpr uint16_t MSG_INTRANSIT = 0x0020;
inline constexpr uint16_t MSG_KILLSENT = 0x0080;
inline constexpr uint16_t MSG_LOCAL = 0x0100;
inline constexpr uint16_t MSG_HOLD = 0x0200;
inline constexpr uint16_t MSG_FILEREQ = 0x0800;

// DOS packed date and time.
struct DosTime {
  uint16_t date = 0;  // day bits 0-4, month 1-12 bits 5-8, year-1980 bits 9-15
  uint16_t time = 0;  // seconds/2 bits 0-4, minutes bits 5-10, hours bits 11-15
};

inline constexpr size_t kStoredHeaderSize = 190;

// The 190-byte header of a *.MSG file, field for field.  The text fields
// keep their full on-disk width (with whatever lies behind their NUL).
struct StoredHeader {
  std::array<char, 36> from{};
  std::array<char, 36> to{};
  std::array<char, 72> subj{};
  std::array<char, 20> da_ti{};
  uint16_t t_read = 0;
  uint16_t destnode = 0;
  uint16_t orignode = 0;
  uint16_t cost = 0;
  uint16_t orignet = 0;
  uint16_t destnet = 0;
  DosTime written;
  DosTime arrived;
  uint16_t replyto = 0;
  uint16_t attribute = 0;
  uint16_t nextreply = 0;
};

// Little-endian encoding of the header (`out`/`in` hold 190 bytes).
void encode_msg(const StoredHeader& m, unsigned char* out);
void decode_msg(const unsigned char* in, StoredHeader* m);

// A NUL-terminated text field as a string (ends at its NUL or its width).
template <size_t N>
std::string field_text(const std::array<char, N>& f) {
  size_t n = 0;
  while (n < N && f[n] != 0) ++n;
  return std::string(f.data(), n);
}
