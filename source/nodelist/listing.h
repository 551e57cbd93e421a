// One listing of a nodelist as the router keeps it: the node's address,
// its keyword, the hub and region it stands under, and what its flags and
// phone say about taking a call.  The same record is kept in the index
// file beside the list (index_file.h writes it little-endian).
#pragma once

#include <cstdint>

namespace nodelist {

// The keyword of a data line (field 1).  An empty keyword is a plain node.
enum class Kind : uint8_t { Zone = 1, Region = 2, Host = 3, Hub = 4, Node = 5, Pvt = 6, Hold = 7, Down = 8 };

// Bits of Listing::reach: the ways in the listing names.
inline constexpr uint8_t kReachCM = 0x01;     // CM: mail around the clock
inline constexpr uint8_t kReachICM = 0x02;    // ICM: around the clock by TCP/IP
inline constexpr uint8_t kReachIBN = 0x04;    // IBN: binkp
inline constexpr uint8_t kReachINA = 0x08;    // INA: a default Internet address
inline constexpr uint8_t kReachPhone = 0x10;  // a phone number (not "-Unpublished-")

// No online window (Tyz) flagged.
inline constexpr uint8_t kNoWindow = 0xFF;

struct Listing {
  uint16_t zone = 0, net = 0, node = 0;
  Kind kind = Kind::Node;
  uint8_t reach = 0;
  uint16_t hub = 0;                  // node number of its hub in its net, 0: none (a Hub is its own)
  uint16_t region = 0;               // its region, 0: none (zone-independent, or a net before any Region)
  uint8_t window_from = kNoWindow;   // Tyz: online from half hour y (0-47) ...
  uint8_t window_to = kNoWindow;     // ... to half hour z, UTC
  uint32_t hours = 0;                // #nn / !nn: bit nn set for the mail hour starting at UTC hour nn
  uint32_t line = 0;                 // its line number in the list (1 = the first line)
  uint32_t offset = 0;               // the byte offset of that line
};

}  // namespace nodelist
