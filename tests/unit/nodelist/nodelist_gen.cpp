/*
 * Writes a made-up nodelist of a chosen size, with the same bytes for the same Shape. Maker goes
 * down from zones to regions, nets, hubs and members, handing each level a share of the entry
 * budget, while Body collects the lines and enforces the total. Body keeps a second copy of the
 * text for the CRC, which the first line of the list carries, so generate has to build the body
 * before it can write that line. The random choices come from one stream, so adding, dropping or
 * moving a single draw changes the rest of the list.
 */
#include "nodelist_gen.h"

#include <cstdarg>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace nlgen {
namespace {

// splitmix64: the same numbers from the same seed on every platform (the
// standard library's distributions are not portable).
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 .. n-1
  unsigned below(unsigned n) { return n == 0 ? 0 : static_cast<unsigned>(next() % n); }
  // lo .. hi
  unsigned between(unsigned lo, unsigned hi) { return lo + below(hi - lo + 1); }

 private:
  uint64_t state_;
};

// Declared apart from its definition because GCC takes no attribute behind the head of a
// definition. With it the compiler checks the arguments against the format string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  // vsnprintf returns the length the full text would have had, so a longer text is cut to the 511
  // characters that fit, and an error gives an empty string.
  return std::string(buf, n < 0 ? 0 : std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1));
}

// `total` in `parts` nearly equal parts, the remainder to the first ones.
std::vector<unsigned> split(unsigned total, unsigned parts) {
  // split(10, 4) gives 3, 3, 2, 2. With fewer units than parts the last ones get 0, which the
  // callers' functions take as nothing to write.
  std::vector<unsigned> out(parts, parts ? total / parts : 0);
  for (unsigned i = 0; parts && i < total % parts; ++i) ++out[i];
  return out;
}

