// The origin and the packet type of a link: which of the node's addresses
// a packet for a destination comes from (its header and its Via line), and
// in which layout its header is written.
#pragma once

#include <cstdint>
#include <string>

#include "core/address.h"
#include "core/settings.h"

// Why an origin was chosen.
enum class OriginReason : uint8_t {
  PacketAddress,  // a PKT_ADDRESS line
  ZoneAndNet,     // an address of the node in the destination's zone and net
  Zone,           // an address in the destination's zone
  Main,           // the main address
};

struct LinkOrigin {
  Address address;
  std::string domain;  // the @domain of its ADDRESS line ("" where none)
  OriginReason reason = OriginReason::Main;
  uint32_t file_line = 0;  // of the PKT_ADDRESS line, else of the ADDRESS line
};

// The origin for packets to `dest`: the first PKT_ADDRESS line whose pattern
// matches, else the node's address in dest's zone and net, else in its zone,
// else the main address.  Only a PKT_ADDRESS line gives a point address
// (the main address aside).
LinkOrigin link_origin(const Address& dest);

struct LinkType {
  PacketType type = PacketType::Type2Plus;
  bool domains = false;    // type 2.2 with its domain fields
  uint32_t file_line = 0;  // of the PKT_TYPE line, 0 for the PKTTYPE default
};

// The packet type for `dest`: the first PKT_TYPE line whose pattern
// matches, else PKTTYPE.
LinkType link_type(const Address& dest);

// The domain name of the network that holds `zone`: its DOMAIN line's, else
// the primary domain.
std::string domain_of_zone(uint16_t zone);

// True when the node sets anything of several networks (PKT_ADDRESS,
// PKT_TYPE, DOMAIN, an @domain on an ADDRESS line after the first): only then do the dry
// run and the explain switch tell origins and packet types.
bool networks_told();

// "origin: 21:1/100 (PKT_ADDRESS, CONFIG.ORX:7), packet type 2.2 with domains"
std::string link_text(const Address& dest);

// True when `a` (its zone 0: any zone) is one of the node's addresses.
bool is_own_address(const Address& a);
