// How far an existing packet file can be read: its header, then packed
// messages up to the terminator.  The packet writer looks before it appends
// to a packet it did not write in this run, so that a new message never
// lands behind damage where no tosser reads it; the merge and the outbound
// pass look before they pass a packet on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/env.h"

enum class PktShape {
  kWhole,      // header, messages and the terminator as the last two bytes
  kNoEnd,      // every message whole, but the file ends behind the last one
               // (or half a terminator behind it): the terminator belongs
               // at `keep`, and nothing is to be moved aside
  kTrailing,   // readable up to `keep`, then what is not part of the packet
               // (from `aside_from` to the end of the file): bytes behind
               // the terminator, bytes that are no message, or a message cut
               // off (from its first byte)
  kNotPacket,  // shorter than a header and a terminator, or no packet header
};

struct PktCheck {
  PktShape shape = PktShape::kNotPacket;
  // kWhole, kNoEnd, kTrailing: where the terminator is, or belongs (the end
  // of the last readable message).
  int64_t keep = 0;
  // kTrailing: the first byte that is not part of the packet (behind the
  // terminator, or the first byte of what is no message); kNoEnd: the size.
  int64_t aside_from = 0;
  int64_t size = 0;  // of the file
  unsigned messages = 0;  // readable messages
  // Where the last readable message ends (58, behind the header, when there
  // is none): the messages are bytes [58, last_whole).
  int64_t last_whole = 0;
};

// Walks the packet open in `f`, `size` bytes long, reading it once in
// pieces.  With `ends`, the end offset of every readable message is added
// to it.  Returns 0, or -1 when it could not be read.
int pkt_check(plat::File* f, int64_t size, PktCheck* out, std::vector<int64_t>* ends = nullptr);
// True when the packet open in `f` (`size` bytes) is whole and may be
// passed on as it is.
bool pkt_is_whole(plat::File* f, int64_t size);
// The bytes of a packet file read whole, as a File that can only be read
// (pread and size), for the walk above and for copying from them.
class PacketBytes final : public plat::File {
 public:
  explicit PacketBytes(const std::string& b) : b_(b) {}
  using plat::File::write;
  long read(void*, size_t) override { return -1; }
  bool read_line(std::string*, size_t) override { return false; }
  long write(const void*, size_t) override { return -1; }
  bool seek(int64_t, int) override { return false; }
  int64_t tell() override { return -1; }
  int64_t size() override { return static_cast<int64_t>(b_.size()); }
  bool sync() override { return false; }
  long pread(void* buf, size_t n, int64_t offset) override;

 private:
  const std::string& b_;
};
