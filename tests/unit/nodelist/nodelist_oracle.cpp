/*
 * Turns a nodelist text into listings kept in file order, with a map from zone, net and node to
 * each one's index, and answers address and routing questions from them. Oracle::read() starts
 * from an empty object, fills the header, then walks the lines while carrying the current zone,
 * region, net and hub, which give each entry its place. Every query goes through find(); usable()
 * leaves out Down listings, facts() gathers the coordinators with it, and next_hop() weighs those
 * against the flavour and the listing's ways in. The free functions hold the text, CRC and time
 * rules and keep no state.
 */
#include "nodelist_oracle.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace nlo {
namespace {

std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Empty fields are kept because the caller goes by position: ",5,Name" gives "", "5" and "Name",
// and the empty first field marks a plain node.
std::vector<std::string> split_commas(std::string_view line) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t comma = line.find(',', start);
    if (comma == std::string_view::npos) {
      out.emplace_back(line.substr(start));
      return out;
    }
    out.emplace_back(line.substr(start, comma - start));
    start = comma + 1;
  }
}

// Each message bit is compared with the register's top bit before the shift, so no 16 zero bits
// need to be fed in at the end. The cast drops the bit shifted out.
uint16_t crc16(std::string_view bytes) {
  uint16_t crc = 0;
  for (unsigned char c : bytes) {
    for (int bit = 7; bit >= 0; --bit) {
      const bool in = (c >> bit) & 1;
      const bool top = crc & 0x8000;
      crc = static_cast<uint16_t>(crc << 1);
      if (in != top) crc ^= 0x1021;
    }
  }
  return crc;
}

void read_first_line(std::string_view line, Header& h) {
  // The last colon is taken, so one inside the title does no harm. Without a digit after it
  // crc_stated stays -1.
  const size_t colon = line.rfind(':');
  if (colon != std::string_view::npos) {
    size_t p = colon + 1;
    while (p < line.size() && line[p] == ' ') ++p;
    size_t e = p;
    while (e < line.size() && std::isdigit(static_cast<unsigned char>(line[e]))) ++e;
    if (e > p) h.crc_stated = std::strtol(std::string(line.substr(p, e - p)).c_str(), nullptr, 10);
    // the day number: the last number before the colon
    size_t q = colon;
    while (q > 0 && !std::isdigit(static_cast<unsigned char>(line[q - 1]))) --q;
    size_t b = q;
    while (b > 0 && std::isdigit(static_cast<unsigned char>(line[b - 1]))) --b;
    // For "Day number 002 : 62411" the two backward scans stop around "002", which gives day 2.
    if (q > b) h.day = std::atoi(std::string(line.substr(b, q - b)).c_str());
  }
  // the date: "<Month> <d>, <yyyy>"
  static const char* const months[12] = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",   "MAY",      "JUNE",
                                         "JULY",    "AUGUST",   "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};
  std::vector<std::string> words;
  size_t s = 0;
  while (s < line.size()) {
    while (s < line.size() && line[s] == ' ') ++s;
    size_t e = s;
    while (e < line.size() && line[e] != ' ') ++e;
    if (e > s) words.emplace_back(line.substr(s, e - s));
    s = e;
  }
  // Written as i + 2 < size because size() - 2 would wrap round for a line of fewer than three
  // words. "January 2, 2027" gives month 1, mday 2, year 2027; the three are set together or not
  // at all.
  for (size_t i = 0; i + 2 < words.size(); ++i) {
    for (int m = 0; m < 12; ++m) {
      if (upper(words[i]) != months[m]) continue;
      std::string d = words[i + 1];
      if (!d.empty() && d.back() == ',') d.pop_back();
      if (all_digits(d) && all_digits(words[i + 2]) && words[i + 2].size() == 4) {
        h.month = m + 1;
        h.mday = std::atoi(d.c_str());
        h.year = std::atoi(words[i + 2].c_str());
        return;
      }
    }
  }
}

// Only the part before the first colon is compared, so "IBN:host" counts as IBN. The name must be
// given in upper case, and user flags are not searched.
bool has_flag(const Listing& l, std::string_view name) {
  for (const std::string& f : l.flags) {
    const std::string u = upper(f.substr(0, f.find(':')));
    if (u == name) return true;
  }
  return false;
}

// Minutes since 00:00 UTC of a time letter, -1 if it is none.
int letter_minute(char c) {
  if (c >= 'A' && c <= 'X') return (c - 'A') * 60;
  if (c >= 'a' && c <= 'x') return (c - 'a') * 60 + 30;
  return -1;
}

// The start is included and the end is not. From 1260 to 150 (21:00 to 02:30) minute 1300 and
// minute 100 are inside, 150 is outside.
bool inside(int minute, int from, int to) {
  if (from == to) return false;
  if (from < to) return minute >= from && minute < to;
  return minute >= from || minute < to;  // across midnight
}

// The start of the mail hour of a zone, in minutes UTC; -1 if not known.
int zone_mail_hour(int zone) {
  switch (zone) {
    case 1: return 9 * 60;
    case 2: return 2 * 60 + 30;
    case 3: return 17 * 60;
    case 4: return 8 * 60;
    default: return -1;
  }
}

