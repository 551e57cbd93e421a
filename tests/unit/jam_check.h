// A consistency checker of JAM message bases for tests, written from the
// format alone (it uses none of the program's code and none of the test
// builder's).  It reads the four files of a base and reports every rule
// broken:
//   - the fixed header: size, signature;
//   - the index against the headers: every record is empty (FFFFFFFF
//     FFFFFFFF) or names a header at 1024 or later that lies inside the
//     .JHR with its signature, revision 1 and subfields that fit, whose
//     text lies inside the .JDT and whose MessageNumber is BaseMsgNum plus
//     the record number; no two records name the same header; optionally
//     ToCRC and MSGIDcrc are the CRCs of RECEIVERNAME and MSGID;
//   - the header count: walking the .JHR front to back (over gaps of zero
//     bytes) meets one header after the other up to the exact end of the
//     file, every header an index record names is one of those met, and
//     every header no index record names is deleted (a live header no
//     record names is a lost message);
//   - ActiveMsgs against the messages not deleted (in a state a killed
//     writer may leave, ActiveMsgs may be higher, never lower).
//
//   jamtest::Report r = jamtest::check(dir / "netmail");
//   EXPECT_TRUE(r.ok()) << r.text();
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "test_util.h"

namespace jamtest {

struct CheckOptions {
  bool crcs = true;                 // check ToCRC and MSGIDcrc
  bool active_may_be_high = false;  // a state left by a killed writer
};

struct Report {
  std::vector<std::string> errors;
  uint32_t records = 0;      // index records
  uint32_t empty = 0;        // records FFFFFFFF FFFFFFFF
  uint32_t live = 0;         // messages not deleted
  uint32_t deleted = 0;      // records naming a deleted header
  uint32_t headers = 0;      // headers met walking the .JHR
  uint32_t active_msgs = 0;  // as the fixed header says
  uint32_t mod_counter = 0;
  uint32_t base_msg_num = 0;
  bool ok() const { return errors.empty(); }
  std::string text() const {
    std::string s;
    for (const std::string& e : errors) s += e + "\n";
    return s;
  }
};

namespace checkdetail {

inline uint32_t u32(const std::string& b, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
inline uint16_t u16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) |
                               static_cast<unsigned char>(b[at + 1]) << 8);
}

// The JAM CRC by table: A-Z folded, from FFFFFFFF, not inverted.
inline uint32_t jamcrc(const std::string& s) {
  static uint32_t table[256];
  static bool made = false;
  if (!made) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    made = true;
  }
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char ch : s) {
    const unsigned char l = ch >= 'A' && ch <= 'Z' ? static_cast<unsigned char>(ch | 0x20) : ch;
    c = table[(c ^ l) & 0xFF] ^ (c >> 8);
  }
  return c;  // as it stands: no final inversion
}

inline std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
inline std::string fmt(const char* f, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, f);
  std::vsnprintf(buf, sizeof buf, f, ap);
  va_end(ap);
  return buf;
}

}  // namespace checkdetail

