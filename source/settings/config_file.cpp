// The configuration file reader.
#include "settings/config_file.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/address_text.h"
#include "common/files.h"
#include "common/text.h"
#include "common/text_match.h"
#include "core/address.h"
#include "core/settings.h"
#include "platform/env.h"
#include "settings/line_reader.h"

namespace {

// The words of `text`, split at any white space (the blanks of a value), or
// at spaces only.
std::vector<std::string> words_of(const std::string& text, bool spaces_only) {
  return split_words(text, spaces_only ? " " : " \t\n\v\f\r");
}

std::string after(const std::string& line, size_t n) {
  return n < line.size() ? line.substr(n) : std::string();
}

// The first word of a value, or false when there is none.
bool first_word(const std::string& value, std::string* w) {
  orxscan::Scanner s(value);
  return s.word(w);
}

// A decimal number at the start of a value (blanks skipped).
bool first_number(const std::string& value, orxscan::Number* n) {
  orxscan::Scanner s(value);
  return s.num(n);
}

enum Key {
  K_ADDRESS, K_PORTAL, K_BINKLEY, K_SEMAPHORE, K_PKT_PASS, K_NOROUTEFLO,
  K_KILLNULL, K_MAXSIZE, K_SUPPRESS, K_OUTBOUND, K_WORKDIR, K_NETMAIL,
  K_ROUTEFILE, K_KILLOLD, K_MAXARCSIZE, K_QUIET, K_DEL_EMPTY, K_GRUNGY,
  K_OLDARCNAME, K_NOFORWARD, K_LOGFILE, K_VLOGFILE, K_PKTTYPE, K_PACKER_DEF,
  K_PACKER_TEST, K_PACKUP, K_KILL, K_BSY_FLAG, K_NODELIST, K_VIA_FORM,
  K_UNDELIVERABLE, K_BADMAIL, K_BOUNCE_LINES, K_VIA_LIMIT, K_NONE
};

struct Keyword {
  const char* text;
  size_t compared;  // leading characters compared; 11 for NOROUTEFLO takes its end too
  Key key;
};

// In the order they are tried.
constexpr Keyword kKeywords[] = {
    {"ADDRESS", 7, K_ADDRESS},       {"PORTAL", 6, K_PORTAL},
    {"BINKLEY", 7, K_BINKLEY},       {"SEMAPHORE", 9, K_SEMAPHORE},
    {"PKT_PASS", 8, K_PKT_PASS},     {"NOROUTEFLO", 11, K_NOROUTEFLO},
    {"KILLNULL", 8, K_KILLNULL},     {"MAXSIZE", 7, K_MAXSIZE},
    {"SUPPRESS", 8, K_SUPPRESS},     {"OUTBOUND", 8, K_OUTBOUND},
    {"WORKDIR", 7, K_WORKDIR},       {"NETMAIL", 7, K_NETMAIL},
    {"ROUTEFILE", 9, K_ROUTEFILE},   {"KILLOLD", 7, K_KILLOLD},
    {"MAXARCSIZE", 10, K_MAXARCSIZE}, {"QUIET", 5, K_QUIET},
    {"DEL_EMPTY", 7, K_DEL_EMPTY},   {"GRUNGY", 6, K_GRUNGY},
    {"OLDARCNAME", 10, K_OLDARCNAME}, {"NOFORWARD", 9, K_NOFORWARD},
    {"LOGFILE", 7, K_LOGFILE},       {"VLOGFILE", 8, K_VLOGFILE},
    {"PKTTYPE", 7, K_PKTTYPE},       {"PACKER_DEF", 10, K_PACKER_DEF},
    {"PACKER_TEST", 11, K_PACKER_TEST}, {"PACKUP", 6, K_PACKUP},
    {"KILL ", 5, K_KILL},
    {"BSY_FLAG", 8, K_BSY_FLAG},
    {"NODELIST ", 9, K_NODELIST},
    {"VIA_FORM", 8, K_VIA_FORM},
    {"UNDELIVERABLE ", 14, K_UNDELIVERABLE},
    {"BADMAIL ", 8, K_BADMAIL},
    {"BOUNCE_LINES ", 13, K_BOUNCE_LINES},
    {"VIA_LIMIT ", 10, K_VIA_LIMIT},
};

const Keyword* find_keyword(const std::string& line) {
  for (const Keyword& k : kKeywords) {
    if (k.key == K_NOROUTEFLO) {
      if (line == k.text) return &k;
    } else if (starts_with(line, k.text, k.compared)) {
      return &k;
    }
  }
  return nullptr;
}

class ConfigReader {
 public:
  // 0 or the error number of the line.
  int16_t apply(const std::string& line);
  int16_t finish();

