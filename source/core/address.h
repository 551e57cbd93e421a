// The network address, the one record the settings, the messages, the
// packets and the outbound names all speak of.
#pragma once

#include <cstdint>

// A network address zone:net/node.point; -1 in a field is the wildcard
// "any", zone 0 marks an address that could not be read.
struct Address {
  int16_t zone = 0;
  int16_t net = 0;
  int16_t node = 0;
  int16_t point = 0;
  friend bool operator==(const Address&, const Address&) = default;
};