// #nn / !nn: the mail hour of the zone that starts in UTC hour nn.
int flagged_mail_hour(int hour) {
  // Hour 2 gives 150, not 120, since zone 2's mail hour starts at 02:30; hour 5 belongs to no zone
  // here and gives 300.
  for (int z = 1; z <= 4; ++z)
    if (zone_mail_hour(z) / 60 == hour) return zone_mail_hour(z);
  return hour * 60;
}

}  // namespace

std::string to_string(const Address& a) {
  char buf[64];
  if (a.point)
    std::snprintf(buf, sizeof buf, "%d:%d/%d.%d", a.zone, a.net, a.node, a.point);
  else
    std::snprintf(buf, sizeof buf, "%d:%d/%d", a.zone, a.net, a.node);
  return buf;
}

int Oracle::read(std::string_view text, int default_zone) {
  *this = Oracle();
  // Cut before the lines are split, so the ^Z and what follows it stay out of the CRC too.
  const size_t eof = text.find('\x1a');
  if (eof != std::string_view::npos) text = text.substr(0, eof);
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view l = text.substr(start, end - start);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    lines.push_back(l);
    start = end + 1;
  }
  if (lines.empty()) return 1;
  read_first_line(lines[0], header_);
  std::string crc_text;
  // The first line states the CRC and is not part of it. CR LF is put back after each line, so a
  // copy with bare LF ends gives the same value.
  for (size_t i = 1; i < lines.size(); ++i) {
    crc_text += lines[i];
    crc_text += "\r\n";
  }
  header_.crc_computed = crc16(crc_text);

  int zone = default_zone, region = 0, net = default_zone, hub = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (line.empty() || line[0] == ';') continue;
    const std::vector<std::string> f = split_commas(line);
    // The length limit comes before atoi, so the value is at most 99999 and cannot overflow. A
    // line passed over here or just below leaves the current net and hub as they were.
    if (f.size() < 7 || !all_digits(f[1]) || f[1].size() > 5) {
      ++passed_over_;
      continue;
    }
    const int number = std::atoi(f[1].c_str());
    if (number < 1 || number > 32767) {
      ++passed_over_;
      continue;
    }
    const std::string key = upper(f[0]);
    Listing l;
    if (key == "ZONE") {
      // Region and hub are cleared so that nets before the new zone's first Region do not inherit
      // the last zone's.
      zone = net = number, region = 0, hub = 0;
      l.kind = Kind::Zone, l.address = {zone, zone, 0, 0};
    } else if (key == "REGION") {
      region = net = number, hub = 0;
      l.kind = Kind::Region, l.address = {zone, region, 0, 0};
    } else if (key == "HOST") {
      net = number, hub = 0;
      l.kind = Kind::Host, l.address = {zone, net, 0, 0};
    } else if (key == "HUB") {
      hub = number;
      l.kind = Kind::Hub, l.address = {zone, net, number, 0};
    } else if (key.empty() || key == "PVT" || key == "HOLD" || key == "DOWN") {
      l.kind = key.empty() ? Kind::Node : key == "PVT" ? Kind::Pvt : key == "HOLD" ? Kind::Hold : Kind::Down;
      l.address = {zone, net, number, 0};
    } else {
      ++passed_over_;
      continue;
    }
    // Reached only with default_zone 0 and no Zone line yet. A Host or Region line has already
    // changed the net by now, but the next Zone line sets it anew.
    if (zone == 0) {
      ++passed_over_;
      continue;
    }
    // Region and zone coordinators belong to their own region; zone-level
    // entries to none.
    l.region = (l.kind == Kind::Zone) ? 0 : region;
    // Hub 100 gets hub 100 and a member 101 after it gets 100 as well, while a Host gets 0.
    l.hub = (l.kind == Kind::Hub) ? number : (l.kind == Kind::Zone || l.kind == Kind::Region || l.kind == Kind::Host) ? 0 : hub;
    l.system = f[2];
    l.phone = f[5];
    l.line = static_cast<unsigned>(i + 1);
    bool user = false;
    for (size_t k = 7; k < f.size(); ++k) {
      const std::string& flag = f[k];
      if (flag.empty()) continue;
      if (flag == "U") {
        user = true;
        continue;
      }
      // Before a lone "U", "UNC" becomes the user flag "NC"; after it, flags are kept whole even
      // if they start with U.
      if (!user && flag.size() > 1 && flag[0] == 'U') {
        l.user_flags.push_back(flag.substr(1));
        continue;
      }
      (user ? l.user_flags : l.flags).push_back(flag);
    }
    const auto key3 = std::make_tuple(l.address.zone, l.address.net, l.address.node);
    // The carried state has already moved on, so members after a duplicate Hub line still belong
    // to that hub.
    if (by_address_.count(key3)) {
      ++duplicates_;
      continue;
    }
    // An index is stored, not a pointer, because the vector may move its elements as it grows.
    by_address_[key3] = listings_.size();
    listings_.push_back(std::move(l));
  }
  return 0;
}

