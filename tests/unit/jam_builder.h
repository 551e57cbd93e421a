// Builds JAM message bases for tests, the way a message editor adds a
// message: the text appended to the .JDT, the header and its subfields to
// the .JHR, one index record to the .JDX, ActiveMsgs and ModCounter raised
// in the fixed header.  Header-only and written from the format alone (it
// uses none of the program's code), so that it can check the program.
//
//   jamtest::Builder b;                       // an empty base, ModCounter 1
//   jamtest::Msg m;                           // from Node Sysop 2:250/100 to John Doe 2:250/101
//   m.msgid = "2:250/100 12345678";
//   m.text = "Hello John,\rThis is a test.\r";
//   b.add(m);                                 // message #1
//   b.write(dir / "netmail");                 // netmail.jhr .jdt .jdx .jlr
//
// With low_bytes set, every header and text is placed at an offset whose
// four bytes are all below 0x80 (zero bytes fill the gaps, which the index
// allows), and "no password" and "no CRC" are written as 0 rather than
// FFFFFFFF, so that a reader that takes bytes as signed reads the same
// values; high_byte() tells where a byte of 0x80 or more is still left (in
// a CRC of a name, a date, a text).  damage() spoils a built base in one of
// the ways the program must refuse.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "test_util.h"

namespace jamtest {

// Attribute bits and subfield types used by the tests.
inline constexpr uint32_t kLocal = 0x00000001, kInTransit = 0x00000002, kPrivate = 0x00000004,
                          kRead = 0x00000008, kSent = 0x00000010, kKillSent = 0x00000020,
                          kArchiveSent = 0x00000040, kHold = 0x00000080, kCrash = 0x00000100,
                          kImmediate = 0x00000200, kDirect = 0x00000400, kGate = 0x00000800,
                          kFileRequest = 0x00001000, kFileAttach = 0x00002000,
                          kTruncFile = 0x00004000, kKillFile = 0x00008000,
                          kReceiptReq = 0x00010000, kConfirmReq = 0x00020000, kOrphan = 0x00040000,
                          kEncrypt = 0x00080000, kCompress = 0x00100000, kEscaped = 0x00200000,
                          kFpu = 0x00400000, kTypeLocal = 0x00800000, kTypeEcho = 0x01000000,
                          kTypeNet = 0x02000000, kNoDisp = 0x20000000, kLocked = 0x40000000,
                          kDeleted = 0x80000000;
inline constexpr uint16_t kOAddress = 0, kDAddress = 1, kSenderName = 2, kReceiverName = 3,
                          kMsgId = 4, kReplyId = 5, kSubject = 6, kPid = 7, kTrace = 8,
                          kEnclosedFile = 9, kEnclosedFileWAlias = 10, kEnclosedFreq = 11,
                          kEnclosedFileWCard = 12, kFtsKludge = 2000, kSeenBy2D = 2001,
                          kPath2D = 2002, kFlags = 2003, kTzUtcInfo = 2004;

inline void put16(std::string& b, size_t at, uint16_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8);
}
inline void put32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline uint32_t get32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}
inline void append32(std::string& b, uint32_t v) {
  b.append(4, '\0');
  put32(b, b.size() - 4, v);
}

// The JAM CRC, bit by bit: A-Z folded, from FFFFFFFF, no final inversion.
inline uint32_t crc(const std::string& s) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char ch : s) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<unsigned char>(ch + 32);
    c ^= ch;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  }
  return c;
}

// JAM time of a wall-clock date (counted as if it were UTC).
inline uint32_t jam_time(int y, int mo, int d, int h, int mi, int s) {
  // days from 1970-01-01 (civil calendar)
  y -= mo <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const long long days = static_cast<long long>(era) * 146097 + doe - 719468;
  return static_cast<uint32_t>(days * 86400 + h * 3600 + mi * 60 + s);
}

struct Msg {
  std::string from = "Node Sysop";
  std::string to = "John Doe";
  std::string subj = "Test message";
  std::string orig = "2:250/100";  // OADDRESS; "" = none
  std::string dest = "2:250/101";  // DADDRESS; "" = none
  std::vector<std::string> more_dest;  // further DADDRESS subfields
  std::string msgid, reply, pid;        // "" = none
  // Further subfields (type, data) in this order behind the ones above.
  std::vector<std::pair<uint16_t, std::string>> subs;
  uint32_t attribute = kLocal | kPrivate | kTypeNet;
  uint32_t date_written = jam_time(2024, 3, 5, 12, 34, 56);
  uint32_t date_received = 0, date_processed = 0;
  uint32_t times_read = 0, cost = 0, reply_to = 0, reply_1st = 0, reply_next = 0;
  uint32_t attribute2 = 0;
  std::string text;
  // Deleted the way some tools do it: the flag, and the index record
  // cleared (or kept).
  enum Deletion { kLive, kIndexCleared, kIndexKept } deletion = kLive;
};