 private:
  int16_t address(const std::string& value);
  int16_t pkt_pass(const std::string& value);
  int16_t netmail(const std::string& value);
  int16_t packer_def(const std::string& value);
  int16_t packer_test(const std::string& value);
  int16_t packup(const std::string& value);
  // The index of the archiver whose identifier is `id`, or -1.
  int16_t archiver_of(char id) const;
  int16_t kill(const std::string& value);
  int16_t undeliverable(const std::string& value);

  std::vector<char> ids_;  // identifier of each archiver defined in this file
};

int16_t ConfigReader::apply(const std::string& line) {
  const Keyword* kw = find_keyword(line);
  if (!kw) return 8;
  const std::string value = after(line, kw->compared);
  std::string w;
  orxscan::Number n;

  switch (kw->key) {
    case K_ADDRESS: return address(after(line, 8));
    case K_PORTAL:
      if (cfg.portal_outbound < 0) cfg.portal_outbound = 1;
      return 0;
    case K_BINKLEY:
      if (cfg.portal_outbound < 0) cfg.portal_outbound = 0;
      return 0;
    case K_SEMAPHORE:
      if (cfg.semaphore.empty() && first_word(value, &w)) {
        cfg.semaphore = w;
        add_backslash(cfg.semaphore);
      }
      return 0;
    case K_PKT_PASS: return pkt_pass(after(line, 9));
    case K_NOROUTEFLO: cfg.no_flow_routing = !cfg.no_flow_routing; return 0;
    case K_KILLNULL:
      cfg.kill_empty = !cfg.kill_empty;
      if (line.find(" DWARZ") != std::string::npos) cfg.blank_is_empty = true;
      return 0;
    case K_MAXSIZE:
      if (first_number(value, &n)) cfg.max_text_size = static_cast<uint16_t>(n.wrapped);
      return 0;
    case K_SUPPRESS: cfg.suppress_archiver_output = !cfg.suppress_archiver_output; return 0;
    case K_OUTBOUND:
      if (cfg.on_command_line.outbound) return 0;
      if (!first_word(value, &w)) return 3;
      cfg.outbound = w;
      add_backslash(cfg.outbound);
      return 0;
    case K_WORKDIR: return 0;
    case K_NETMAIL: return netmail(value);
    case K_ROUTEFILE:
      if (cfg.on_command_line.route_file) return 0;
      if (!first_word(value, &w)) return 5;
      drop_backslash(w);
      cfg.route_file = w;
      return 0;
    case K_KILLOLD:
      if (cfg.on_command_line.kill_old_days) return 0;
      if (!first_number(value, &n)) return 6;
      cfg.kill_old_days = static_cast<uint16_t>(n.wrapped);
      return 0;
    case K_MAXARCSIZE:
      if (cfg.on_command_line.max_bundle_kb) return 0;
      if (!first_number(value, &n)) return 7;
      cfg.max_bundle_kb = static_cast<uint16_t>(n.wrapped);
      return 0;
    case K_QUIET: cfg.quiet = !cfg.quiet; return 0;
    case K_DEL_EMPTY: cfg.delete_empty_points = !cfg.delete_empty_points; return 0;
    case K_GRUNGY:
      if (!first_word(value, &w)) return 1;
      if (starts_with(w, "IGNORE", 6)) cfg.garbled = GarbledRule::Ignore;
      else if (starts_with(w, "DELETE", 6)) cfg.garbled = GarbledRule::Delete;
      else if (starts_with(w, "EXCLUDE", 6)) cfg.garbled = GarbledRule::Exclude;
      else return 1;
      return 0;
    case K_OLDARCNAME:
      if (!cfg.on_command_line.old_bundle_names) cfg.old_bundle_names = true;
      return 0;
    case K_NOFORWARD: cfg.no_forward = true; return 0;
    case K_LOGFILE:
      if (first_word(value, &w)) cfg.main_log = w;
      cfg.main_log_on = !w.empty();
      return 0;
    case K_VLOGFILE:
      if (first_word(value, &w)) cfg.second_log = w;
      cfg.second_log_on = !w.empty();
      return 0;
    case K_PKTTYPE:
      if (!first_word(value, &w)) return 1;
      if (starts_with(w, "TYPE2.2", 7)) {
        cfg.packet_type = PacketType::Type22;
        if (line.find("DOMAIN") != std::string::npos) cfg.domain_support = true;
      } else if (starts_with(w, "TYPE2+", 6)) {
        cfg.packet_type = PacketType::Type2Plus;
      } else if (starts_with(w, "TYPE2", 5)) {
        cfg.packet_type = PacketType::Type2;
      } else {
        return 1;
      }
      return 0;
    case K_PACKER_DEF: return packer_def(value);
    case K_PACKER_TEST: return packer_test(value);
    case K_PACKUP: return packup(value);
    case K_KILL: return kill(value);
    case K_BSY_FLAG:
      if (!cfg.on_command_line.busy_flags) cfg.busy_flags = true;
      return 0;
    case K_NODELIST:
      if (!first_word(value, &w)) return 22;
      cfg.nodelists.push_back(w);
      return 0;
    case K_VIA_FORM:
      if (!first_word(value, &w) || w != "FTS4009") return 23;
      cfg.via_fts4009 = true;
      return 0;
    case K_UNDELIVERABLE: return undeliverable(value);
    case K_BADMAIL:
      if (!first_word(value, &w)) return 25;
      add_backslash(w);
      cfg.badmail = w;
      return 0;
    case K_BOUNCE_LINES:
      if (!first_number(value, &n)) return 26;
      cfg.bounce_lines = static_cast<uint16_t>(n.wrapped);
      return 0;
    case K_VIA_LIMIT:
      if (!first_number(value, &n)) return 27;
      cfg.via_limit = static_cast<uint16_t>(n.wrapped);
      return 0;
    case K_NONE: break;
  }
  return 8;
}

int16_t ConfigReader::address(const std::string& value) {
  if (cfg.address_count >= kMaxAddresses) return 0;
  if (cfg.address_count == 0) {
    real_addr(value, &cfg.primary_address, &cfg.primary_domain);
    if (cfg.primary_address.zone == 0) return 1;
  } else {
    std::string domain;
    Address& aka = cfg.extra_addresses[cfg.address_count - 1u];
    real_addr(value, &aka, &domain);
    if (aka.zone == 0) return 2;
  }
  ++cfg.address_count;
  return 0;
}

int16_t ConfigReader::pkt_pass(const std::string& value) {
  const size_t cap = std::min<size_t>(kMaxPacketPasswords, cfg.packet_passwords.size());
  if (cfg.packet_password_count >= cap) return 0;
  PacketPassword& e = cfg.packet_passwords[cfg.packet_password_count];
  std::vector<std::string> w = words_of(value, false);
  parse_addr(w.empty() ? std::string() : w[0], &e.address, 1);
  e.password = w.size() > 1 ? w[1].substr(0, PASSWORD_LEN) : std::string();
  if (!was_read(e.address) || e.password.empty()) return 1;
  ++cfg.packet_password_count;
  return 0;
}

int16_t ConfigReader::netmail(const std::string& value) {
  if (cfg.on_command_line.netmail || cfg.netmail_count < 0 || static_cast<unsigned>(cfg.netmail_count) >= kMaxNetmailEntries) return 0;
  std::vector<std::string> w = words_of(value, false);
  if (w.empty()) return 4;
  NetmailKind kind = NetmailKind::Ftsc;
  size_t path_at = 1;
  if (starts_with(w[0], "SQUISH", 6)) kind = NetmailKind::Squish;
  else if (starts_with(w[0], "JAM", 3)) kind = NetmailKind::Jam;
  else if (starts_with(w[0], "HUDSON", 6)) kind = NetmailKind::Hudson;
  else if (starts_with(w[0], "FTSC", 4)) kind = NetmailKind::Ftsc;
  else path_at = 0;
  if (w.size() <= path_at) return 4;
  std::string path = w[path_at];
  if (kind == NetmailKind::Squish || kind == NetmailKind::Jam) drop_backslash(path);
  else add_backslash(path);
  if (path.empty()) return 4;
  cfg.netmail[static_cast<size_t>(cfg.netmail_count)].path = path;
  cfg.netmail[static_cast<size_t>(cfg.netmail_count)].kind = kind;
  ++cfg.netmail_count;
  return 0;
}

int16_t ConfigReader::packer_def(const std::string& value) {
  if (cfg.archiver_count >= kMaxArchivers) return 0;
  std::string& cmd = cfg.archivers[cfg.archiver_count];
  cmd.clear();
  std::vector<std::string> w = words_of(value, true);
  if (w.empty()) return 12;
  if (ids_.size() <= cfg.archiver_count) ids_.resize(cfg.archiver_count + 1u, '\0');
  ids_[cfg.archiver_count] = w[0][0];
  for (size_t i = 1; i < w.size(); ++i) cmd += w[i] + ' ';
  if (w.size() < 2) return 13;
  ++cfg.archiver_count;
  return 0;
}

int16_t ConfigReader::archiver_of(char id) const {
  for (size_t i = 0; i < cfg.archiver_count && i < ids_.size(); ++i)
    if (ids_[i] == id) return static_cast<int16_t>(i);
  return -1;
}

// PACKER_TEST id command: the test command of an archiver defined by an
// earlier PACKER_DEF line, stored like its command (each word followed by
// one blank).  A later line for the same archiver replaces it.
int16_t ConfigReader::packer_test(const std::string& value) {
  std::vector<std::string> w = words_of(value, true);
  if (w.empty()) return 12;
  const int16_t index = archiver_of(w[0][0]);
  if (index < 0) return 14;
  if (w.size() < 2) return 13;
  std::string& cmd = cfg.archiver_tests[static_cast<size_t>(index)];
  cmd.clear();
  for (size_t i = 1; i < w.size(); ++i) cmd += w[i] + ' ';
  return 0;
}

int16_t ConfigReader::packup(const std::string& value) {
  if (cfg.packup_count >= kMaxPackupLines) return 0;
  std::vector<std::string> w = words_of(value, true);
  if (w.empty()) return 12;
  const int16_t index = archiver_of(w[0][0]);
  if (index < 0) return 14;
  if (w.size() < 2) return 16;
  for (size_t i = 1; i < w.size() && cfg.packup_count < kMaxPackupLines; ++i) {
    PackupLine& e = cfg.packups[cfg.packup_count];
    parse_addr(w[i], &e.address, 1);
    if (!was_read(e.address)) return 15;
    e.archiver = index;
    ++cfg.packup_count;
  }
  return 0;
}

int16_t ConfigReader::kill(const std::string& value) {
  if (cfg.on_command_line.kill_rules) return 0;
  std::string w;
  if (!first_word(value, &w)) return 21;
  if (starts_with(w, "ALL", 3)) cfg.kill_rules |= kKillAll;
  else if (starts_with(w, "NONE", 3)) cfg.kill_rules |= kKillNone;
  else if (starts_with(w, "INTRANSIT", 9)) cfg.kill_rules |= kKillInTransit;
  else if (starts_with(w, "NORMAL", 3))
    cfg.kill_rules &= static_cast<uint8_t>(~(kKillAll | kKillNone | kKillInTransit));
  else return 21;
  return 0;
}

// UNDELIVERABLE <pattern> HOLD|BAD|BOUNCE
int16_t ConfigReader::undeliverable(const std::string& value) {
  const std::vector<std::string> w = split_words(value, " \t");
  if (w.size() < 2) return 24;
  UndeliverableRule r;
  parse_addr(w[0], &r.pattern, 1);
  if (!was_read(r.pattern)) return 24;
  if (w[1] == "HOLD") r.end = UndeliverableEnd::Hold;
  else if (w[1] == "BAD") r.end = UndeliverableEnd::Bad;
  else if (w[1] == "BOUNCE") r.end = UndeliverableEnd::Bounce;
  else return 24;
  r.text = "UNDELIVERABLE " + w[0] + " " + w[1];
  cfg.undeliverable.push_back(std::move(r));
  return 0;
}

int16_t ConfigReader::finish() {
  int16_t result = 0;
  if (cfg.outbound.empty()) result = 9;
  if (cfg.netmail[0].path.empty()) result = 10;
  if (cfg.route_file.empty()) result = 11;
  if (cfg.portal_outbound < 0) cfg.portal_outbound = 0;
  if (cfg.semaphore.empty()) cfg.busy_flags = !cfg.busy_flags;
  return result;
}

}  // namespace

int16_t parse_config(Fatal* fatal) {
  std::unique_ptr<plat::File> f = open_settings_file(cfg.config_file);
  if (!f) {
    plat::env()->console("\r\nConfiguration file read error.\r\n");
    fatal->code = 10;
    return 0;
  }
  ConfigReader reader;
  std::string line;
  while (read_settings_line(*f, &line)) {
    if (line.empty() ? false : (line[0] == '\r' || line[0] == '\n' || line[0] == ';')) continue;
    strip_crlf(line);
    strip_leading_blanks(line);
    str_upper(line);
    if (int16_t err = reader.apply(line); err != 0) return err;
  }
  return reader.finish();
}
