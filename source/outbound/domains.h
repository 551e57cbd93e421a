// The networks of the outbound: which DOMAIN line holds a zone.  The names
// of a domain's folders are formed in outbound/names.h.
#pragma once

#include <cstdint>
#include <string>

#include "core/settings.h"

// The DOMAIN line whose zones hold `zone`, or null (the main outbound).
const DomainLine* domain_of(uint16_t zone);
// The domain name of the network of `zone`: its DOMAIN line's, else the
// primary domain.
std::string domain_name_of(uint16_t zone);
// True when `zone` has a folder of its own name: the main zone, a domain's
// first zone, or any other zone up to 4095 (three hexadecimal digits).
bool zone_has_folder(uint16_t zone);
