// CrashMail II (Debian package crashmail) as a peer for the interop tests:
// its configuration, its inbound naming, the *.msg files it writes and the
// packets it writes from a JAM netmail area.
//
// CrashMail tosses only files named xxxxxxxx.pkt (eight hexadecimal digits)
// from its inbound; a packet it refuses is renamed to *.bad there.  With
// NOROUTE it imports every netmail into its netmail area instead of routing
// it, IMPORTEMPTYNETMAIL keeps it from dropping empty ones, and
// CHECKPKTDEST makes it refuse a packet whose header is not addressed to one
// of its AKAs.  On import it sets Sent and clears Local, and it writes the
// addresses it understood into the header words at 176 (destination zone),
// 178 (origin zone), 180 (destination point) and 182 (origin point).
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace crashmail {

// Path of the crashmail program along PATH, "" when it is not installed.
inline std::string find_program() {
  const char* path = std::getenv("PATH");
  const std::string p = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    const std::string candidate = p.substr(start, end - start) + "/crashmail";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

struct Addr {
  int zone = 0, net = 0, node = 0, point = 0;
  bool operator==(const Addr&) const = default;
};

inline std::string str(const Addr& a) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d:%d/%d.%d", a.zone, a.net, a.node, a.point);
  return buf;
}

// The inbound name CrashMail accepts for the n-th packet.
inline std::string inbound_name(unsigned n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08x.pkt", n);
  return buf;
}

// A configuration for tossing: everything under `dir` (an absolute host
// path), the AKAs the packets may be addressed to (the first one owns the
// netmail area), the log at dir/crashmail.log and the area at dir/netmail.
inline std::string toss_config(const std::string& dir, const std::vector<Addr>& akas) {
  std::string c;
  c += "SYSOP \"Interop Test\"\n";
  c += "LOGFILE \"" + dir + "/crashmail.log\"\n";
  c += "LOGLEVEL 6\n";
  c += "DUPEFILE \"" + dir + "/dupes\" 200\n";
  c += "DUPEMODE IGNORE\n";
  c += "LOOPMODE IGNORE\n";
  c += "DEFAULTZONE 2\n";
  c += "INBOUND \"" + dir + "/inbound\"\n";
  c += "OUTBOUND \"" + dir + "/outbound\"\n";
  c += "TEMPDIR \"" + dir + "/tmp\"\n";
  c += "CREATEPKTDIR \"" + dir + "/tmp\"\n";
  c += "PACKETDIR \"" + dir + "/outbound\"\n";
  c += "STATSFILE \"" + dir + "/stats\"\n";
  c += "NOROUTE\n";
  c += "IMPORTEMPTYNETMAIL\n";
  c += "CHECKPKTDEST\n";
  for (const Addr& a : akas) c += "AKA " + str(a) + "\n";
  c += "NETMAIL \"NETMAIL\" " + str(akas.at(0)) + " MSG \"" + dir + "/netmail\"\n";
  c += "AREA \"BAD\" " + str(akas.at(0)) + " MSG \"" + dir + "/bad\"\n";
  return c;
}

// The folders toss_config names, relative to its `dir`.
inline const std::vector<std::string>& toss_folders() {
  static const std::vector<std::string> f = {"inbound", "outbound", "tmp", "netmail", "bad"};
  return f;
}

inline uint16_t get16(const std::string& b, size_t off) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[off]) |
                               static_cast<unsigned char>(b[off + 1]) << 8);
}

// A text field of a stored header up to its NUL (CrashMail leaves bytes of
// its own behind the NUL).
inline std::string field(const std::string& b, size_t off, size_t width) {
  std::string s = b.substr(off, width);
  return s.substr(0, s.find('\0'));
}

// A *.msg file as CrashMail wrote it.
struct Stored {
  std::string from, to, subj, date, text;
  uint16_t attribute = 0, cost = 0;
  int orig_net = 0, orig_node = 0, dest_net = 0, dest_node = 0;
  Addr orig, dest;  // as CrashMail understood them (header words 176-182)
};

inline bool parse_stored(const std::string& b, Stored& m) {
  if (b.size() < 190) return false;
  m.from = field(b, 0, 36);
  m.to = field(b, 36, 36);
  m.subj = field(b, 72, 72);
  m.date = field(b, 144, 20);
  m.dest_node = get16(b, 166);
  m.orig_node = get16(b, 168);
  m.cost = get16(b, 170);
  m.orig_net = get16(b, 172);
  m.dest_net = get16(b, 174);
  m.attribute = get16(b, 186);
  m.dest = {get16(b, 176), m.dest_net, m.dest_node, get16(b, 180)};
  m.orig = {get16(b, 178), m.orig_net, m.orig_node, get16(b, 182)};
  const std::string text = b.substr(190);
  m.text = text.substr(0, text.find('\0'));
  return true;
}

