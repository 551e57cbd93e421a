// The nodelist reader: one pass over the bytes, no text kept per line.
#include "nodelist/reader.h"

#include <array>

namespace nodelist {
namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }
// ASCII letters only, whatever the locale; other bytes pass unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// A whole decimal number of at most `max` digits, or -1.
long number_of(std::string_view w, size_t max) {
  // The digit limit also prevents overflow: callers here ask for at most 5 digits, so the result
  // stays within 99999. No sign is accepted, which leaves -1 free to mean failure. "005" gives 5.
  if (w.empty() || w.size() > max) return -1;
  long n = 0;
  for (char c : w) {
    if (!digit(c)) return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

int month_of(std::string_view w) {
  static constexpr const char* kNames[12] = {"january", "february", "march",     "april",   "may",      "june",
                                             "july",    "august",   "september", "october", "november", "december"};
  // Full names only: "JANUARY" gives 1, "Jan" gives 0.
  for (int m = 0; m < 12; ++m)
    if (same_nocase(w, kNames[m])) return m + 1;
  return 0;
}

std::string_view trim_punct(std::string_view w) {
  while (!w.empty() && (w.back() == ',' || w.back() == '.')) w.remove_suffix(1);
  return w;
}

// The date of a first line: "Month D, YYYY" or "D Month YYYY".
void read_date(std::string_view s, Head* h) {
  // The words are views into the line, nothing is copied. Words after the 64th are ignored.
  std::array<std::string_view, 64> w{};
  size_t n = 0;
  for (size_t i = 0; i < s.size() && n < w.size();) {
    while (i < s.size() && s[i] == ' ') ++i;
    const size_t b = i;
    while (i < s.size() && s[i] != ' ') ++i;
    if (i > b) w[n++] = trim_punct(s.substr(b, i - b));
  }
  for (size_t i = 0; i < n; ++i) {
    const int m = month_of(w[i]);
    if (!m) continue;
    long d = -1, y = -1;
    // The form with the month first is tried before the other. For "January 5, 2024" the next two
    // words give 5 and 2024; for "5 January 2024" that fails, and the words on either side are
    // read into the same d and y. The lower limit of 1000 demands a four-digit year. A month name
    // without fitting neighbours is skipped and the search goes on.
    if (i + 2 < n && (d = number_of(w[i + 1], 2)) > 0 && (y = number_of(w[i + 2], 4)) >= 1000) {
    } else if (i >= 1 && i + 1 < n && (d = number_of(w[i - 1], 2)) > 0 && (y = number_of(w[i + 1], 4)) >= 1000) {
    } else {
      continue;
    }
    if (d > 31) continue;
    h->year = static_cast<int>(y), h->month = m, h->mday = static_cast<int>(d);
    return;
  }
}

constexpr std::array<uint16_t, 256> make_table() {
  std::array<uint16_t, 256> t{};
  // Entry i is what the byte i leaves after eight shifts of the CRC register. For i = 1 the value
  // 0x0100 reaches 0x8000 after seven shifts, and the eighth pushes the top bit out and leaves
  // 0x1021.
  for (unsigned i = 0; i < 256; ++i) {
    uint16_t c = static_cast<uint16_t>(i << 8);
    for (int b = 0; b < 8; ++b) c = static_cast<uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
    t[i] = c;
  }
  return t;
}
constexpr std::array<uint16_t, 256> kCrcTable = make_table();

// Half hour of a Tyz letter: A-X 00:00-23:00, a-x 00:30-23:30; -1 else.
int half_hour(char c) {
  // Capitals give even numbers and small letters odd ones: 'B' is 2 (01:00), 'b' is 3 (01:30), 'x'
  // is 47 (23:30).
  if (c >= 'A' && c <= 'X') return (c - 'A') * 2;
  if (c >= 'a' && c <= 'x') return (c - 'a') * 2 + 1;
  return -1;
}

// The flags of a data line (fields 8 on) into the listing.
void read_flags(std::string_view flags, Listing* l) {
  size_t i = 0;
  // Equality is allowed so that empty text or a trailing comma yields one last empty flag, which
  // ends the loop. Empty flags in between are skipped.
  while (i <= flags.size()) {
    size_t e = flags.find(',', i);
    if (e == std::string_view::npos) e = flags.size();
    const std::string_view f = flags.substr(i, e - i);
    i = e + 1;
    if (f.empty()) {
      if (e >= flags.size()) break;
      continue;
    }
    if (f == "U") break;  // user flags from here on
    // A flag may carry a value after a colon: "IBN:24555" counts as IBN. Without a colon find
    // gives npos and the whole flag is the name.
    const std::string_view name = f.substr(0, f.find(':'));
    if (name == "CM") {
      l->reach |= kReachCM;
    } else if (name == "ICM") {
      l->reach |= kReachICM;
    } else if (name == "IBN") {
      l->reach |= kReachIBN;
    } else if (name == "INA") {
      l->reach |= kReachINA;
    } else if (f[0] == '#' || f[0] == '!') {
      // Mail hours may be chained in one flag, three characters each: "#02#08" sets bits 2 and 8,
      // so hours becomes 0x104. A bad hour ends the flag but keeps the bits already set.
      for (size_t p = 0; p + 3 <= f.size() && (f[p] == '#' || f[p] == '!'); p += 3) {
        const long h = number_of(f.substr(p + 1, 2), 2);
        if (h < 0 || h > 23) break;
        l->hours |= 1u << h;
      }
    } else if (f.size() == 3 && f[0] == 'T') {
      // Both letters must be valid, or the window stays unset. The start may be later than the
      // end: "TSb" gives 36 and 3, from 18:00 past midnight to 01:30.
      const int from = half_hour(f[1]), to = half_hour(f[2]);
      if (from >= 0 && to >= 0) {
        l->window_from = static_cast<uint8_t>(from);
        l->window_to = static_cast<uint8_t>(to);
      }
    }
    if (e >= flags.size()) break;
  }
}

// The state of the hierarchy as the lines go by.
struct Place {
  uint16_t zone = 0, net = 0, hub = 0, region = 0, zone_region = 0;
  bool in_points = false;
};

enum class Key { Member, Zone, Region, Host, Hub, Boss, Unknown };

// Pvt, Hold and Down return Member because they are placed like plain nodes; only the kind sets
// them apart. Boss leaves the kind at Node, which does no harm, as such a line never becomes a
// listing.
Key key_of(std::string_view k, Kind* kind) {
  *kind = Kind::Node;
  if (k.empty()) return Key::Member;
  switch (lower(k[0])) {
    case 'z': if (same_nocase(k, "Zone")) return *kind = Kind::Zone, Key::Zone; break;
    case 'r': if (same_nocase(k, "Region")) return *kind = Kind::Region, Key::Region; break;
    case 'h':
      if (same_nocase(k, "Host")) return *kind = Kind::Host, Key::Host;
      if (same_nocase(k, "Hub")) return *kind = Kind::Hub, Key::Hub;
      if (same_nocase(k, "Hold")) return *kind = Kind::Hold, Key::Member;
      break;
    case 'p': if (same_nocase(k, "Pvt")) return *kind = Kind::Pvt, Key::Member; break;
    case 'd': if (same_nocase(k, "Down")) return *kind = Kind::Down, Key::Member; break;
    case 'b': if (same_nocase(k, "Boss")) return Key::Boss; break;
    default: break;
  }
  return Key::Unknown;
}

void pass_over(ReadList* out, uint32_t line) {
  if (out->passed_over++ == 0) out->first_passed_over = line;
}

// One data line (without its line end).
void read_line(std::string_view s, uint32_t line, uint32_t offset, Place* at, ReadList* out) {
  Kind kind;
  const Key key = key_of(s.substr(0, s.find(',')), &kind);
  // Tested before the fields are parsed, so a malformed line inside a point list counts as a point
  // line and not as one passed over. Unknown keywords are taken as points here too.
  if (key == Key::Boss || (at->in_points && (key == Key::Member || key == Key::Unknown))) {
    at->in_points = true;
    ++out->point_lines;
    return;
  }
  // The first seven fields.
  std::array<std::string_view, 7> f{};
  size_t p = 0;
  for (size_t k = 0; k < 7; ++k) {
    // After the last field p is one past the end, so a further field is missing. After a trailing
    // comma p equals the size, and an empty field still counts.
    if (p > s.size()) {
      pass_over(out, line);
      return;
    }
    size_t e = s.find(',', p);
    if (e == std::string_view::npos) e = s.size();
    f[k] = s.substr(p, e - p);
    p = e + 1;
  }
  const long n = number_of(f[1], 5);
  // All checks come before the switch, so a line passed over never alters the place in the
  // hierarchy.
  if (key == Key::Unknown || n < 1 || n > 32767 || (key != Key::Zone && at->zone == 0)) {
    pass_over(out, line);
    return;
  }
  const uint16_t num = static_cast<uint16_t>(n);
  Listing l;
  l.kind = kind;
  switch (key) {
    case Key::Zone:
      *at = Place{num, num, 0, 0, 0, false};
      l.zone = num, l.net = num, l.node = 0;
      break;
    case Key::Region:
      at->net = at->region = at->zone_region = num, at->hub = 0, at->in_points = false;
      l.zone = at->zone, l.net = num, l.node = 0, l.region = num;
      break;
    case Key::Host:
      at->net = num, at->region = at->zone_region, at->hub = 0, at->in_points = false;
      l.zone = at->zone, l.net = num, l.node = 0, l.region = at->region;
      break;
    case Key::Hub:
      at->hub = num, at->in_points = false;
      l.zone = at->zone, l.net = at->net, l.node = num, l.region = at->region, l.hub = num;
      break;
    default:
      l.zone = at->zone, l.net = at->net, l.node = num, l.region = at->region, l.hub = at->hub;
      break;
  }
  if (!f[5].empty() && f[5] != "-Unpublished-") l.reach |= kReachPhone;
  if (p < s.size()) read_flags(s.substr(p), &l);
  l.line = line;
  l.offset = offset;
  out->listings.push_back(l);
}

}  // namespace

uint16_t crc16(uint16_t crc, const unsigned char* p, size_t n) {
  // The high byte of the register, combined with the data byte, picks the table entry. As the
  // running value is passed in and returned, a text may be fed in pieces.
  for (size_t i = 0; i < n; ++i) crc = static_cast<uint16_t>((crc << 8) ^ kCrcTable[((crc >> 8) ^ p[i]) & 0xFF]);
  return crc;
}

bool read_head(std::string_view line, Head* h) {
  *h = Head();
  if (line.empty() || line[0] != ';') return false;
  const size_t colon = line.rfind(':');
  if (colon == std::string_view::npos) return false;
  size_t p = colon + 1;
  while (p < line.size() && line[p] == ' ') ++p;
  size_t e = p;
  while (e < line.size() && digit(line[e])) ++e;
  // More than five digits leave the CRC as not stated, and crc_ok then accepts the list.
  if (e > p && e - p <= 5) h->crc = number_of(line.substr(p, e - p), 5);
  // Walks back from the colon to the nearest run of digits. In "Day number 005 : 12345" that is
  // "005", day 5. If the nearest run is a year such as 2024, its four digits exceed the limit of
  // three and the day stays 0.
  size_t q = colon;
  while (q > 0 && !digit(line[q - 1])) --q;
  size_t b = q;
  while (b > 0 && digit(line[b - 1])) --b;
  const long day = q > b ? number_of(line.substr(b, q - b), 3) : -1;
  h->day = day >= 1 && day <= 366 ? static_cast<int>(day) : 0;
  read_date(line.substr(0, colon), h);
  return h->day != 0 || h->crc >= 0;
}

void read_list(std::string_view text, ReadList* out) {
  *out = ReadList();
  // Cut before anything else, so what follows the ^Z reaches neither the listings nor the CRC.
  const size_t end = text.find('\x1A');
  if (end != std::string_view::npos) text = text.substr(0, end);
  // Only a reservation; the vector still grows if there are more listings.
  out->listings.reserve(text.size() / 90 + 16);
  static constexpr unsigned char kCrLf[2] = {'\r', '\n'};
  Place at;
  uint32_t line = 0;
  size_t pos = 0;
  uint16_t crc = 0;
  while (pos < text.size()) {
    size_t e = text.find('\n', pos);
    const size_t next = e == std::string_view::npos ? text.size() : e + 1;
    if (e == std::string_view::npos) e = text.size();
    size_t stop = e;
    if (stop > pos && text[stop - 1] == '\r') --stop;
    const std::string_view s = text.substr(pos, stop - pos);
    ++line;
    if (line == 1) {
      out->has_head = read_head(s, &out->head);
    } else {
      crc = crc16(crc, reinterpret_cast<const unsigned char*>(s.data()), s.size());
      crc = crc16(crc, kCrLf, 2);
      if (!s.empty() && s[0] != ';') read_line(s, line, static_cast<uint32_t>(pos), &at, out);
    }
    pos = next;
  }
  out->crc = crc;
}

}  // namespace nodelist
