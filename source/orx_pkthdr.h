// Packet headers: the 58-byte header in its three layouts (type 2, 2+ and
// 2.2) and the header buffer.
#pragma once

#include <array>
#include <cstddef>

#include "orx_data.h"

inline constexpr size_t PKT_HEADER_SIZE = 58;

// The packet header being written or examined, as its 58 bytes.
struct PKT {
  std::array<unsigned char, PKT_HEADER_SIZE> bytes{};
};
extern PKT pakt;

// Fills `packet` for `dest` in the layout of cfg.pkttype; 1 when a packet
// password was found and written.
int _set_pkt_info(PKT* packet, const ADDR& dest);