inline Report check(const std::string& stem, const CheckOptions& opt = {}) {
  using checkdetail::fmt;
  using checkdetail::u16;
  using checkdetail::u32;
  Report r;
  for (const char* ext : {".jhr", ".jdx", ".jdt"}) {
    if (!testutil::file_exists(stem + ext)) r.errors.push_back(std::string("missing ") + ext);
  }
  if (!r.ok()) return r;
  const std::string jhr = testutil::read_file(stem + ".jhr");
  const std::string jdx = testutil::read_file(stem + ".jdx");
  const std::string jdt = testutil::read_file(stem + ".jdt");
  if (jhr.size() < 1024) {
    r.errors.push_back(fmt(".jhr has %zu bytes, less than the fixed header", jhr.size()));
    return r;
  }
  if (jhr.compare(0, 4, std::string("JAM\0", 4)) != 0) r.errors.push_back("bad signature of the fixed header");
  r.mod_counter = u32(jhr, 8);
  r.active_msgs = u32(jhr, 12);
  r.base_msg_num = u32(jhr, 20);
  r.records = static_cast<uint32_t>(jdx.size() / 8);

  // The headers named by the index.
  std::set<uint32_t> named;
  for (uint32_t rec = 0; rec < r.records; ++rec) {
    const uint32_t tocrc = u32(jdx, rec * 8), off = u32(jdx, rec * 8 + 4);
    if (off == 0xFFFFFFFFu) {
      ++r.empty;
      continue;
    }
    if (!named.insert(off).second) r.errors.push_back(fmt("record %u names header %u a second time", rec, off));
    if (off < 1024 || static_cast<uint64_t>(off) + 76 > jhr.size()) {
      r.errors.push_back(fmt("record %u points nowhere (%u)", rec, off));
      continue;
    }
    if (jhr.compare(off, 4, std::string("JAM\0", 4)) != 0 || u16(jhr, off + 4) != 1) {
      r.errors.push_back(fmt("record %u: bad signature or revision of the header at %u", rec, off));
      continue;
    }
    const uint32_t attr = u32(jhr, off + 52);
    if (attr & 0x80000000u) {
      ++r.deleted;
      continue;
    }
    ++r.live;
    if (u32(jhr, off + 48) != r.base_msg_num + rec)
      r.errors.push_back(fmt("record %u: MessageNumber %u", rec, u32(jhr, off + 48)));
    const uint32_t sublen = u32(jhr, off + 8);
    if (static_cast<uint64_t>(off) + 76 + sublen > jhr.size()) {
      r.errors.push_back(fmt("record %u: subfields past the end of the .jhr", rec));
      continue;
    }
    std::string to, msgid;
    bool has_to = false, has_msgid = false;
    size_t p = off + 76;
    const size_t end = p + sublen;
    while (end - p >= 8) {
      const uint16_t lo = u16(jhr, p);
      const uint32_t n = u32(jhr, p + 4);
      if (n > end - p - 8) {
        r.errors.push_back(fmt("record %u: a subfield runs past its header", rec));
        break;
      }
      const std::string data = jhr.substr(p + 8, n);
      if (lo == 3 && !has_to) {
        has_to = true;
        to = data;
      }
      if (lo == 4 && !has_msgid) {
        has_msgid = true;
        msgid = data;
      }
      p += 8 + n;
    }
    const uint32_t txtoff = u32(jhr, off + 60), txtlen = u32(jhr, off + 64);
    if (txtlen != 0 && static_cast<uint64_t>(txtoff) + txtlen > jdt.size())
      r.errors.push_back(fmt("record %u: text past the end of the .jdt", rec));
    if (opt.crcs) {
      if (tocrc != 0xFFFFFFFFu && tocrc != checkdetail::jamcrc(has_to ? to : std::string()))
        r.errors.push_back(fmt("record %u: ToCRC %08X", rec, tocrc));
      const uint32_t mc = u32(jhr, off + 16);
      if (has_msgid ? mc != checkdetail::jamcrc(msgid) : (mc != 0xFFFFFFFFu && mc != 0))
        r.errors.push_back(fmt("record %u: MSGIDcrc %08X", rec, mc));
    }
  }

  // The headers one behind the other.
  std::set<uint32_t> walked;
  size_t p = 1024;
  while (p < jhr.size()) {
    if (jhr[p] == '\0') {  // a gap
      ++p;
      continue;
    }
    if (p + 76 > jhr.size() || jhr.compare(p, 4, std::string("JAM\0", 4)) != 0) {
      r.errors.push_back(fmt("walking the .jhr: no header at %zu", p));
      break;
    }
    ++r.headers;
    walked.insert(static_cast<uint32_t>(p));
    const uint64_t next = p + 76 + static_cast<uint64_t>(u32(jhr, p + 8));
    if (next > jhr.size()) {
      r.errors.push_back(fmt("walking the .jhr: the header at %zu runs past the end", p));
      break;
    }
    if (!named.count(static_cast<uint32_t>(p)) && !(u32(jhr, p + 52) & 0x80000000u))
      r.errors.push_back(fmt("the live header at %zu is named by no index record", p));
    p = static_cast<size_t>(next);
  }

  for (uint32_t off : named) {
    if (off >= 1024 && off < jhr.size() && !walked.count(off))
      r.errors.push_back(fmt("an index record names %u, where the walk over the .jhr meets no header", off));
  }
  if (r.active_msgs < r.live || (!opt.active_may_be_high && r.active_msgs != r.live))
    r.errors.push_back(fmt("ActiveMsgs %u, messages not deleted %u", r.active_msgs, r.live));
  return r;
}

}  // namespace jamtest
