// The network address, the one record the settings, the messages, the
// packets and the outbound names all speak of.
#pragma once

#include <cstdint>

// Bits of Address::any: the fields that are the wildcard "any".
inline constexpr uint8_t kAnyZone = 0x01;
inline constexpr uint8_t kAnyNet = 0x02;
inline constexpr uint8_t kAnyNode = 0x04;
inline constexpr uint8_t kAnyPoint = 0x08;

// A network address zone:net/node.point, each field the full 16-bit range.
// A pattern marks its wildcard fields in `any` (their value is then 0), so
// that no value, 65535 included, is taken for the wildcard.  Zone 0 marks
// an address that could not be read.
struct Address {
  uint16_t zone = 0;
  uint16_t net = 0;
  uint16_t node = 0;
  uint16_t point = 0;
  uint8_t any = 0;
  friend bool operator==(const Address&, const Address&) = default;
};

// `a` with the fields `fields` (kAny* bits) made the wildcard.
inline Address with_any(Address a, uint8_t fields) {
  if (fields & kAnyZone) a.zone = 0;
  if (fields & kAnyNet) a.net = 0;
  if (fields & kAnyNode) a.node = 0;
  if (fields & kAnyPoint) a.point = 0;
  a.any = static_cast<uint8_t>(a.any | fields);
  return a;
}

// False for an address that could not be read (zone 0, not the wildcard).
inline bool was_read(const Address& a) { return a.zone != 0 || (a.any & kAnyZone) != 0; }
