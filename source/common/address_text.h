// Network addresses as text: the two readers and the written form.
#pragma once

#include <string>

#include "core/address.h"

// The remembered address: an abbreviated address ("250/101", "101.7", ...)
// is completed from it, and reading an address moves it.  The readers of
// the route file and of MSGID lines set it to the primary address first.
void remember_address(const Address& a);
Address remembered_address();

// Reads `address` into `tempt`; `WLDCRD` allows the wildcard forms.
// Success is a non-zero zone.  Moves the remembered address.
void parse_addr(const std::string& address, Address* tempt, int WLDCRD);
// Reads one of the node's own addresses; `domain` (may be null) receives
// the domain in lower case, cut at its first ".", at most 14 characters.
void real_addr(const std::string& address, Address* tempt, std::string* domain);

// The strict readers of the settings: `word` (one word, no blanks) must be
// an address as a whole, each number 0-65535, or with `wildcards` one of
// the patterns ("2:250/*", "2:*", "*", "ALL"; "*" stands for a whole
// field, and wildcard fields may follow it: "2:*/*.*").  A text with
// anything after the address ("2:5020-999", "2:250/1,") is not one.  True
// when it was read; *tempt is then as parse_addr gives it, and the
// remembered address moves as there.  False leaves the remembered address
// as it was and *tempt zone 0.
bool read_address_word(const std::string& word, Address* tempt, int wildcards);
// The same for one of the node's own addresses (real_addr), with an
// optional "@domain" when `domain` is not null.
bool read_own_address_word(const std::string& word, Address* tempt, std::string* domain);

// An address as text, "%d:%d/%d.%d", with "*" for a wildcard field.
std::string addr_text(const Address& a);