unsigned clamp_div(unsigned total, unsigned per, unsigned most) {
  // Rounds up, so 401 entries at 400 each make 2 parts; the clamp then gives at least one part
  // even for a total of 0.
  const unsigned n = (total + per - 1) / per;
  return std::clamp(n, 1u, most);
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Month (1-12) and day of month of day number `doy` of year `y`.
void month_day(int y, int doy, int& month, int& mday) {
  static const int len[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  month = 1;
  mday = doy;
  // Takes off whole months until the rest fits: day 60 of 2027 goes 60, 29, 1 and ends at March 1,
  // while in a leap year it stops at February 29. The day has to lie within the year.
  for (int m = 0; m < 12; ++m) {
    const int l = len[m] + (m == 1 && leap(y) ? 1 : 0);
    if (mday <= l) return;
    mday -= l;
    ++month;
  }
}

// 0 = Sunday (Sakamoto's method).
int weekday(int y, int m, int d) {
  static const int t[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // January and February count as the end of the year before, which puts the leap day last. For
  // January 2, 2027: 2026 + 506 - 20 + 5 + 0 + 2 = 2519, and the remainder by 7 is 6, a Saturday.
  if (m < 3) y -= 1;
  return (y + y / 4 - y / 100 + y / 400 + t[m - 1] + d) % 7;
}

// The data lines and comments of the list body, counted.
class Body {
 public:
  explicit Body(unsigned limit) : limit_(limit) {}
  bool full() const { return count_ >= limit_; }
  void entry(const std::string& line, bool lf_only = false) {
    // Entries past the limit are dropped silently, so the callers may overshoot their share.
    // Comment lines are not counted and still go in.
    if (full()) return;
    text_ += line;
    text_ += lf_only ? "\n" : "\r\n";
    crc_text_ += line + "\r\n";  // the CRC counts every line as ended by CR LF
    ++count_;
  }
  void comment(const std::string& line) {
    text_ += line + "\r\n";
    crc_text_ += line + "\r\n";
  }
  const std::string& text() const { return text_; }
  const std::string& crc_text() const { return crc_text_; }

 private:
  unsigned limit_;
  unsigned count_ = 0;
  std::string text_, crc_text_;
};

// Good for one run only, as the text, the random state and odd_done_ carry on from call to call.
// crc_text is complete only after run.
class Maker {
 public:
  Maker(const Shape& s) : shape_(s), rng_(s.seed), body_(s.entries) {}

  std::string run() {
    const unsigned zones = shape_.entries >= 400 ? 4 : shape_.entries >= 100 ? 2 : 1;
    const std::vector<unsigned> budget = split(shape_.entries, zones);
    for (unsigned i = 0; i < zones; ++i) zone(static_cast<int>(i + 1), budget[i]);
    return body_.text();
  }
  const std::string& crc_text() const { return body_.crc_text(); }

 private:
  // Writes up to `budget` entries of zone z.
  void zone(int z, unsigned budget) {
    if (budget == 0) return;
    body_.comment(format(";S Zone %d", z));
    body_.entry(format("Zone,%d,Zone_%d_Coordinator,Somewhere,Zed_%d,-Unpublished-,300,CM,IBN:z%d.example.net",
                       z, z, z, z));
    unsigned rest = budget - 1;
    const unsigned independent = std::min(2u, rest);
    // Members directly under a zone use the zone number as their net, so zone 2 gets 2:2/1 and
    // 2:2/2.
    for (unsigned n = 1; n <= independent; ++n) member(z, z, static_cast<int>(n), false);
    rest -= independent;
    if (z >= 2 && rest > 0) {
      // A net before the zone's first Region: it belongs to no region.
      const unsigned size = std::min(6u, rest);
      // Net 9 stays clear of the region numbers, which start at 10, and of the other nets, which
      // start at 100.
      net(z, 9, size);
      rest -= size;
    }
    if (rest == 0) return;
    // At most 90 regions keeps their numbers within 10 to 99. For a zone 2 with 1250 entries, 1241
    // are left here after the zone line, two members and the net of six, which makes 4 regions of
    // 311, 310, 310 and 310.
    const unsigned regions = clamp_div(rest, 400, 90);
    const std::vector<unsigned> rb = split(rest, regions);
    for (unsigned r = 0; r < regions; ++r) region(z, 10 + static_cast<int>(r), r, rb[r]);
  }

  void region(int z, int reg, unsigned index, unsigned budget) {
    if (budget == 0) return;
    body_.comment(format(";S Region %d", reg));
    if (shape_.oddities && z == 1 && index == 0) body_.comment(";");
    body_.entry(format("Region,%d,Region_%d_%d,Somewhere,Rex_%d_%d,-Unpublished-,300,CM,IBN,INA:r%d.z%d.example.net",
                       reg, z, reg, z, reg, reg, z));
    unsigned rest = budget - 1;
    const unsigned independent = std::min(rng_.between(1, 2), rest);
    for (unsigned n = 1; n <= independent; ++n) member(z, reg, static_cast<int>(n), false);
    rest -= independent;
    if (rest == 0) return;
    const unsigned nets = clamp_div(rest, 100, 300);
    const std::vector<unsigned> nb = split(rest, nets);
    // Each region owns a block of 300 net numbers, matching the limit of 300 nets above, so no two
    // regions share a net: index 0 has 100 to 399, index 1 has 400 to 699. The highest possible is
    // 27099, which fits 16 bits.
    for (unsigned k = 0; k < nets; ++k) net(z, 100 + static_cast<int>(index) * 300 + static_cast<int>(k), nb[k]);
  }

  void net(int z, int n, unsigned budget) {
    if (budget == 0) return;
    body_.entry(format("Host,%d,Net_%d_%d,Town_%d,Nat_%d_%d,-Unpublished-,300,CM,IBN:n%d.z%d.example.org",
                       n, z, n, n, z, n, n, z));
    unsigned rest = budget - 1;
    int number = 0;
    // Steps of 1 to 3 leave unlisted numbers between the nodes. A net of more than 10000 entries
    // counts by ones instead, to keep the numbers from growing past 16 bits so soon.
    const unsigned step_most = budget > 10000 ? 1 : 3;
    auto next_number = [&] {
      number += static_cast<int>(rng_.between(1, step_most));
      return number;
    };
    // Up to three members come before the first Hub line and so belong to no hub.
    const unsigned hubless = std::min(rng_.below(4), rest);
    for (unsigned i = 0; i < hubless; ++i) member(z, n, next_number(), true);
    rest -= hubless;
    // The odd lines can use more than a hub group's share, so the body may be full while rest
    // still says otherwise.
    while (rest > 0 && !body_.full()) {
      const unsigned size = std::min(rest, 1 + rng_.between(3, 25));
      hub(z, n, next_number());
      // Starts at 1 because the Hub line itself is one of the size entries.
      for (unsigned i = 1; i < size; ++i) {
        if (shape_.oddities && !odd_done_ && z == 1 && i == 1) {
          odd_done_ = true;
          oddities(z, n, number);
          // the oddities take the place of four members
          i += 3;
          // The odd lines took the four numbers after this one. Behind a hub numbered 10 they are
          // 11 to 14, and the next member starts from 15, so no address is listed twice.
          number += 4;
          continue;
        }
        member(z, n, next_number(), true);
      }
      rest -= size;
    }
  }

  void hub(int z, int n, int h) {
    if (rng_.below(5) == 0)
      body_.entry(format("Hub,%d,Hub_%d_%d_%d,Town_%d,Hugh_%d_%d,%d-555-%04d,33600,V34,XA,TVc,IBN:h%d.n%d.z%d.example.org",
                         h, z, n, h, n, n, h, 40 + z, h % 10000, h, n, z));
    else
      body_.entry(format("Hub,%d,Hub_%d_%d_%d,Town_%d,Hugh_%d_%d,-Unpublished-,300,CM,INA:h%d.n%d.z%d.example.org,IBN",
                         h, z, n, h, n, n, h, h, n, z));
  }

  static char hour_letter(unsigned v) {
    // 0-23 full hours A-X, 24-47 half hours a-x
    return v < 24 ? static_cast<char>('A' + v) : static_cast<char>('a' + (v - 24));
  }

  std::string times() {
    const unsigned from = rng_.below(48);
    unsigned to = rng_.below(48);
    // Keeps the two letters different, wrapping at 48: 45 and 45 become 45 and 2, written TvC.
    if (to == from) to = (to + 5) % 48;
    return format("T%c%c", hour_letter(from), hour_letter(to));
  }

  // A member node: plain, Pvt (only inside nets), Hold or Down.
  void member(int z, int n, int node, bool in_net) {
    const unsigned roll = rng_.below(100);
    // Out of 100 rolls 3 are Down, 3 Hold and, inside a net, 6 Pvt; outside nets those 6 become
    // plain nodes.
    const char* keyword = roll < 3 ? "Down" : roll < 6 ? "Hold" : (in_net && roll < 12) ? "Pvt" : "";
    const std::string head = format("%s,%d,System_%d_%d_%d,Town_%d,Sysop_%d_%d_%d,", keyword, node, z, n,
                                    node, n, z, n, node);
    const std::string host = format("f%d.n%d.z%d.example.net", node, n, z);
    const std::string phone = format("%d-555-%d-%04d", 40 + z, n, node % 10000);
    std::string tail;
    // An empty keyword is fine here, since its first character is the closing NUL.
    if (keyword[0] == 'P') {
      const unsigned p = rng_.below(4);
      if (p < 2) tail = "-Unpublished-,300";  // no way to call it
      else if (p == 2) tail = "-Unpublished-,300,IBN:" + host;
      else tail = "-Unpublished-,300,CM,INA:" + host + ",IBN";
    } else {
      // The first three bands put the host name on INA before a bare IBN, on IBN itself, or on INA
      // behind a bare IBN, so a reader meets both orders.
      const unsigned p = rng_.below(100);
      if (p < 14) tail = "-Unpublished-,300,CM,INA:" + host + ",IBN";
      else if (p < 27) tail = "-Unpublished-,300,CM,IBN:" + host;
      else if (p < 40) tail = "-Unpublished-,300,CM,IBN,INA:" + host;
      else if (p < 55) tail = phone + ",33600,ICM,V34,XA," + times() + ",INA:" + host + ",IBN";
      else if (p < 70) tail = phone + ",33600,V34,XA," + times();
      else if (p < 75) tail = phone + ",9600,XA";  // its zone's mail hour only
      else if (p < 80) tail = phone + format(",9600,XA,#%02d", z == 1 ? 2 : 9);
      else if (p < 88) tail = phone + ",33600,CM,V34,XA";
      else if (p < 94) tail = "-Unpublished-,300,IBN:" + host + "," + times();
      else if (p < 97) tail = "-Unpublished-,300,ITN:" + host;  // telnet only: no binkp, no phone
      else tail = format("000-192-0-2-%d,300,CM,IBN", node % 250 + 1);
      if (rng_.below(10) == 0) tail += ",U,ENC";
      // The second draw happens only for Down entries, so swapping the two conditions would change
      // every list.
      if (keyword[0] == 'D' && rng_.below(2) == 0) tail += ",";  // trailing comma
    }
    body_.entry(head + tail);
  }

  // Lines a reader passes over or must read leniently.
  void oddities(int z, int n, int base) {
    // The four lines use base + 1 to base + 4, and net skips just as many; a fifth line here needs
    // both counts in net raised.
    const std::string host = format("odd.n%d.z%d.example.net", n, z);
    body_.entry(format("pvt,%d,Lower_Case_Keyword,Town,Sysop_Lower,-Unpublished-,300,IBN:%s", base + 1,
                       host.c_str()));
    body_.entry(format("Point,%d,Unknown_Keyword,Town,Sysop_Unknown,-Unpublished-,300", base + 2));
    body_.entry(format(",%d,Old_User_Flag,Town,Sysop_Old,-Unpublished-,300,CM,IBN:%s,UNC", base + 3,
                       host.c_str()));
    body_.entry(format(",%d,Lf_Only_Line,Town,Sysop_Lf,-Unpublished-,300,CM,IBN:%s", base + 4, host.c_str()),
                true);
  }

  // Only a reference is kept, so the Shape has to outlive the Maker.
  const Shape& shape_;
  Random rng_;
  Body body_;
  bool odd_done_ = false;
};

}  // namespace

uint16_t nodelist_crc(std::string_view bytes) {
  // Starts at 0 and takes the high bit first with polynomial 0x1021, the variant known as
  // CRC-16/XMODEM: "123456789" gives 0x31C3, and empty input gives 0.
  uint16_t crc = 0;
  for (unsigned char c : bytes) {
    crc = static_cast<uint16_t>(crc ^ (c << 8));
    for (int i = 0; i < 8; ++i)
      crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

std::string generate(const Shape& shape) {
  Maker maker(shape);
  const std::string body = maker.run();
  static const char* const months[12] = {"January", "February", "March",     "April",   "May",      "June",
                                         "July",    "August",   "September", "October", "November", "December"};
  static const char* const days[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  int month = 1, mday = 1;
  month_day(shape.year, shape.day, month, mday);
  const std::string first =
      format(";A %s Nodelist for %s, %s %d, %d -- Day number %03d : %05u\r\n", shape.network.c_str(),
             days[weekday(shape.year, month, mday)], months[month - 1], mday, shape.year, shape.day,
             static_cast<unsigned>(nodelist_crc(maker.crc_text())));
  // Neither the first line nor the closing ^Z is part of the CRC text.
  return first + body + "\x1a";
}

// The day is padded to three digits, so day 2 gives NODELIST.002.
std::string file_name(const Shape& shape) { return format("NODELIST.%03d", shape.day); }

}  // namespace nlgen
