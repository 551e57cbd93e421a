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
  K_PACKER_TEST, K_PACKUP, K_KILL, K_BSY_FLAG, K_NONE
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
      if (cfg._pOp < 0) cfg._pOp = 1;
      return 0;
    case K_BINKLEY:
      if (cfg._pOp < 0) cfg._pOp = 0;
      return 0;
    case K_SEMAPHORE:
      if (cfg.semaphore.empty() && first_word(value, &w)) {
        cfg.semaphore = w;
        add_backslash(cfg.semaphore);
      }
      return 0;
    case K_PKT_PASS: return pkt_pass(after(line, 9));
    case K_NOROUTEFLO: cfg._RFLO = !cfg._RFLO; return 0;
    case K_KILLNULL:
      cfg.KILLNULL = !cfg.KILLNULL;
      if (line.find(" DWARZ") != std::string::npos) cfg.DwarZ = 1;
      return 0;
    case K_MAXSIZE:
      if (first_number(value, &n)) cfg._MAX_MSG_SIZE = static_cast<uint16_t>(n.wrapped);
      return 0;
    case K_SUPPRESS: cfg.OPPRESS = !cfg.OPPRESS; return 0;
    case K_OUTBOUND:
      if (!cfg.d_o) return 0;
      if (!first_word(value, &w)) return 3;
      cfg.outbound = w;
      add_backslash(cfg.outbound);
      return 0;
    case K_WORKDIR: return 0;
    case K_NETMAIL: return netmail(value);
    case K_ROUTEFILE:
      if (cfg.d_r) return 0;
      if (!first_word(value, &w)) return 5;
      drop_backslash(w);
      cfg.routef = w;
      return 0;
    case K_KILLOLD:
      if (cfg.d_x) return 0;
      if (!first_number(value, &n)) return 6;
      cfg.after_days = static_cast<uint16_t>(n.wrapped);
      return 0;
    case K_MAXARCSIZE:
      if (cfg.d_m) return 0;
      if (!first_number(value, &n)) return 7;
      cfg.max_arc = static_cast<uint16_t>(n.wrapped);
      return 0;
    case K_QUIET: cfg.QUIET = !cfg.QUIET; return 0;
    case K_DEL_EMPTY: cfg.DEL_EPO = !cfg.DEL_EPO; return 0;
    case K_GRUNGY:
      if (!first_word(value, &w)) return 1;
      if (starts_with(w, "IGNORE", 6)) cfg.grungy = 2;
      else if (starts_with(w, "DELETE", 6)) cfg.grungy = 1;
      else if (starts_with(w, "EXCLUDE", 6)) cfg.grungy = 0;
      else return 1;
      return 0;
    case K_OLDARCNAME:
      if (!cfg.d_c) cfg.OLD_ARC = 1;
      return 0;
    case K_NOFORWARD: cfg.NOFORWARD = 1; return 0;
    case K_LOGFILE:
      if (first_word(value, &w)) cfg._logname = w;
      cfg.LOGOK = !w.empty();
      return 0;
    case K_VLOGFILE:
      if (first_word(value, &w)) cfg._logname1 = w;
      cfg.LOGOK1 = !w.empty();
      return 0;
    case K_PKTTYPE:
      if (!first_word(value, &w)) return 1;
      if (starts_with(w, "TYPE2.2", 7)) {
        cfg.pkttype = TYPE22;
        if (line.find("DOMAIN") != std::string::npos) cfg.DOMAIN_SUPPORT = 1;
      } else if (starts_with(w, "TYPE2+", 6)) {
        cfg.pkttype = TYPE2P;
      } else if (starts_with(w, "TYPE2", 5)) {
        cfg.pkttype = TYPE2;
      } else {
        return 1;
      }
      return 0;
    case K_PACKER_DEF: return packer_def(value);
    case K_PACKER_TEST: return packer_test(value);
    case K_PACKUP: return packup(value);
    case K_KILL: return kill(value);
    case K_BSY_FLAG:
      if (!cfg.d_b) cfg.multi_fig |= MF_BSY;
      return 0;
    case K_NONE: break;
  }
  return 8;
}

int16_t ConfigReader::address(const std::string& value) {
  if (cfg.AKAS >= MAX_AKAS) return 0;
  if (cfg.AKAS == 0) {
    real_addr(value, &cfg.main_addr, &cfg._main_domain);
    if (cfg.main_addr.zone == 0) return 1;
  } else {
    std::string domain;
    ADDR& aka = cfg.akas[cfg.AKAS - 1u];
    real_addr(value, &aka, &domain);
    if (aka.zone == 0) return 2;
  }
  ++cfg.AKAS;
  return 0;
}

