// Packet headers: the 58-byte header in its three layouts (type 2, 2+ and
// 2.2), the header buffer, and the rewrite of a finished packet's header
// for the address it is now going to.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "core/address.h"
#include "platform/env.h"

inline constexpr size_t kPacketHeaderSize = 58;

// The packet header being written or examined, as its 58 bytes.
struct PacketHeader {
  std::array<unsigned char, kPacketHeaderSize> bytes{};
};
extern PacketHeader packet_header;

// Fills `packet` for `dest` in the layout of cfg.packet_type; 1 when a packet
// password was found and written.
int fill_packet_header(PacketHeader* packet, const Address& dest);

// Rewrites the header of the packet file `packet_path` for `dest`: the
// destination, the product fields of the configured packet type and, when
// one is configured for `dest`, the packet password (logged).  Everything
// else stays, the origin and the date among it.  Returns 0, or 1 when the
// file cannot be opened or its header read or written (it is left as it
// was).  A packet the packet files keep open is rewritten through that
// descriptor (`open`, from pkt_live_file), so that no second descriptor
// on the file is ever closed under its locks.
int modify_packet(const std::string& packet_path, const Address& dest, plat::File* open = nullptr);