enum class Damage {
  FixedSignature,    // the fixed header's signature
  ShortJhr,          // .JHR shorter than the fixed header
  IndexPastEnd,      // an index record pointing behind the .JHR
  IndexBelowFixed,   // an index record pointing into the fixed header
  HeaderSignature,   // a message header without its signature
  Revision,          // a message header of revision 2
  SubfieldsPastEnd,  // SubfieldLen running past the end of the .JHR
  DatLenPastHeader,  // a subfield running past the end of its header
  TextPastEnd,       // TxtOffset + TxtLen past the end of the .JDT
  SharedHeader,      // two index records naming the same header
  OverlappingHeaders,  // a header lying inside the subfields of the one before
};

class Builder {
 public:
  // DateCreated of the worked example: 2024-03-05 12:30:00.
  explicit Builder(uint32_t date_created = jam_time(2024, 3, 5, 12, 30, 0), uint32_t base_msg_num = 1,
                   bool low = false)
      : low_bytes(low) {
    jhr.assign(1024, '\0');
    jhr.replace(0, 4, std::string("JAM\0", 4));
    put32(jhr, 4, date_created);
    put32(jhr, 8, 1);  // ModCounter
    put32(jhr, 12, 0);
    put32(jhr, 16, low ? 0 : 0xFFFFFFFFu);
    put32(jhr, 20, base_msg_num);
  }

  const bool low_bytes;
  std::string jhr, jdt, jdx, jlr;

  struct Placed {
    uint32_t hdr_offset, subfield_len, last_sub;  // last_sub: offset of the last subfield record
    uint32_t txt_offset, txt_len;
  };
  std::vector<Placed> placed;  // per index record (empty records too)

  uint32_t base_msg_num() const { return get32(jhr, 20); }
  uint32_t hdr_offset(size_t record) const { return placed.at(record).hdr_offset; }

  // Adds a message; returns its number.
  uint32_t add(const Msg& m) {
    std::vector<std::pair<uint16_t, std::string>> subs;
    if (!m.from.empty()) subs.emplace_back(kSenderName, m.from);
    if (!m.to.empty()) subs.emplace_back(kReceiverName, m.to);
    if (!m.subj.empty()) subs.emplace_back(kSubject, m.subj);
    if (!m.orig.empty()) subs.emplace_back(kOAddress, m.orig);
    if (!m.dest.empty()) subs.emplace_back(kDAddress, m.dest);
    for (const std::string& d : m.more_dest) subs.emplace_back(kDAddress, d);
    if (!m.msgid.empty()) subs.emplace_back(kMsgId, m.msgid);
    if (!m.reply.empty()) subs.emplace_back(kReplyId, m.reply);
    if (!m.pid.empty()) subs.emplace_back(kPid, m.pid);
    for (const auto& s : m.subs) subs.push_back(s);

    Placed p{};
    // The text.
    if (!m.text.empty()) {
      pad(jdt);
      p.txt_offset = static_cast<uint32_t>(jdt.size());
      p.txt_len = static_cast<uint32_t>(m.text.size());
      jdt += m.text;
    }
    // The subfields.
    std::string sf;
    for (const auto& s : subs) {
      p.last_sub = static_cast<uint32_t>(sf.size());
      std::string h(8, '\0');
      put16(h, 0, s.first);
      put32(h, 4, static_cast<uint32_t>(s.second.size()));
      sf += h + s.second;
    }
    p.subfield_len = static_cast<uint32_t>(sf.size());
    const uint32_t none = low_bytes ? 0 : 0xFFFFFFFFu;
    const uint32_t number = base_msg_num() + static_cast<uint32_t>(jdx.size() / 8);
    std::string h(76, '\0');
    h.replace(0, 4, std::string("JAM\0", 4));
    put16(h, 4, 1);
    put32(h, 8, p.subfield_len);
    put32(h, 12, m.times_read);
    put32(h, 16, m.msgid.empty() ? none : crc(m.msgid));
    put32(h, 20, m.reply.empty() ? none : crc(m.reply));
    put32(h, 24, m.reply_to);
    put32(h, 28, m.reply_1st);
    put32(h, 32, m.reply_next);
    put32(h, 36, m.date_written);
    put32(h, 40, m.date_received);
    put32(h, 44, m.date_processed);
    put32(h, 48, number);
    put32(h, 52, m.attribute | (m.deletion != Msg::kLive ? kDeleted : 0));
    put32(h, 56, m.attribute2);
    put32(h, 60, p.txt_offset);
    put32(h, 64, p.txt_len);
    put32(h, 68, none);
    put32(h, 72, m.cost);
    pad(jhr);
    p.hdr_offset = static_cast<uint32_t>(jhr.size());
    p.last_sub += p.hdr_offset + 76;
    jhr += h + sf;
    // The index record.
    if (m.deletion == Msg::kIndexCleared) {
      append32(jdx, 0xFFFFFFFFu);
      append32(jdx, 0xFFFFFFFFu);
    } else {
      append32(jdx, m.to.empty() ? 0xFFFFFFFFu : crc(m.to));
      append32(jdx, p.hdr_offset);
    }
    placed.push_back(p);
    if (m.deletion == Msg::kLive) put32(jhr, 12, get32(jhr, 12) + 1);
    put32(jhr, 8, get32(jhr, 8) + 1);
    return number;
  }

