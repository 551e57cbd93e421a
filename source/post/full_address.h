// The addresses of orx-post's command line, read strictly: the whole text
// must be an address, "zone:net/node", ".point" and "@domain" optional.
#pragma once

#include <cstdint>
#include <string>

#include "core/address.h"

// True with *out set (point 0 when none is written); false with the fault
// in *error.  Zone 1 to 65534, net, node and point 0 to 65534 (65535 is no
// node's number).  A domain of letters, digits, "-", "_" and "." is
// accepted and not kept.
bool read_post_address(const std::string& text, Address* out, std::string* error);

// The fields as the records hold them, 0 to 65535.
inline uint16_t field16(int v) { return static_cast<uint16_t>(v); }

// "zone:net/node", with ".point" when the point is not 0.
std::string post_address_text(const Address& a);
// "zone:net/node", no point.
std::string post_address_3d(const Address& a);