// The pointer is into listings_, so it must not be kept across another read().
const Listing* Oracle::find(const Address& a) const {
  const auto it = by_address_.find(std::make_tuple(a.zone, a.net, a.node));
  return it == by_address_.end() ? nullptr : &listings_[it->second];
}

std::optional<Address> Oracle::usable(const Address& a) const {
  const Listing* l = find(a);
  if (!l || l->kind == Kind::Down) return std::nullopt;
  return l->address;
}

Facts Oracle::facts(const Address& a) const {
  Facts f;
  const Listing* l = find(a);
  if (!l) return f;
  f.status = l->kind == Kind::Down ? Status::Down
             : l->kind == Kind::Pvt ? Status::Pvt
             : l->kind == Kind::Hold ? Status::Hold
                                     : Status::Listed;
  const int z = l->address.zone;
  // A hub is its own hub and a Host its own host, so such an entry can come out as its own
  // coordinator.
  if (l->hub) f.hub = usable({z, l->address.net, l->hub, 0});
  f.host = usable({z, l->address.net, 0, 0});
  if (l->region) f.region = usable({z, l->region, 0, 0});
  f.zone = usable({z, z, 0, 0});
  return f;
}

bool Oracle::has_way_in(const Listing& l) {
  if (l.phone != "-Unpublished-" && !l.phone.empty()) return true;
  return has_flag(l, "IBN") || has_flag(l, "INA");
}

// A way in is required first, whatever the hours say; after that any one of CM, ICM with an IP
// flag, or a matching time is enough.
bool Oracle::takes_crash(const Listing& l, int utc_minute) {
  if (!has_way_in(l)) return false;
  if (has_flag(l, "CM")) return true;
  if (has_flag(l, "ICM") && (has_flag(l, "IBN") || has_flag(l, "INA"))) return true;
  const int zmh = zone_mail_hour(l.address.zone);
  // The modulo matters for an hour starting at 23:00: 1380 to 0 is then read as running across
  // midnight.
  if (zmh >= 0 && inside(utc_minute, zmh, (zmh + 60) % 1440)) return true;
  for (const std::string& f : l.flags) {
    if (f.empty()) continue;
    if (f[0] == '#' || f[0] == '!') {
      // #02#09: several hours run together
      for (size_t p = 0; p + 3 <= f.size(); p += 3) {
        // A malformed piece ends the scan, but hours before it have already been tried: "#02#09"
        // tests 150 to 210, then 540 to 600.
        if (f[p] != '#' && f[p] != '!') break;
        if (!std::isdigit(static_cast<unsigned char>(f[p + 1])) || !std::isdigit(static_cast<unsigned char>(f[p + 2])))
          break;
        const int start = flagged_mail_hour((f[p + 1] - '0') * 10 + (f[p + 2] - '0'));
        if (inside(utc_minute, start, (start + 60) % 1440)) return true;
      }
    } else if (f.size() == 3 && f[0] == 'T') {
      // "TVc" gives 1260 and 150, that is 21:00 to 02:30; a lower-case letter adds the half hour.
      const int from = letter_minute(f[1]), to = letter_minute(f[2]);
      if (from >= 0 && to >= 0 && inside(utc_minute, from, to)) return true;
    }
  }
  return false;
}

Hop Oracle::next_hop(const Address& dest, bool direct_in_route_file, Flavour flavour, int utc_minute) const {
  Hop hop;
  hop.flavour = flavour;
  const Listing* l = find(dest);
  if (!l) return hop;  // Unlisted
  if (l->kind == Kind::Down) {
    hop.outcome = Hop::Outcome::Down;
    return hop;
  }
  const Facts f = facts(dest);
  auto chain = [&]() -> std::optional<Address> {
    // Nearest first: with the hub Down or unlisted its slot in f is empty and the host is tried
    // next.
    for (const std::optional<Address>& c : {f.hub, f.host, f.region, f.zone})
      if (c) return c;
    return std::nullopt;
  };
  const bool pvt_or_hold = l->kind == Kind::Pvt || l->kind == Kind::Hold;
  if (flavour == Flavour::Crash || flavour == Flavour::Direct) {
    // Pvt is not barred here, so a Pvt listing with a way in can be reached directly; only Hold
    // always goes by the chain.
    const bool can = l->kind != Kind::Hold &&
                     (flavour == Flavour::Crash ? takes_crash(*l, utc_minute) : has_way_in(*l));
    if (can) {
      hop.outcome = Hop::Outcome::Routed;
      hop.via = l->address;
      return hop;
    }
    // Set before the chain is tried, so it stays true even if the outcome is NoCoordinator. The
    // route file's direct wish is not looked at for demoted mail.
    hop.demoted = true;
    hop.flavour = Flavour::Normal;
  } else if (direct_in_route_file && !pvt_or_hold) {
    hop.outcome = Hop::Outcome::Routed;
    hop.via = l->address;
    return hop;
  }
  const std::optional<Address> via = chain();
  if (!via) {
    hop.outcome = Hop::Outcome::NoCoordinator;
    return hop;
  }
  hop.outcome = Hop::Outcome::Routed;
  hop.via = *via;
  return hop;
}

}  // namespace nlo