// The 4D addresses a text states in its kludges: the first INTL line
// anywhere gives zones, nets and nodes, FMPT and TOPT in the leading kludge
// block the points; what the text does not state is taken from `orig` and
// `dest`.
inline void kludge_addresses(const std::string& text, Addr& orig, Addr& dest) {
  bool leading = true, intl = false;
  orig.point = dest.point = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.empty()) continue;
    if (line[0] != '\x01') leading = false;
    int v[6];
    if (!intl && std::sscanf(line.c_str(), "\x01INTL %d:%d/%d %d:%d/%d", &v[0], &v[1], &v[2], &v[3],
                             &v[4], &v[5]) == 6) {
      intl = true;
      dest.zone = v[0], dest.net = v[1], dest.node = v[2];
      orig.zone = v[3], orig.net = v[4], orig.node = v[5];
    }
    if (leading && std::sscanf(line.c_str(), "\x01" "FMPT %d", &v[0]) == 1) orig.point = v[0];
    if (leading && std::sscanf(line.c_str(), "\x01TOPT %d", &v[0]) == 1) dest.point = v[0];
  }
}

// A configuration with a JAM netmail area at `stem` (a host path without
// extension), everything else under `dir`: packets go to dir/pkt, the log
// to dir/crashmail.log.  The node's AKA is 2:250/100; netmail to any other
// node is routed to 2:250/101 and packed there (so that SCAN writes a
// packet for everything it exports).  With `noroute` every netmail tossed
// is imported into the area instead.
inline std::string jam_config(const std::string& dir, const std::string& stem, bool noroute) {
  std::string c;
  c += "SYSOP \"Interop Test\"\n";
  c += "LOGFILE \"" + dir + "/crashmail.log\"\n";
  c += "LOGLEVEL 6\n";
  c += "DUPEFILE \"" + dir + "/dupes\" 200\n";
  c += "DUPEMODE IGNORE\n";
  c += "LOOPMODE IGNORE\n";
  c += "DEFAULTZONE 2\n";
  c += "INBOUND \"" + dir + "/inbound\"\n";
  c += "OUTBOUND \"" + dir + "/outbound\"\n";
  c += "TEMPDIR \"" + dir + "/tmp\"\n";
  c += "CREATEPKTDIR \"" + dir + "/tmp\"\n";
  c += "PACKETDIR \"" + dir + "/pkt\"\n";
  c += "STATSFILE \"" + dir + "/stats\"\n";
  if (noroute) c += "NOROUTE\nIMPORTEMPTYNETMAIL\n";
  c += "AKA 2:250/100.0\n";
  c += "NODE 2:250/101.0 \"\" \"\" PACKNETMAIL\n";
  c += "ROUTE \"*:*/*.*\" \"2:250/101.0\" 2:250/100.0\n";
  c += "NETMAIL \"NETMAIL\" 2:250/100.0 JAM \"" + stem + "\"\n";
  c += "AREA \"BAD\" 2:250/100.0 JAM \"" + dir + "/bad\"\n";
  return c;
}

// The folders jam_config names, relative to its `dir`.
inline const std::vector<std::string>& jam_folders() {
  static const std::vector<std::string> f = {"inbound", "outbound", "tmp", "pkt", "write"};
  return f;
}

// One packed message of a packet.
struct Packed {
  int orig_node = 0, dest_node = 0, orig_net = 0, dest_net = 0;
  uint16_t attribute = 0, cost = 0;
  std::string date, to, from, subj, text;
};

// The packed messages of a packet (behind its 58-byte header), up to the
// terminator; false when the packet ends before a message does.
inline bool parse_packet(const std::string& b, std::vector<Packed>& out) {
  size_t p = 58;
  auto cstr = [&](size_t max, std::string& s) {
    const size_t end = b.find('\0', p);
    if (end == std::string::npos || end - p > max) return false;
    s = b.substr(p, end - p);
    p = end + 1;
    return true;
  };
  while (p + 2 <= b.size()) {
    if (get16(b, p) != 2) return get16(b, p) == 0;
    if (p + 34 > b.size()) return false;
    Packed m;
    m.orig_node = get16(b, p + 2);
    m.dest_node = get16(b, p + 4);
    m.orig_net = get16(b, p + 6);
    m.dest_net = get16(b, p + 8);
    m.attribute = get16(b, p + 10);
    m.cost = get16(b, p + 12);
    m.date = field(b, p + 14, 20);
    p += 34;
    if (!cstr(35, m.to) || !cstr(35, m.from) || !cstr(71, m.subj) || !cstr(std::string::npos, m.text))
      return false;
    out.push_back(m);
  }
  return false;
}

}  // namespace crashmail
