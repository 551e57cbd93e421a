// The route-file reader: verb lines into cfg.routes, SCHED lines into cfg.schedules.
#include "settings/route_file.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/address_text.h"
#include "common/log.h"
#include "common/text.h"
#include "common/text_match.h"
#include "core/address.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "platform/env.h"
#include "settings/line_reader.h"

namespace {

struct Form {
  const char* name;
  uint16_t flavour;
};

// The flavour of a ROUTE, SEND or POLL verb, or 0 when the line is none of
// the five forms of `base`.
uint16_t flavour_of(const std::string& line, const std::string& base) {
  static constexpr Form kForms[] = {
      {"CM", kVerbCrash},     {"IMM", kVerbImmediate}, {"HOLD", kVerbHold},
      {"DIRECT", kVerbDirect}, {"NORM", kVerbNormal},
  };
  for (const Form& f : kForms)
    if (starts_with(line, (base + f.name).c_str())) return f.flavour;
  return 0;
}

// A time "hours:minutes"; each number must fit its 8 bits.
bool read_time(const std::string* word, uint8_t* h, uint8_t* m) {
  if (!word) return false;
  orxscan::Scanner s(*word);
  orxscan::Number a, b;
  if (!s.num(&a) || !s.lit(':') || !s.num(&b)) return false;
  if (a.value < 0 || a.value > 255 || b.value < 0 || b.value > 255) return false;
  *h = static_cast<uint8_t>(a.value);
  *m = static_cast<uint8_t>(b.value);
  return true;
}

// The day bit of a day name, compared over 3 characters, or 0.
uint8_t day_bit(const std::string& part) {
  static constexpr const char* kDays[] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT", "ALL"};
  if (part.size() < 3) return 0;
  for (int i = 0; i < 8; ++i) {
    bool same = true;
    for (int j = 0; j < 3; ++j) {
      char c = part[static_cast<size_t>(j)];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c != kDays[i][j]) same = false;
    }
    if (same) return static_cast<uint8_t>(1u << i);
  }
  return 0;
}

class RouteReader {
 public:
  // 0 or the error number of the line.
  int16_t apply(const std::string& line, int16_t line_num);
  bool full() const { return cfg.route_count >= cap_; }
  // The number in the file of the line being read.
  uint32_t file_line = 0;

 private:
  // Adds one entry; a full table takes no more (the rest is dropped).
  void add(uint16_t verb, const Address& src, const Address& dest);
  // Reads an address word of a ROUTE, SEND or NOBUNDLE line: a leading
  // "!" makes the entry an exclusion.  False when it is unreadable.
  static bool pattern(const std::string& word, Address* a, uint16_t* verb);
  int16_t sched(const std::vector<std::string>& w);

  size_t cap_ = std::min<size_t>(kMaxRouteLines, cfg.routes.size());
  char event_ = 0;
  int16_t line_num_ = 0;
};

void RouteReader::add(uint16_t verb, const Address& src, const Address& dest) {
  if (full()) return;
  RouteLine& v = cfg.routes[cfg.route_count];
  v.verbs = verb;
  v.dest_addr = dest;
  v.src_addr = src;
  v.schedule = event_;
  v.line_num = line_num_;
  v.file_line = file_line;
  ++cfg.route_count;
}

bool RouteReader::pattern(const std::string& word, Address* a, uint16_t* verb) {
  *verb = 0;
  std::string text = word;
  if (!text.empty() && text[0] == '!') {
    *verb = kVerbExclude;
    text.erase(0, 1);
  }
  parse_addr(text, a, 1);
  return was_read(*a);
}

