// Network addresses: the two readers of address text.
#pragma once

#include <string>

#include "core/records.h"

// Reads `address` into `tempt`; `WLDCRD` allows the wildcard forms.
// Success is a non-zero zone.  Moves the remembered address run.k.
void parse_addr(const std::string& address, ADDR* tempt, int WLDCRD);
// Reads one of the node's own addresses; `domain` (may be null) receives
// the domain in lower case, cut at its first ".", at most 14 characters.
void real_addr(const std::string& address, ADDR* tempt, std::string* domain);
