// Builds the bytes of a stored *.MSG file (190-byte header, the text, a NUL)
// for tests and benchmarks.  Header-only, needs nothing but the standard
// library.
//
//   testutil::MsgFields m;
//   m.from = "Sysop"; m.to = "Joe"; m.subj = "Hello";
//   m.orig_net = 250; m.orig_node = 100; m.dest_net = 250; m.dest_node = 101;
//   m.attribute = 0x0002;                       // Crash
//   m.text = "\x01INTL 2:250/101 2:250/100\rHi Joe\r";
//   testutil::write_file(dir / "17.MSG", testutil::build_msg(m));
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace testutil {

// DOS packed date and time (the `written` and `arrived` fields).
inline uint16_t dos_date(int year, int month, int day) {
  return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
inline uint16_t dos_time(int hour, int minute, int second) {
  return static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

struct MsgFields {
  std::string from = "Sysop";
  std::string to = "All";
  std::string subj = "Test";
  std::string date = "01 Jan 24  12:00:00";  // da_ti, 20 bytes on disk
  uint16_t attribute = 0;
  uint16_t orig_net = 0, orig_node = 0;
  uint16_t dest_net = 0, dest_node = 0;
  uint16_t cost = 0;
  uint16_t written_date = 0, written_time = 0;  // DosTime: date word, time word
  uint16_t arrived_date = 0, arrived_time = 0;
  uint16_t t_read = 0, replyto = 0, nextreply = 0;
  std::string text;       // the message text, written as is
  bool nul_after = true;  // append the terminating NUL behind the text
};

// The 190-byte header followed by the text (and its NUL).  Text fields longer
// than their width are cut to it (a field of full width has no NUL).
inline std::string build_msg(const MsgFields& m) {
  unsigned char h[190];
  std::memset(h, 0, sizeof h);
  auto put_text = [&](size_t off, size_t width, const std::string& s) {
    std::memcpy(h + off, s.data(), s.size() < width ? s.size() : width);
  };
  auto put16 = [&](size_t off, uint16_t v) {
    h[off] = static_cast<unsigned char>(v & 0xFF);
    h[off + 1] = static_cast<unsigned char>(v >> 8);
  };
  put_text(0, 36, m.from);
  put_text(36, 36, m.to);
  put_text(72, 72, m.subj);
  put_text(144, 20, m.date);
  put16(164, m.t_read);
  put16(166, m.dest_node);
  put16(168, m.orig_node);
  put16(170, m.cost);
  put16(172, m.orig_net);
  put16(174, m.dest_net);
  put16(176, m.written_date);
  put16(178, m.written_time);
  put16(180, m.arrived_date);
  put16(182, m.arrived_time);
  put16(184, m.replyto);
  put16(186, m.attribute);
  put16(188, m.nextreply);
  std::string out(reinterpret_cast<const char*>(h), sizeof h);
  out += m.text;
  if (m.nul_after) out.push_back('\0');
  return out;
}

// The same with positional arguments: from, to, subject, date text,
// attribute, origin net/node, destination net/node, written date and time
// words (DosTime) and the text.
inline std::string build_msg(const std::string& from, const std::string& to,
                             const std::string& subj, const std::string& date,
                             uint16_t attribute, uint16_t orig_net, uint16_t orig_node,
                             uint16_t dest_net, uint16_t dest_node,
                             uint16_t written_date, uint16_t written_time,
                             const std::string& text) {
  MsgFields m;
  m.from = from;
  m.to = to;
  m.subj = subj;
  m.date = date;
  m.attribute = attribute;
  m.orig_net = orig_net;
  m.orig_node = orig_node;
  m.dest_net = dest_net;
  m.dest_node = dest_node;
  m.written_date = written_date;
  m.written_time = written_time;
  m.text = text;
  return build_msg(m);
}

// Attribute bits, for tests that do not include the program's headers.
inline constexpr uint16_t kMsgCrash = 0x0002;
inline constexpr uint16_t kMsgReceived = 0x0004;
inline constexpr uint16_t kMsgSent = 0x0008;
inline constexpr uint16_t kMsgFileAttached = 0x0010;
inline constexpr uint16_t kMsgInTransit = 0x0020;
inline constexpr uint16_t kMsgKillSent = 0x0080;
inline constexpr uint16_t kMsgLocal = 0x0100;
inline constexpr uint16_t kMsgHold = 0x0200;
inline constexpr uint16_t kMsgFileRequest = 0x0800;

}  // namespace testutil
