// The garble test: a *.MSG file that is almost entirely garbage.
#include "message/garble.h"

#include <algorithm>
#include <memory>

#include "message/stored_message.h"
#include "platform/env.h"

namespace {

// Not printable, not white space and not NUL; 0x80-0xFF are bad.
constexpr bool bad_byte(unsigned char c) {
  if (c == 0) return false;
  if (c >= 0x09 && c <= 0x0D) return false;
  if (c >= 0x20 && c <= 0x7E) return false;
  return true;
}

struct BadTable {
  unsigned char bad[256];
  constexpr BadTable() : bad() {
    for (int c = 0; c < 256; ++c) bad[c] = bad_byte(static_cast<unsigned char>(c)) ? 1 : 0;
  }
};
constexpr BadTable kBad;

uint64_t count_bad(const unsigned char* p, size_t n) {
  uint64_t bad = 0;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    bad += static_cast<unsigned>(kBad.bad[p[i]] + kBad.bad[p[i + 1]] + kBad.bad[p[i + 2]] +
                                 kBad.bad[p[i + 3]] + kBad.bad[p[i + 4]] + kBad.bad[p[i + 5]] +
                                 kBad.bad[p[i + 6]] + kBad.bad[p[i + 7]]);
  }
  for (; i < n; ++i) bad += kBad.bad[p[i]];
  return bad;
}

// The four text fields of the header: from, to, subject and date.
constexpr size_t kTextFields = 164;

}  // namespace

int grunged_bytes(const unsigned char* file, size_t size) {
  size_t head = size < kTextFields ? size : kTextFields;
  const uint64_t behind = size > kStoredHeaderSize ? size - kStoredHeaderSize : 0;
  const uint64_t total = kTextFields + behind;
  const uint64_t needed = (total / 7) * 6;
  uint64_t bad = count_bad(file, head);
  // The text in blocks: once the bytes left could no longer bring the bad
  // ones up to the threshold, the answer is known (an ordinary message is
  // settled after about a seventh of its text).
  constexpr size_t kBlock = 256;
  const unsigned char* p = file + kStoredHeaderSize;
  uint64_t left = behind;
  while (left > 0) {
    if (bad + left < needed) return 0;
    const size_t n = left < kBlock ? static_cast<size_t>(left) : kBlock;
    bad += count_bad(p, n);
    p += n;
    left -= n;
  }
  return bad >= needed ? 1 : 0;
}

int grunged_file(plat::File* f) {
  // Read in pieces: a huge file is judged without holding it in memory.
  unsigned char chunk[16384];
  uint64_t bad = 0, size = 0;
  for (;;) {
    const long n = f->pread(chunk, sizeof chunk, static_cast<int64_t>(size));
    if (n <= 0) break;
    const uint64_t from = size, to = size + static_cast<uint64_t>(n);
    if (from < kTextFields) bad += count_bad(chunk, static_cast<size_t>(std::min<uint64_t>(to, kTextFields) - from));
    if (to > kStoredHeaderSize) {
      const uint64_t skip = from < kStoredHeaderSize ? kStoredHeaderSize - from : 0;
      bad += count_bad(chunk + skip, static_cast<size_t>(n - static_cast<long>(skip)));
    }
    size = to;
  }
  const uint64_t behind = size > kStoredHeaderSize ? size - kStoredHeaderSize : 0;
  const uint64_t total = kTextFields + behind;
  return bad >= (total / 7) * 6 ? 1 : 0;
}

int grunged(const std::string& path) {
  std::unique_ptr<plat::File> f = plat::env()->open(path, plat::OpenMode::reader(plat::Share::DenyWrite));
  if (!f) return 0;
  return grunged_file(f.get());
}
