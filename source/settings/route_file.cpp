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
#include "settings/settings_error.h"

namespace {

struct Form {
  const char* name;
  uint16_t flavour;
};

// The flavour of a ROUTE, SEND or POLL verb written as `verb`, or 0 when it
// is none of the five forms of `base` (each a whole word: ROUTENORMAL is
// none).
uint16_t flavour_of(const std::string& verb, const std::string& base) {
  static constexpr Form kForms[] = {
      {"CM", kVerbCrash},     {"IMM", kVerbImmediate}, {"HOLD", kVerbHold},
      {"DIRECT", kVerbDirect}, {"NORM", kVerbNormal},
  };
  for (const Form& f : kForms)
    if (verb == base + f.name) return f.flavour;
  return 0;
}

// A time of day "h:mm" or "hh:mm", 00:00 to 23:59, and nothing else.
bool read_time(const std::string* word, uint8_t* h, uint8_t* m) {
  if (!word) return false;
  const std::string& t = *word;
  const size_t colon = t.find(':');
  if (colon == std::string::npos || colon == 0 || colon > 2 || t.size() != colon + 3) return false;
  for (size_t i = 0; i < t.size(); ++i)
    if (i != colon && (t[i] < '0' || t[i] > '9')) return false;
  const int hours = std::stoi(t.substr(0, colon));
  const int minutes = std::stoi(t.substr(colon + 1));
  if (hours > 23 || minutes > 59) return false;
  *h = static_cast<uint8_t>(hours);
  *m = static_cast<uint8_t>(minutes);
  return true;
}

// The day bit of a day name (a whole word: SUN ... SAT, or ALL), or 0.
uint8_t day_bit(const std::string& part) {
  static constexpr const char* kDays[] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT", "ALL"};
  for (int i = 0; i < 8; ++i)
    if (part == kDays[i]) return static_cast<uint8_t>(1u << i);
  return 0;
}

class RouteReader {
 public:
  // 0 or the error number of the line; reason() then says what is wrong.
  int16_t apply(const std::string& line, int16_t line_num);
  bool full() const { return cfg.route_count >= cap_; }
  const std::string& reason() const { return why_; }
  // The number in the file of the line being read.
  uint32_t file_line = 0;

 private:
  int16_t fail(int16_t number, const std::string& why) {
    why_ = why;
    return number;
  }
  // Adds one entry; a full table takes no more (the rest is dropped).
  void add(uint16_t verb, const Address& src, const Address& dest);
  // Reads an address word of a ROUTE, SEND or NOBUNDLE line: a leading
  // "!" makes the entry an exclusion.  False when it is unreadable.
  static bool pattern(const std::string& word, Address* a, uint16_t* verb);
  int16_t sched(const std::vector<std::string>& w);

