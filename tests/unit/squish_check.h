// A consistency check of a Squish base for tests, written from the format
// alone (not with the program's Squish code): the message chain forward and
// backward, begin and last frame, the free chain the same way, no frame on
// both chains, the header's message counts, the index records matching the
// message frames in order, and (for bases whose frames lie one behind the
// other, as the builder lays them) every frame of the file on one chain.
//
//   sqtest::Check c = sqtest::check(dir / "net");
//   EXPECT_EQ(c.errors, "");
//   EXPECT_EQ(c.chain, (std::vector<uint32_t>{...}));
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "squish_builder.h"

namespace sqtest {

struct Check {
  std::string errors;            // one line per fault found, "" for none
  std::vector<uint32_t> chain;   // message frames from begin_frame
  std::vector<uint32_t> free;    // free frames from free_frame
  std::vector<uint32_t> index;   // ofs of every index record
  uint32_t num_msg = 0, high_msg = 0, high_water = 0;
  uint32_t begin = 0, last = 0, free_first = 0, free_last = 0;
  std::string base;              // the base field up to its NUL
};

namespace detail {

// Follows one chain from `first`, checking each frame and its backward link.
inline void follow(const std::string& d, uint32_t first, bool free_chain, const char* name,
                   std::vector<uint32_t>* out, std::string* err) {
  std::set<uint32_t> seen;
  uint32_t prev = 0;
  for (uint32_t at = first; at != 0;) {
    auto fail = [&](const std::string& what) {
      *err += std::string(name) + " chain: frame " + std::to_string(at) + " " + what + "\n";
    };
    if (at < kBaseLen || static_cast<size_t>(at) + kFrameHdr > d.size()) return fail("outside the file");
    if (!seen.insert(at).second) return fail("met twice");
    if (get32(d, at) != kFrameId) return fail("has a wrong id");
    const bool is_free = (get16(d, at + kFrameType) & 1) != 0;
    if (is_free != free_chain) fail(is_free ? "is free" : "is a message frame");
    if (get32(d, at + kPrev) != prev)
      fail("has prev " + std::to_string(get32(d, at + kPrev)) + ", not " + std::to_string(prev));
    if (!free_chain) {
      const uint32_t len = get32(d, at + kMsgLength);
      if (len < kXmsg || static_cast<size_t>(at) + kFrameHdr + len > d.size()) fail("has a bad length");
    }
    out->push_back(at);
    prev = at;
    at = get32(d, at + kNext);
  }
}

}  // namespace detail

// Checks the base at `host_base` (.sqd and .sqi beside it).
inline Check check(const std::string& host_base, bool frames_adjacent = true) {
  Check c;
  const std::string d = slurp(host_base + ".sqd");
  const std::string x = slurp(host_base + ".sqi");
  if (d.size() < kBaseLen) {
    c.errors = "no header\n";
    return c;
  }
  if (get16(d, 0) != kBaseLen) c.errors += "len is not 256\n";
  c.num_msg = get32(d, 4);
  c.high_msg = get32(d, 8);
  c.high_water = get32(d, 16);
  c.begin = get32(d, 104);
  c.last = get32(d, 108);
  c.free_first = get32(d, 112);
  c.free_last = get32(d, 116);
  for (size_t i = 24; i < 104 && d[i]; ++i) c.base.push_back(d[i]);

  detail::follow(d, c.begin, false, "message", &c.chain, &c.errors);
  detail::follow(d, c.free_first, true, "free", &c.free, &c.errors);
  const uint32_t last = c.chain.empty() ? 0 : c.chain.back();
  if (c.last != last) c.errors += "last_frame " + std::to_string(c.last) + ", chain ends at " + std::to_string(last) + "\n";
  const uint32_t free_last = c.free.empty() ? 0 : c.free.back();
  if (c.free_last != free_last)
    c.errors += "last_free_frame " + std::to_string(c.free_last) + ", free chain ends at " + std::to_string(free_last) + "\n";
  std::set<uint32_t> on_chain(c.chain.begin(), c.chain.end());
  for (uint32_t f : c.free)
    if (on_chain.count(f)) c.errors += "frame " + std::to_string(f) + " is on both chains\n";
  on_chain.insert(c.free.begin(), c.free.end());

  if (c.num_msg != c.chain.size()) c.errors += "num_msg " + std::to_string(c.num_msg) + " for " + std::to_string(c.chain.size()) + " messages\n";
  if (c.high_msg != c.chain.size()) c.errors += "high_msg " + std::to_string(c.high_msg) + " for " + std::to_string(c.chain.size()) + " messages\n";

  if (x.size() % 12) c.errors += "index size is not whole records\n";
  for (size_t i = 0; i + 12 <= x.size(); i += 12) c.index.push_back(get32(x, i));
  if (c.index != c.chain) c.errors += "index records do not match the message chain\n";

  if (frames_adjacent) {
    // Every frame of the file, found by their lengths, is on one chain.
    for (size_t at = kBaseLen; at + kFrameHdr <= d.size();) {
      if (get32(d, at) != kFrameId) {
        c.errors += "no frame at " + std::to_string(at) + "\n";
        break;
      }
      if (!on_chain.count(static_cast<uint32_t>(at))) c.errors += "frame " + std::to_string(at) + " is on no chain\n";
      at += kFrameHdr + get32(d, at + kFrameLength);
    }
  }
  return c;
}

}  // namespace sqtest
