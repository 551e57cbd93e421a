// A Squish message in the form of a stored message: the header fields taken
// from the message header, and the control information and text turned
// into a text whose kludges are lines of their own.
#pragma once

#include <cstddef>

#include "message/stored_message.h"
#include "stores/squish/records.h"

// Fills `m`, cleared first, from the message header: names, subject and
// date text, net and node of both addresses (zones and points come from
// the kludges), the low 16 attribute bits and both time stamps.
void xmsg_to_ftsc(const XMSG& x, StoredHeader* m);

// Converts `n` bytes of control information and text into `out`, which
// holds `size` bytes:
//   - 0x01 starts a kludge; when one is open, a CR is stored first to end it;
//   - inside a kludge a NUL is stored as CR and closes it, and a CR closes it;
//   - every other byte, also a NUL outside a kludge, is stored as it is;
//   - a NUL is kept behind the last stored byte.
// Returns true with *loaded = the bytes stored (the NUL behind them not
// counted).  When a byte (with the CR in front of it) would not fit together
// with that NUL, returns false with *loaded = 0 and an empty text in `out`:
// the message is too big, and no part of it is to be used.
bool squish_text(const unsigned char* in, size_t n, char* out, size_t size, size_t* loaded);
