// The walk over an existing packet: header, packed messages, terminator.
#include "packets/check.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "coding.h"

namespace {

constexpr int64_t kHeader = 58;
// Type, the six address and attribute words and the date text.
constexpr int64_t kFixed = 34;
// The longest name and subject a reader is asked to take, without their
// NUL: a full field of the stored message (a packet written by an older
// writer may carry one).
constexpr int kNameMax = 36;
constexpr int kSubjMax = 72;

// Reads the file front to back in pieces.
class Reader {
 public:
  Reader(plat::File* f, int64_t size) : f_(f), size_(size), buf_(64 * 1024) {}

  int64_t pos() const { return pos_; }
  bool failed() const { return failed_; }

  // The next byte, or -1 at the end of the file (or on a read error).
  int next() {
    if (at_ == len_ && !fill()) return -1;
    ++pos_;
    return buf_[at_++];
  }
  // Skips `n` bytes; false when the file ends first.
  bool skip(int64_t n) {
    while (n > 0) {
      if (at_ == len_ && !fill()) return false;
      const int64_t take = std::min<int64_t>(n, static_cast<int64_t>(len_ - at_));
      at_ += static_cast<size_t>(take);
      pos_ += take;
      n -= take;
    }
    return true;
  }
  // A NUL-terminated text of at most `max` characters: 1 read, 0 too long,
  // -1 the file ended first.
  int text(long max) {
    for (long n = 0;; ++n) {
      const int c = next();
      if (c < 0) return -1;
      if (c == 0) return 1;
      if (max >= 0 && n >= max) return 0;
    }
  }

 private:
  bool fill() {
    if (pos_ >= size_) return false;
    const int64_t want = std::min<int64_t>(static_cast<int64_t>(buf_.size()), size_ - pos_);
    const long got = f_->pread(buf_.data(), static_cast<size_t>(want), pos_);
    if (got <= 0) {
      if (got < 0) failed_ = true;
      return false;
    }
    len_ = static_cast<size_t>(got);
    at_ = 0;
    return true;
  }

  plat::File* f_;
  int64_t size_;
  std::vector<unsigned char> buf_;
  size_t at_ = 0, len_ = 0;
  int64_t pos_ = 0;
  bool failed_ = false;
};

}  // namespace

long PacketBytes::pread(void* buf, size_t n, int64_t offset) {
  if (offset < 0 || static_cast<size_t>(offset) >= b_.size()) return 0;
  const size_t take = std::min(n, b_.size() - static_cast<size_t>(offset));
  std::memcpy(buf, b_.data() + offset, take);
  return static_cast<long>(take);
}

int pkt_check(plat::File* f, int64_t size, PktCheck* out, std::vector<int64_t>* ends) {
  *out = PktCheck{};
  out->size = size;
  out->last_whole = kHeader;
  if (size < kHeader + 2) return 0;  // not even a header and a terminator
  unsigned char h[kHeader];
  if (f->pread(h, sizeof h, 0) != static_cast<long>(sizeof h)) return -1;
  if (get_u16(h + 18) != 2) return 0;  // the packet version of every type

  Reader r(f, size);
  r.skip(kHeader);
  // A message cut off, or bytes that are no message: the packet ends where
  // they begin, and they are not part of it.
  auto trailing = [&](int64_t from) {
    out->keep = from;
    out->aside_from = from;
    out->shape = PktShape::kTrailing;
    return 0;
  };
  for (;;) {
    const int64_t at = r.pos();
    const int lo = r.next();
    const int hi = lo < 0 ? -1 : r.next();
    if (hi < 0) {
      if (r.failed()) return -1;
      // No terminator behind the last whole message (or only its first
      // byte): it goes there.  One byte of a message type is cut off.
      if (lo > 0) return trailing(at);
      out->keep = at;
      out->aside_from = size;
      out->shape = PktShape::kNoEnd;
      return 0;
    }
    const int type = lo | (hi << 8);
    if (type == 0) {
      out->keep = at;
      out->aside_from = at + 2;
      out->shape = at + 2 == size ? PktShape::kWhole : PktShape::kTrailing;
      return 0;
    }
    int got = 0;
    if (type == 2) {
      if (!r.skip(kFixed - 2)) {
        got = -1;
      } else if ((got = r.text(kNameMax)) == 1 && (got = r.text(kNameMax)) == 1 &&
                 (got = r.text(kSubjMax)) == 1) {
        got = r.text(-1);
      }
    }
    if (got < 0 && r.failed()) return -1;
    // Cut off inside this message, or no message starts here: what is
    // behind does not belong to the packet.
    if (got <= 0) return trailing(at);
    ++out->messages;
    out->last_whole = r.pos();
    if (ends) ends->push_back(r.pos());
  }
}

bool pkt_is_whole(plat::File* f, int64_t size) {
  PktCheck pc;
  return size >= 0 && pkt_check(f, size, &pc) == 0 && pc.shape == PktShape::kWhole;
}
