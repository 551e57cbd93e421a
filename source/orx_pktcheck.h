// How far an existing packet file can be read: its header, then packed
// messages up to the terminator.  The packet writer looks before it appends
// to a packet it did not write in this run, so that a new message never
// lands behind damage where no tosser reads it.
#pragma once

#include <cstdint>

#include "platform/env.h"

enum class PktShape {
  kWhole,      // header, messages and the terminator as the last two bytes
  kCutOff,     // the messages run to the end of the file, the last one cut off
               // inside its text (or a whole one without the terminator):
               // three zeros over the last three bytes make it readable
  kTrailing,   // readable up to `keep`, then bytes that are no message, or
               // a message cut off before its text that no repair makes
               // readable (from `keep` to the end of the file)
  kNotPacket,  // shorter than a header and a terminator, or no packet header
};

struct PktCheck {
  PktShape shape = PktShape::kNotPacket;
  // kWhole, kTrailing: where the terminator is, or belongs (the end of the
  // last readable message).
  int64_t keep = 0;
  // kTrailing: the first byte that is not part of the packet (behind the
  // terminator, or the first byte of what is no message).
  int64_t aside_from = 0;
  int64_t size = 0;  // of the file
  unsigned messages = 0;  // readable messages
};

// Walks the packet open in `f`, `size` bytes long, reading it once in
// pieces.  Returns 0, or -1 when it could not be read.
int pkt_check(plat::File* f, int64_t size, PktCheck* out);
