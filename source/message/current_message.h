// The current message: the stored-message header, the text buffer and the
// small reader over that text.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/env.h"

// Attribute bits of a stored message.
inline constexpr uint16_t MSG_CRASH = 0x0002;
inline constexpr uint16_t MSG_RECEIVED = 0x0004;
inline constexpr uint16_t MSG_SENT = 0x0008;
inline constexpr uint16_t MSG_FILEATT = 0x0010;
inline constexpr uint16_t MSG_INTRANSIT = 0x0020;
inline constexpr uint16_t MSG_KILLSENT = 0x0080;
inline constexpr uint16_t MSG_LOCAL = 0x0100;
inline constexpr uint16_t MSG_HOLD = 0x0200;
inline constexpr uint16_t MSG_FILEREQ = 0x0800;

// DOS packed date and time.
struct DOSTIME {
  uint16_t date = 0;  // day bits 0-4, month 1-12 bits 5-8, year-1980 bits 9-15
  uint16_t time = 0;  // seconds/2 bits 0-4, minutes bits 5-10, hours bits 11-15
};

inline constexpr size_t FTSCMSG_SIZE = 190;

// The 190-byte header of a *.MSG file, field for field.  The text fields
// keep their full on-disk width (with whatever lies behind their NUL).
struct FTSCMSG {
  std::array<char, 36> from{};
  std::array<char, 36> to{};
  std::array<char, 72> subj{};
  std::array<char, 20> da_ti{};
  uint16_t t_read = 0;
  uint16_t destnode = 0;
  uint16_t orignode = 0;
  uint16_t cost = 0;
  uint16_t orignet = 0;
  uint16_t destnet = 0;
  DOSTIME written;
  DOSTIME arrived;
  uint16_t replyto = 0;
  uint16_t attribute = 0;
  uint16_t nextreply = 0;
};

// Little-endian encoding of the header (`out`/`in` hold 190 bytes).
void encode_msg(const FTSCMSG& m, unsigned char* out);
void decode_msg(const unsigned char* in, FTSCMSG* m);

// A NUL-terminated text field as a string (ends at its NUL or its width).
template <size_t N>
std::string field_text(const std::array<char, N>& f) {
  size_t n = 0;
  while (n < N && f[n] != 0) ++n;
  return std::string(f.data(), n);
}

struct IN_STORE {
  FTSCMSG msg;
  char* txtbuff = nullptr;  // _MAX_MSG_SIZE bytes during the folder scan
  size_t loaded = 0;        // bytes of text loaded for the current message
  size_t size = 0;          // bytes allocated at txtbuff; loaded never exceeds it
};

extern IN_STORE store;
extern FTSCMSG mess;  // the packet writer's copy of the header being packed

// The text buffer, allocated once for the folder loop.
bool alloc_text_buffer();
void free_text_buffer();
// Copies at most the buffer's size of `data` into it, the rest of the
// buffer zero (as if it were cleared whole first, but clearing only what
// the message before used), and sets store.loaded.  Returns the number of bytes taken.
size_t load_text(const void* data, size_t n);

// The reader's cursor over the text (the index of the next byte to read).
// Every pass over the text starts with text_rewind().
void text_rewind();
uint16_t text_cursor();
void text_seek(uint16_t at);

int getbyte();
char* fgetm(char* buffer, int length);
int null_msg();
// Writes the text up to its NUL to the open packet file, in one write.
// false when the write failed or was short.
bool _msgtext(plat::File* file);