  size_t cap_ = std::min<size_t>(kMaxRouteLines, cfg.routes.size());
  char event_ = 0;
  int16_t line_num_ = 0;
  std::string why_;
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
  return read_address_word(text, a, 1);
}

std::string no_address(const std::string& word) { return strf("\"%s\" is no address or pattern", word.c_str()); }

int16_t RouteReader::apply(const std::string& line, int16_t line_num) {
  why_.clear();
  line_num_ = line_num;
  const std::vector<std::string> w = split_words(line, " \t");
  if (w.empty()) return 0;
  const std::string& v = w[0];
  Address src, dest;
  uint16_t verb = 0;

  if (starts_with(v, "ROUTE")) {
    const uint16_t fl = flavour_of(v, "ROUTE");
    if (!fl) return fail(1, strf("unknown verb %s (ROUTECM, ROUTEHOLD, ROUTENORM, ROUTEDIRECT or ROUTEIMM)", v.c_str()));
    if (w.size() < 2) return fail(1, "the target is missing");
    if (!read_own_address_word(w[1], &dest, nullptr))
      return fail(2, strf("the target \"%s\" is no address", w[1].c_str()));
    for (size_t i = 1; i < w.size() && !full(); ++i) {
      if (!pattern(w[i], &src, &verb)) return fail(3, no_address(w[i]));
      add(verb | kVerbRoute | fl, src, dest);
    }
  } else if (starts_with(v, "SEND")) {
    const uint16_t fl = flavour_of(v, "SEND");
    if (!fl) return fail(4, strf("unknown verb %s (SENDCM, SENDHOLD, SENDNORM, SENDDIRECT or SENDIMM)", v.c_str()));
    if (w.size() < 2) return fail(5, "the addresses are missing");
    for (size_t i = 1; i < w.size() && !full(); ++i) {
      if (!pattern(w[i], &src, &verb)) return fail(5, no_address(w[i]));
      add(verb | kVerbSend | fl, src, Address{});
    }
  } else if (v == "NOBUNDLE") {
    if (w.size() < 2) return fail(7, "the addresses are missing");
    for (size_t i = 1; i < w.size() && !full(); ++i) {
      if (!pattern(w[i], &src, &verb)) return fail(7, no_address(w[i]));
      add(verb | kVerbNoBundle, src, Address{});
    }
  } else if (starts_with(v, "POLL")) {
    const uint16_t fl = flavour_of(v, "POLL");
    if (!fl) return fail(6, strf("unknown verb %s (POLLCM, POLLHOLD, POLLNORM, POLLDIRECT or POLLIMM)", v.c_str()));
    if (w.size() < 2) return fail(7, "the addresses are missing");
    for (size_t i = 1; i < w.size() && !full(); ++i) {
      if (!read_address_word(w[i], &src, 0)) return fail(7, strf("\"%s\" is no address", w[i].c_str()));
      add(kVerbPoll | fl, src, Address{});
    }
  } else if (v == "SCHED") {
    return sched(w);
  } else {
    return fail(8, "unknown verb");
  }
  return 0;
}

int16_t RouteReader::sched(const std::vector<std::string>& w) {
  if (w.size() < 2 || w[1].size() != 1 || w[1][0] < 'A' || w[1][0] > 'Z')
    return fail(13, "SCHED needs an event letter A-Z");
  const char letter = w[1][0];
  event_ = letter;
  Schedule& e = cfg.schedules[static_cast<size_t>(letter - 'A')];
  e.letter = letter;
  if (!read_time(w.size() > 2 ? &w[2] : nullptr, &e.starthour, &e.startmin))
    return fail(9, w.size() > 2 ? strf("the start time \"%s\" is no time 00:00-23:59", w[2].c_str()) : "the start time is missing");
  if (!read_time(w.size() > 3 ? &w[3] : nullptr, &e.endhour, &e.endmin))
    return fail(10, w.size() > 3 ? strf("the end time \"%s\" is no time 00:00-23:59", w[3].c_str()) : "the end time is missing");
  e.day_week = 0;
  if (w.size() < 5) return fail(11, "the days are missing (ALL, or days such as MON|FRI)");
  if (w.size() > 5) return fail(14, strf("text after the days: \"%s\"", w[5].c_str()));
  const std::string& days = w[4];
  const std::vector<std::string> parts = split_words(days, "|");
  if (parts.empty() || days.front() == '|' || days.back() == '|' || days.find("||") != std::string::npos)
    return fail(11, strf("\"%s\" is no list of days", days.c_str()));
  for (size_t i = 0; i < parts.size(); ++i) {
    const uint8_t bit = day_bit(parts[i]);
    if (!bit)
      return fail(i == 0 ? 11 : 12, strf("unknown day \"%s\" (SUN MON TUE WED THU FRI SAT, or ALL)", parts[i].c_str()));
    e.day_week = static_cast<uint8_t>(e.day_week | bit);
  }
  return 0;
}

}  // namespace

int16_t parse_verbs(Fatal* fatal) {
  clear_settings_error();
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
    const std::string as_read = line;
    strip_crlf(line);
    // Blank lines, lines of blanks and comments (";" or "#" first, after
    // any blanks) are passed over and not counted.
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == ';' || line[first] == '#') continue;
    line.erase(0, first);
    ++counted;
    str_upper(line);
    if (int16_t err = reader.apply(line, static_cast<int16_t>(counted)); err != 0) {
      keep_settings_error(cfg.route_file, in_file, as_read, reader.reason());
      return err;
    }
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