int16_t ConfigReader::pkt_pass(const std::string& value) {
  const size_t cap = std::min<size_t>(MAX_PASSES, cfg.ppass.size());
  if (cfg.num_passes >= cap) return 0;
  PKT_PASS& e = cfg.ppass[cfg.num_passes];
  std::vector<std::string> w = words_of(value, false);
  parse_addr(w.empty() ? std::string() : w[0], &e.address, 1);
  e.password = w.size() > 1 ? w[1].substr(0, PASSWORD_LEN) : std::string();
  if (e.address.zone == 0 || e.password.empty()) return 1;
  ++cfg.num_passes;
  return 0;
}

int16_t ConfigReader::netmail(const std::string& value) {
  if (cfg.d_n || cfg.nbase < 0 || static_cast<unsigned>(cfg.nbase) >= MAX_NETMAIL) return 0;
  std::vector<std::string> w = words_of(value, false);
  if (w.empty()) return 4;
  int16_t kind = MB_FTSC;
  size_t path_at = 1;
  if (starts_with(w[0], "SQUISH", 6)) kind = MB_SQUISH;
  else if (starts_with(w[0], "JAM", 3)) kind = MB_JAM;
  else if (starts_with(w[0], "HUDSON", 6)) kind = MB_HUDSON;
  else if (starts_with(w[0], "FTSC", 4)) kind = MB_FTSC;
  else path_at = 0;
  if (w.size() <= path_at) return 4;
  std::string path = w[path_at];
  if (kind == MB_SQUISH || kind == MB_JAM) drop_backslash(path);
  else add_backslash(path);
  if (path.empty()) return 4;
  cfg.netmail[static_cast<size_t>(cfg.nbase)] = path;
  cfg.MBASE[static_cast<size_t>(cfg.nbase)] = kind;
  ++cfg.nbase;
  return 0;
}

int16_t ConfigReader::packer_def(const std::string& value) {
  if (cfg.t_arcs >= MAX_CMDS) return 0;
  std::string& cmd = cfg._cmds[cfg.t_arcs];
  cmd.clear();
  std::vector<std::string> w = words_of(value, true);
  if (w.empty()) return 12;
  if (ids_.size() <= cfg.t_arcs) ids_.resize(cfg.t_arcs + 1u, '\0');
  ids_[cfg.t_arcs] = w[0][0];
  for (size_t i = 1; i < w.size(); ++i) cmd += w[i] + ' ';
  if (w.size() < 2) return 13;
  ++cfg.t_arcs;
  return 0;
}

int16_t ConfigReader::archiver_of(char id) const {
  for (size_t i = 0; i < cfg.t_arcs && i < ids_.size(); ++i)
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
  std::string& cmd = cfg._tests[static_cast<size_t>(index)];
  cmd.clear();
  for (size_t i = 1; i < w.size(); ++i) cmd += w[i] + ' ';
  return 0;
}

int16_t ConfigReader::packup(const std::string& value) {
  if (cfg.n_arcd >= MAX_ARCD) return 0;
  std::vector<std::string> w = words_of(value, true);
  if (w.empty()) return 12;
  const int16_t index = archiver_of(w[0][0]);
  if (index < 0) return 14;
  if (w.size() < 2) return 16;
  for (size_t i = 1; i < w.size() && cfg.n_arcd < MAX_ARCD; ++i) {
    ARC_ADDR& e = cfg.arcs[cfg.n_arcd];
    parse_addr(w[i], &e.address, 1);
    if (e.address.zone == 0) return 15;
    e.uutarc = index;
    ++cfg.n_arcd;
  }
  return 0;
}

int16_t ConfigReader::kill(const std::string& value) {
  if (cfg.d_k) return 0;
  std::string w;
  if (!first_word(value, &w)) return 21;
  if (starts_with(w, "ALL", 3)) cfg.multi_fig |= MF_KILL_ALL;
  else if (starts_with(w, "NONE", 3)) cfg.multi_fig |= MF_KILL_NONE;
  else if (starts_with(w, "INTRANSIT", 9)) cfg.multi_fig |= MF_KILL_INTRANSIT;
  else if (starts_with(w, "NORMAL", 3))
    cfg.multi_fig &= static_cast<uint16_t>(~(MF_KILL_ALL | MF_KILL_NONE | MF_KILL_INTRANSIT));
  else return 21;
  return 0;
}

int16_t ConfigReader::finish() {
  int16_t result = 0;
  if (cfg.outbound.empty()) result = 9;
  if (cfg.netmail[0].empty()) result = 10;
  if (cfg.routef.empty()) result = 11;
  if (cfg._pOp < 0) cfg._pOp = 0;
  if (cfg.semaphore.empty()) cfg.multi_fig ^= MF_BSY;
  return result;
}

}  // namespace

int16_t parse_config(Fatal* fatal) {
  std::unique_ptr<plat::File> f = open_settings_file(cfg._configfile);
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
    no_lead(line);
    str_upper(line);
    if (int16_t err = reader.apply(line); err != 0) return err;
  }
  return reader.finish();
}
