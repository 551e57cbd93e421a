// Builds Squish bases for tests: messages with names, subject, 4D
// addresses, attributes, control information and text, and free frames,
// laid one behind the other in the order they are added; the messages
// linked into the message chain and the free frames into the free chain in
// that order; an index record per message.  Header-only, needs nothing but
// the standard library (not the program's own Squish code).
//
//   sqtest::Builder b;
//   b.add(sqtest::msg("\x01INTL 2:250/101 2:250/100", "Hi\r"));
//   b.add_free();
//   b.write(dir / "net");                    // net.sqd, net.sqi, net.sql
//   sqtest::patch32(dir / "net.sqd", b.frame(0) + 4, 12345);  // damage a link
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace sqtest {

inline void put16(std::string* s, size_t at, uint16_t v) {
  (*s)[at] = static_cast<char>(v & 0xFF);
  (*s)[at + 1] = static_cast<char>(v >> 8);
}
inline void put32(std::string* s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*s)[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline uint16_t get16(const std::string& s, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) |
                               (static_cast<unsigned char>(s[at + 1]) << 8));
}
inline uint32_t get32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
inline void spill(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
// Overwrites the 32-bit word at `at` of the file `path`.
inline void patch32(const std::string& path, size_t at, uint32_t v) {
  std::string s = slurp(path);
  put32(&s, at, v);
  spill(path, s);
}
inline void patch16(const std::string& path, size_t at, uint16_t v) {
  std::string s = slurp(path);
  put16(&s, at, v);
  spill(path, s);
}

inline constexpr uint32_t kFrameId = 0xAFAE4453;
inline constexpr size_t kBaseLen = 256, kFrameHdr = 28, kXmsg = 238;
// Frame header fields and message header fields, as offsets.
inline constexpr size_t kNext = 4, kPrev = 8, kFrameLength = 12, kMsgLength = 16, kFrameType = 24;
inline constexpr size_t kAttr = 0;

struct Msg {
  std::string from = "Sysop";
  std::string to = "Joe";
  std::string subj = "Hi";
  uint16_t orig[4] = {2, 250, 100, 0};
  uint16_t dest[4] = {2, 250, 101, 0};
  uint32_t attr = 0;
  std::string date = "01 Jan 24  12:00:00";
  uint16_t written[2] = {0, 0};  // DosTime: date word, time word
  uint16_t arrived[2] = {0, 0};
  std::string ctrl;            // control information, without its closing NUL
  bool ctrl_nul = true;        // the NUL that closes the control information
  std::string text = "Hello\r";
  uint32_t umsgid = 0;         // 0: the message's number in the base
  uint32_t slack = 0;          // unused bytes of the frame behind the message
};

inline Msg msg(const std::string& ctrl, const std::string& text) {
  Msg m;
  m.ctrl = ctrl;
  m.text = text;
  return m;
}

// The name hash of index records, as the format defines it.
inline uint32_t name_hash(const std::string& name) {
  uint32_t h = 0;
  for (unsigned char c : name) {
    if (c == 0) break;
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
    h = (h << 4) + c;
    uint32_t g = h & 0xF0000000u;
    if (g) h |= g | (g >> 24);
  }
  return h & 0x7FFFFFFFu;
}

class Builder {
 public:
  std::string base_path = "c:\\mail\\net";

  // Returns the message's number (from 0).
  size_t add(const Msg& m) {
    items_.push_back({true, m, 0});
    return msg_count_++;
  }
  // A free frame with `body` bytes behind its header.
  size_t add_free(uint32_t body = 64) {
    items_.push_back({false, Msg{}, body});
    return free_count_++;
  }

  // Offsets of the i-th message frame and the i-th free frame.
  uint32_t frame(size_t i) const { return layout().msgs.at(i); }
  uint32_t free_frame(size_t i) const { return layout().frees.at(i); }
  std::vector<uint32_t> frames() const { return layout().msgs; }
  std::vector<uint32_t> free_frames() const { return layout().frees; }
  // The index record of the i-th message (12 bytes).
  std::string index_record(size_t i) const { return sqi().substr(12 * i, 12); }

  std::string sqd() const {
    Layout l = layout();
    std::string out(kBaseLen, '\0');
    put16(&out, 0, static_cast<uint16_t>(kBaseLen));
    put32(&out, 4, static_cast<uint32_t>(l.msgs.size()));
    put32(&out, 8, static_cast<uint32_t>(l.msgs.size()));
    put32(&out, 16, static_cast<uint32_t>(l.msgs.size()));
    put32(&out, 20, static_cast<uint32_t>(l.msgs.size() + 1));
    std::memcpy(&out[24], base_path.data(), base_path.size() < 79 ? base_path.size() : 79);
    put32(&out, 104, l.msgs.empty() ? 0 : l.msgs.front());
    put32(&out, 108, l.msgs.empty() ? 0 : l.msgs.back());
    put32(&out, 112, l.frees.empty() ? 0 : l.frees.front());
    put32(&out, 116, l.frees.empty() ? 0 : l.frees.back());
    put32(&out, 120, l.end);
    put16(&out, 130, static_cast<uint16_t>(kFrameHdr));
    size_t mi = 0, fi = 0;
    for (const Item& it : items_) {
      if (it.is_msg) {
        const uint32_t prev = mi ? l.msgs[mi - 1] : 0;
        const uint32_t next = mi + 1 < l.msgs.size() ? l.msgs[mi + 1] : 0;
        out += message_frame(it.m, prev, next, static_cast<uint32_t>(mi + 1));
        ++mi;
      } else {
        const uint32_t prev = fi ? l.frees[fi - 1] : 0;
        const uint32_t next = fi + 1 < l.frees.size() ? l.frees[fi + 1] : 0;
        std::string f(kFrameHdr + it.body, '\0');
        put32(&f, 0, kFrameId);
        put32(&f, kNext, next);
        put32(&f, kPrev, prev);
        put32(&f, kFrameLength, it.body);
        put16(&f, kFrameType, 1);
        for (size_t k = kFrameHdr; k < f.size(); ++k) f[k] = 'x';
        out += f;
        ++fi;
      }
    }
    return out;
  }

  std::string sqi() const {
    std::string out;
    size_t n = 0;
    Layout l = layout();
    for (const Item& it : items_) {
      if (!it.is_msg) continue;
      std::string r(12, '\0');
      put32(&r, 0, l.msgs[n]);
      put32(&r, 4, umsgid(it.m, n + 1));
      put32(&r, 8, name_hash(it.m.to) | ((it.m.attr & 0x0004) ? 0x80000000u : 0u));
      out += r;
      ++n;
    }
    return out;
  }

  // Writes `host_base`.sqd, .sqi and an empty .sql.
  void write(const std::string& host_base) const {
    spill(host_base + ".sqd", sqd());
    spill(host_base + ".sqi", sqi());
    spill(host_base + ".sql", "");
  }

 private:
  struct Item {
    bool is_msg;
    Msg m;
    uint32_t body;
  };
  struct Layout {
    std::vector<uint32_t> msgs, frees;
    uint32_t end = 0;
  };

  static uint32_t umsgid(const Msg& m, size_t number) {
    return m.umsgid ? m.umsgid : static_cast<uint32_t>(number);
  }
  static uint32_t body_length(const Msg& m) {
    return static_cast<uint32_t>(kXmsg + m.ctrl.size() + (m.ctrl_nul ? 1 : 0) + m.text.size());
  }

  Layout layout() const {
    Layout l;
    uint32_t at = static_cast<uint32_t>(kBaseLen);
    for (const Item& it : items_) {
      if (it.is_msg) {
        l.msgs.push_back(at);
        at += static_cast<uint32_t>(kFrameHdr) + body_length(it.m) + it.m.slack;
      } else {
        l.frees.push_back(at);
        at += static_cast<uint32_t>(kFrameHdr) + it.body;
      }
    }
    l.end = at;
    return l;
  }

  static std::string message_frame(const Msg& m, uint32_t prev, uint32_t next, uint32_t number) {
    const uint32_t len = body_length(m);
    std::string f(kFrameHdr + kXmsg, '\0');
    put32(&f, 0, kFrameId);
    put32(&f, kNext, next);
    put32(&f, kPrev, prev);
    put32(&f, kFrameLength, len + m.slack);
    put32(&f, kMsgLength, len);
    put32(&f, 20, static_cast<uint32_t>(m.ctrl.size() + (m.ctrl_nul ? 1 : 0)));
    const size_t x = kFrameHdr;
    put32(&f, x + 0, m.attr);
    auto text = [&](size_t at, size_t width, const std::string& s) {
      std::memcpy(&f[x + at], s.data(), s.size() < width ? s.size() : width);
    };
    text(4, 36, m.from);
    text(40, 36, m.to);
    text(76, 72, m.subj);
    for (int i = 0; i < 4; ++i) put16(&f, x + 148 + 2 * i, m.orig[i]);
    for (int i = 0; i < 4; ++i) put16(&f, x + 156 + 2 * i, m.dest[i]);
    put16(&f, x + 164, m.written[0]);
    put16(&f, x + 166, m.written[1]);
    put16(&f, x + 168, m.arrived[0]);
    put16(&f, x + 170, m.arrived[1]);
    put32(&f, x + 214, umsgid(m, number));  // the last word of the replies
    text(218, 20, m.date);
    f += m.ctrl;
    if (m.ctrl_nul) f.push_back('\0');
    f += m.text;
    f += std::string(m.slack, '\0');
    return f;
  }

  std::vector<Item> items_;
  size_t msg_count_ = 0, free_count_ = 0;
};

}  // namespace sqtest
