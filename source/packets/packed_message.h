// A packed message: the stored message and the current text in the form
// a packet holds them, with the Via line behind the text.
#pragma once

#include <cstddef>
#include <string>

#include "core/address.h"
#include "message/stored_message.h"
#include "platform/env.h"

// The longest names and subject a packed message holds (the field less
// its NUL).
inline constexpr size_t kNameChars = 35;
inline constexpr size_t kSubjChars = 71;

// Which fields build_packed had to cut.
struct Cuts {
  bool to = false, from = false, subj = false;
};

// The packed message for `msg` and the current text, appended to `out`;
// a message without a date text gets the current one.  The Via line names
// the node's address for packets to `dest` (packets/origin.h), the main
// address without one.
Cuts build_packed(StoredHeader* msg, std::string* out, const Address* dest = nullptr);

// Writes the packed message for `msg` and the current text.
void write_packed_message(StoredHeader* msg, plat::File* file);

// The Via line of this node, in UTC; false when the write failed or was
// short.
bool write_via_line(plat::File* file, const Address* dest = nullptr);
// The current local date and time in the 20-byte FTS-0001 form.
void msg_datetime(char* date);
