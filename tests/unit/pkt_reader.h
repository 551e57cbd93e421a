// A strict reader of packet files for tests and fuzzing harnesses, written
// from the packet format and not from the program's own code: a 58-byte
// header of packet version 2, packed messages of type 2 (14 bytes of
// fields, a 20-byte date, then the to and from names, the subject and the
// text, each ending in its NUL) whose names hold at most 35 and whose
// subject at most 71 characters before their NUL, and the terminator (two
// zero bytes) as the last two bytes of the file.  What a careful tosser
// accepts.  (A looser reader takes the full widths of a stored message, 36
// and 72 with the NUL behind them, as an older writer may have packed
// them.)  Of a file that does not read, the messages before the fault are
// read all the same, and where they end is told: the oracle of what a
// repair must keep.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testutil {

struct PackedMsg {
  uint16_t orig_node = 0, dest_node = 0, orig_net = 0, dest_net = 0, attribute = 0, cost = 0;
  std::string date, to, from, subj, text;
  size_t start = 0, end = 0;  // its bytes in the file: [start, end)
};

struct ReadPacket {
  bool ok = false;
  bool header_ok = false;  // 60 bytes or more, the header of packet version 2
  std::string error;       // why it is not a packet, when !ok
  std::string header;      // 58 bytes
  std::vector<PackedMsg> messages;  // the whole ones, up to the fault
  size_t end = 0;  // where the last whole message ends (58 with none; 0: no header)
};

inline ReadPacket read_packet(const std::string& b, size_t name_max = 35, size_t subj_max = 71) {
  ReadPacket p;
  auto u16 = [&](size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) |
                                 (static_cast<unsigned char>(b[at + 1]) << 8));
  };
  if (b.size() < 60) {
    p.error = "shorter than a header and a terminator";
    return p;
  }
  if (u16(18) != 2) {
    p.error = "no packet version 2";
    return p;
  }
  p.header_ok = true;
  p.header = b.substr(0, 58);
  p.end = 58;
  size_t at = 58;
  auto text = [&](size_t max, std::string* out) {
    size_t nul = b.find('\0', at);
    if (nul == std::string::npos || (max && nul - at > max)) return false;
    *out = b.substr(at, nul - at);
    at = nul + 1;
    return true;
  };
  for (;;) {
    if (at + 2 > b.size()) {
      p.error = "no terminator";
      return p;
    }
    const uint16_t type = u16(at);
    if (type == 0) {
      if (at + 2 != b.size()) {
        p.error = "bytes behind the terminator";
        return p;
      }
      p.ok = true;
      return p;
    }
    if (type != 2 || at + 34 > b.size()) {
      p.error = "message of type " + std::to_string(type) + " at " + std::to_string(at);
      return p;
    }
    PackedMsg m;
    m.start = at;
    m.orig_node = u16(at + 2);
    m.dest_node = u16(at + 4);
    m.orig_net = u16(at + 6);
    m.dest_net = u16(at + 8);
    m.attribute = u16(at + 10);
    m.cost = u16(at + 12);
    m.date = b.substr(at + 14, 20);
    at += 34;
    if (!text(name_max, &m.to) || !text(name_max, &m.from) || !text(subj_max, &m.subj) ||
        !text(0, &m.text)) {
      p.error = "message cut off or a field too long near " + std::to_string(at);
      return p;
    }
    m.end = at;
    p.end = at;
    p.messages.push_back(m);
  }
}

// What a packet file must become when it is repaired to be appended to or
// passed on, told from the reader above (at the widths of a stored
// message): the readable messages stay as they are, a missing terminator
// is added, and what is behind them goes to a file beside it (all of it
// when it is no packet).
struct PacketRepair {
  bool packet = false;   // it has a header (else it is moved aside whole)
  std::string header;    // its 58 bytes
  std::string messages;  // the bytes of its readable messages
  std::string aside;     // what goes beside it ("" nothing)
  bool whole = false;    // nothing to repair
  bool no_end = false;   // only the terminator (or its second byte) is missing
};

inline PacketRepair packet_repair(const std::string& b) {
  PacketRepair r;
  const ReadPacket p = read_packet(b, 36, 72);
  if (!p.header_ok) {
    r.aside = b;
    return r;
  }
  r.packet = true;
  r.header = p.header;
  r.messages = b.substr(58, p.end - 58);
  const std::string tail = b.substr(p.end);
  r.whole = p.ok;
  r.no_end = tail.empty() || tail == std::string(1, '\0');
  if (!r.whole && !r.no_end) r.aside = tail.compare(0, 2, std::string(2, '\0')) == 0 ? tail.substr(2) : tail;
  return r;
}

}  // namespace testutil