  // An index record without a message (as a pack that keeps the numbers
  // leaves it).
  void add_empty_record() {
    append32(jdx, 0xFFFFFFFFu);
    append32(jdx, 0xFFFFFFFFu);
    placed.push_back(Placed{0xFFFFFFFFu, 0, 0, 0, 0});
  }

  // Moves the header of `record` to the end of the .JHR, as a writer does
  // whose subfields grew: the old copy stays behind, deleted and with
  // TxtLen 0.
  void move_header(size_t record) {
    Placed& p = placed.at(record);
    const std::string copy = jhr.substr(p.hdr_offset, 76 + p.subfield_len);
    put32(jhr, p.hdr_offset + 52, get32(jhr, p.hdr_offset + 52) | kDeleted);
    put32(jhr, p.hdr_offset + 64, 0);
    pad(jhr);
    const uint32_t at = static_cast<uint32_t>(jhr.size());
    jhr += copy;
    p.last_sub = p.last_sub - p.hdr_offset + at;
    p.hdr_offset = at;
    put32(jdx, record * 8 + 4, at);
    put32(jhr, 8, get32(jhr, 8) + 1);
  }

  void damage(Damage d, size_t record) {
    const Placed& p = placed.at(record);
    switch (d) {
      case Damage::FixedSignature: jhr[2] = 'X'; break;
      case Damage::ShortJhr: jhr.resize(1000); break;
      case Damage::IndexPastEnd: put32(jdx, record * 8 + 4, static_cast<uint32_t>(jhr.size()) - 75); break;
      case Damage::IndexBelowFixed: put32(jdx, record * 8 + 4, 1000); break;
      case Damage::HeaderSignature: jhr[p.hdr_offset + 1] = 'X'; break;
      case Damage::Revision: put16(jhr, p.hdr_offset + 4, 2); break;
      case Damage::SubfieldsPastEnd:
        put32(jhr, p.hdr_offset + 8, static_cast<uint32_t>(jhr.size()) - p.hdr_offset - 76 + 1);
        break;
      case Damage::DatLenPastHeader: {
        const uint32_t n = get32(jhr, p.last_sub + 4);
        put32(jhr, p.last_sub + 4, n + 1);
        break;
      }
      case Damage::TextPastEnd: put32(jhr, p.hdr_offset + 64, static_cast<uint32_t>(jdt.size()) - p.txt_offset + 1); break;
      case Damage::SharedHeader: put32(jdx, record * 8 + 4, placed.at(0).hdr_offset); break;
      case Damage::OverlappingHeaders: {
        // The message before swallows this header into its last subfield.
        const Placed& before = placed.at(record - 1);
        const uint32_t end = p.hdr_offset + 76 + p.subfield_len;
        const uint32_t grow = end - (before.hdr_offset + 76 + before.subfield_len);
        put32(jhr, before.hdr_offset + 8, before.subfield_len + grow);
        put32(jhr, before.last_sub + 4, get32(jhr, before.last_sub + 4) + grow);
        break;
      }
    }
  }

  // Writes stem.jhr, .jdt, .jdx and .jlr (a host path without extension).
  void write(const std::string& stem) const {
    testutil::write_file(stem + ".jhr", jhr);
    testutil::write_file(stem + ".jdt", jdt);
    testutil::write_file(stem + ".jdx", jdx);
    testutil::write_file(stem + ".jlr", jlr);
  }

  // Where the first byte of 0x80 or more lies ("" when there is none).
  std::string high_byte() const {
    for (const auto& f : {std::make_pair(".jhr", &jhr), std::make_pair(".jdt", &jdt), std::make_pair(".jdx", &jdx)}) {
      for (size_t i = 0; i < f.second->size(); ++i) {
        const unsigned char c = static_cast<unsigned char>((*f.second)[i]);
        if (c >= 0x80) {
          char buf[64];
          std::snprintf(buf, sizeof buf, "%s offset %zu: %02X", f.first, i, c);
          return buf;
        }
      }
    }
    return "";
  }

 private:
  // With low_bytes: zero bytes up to the next offset whose bytes are all
  // below 0x80.
  void pad(std::string& f) const {
    if (!low_bytes) return;
    auto low = [](size_t v) {
      for (int i = 0; i < 4; ++i)
        if (((v >> (8 * i)) & 0xFF) >= 0x80) return false;
      return true;
    };
    size_t n = f.size();
    while (!low(n)) ++n;
    f.resize(n, '\0');
  }
};

}  // namespace jamtest