int16_t RouteReader::apply(const std::string& line, int16_t line_num) {
  line_num_ = line_num;
  const std::vector<std::string> w = split_words(line, " ");
  Address src, dest;
  uint16_t verb = 0;

  if (starts_with(line, "ROUTE")) {
    const uint16_t fl = flavour_of(line, "ROUTE");
    if (!fl || w.size() < 2) return 1;
    real_addr(w[1], &dest, nullptr);
    if (dest.zone == 0) return 2;
    for (size_t i = 1; i < w.size() && !full(); ++i) {
      if (!pattern(w[i], &src, &verb)) return 3;
      add(verb | kVerbRoute | fl, src, dest);
    }
  } else if (starts_with(line, "SEND")) {
    const uint16_t fl = flavour_of(line, "SEND");
    if (!fl) return 0;
    for (size_t i = 1; i < w.size() && !full(); ++i) {
      if (!pattern(w[i], &src, &verb)) return 5;
      add(verb | kVerbSend | fl, src, Address{});
    }
  } else if (starts_with(line, "NOBUNDLE")) {
    for (size_t i = 1; i < w.size() && !full(); ++i) {
      if (!pattern(w[i], &src, &verb)) return 7;
      add(verb | kVerbNoBundle, src, Address{});
    }
  } else if (starts_with(line, "POLL")) {
    const uint16_t fl = flavour_of(line, "POLL");
    if (!fl) return 0;
    for (size_t i = 1; i < w.size() && !full(); ++i) {
      parse_addr(w[i], &src, 0);
      if (src.zone == 0) return 7;
      add(kVerbPoll | fl, src, Address{});
    }
  } else if (starts_with(line, "SCHED")) {
    return sched(w);
  }
  return 0;
}

int16_t RouteReader::sched(const std::vector<std::string>& w) {
  if (w.size() < 2) return 0;
  const char letter = w[1][0];
  if (letter < 'A' || letter > 'Z') return 0;
  event_ = letter;
  Schedule& e = cfg.schedules[static_cast<size_t>(letter - 'A')];
  e.letter = letter;
  if (!read_time(w.size() > 2 ? &w[2] : nullptr, &e.starthour, &e.startmin)) return 9;
  if (!read_time(w.size() > 3 ? &w[3] : nullptr, &e.endhour, &e.endmin)) return 10;
  e.day_week = 0;
  if (w.size() < 5) return 11;
  const std::string& days = w[4];
  if (day_bit(days) == 0x80) {
    e.day_week = 0x80;
    return 0;
  }
  const std::vector<std::string> parts = split_words(days, "|");
  if (parts.empty()) return 11;
  for (size_t i = 0; i < parts.size(); ++i) {
    const uint8_t bit = day_bit(parts[i]);
    if (!bit) return i == 0 ? 11 : 12;
    e.day_week = static_cast<uint8_t>(e.day_week | bit);
  }
  return 0;
}

}  // namespace

int16_t parse_verbs(Fatal* fatal) {
  remember_address(cfg.primary_address);
  std::unique_ptr<plat::File> f = open_settings_file(cfg.route_file);
  if (!f) {
    show_error("\r\nRouting configuration file missing.\r\n");
    fatal->code = 100;
    return 0;
  }
  RouteReader reader;
  std::string line;
  int counted = 0;
  uint32_t in_file = 0;  // every line read, as an editor numbers them
  while (!reader.full()) {
    if (!read_settings_line(*f, &line) || line.empty()) break;  // end, or a NUL first byte
    reader.file_line = ++in_file;
    if (line[0] == '\n' || line[0] == ';') continue;
    ++counted;
    str_upper(line);
    strip_crlf(line);
    if (int16_t err = reader.apply(line, static_cast<int16_t>(counted)); err != 0) return err;
  }
  return 0;
}

std::string route_line_text(long entry) {
  if (entry < 0 || static_cast<size_t>(entry) >= cfg.routes.size()) return std::string();
  const RouteLine& v = cfg.routes[static_cast<size_t>(entry)];
  std::string s = v.file_line == 0 ? std::string("the command line") : strf("%s:%u", cfg.route_file.c_str(), v.file_line);
  if (v.schedule) s += strf(" under SCHED %c", v.schedule);
  return s;
}
