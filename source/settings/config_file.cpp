// The configuration file reader.
#include "settings/config_file.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/address_text.h"
#include "common/files.h"
#include "common/log.h"
#include "common/text.h"
#include "common/text_match.h"
#include "core/address.h"
#include "core/settings.h"
#include "platform/env.h"
#include "settings/line_reader.h"
#include "settings/network_lines.h"
#include "settings/settings_error.h"

namespace {

// The words of `text`, split at any white space (the blanks of a value), or
// at spaces only.
std::vector<std::string> words_of(const std::string& text, bool spaces_only) {
  // The spaces-only split keeps tabs inside a word, and that matters to the packer lines:
  // "PACKER_DEF Z<tab>PKZIP" gives the single word "Z<tab>PKZIP", which fails the one-character
  // identifier test with error 12.
  return split_words(text, spaces_only ? " " : " \t\n\v\f\r");
}

// A start at or past the end gives "", so a keyword with nothing behind it has an empty value and
// substr is never asked for a position beyond the string.
std::string after(const std::string& line, size_t n) {
  return n < line.size() ? line.substr(n) : std::string();
}

// The first word of a value, or false when there is none.
bool first_word(const std::string& value, std::string* w) {
  // Words after the first are not looked at, so keywords that read their value this way accept
  // trailing text, while those using words_of can refuse it.
  orxscan::Scanner s(value);
  return s.word(w);
}

// Each value except K_NONE has one row in kKeywords and one case in apply(). A new keyword needs
// all three, since a line whose word has no row is refused with error 8.
enum Key {
  K_ADDRESS, K_PORTAL, K_BINKLEY, K_SEMAPHORE, K_PKT_PASS, K_NOROUTEFLO,
  K_KILLNULL, K_MAXSIZE, K_SUPPRESS, K_OUTBOUND, K_WORKDIR, K_NETMAIL,
  K_ROUTEFILE, K_KILLOLD, K_MAXARCSIZE, K_QUIET, K_DEL_EMPTY, K_GRUNGY,
  K_OLDARCNAME, K_NOFORWARD, K_LOGFILE, K_VLOGFILE, K_PKTTYPE, K_PACKER_DEF,
  K_PACKER_TEST, K_PACKUP, K_KILL, K_BSY_FLAG, K_NODELIST, K_VIA_FORM, K_PKT_ADDRESS,
  K_PKT_TYPE, K_DOMAIN, K_UNDELIVERABLE, K_BADMAIL, K_BOUNCE_LINES, K_VIA_LIMIT, K_NONE
};

// The text must be upper case, because parse_config upper-cases the line before the exact
// comparison in find_keyword.
struct Keyword {
  const char* text;
  Key key;
};

// Each keyword is a whole word: the first word of the line must be one of
// these exactly (OUTBOUNDS or GRUNGYX is no keyword).
constexpr Keyword kKeywords[] = {
    {"ADDRESS", K_ADDRESS},       {"PORTAL", K_PORTAL},           {"BINKLEY", K_BINKLEY},
    {"SEMAPHORE", K_SEMAPHORE},   {"PKT_PASS", K_PKT_PASS},       {"NOROUTEFLO", K_NOROUTEFLO},
    {"KILLNULL", K_KILLNULL},     {"MAXSIZE", K_MAXSIZE},         {"SUPPRESS", K_SUPPRESS},
    {"OUTBOUND", K_OUTBOUND},     {"WORKDIR", K_WORKDIR},         {"NETMAIL", K_NETMAIL},
    {"ROUTEFILE", K_ROUTEFILE},   {"KILLOLD", K_KILLOLD},         {"MAXARCSIZE", K_MAXARCSIZE},
    {"QUIET", K_QUIET},           {"DEL_EMPTY", K_DEL_EMPTY},     {"GRUNGY", K_GRUNGY},
    {"OLDARCNAME", K_OLDARCNAME}, {"NOFORWARD", K_NOFORWARD},     {"LOGFILE", K_LOGFILE},
    {"VLOGFILE", K_VLOGFILE},     {"PKTTYPE", K_PKTTYPE},         {"PACKER_DEF", K_PACKER_DEF},
    {"PACKER_TEST", K_PACKER_TEST}, {"PACKUP", K_PACKUP},         {"KILL", K_KILL},
    {"BSY_FLAG", K_BSY_FLAG},     {"NODELIST", K_NODELIST},       {"VIA_FORM", K_VIA_FORM},
    {"PKT_ADDRESS", K_PKT_ADDRESS}, {"PKT_TYPE", K_PKT_TYPE},     {"DOMAIN", K_DOMAIN},
    {"UNDELIVERABLE", K_UNDELIVERABLE}, {"BADMAIL", K_BADMAIL},   {"BOUNCE_LINES", K_BOUNCE_LINES},
    {"VIA_LIMIT", K_VIA_LIMIT},
};

// The keyword the line's first word is, or null.
const Keyword* find_keyword(const std::string& line) {
  // The line must not begin with a blank, or the first word would be empty; parse_config strips
  // leading blanks first. Without any blank, end is npos and substr takes the whole line, as for a
  // bare "QUIET".
  const size_t end = line.find_first_of(" \t");
  const std::string first = line.substr(0, end);
  for (const Keyword& k : kKeywords)
    if (first == k.text) return &k;
  return nullptr;
}

// A whole decimal number 0-65535 and nothing else.
bool whole_number(const std::string& word, uint16_t* out) {
  // Five digits at most keep v at 99999 or less, so it cannot overflow before the range test. The
  // limit counts leading zeros too: "00042" gives 42, "000042" is refused. On failure *out is left
  // untouched.
  if (word.empty() || word.size() > 5) return false;
  unsigned long v = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned long>(c - '0');
  }
  if (v > 65535) return false;
  *out = static_cast<uint16_t>(v);
  return true;
}

// Applies one prepared line at a time to the global cfg and keeps only what must last between
// lines: the current line number, the archiver identifiers and the latest reason. Call at_line()
// before apply() for each line, and finish() once after the last one.
class ConfigReader {
 public:
  // 0 or the error number of the line; reason() then says what is wrong.
  int16_t apply(const std::string& line);
  // Checks that the required settings are there and settles those left undecided. Returns 0 or an
  // error number, with the text in reason().
  int16_t finish();
  // Describes the latest apply() or finish() only, as both clear it on entry. The reference shows
  // the new text after the next call, so copy it if it must last.
  const std::string& reason() const { return why_; }
  void at_line(uint32_t n) { line_ = n; }

 private:
  // Counted from 1; it is stored with addresses and handed to the network line readers, so a stale
  // number would tie those settings to the wrong line.
  uint32_t line_ = 0;
  // Returns the number it is given, so a caller can set the reason and leave in one statement.
  int16_t fail(int16_t number, const std::string& why) {
    why_ = why;
    return number;
  }
  // A keyword that takes no value: error 17 when a word follows it.
  int16_t no_value(const Keyword& kw, const std::string& value);
  // A number keyword: `number` when the value is not one number 0-65535.
  int16_t number(const Keyword& kw, const std::string& value, int16_t number, uint16_t* out);
  int16_t address(const std::string& value);
  int16_t pkt_pass(const std::string& value);
  int16_t netmail(const std::string& value);
  int16_t packer_def(const std::string& value);
  int16_t packer_test(const std::string& value);
  int16_t packup(const std::string& value);
  // The index of the archiver whose identifier is `id`, or -1.
  int16_t archiver_of(char id) const;
  // The identifier word of PACKER_TEST and PACKUP: error 14 unless it is
  // the one character of an archiver defined before.
  int16_t identifier(const char* keyword, const std::string& word, int16_t* index);
  int16_t grungy(const std::string& value);
  int16_t pkttype(const std::string& value);
  int16_t kill(const std::string& value);
  int16_t undeliverable(const std::string& value);

  // Runs parallel to cfg.archivers: ids_[i] belongs to cfg.archivers[i]. Only entries below
  // cfg.archiver_count are valid.
  std::vector<char> ids_;  // identifier of each archiver defined in this file
  std::string why_;
};

int16_t ConfigReader::no_value(const Keyword& kw, const std::string& value) {
  const std::vector<std::string> w = words_of(value, false);
  if (!w.empty()) return fail(17, strf("%s takes no value, not \"%s\"", kw.text, w[0].c_str()));
  return 0;
}

// Zero is accepted, and *out is written only on success. For "MAXSIZE 70000" the value is "
// 70000"; whole_number refuses it and the message drops the leading blank with after(value, 1).
int16_t ConfigReader::number(const Keyword& kw, const std::string& value, int16_t err, uint16_t* out) {
  const std::vector<std::string> w = words_of(value, false);
  if (w.empty()) return fail(err, strf("%s needs a number", kw.text));
  if (w.size() > 1 || !whole_number(w[0], out))
    return fail(err, strf("%s needs one number 0-65535, not \"%s\"", kw.text, after(value, 1).c_str()));
  return 0;
}

// Expects an upper-case line without leading blanks or line end. Most settings go straight into
// cfg; a keyword that was also given on the command line may be passed over, in several cases
// before its value is even checked.
int16_t ConfigReader::apply(const std::string& line) {
  why_.clear();
  const Keyword* kw = find_keyword(line);
  if (!kw) return fail(8, "unknown keyword");
  // The value still begins with the blank that ended the keyword; the word splitters skip it, and
  // messages quoting the value remove it.
  const std::string value = after(line, std::string(kw->text).size());
  std::string w;
  uint16_t n = 0;

  switch (kw->key) {
    case K_ADDRESS: return address(value);
    case K_PORTAL:
      if (int16_t e = no_value(*kw, value)) return e;
      // A negative value means undecided, so the first of PORTAL and BINKLEY wins: PORTAL followed
      // by BINKLEY leaves 1. finish() turns a value still negative into 0.
      if (cfg.portal_outbound < 0) cfg.portal_outbound = 1;
      return 0;
    case K_BINKLEY:
      if (int16_t e = no_value(*kw, value)) return e;
      if (cfg.portal_outbound < 0) cfg.portal_outbound = 0;
      return 0;
    case K_SEMAPHORE:
      // The first folder wins, unlike OUTBOUND, where a later line replaces an earlier one. A line
      // without a folder is accepted and changes nothing.
      if (cfg.semaphore.empty() && first_word(value, &w)) {
        cfg.semaphore = w;
        add_backslash(cfg.semaphore);
      }
      return 0;
    case K_PKT_PASS: return pkt_pass(value);
    case K_NOROUTEFLO:
      if (int16_t e = no_value(*kw, value)) return e;
      // This flips the present value instead of setting it, so two NOROUTEFLO lines cancel each
      // other. KILLNULL, SUPPRESS, QUIET and DEL_EMPTY work the same way.
      cfg.no_flow_routing = !cfg.no_flow_routing;
      return 0;
    case K_KILLNULL: {
      const std::vector<std::string> words = words_of(value, false);
      if (words.size() > 1 || (words.size() == 1 && words[0] != "DWARZ"))
        return fail(17, strf("KILLNULL takes only the word DWARZ, not \"%s\"", after(value, 1).c_str()));
      cfg.kill_empty = !cfg.kill_empty;
      // Unlike kill_empty this is only ever set: after "KILLNULL DWARZ" and a plain "KILLNULL",
      // kill_empty is back at its start value while blank_is_empty stays true.
      if (!words.empty()) cfg.blank_is_empty = true;
      return 0;
    }
    case K_MAXSIZE:
      if (int16_t e = number(*kw, value, 18, &n)) return e;
      cfg.max_text_size = n;
      return 0;
    case K_SUPPRESS:
      if (int16_t e = no_value(*kw, value)) return e;
      cfg.suppress_archiver_output = !cfg.suppress_archiver_output;
      return 0;
    case K_OUTBOUND:
      // The command line has priority. Returning before the value is read means that even an
      // OUTBOUND line without a folder is no error then.
      if (cfg.on_command_line.outbound) return 0;
      if (!first_word(value, &w)) return fail(3, "OUTBOUND needs a folder");
      cfg.outbound = w;
      add_backslash(cfg.outbound);
      return 0;
    // Accepted without effect. Dropping the keyword from the table would make such a line fail
    // with error 8.
    case K_WORKDIR: return 0;
    case K_NETMAIL: return netmail(value);
    case K_ROUTEFILE:
      if (cfg.on_command_line.route_file) return 0;
      if (!first_word(value, &w)) return fail(5, "ROUTEFILE needs a file name");
      drop_backslash(w);
      cfg.route_file = w;
      return 0;
    case K_KILLOLD:
      if (cfg.on_command_line.kill_old_days) return 0;
      if (int16_t e = number(*kw, value, 6, &n)) return e;
      cfg.kill_old_days = n;
      return 0;
    case K_MAXARCSIZE:
      if (cfg.on_command_line.max_bundle_kb) return 0;
      if (int16_t e = number(*kw, value, 7, &n)) return e;
      cfg.max_bundle_kb = n;
      return 0;
    case K_QUIET:
      if (int16_t e = no_value(*kw, value)) return e;
      cfg.quiet = !cfg.quiet;
      return 0;
    case K_DEL_EMPTY:
      if (int16_t e = no_value(*kw, value)) return e;
      cfg.delete_empty_points = !cfg.delete_empty_points;
      return 0;
    case K_GRUNGY: return grungy(value);
    case K_OLDARCNAME:
      // The value is checked before the command line is considered, so a word after OLDARCNAME is
      // an error even when the switch has already decided the setting.
      if (int16_t e = no_value(*kw, value)) return e;
      if (!cfg.on_command_line.old_bundle_names) cfg.old_bundle_names = true;
      return 0;
    case K_NOFORWARD:
      if (int16_t e = no_value(*kw, value)) return e;
      cfg.no_forward = true;
      return 0;
    case K_LOGFILE:
      if (first_word(value, &w)) cfg.main_log = w;
      // w starts out empty in each call, so a LOGFILE line without a name turns the log off while
      // the name in cfg.main_log stays. VLOGFILE does the same for the second log.
      cfg.main_log_on = !w.empty();
      return 0;
    case K_VLOGFILE:
      if (first_word(value, &w)) cfg.second_log = w;
      cfg.second_log_on = !w.empty();
      return 0;
    case K_PKTTYPE: return pkttype(value);
    case K_PACKER_DEF: return packer_def(value);
    case K_PACKER_TEST: return packer_test(value);
    case K_PACKUP: return packup(value);
    case K_KILL: return kill(value);
    case K_BSY_FLAG:
      if (int16_t e = no_value(*kw, value)) return e;
      if (!cfg.on_command_line.busy_flags) cfg.busy_flags = true;
      return 0;
    case K_NODELIST:
      if (!first_word(value, &w)) return fail(22, "NODELIST names no file");
      // Nodelists add up in file order; a later line does not replace an earlier one.
      cfg.nodelists.push_back(w);
      return 0;
    case K_VIA_FORM:
      if (!first_word(value, &w) || w != "FTS4009") return fail(23, "VIA_FORM takes FTS4009 alone");
      cfg.via_fts4009 = true;
      return 0;
    case K_PKT_ADDRESS:
      // read_pkt_address, like the two readers below, picks the error number itself, and it is
      // passed on unchanged with a reason added here.
      if (int16_t e = read_pkt_address(value, line_)) return fail(e, "PKT_ADDRESS takes a pattern and an address");
      return 0;
    case K_PKT_TYPE:
      if (int16_t e = read_pkt_type(value, line_))
        return fail(e, "PKT_TYPE takes a pattern and TYPE2, TYPE2+ or TYPE2.2 [DOMAIN]");
      return 0;
    case K_DOMAIN:
      if (int16_t e = read_domain(value, line_))
        return fail(e, e == 27 ? "a zone above 4095 can only be a DOMAIN's first zone"
                               : "DOMAIN takes a name, a folder and zones not named before");
      return 0;
    case K_UNDELIVERABLE: return undeliverable(value);
    case K_BADMAIL:
      if (!first_word(value, &w)) return fail(29, "BADMAIL names no folder");
      add_backslash(w);
      cfg.badmail = w;
      return 0;
    case K_BOUNCE_LINES:
      if (int16_t e = number(*kw, value, 30, &n)) return e;
      cfg.bounce_lines = n;
      return 0;
    case K_VIA_LIMIT:
      if (int16_t e = number(*kw, value, 31, &n)) return e;
      cfg.via_limit = n;
      return 0;
    // No table row carries K_NONE, so this is not reached from a line; it completes the switch
    // over Key and falls to the unknown keyword error.
    case K_NONE: break;
  }
  return fail(8, "unknown keyword");
}

int16_t ConfigReader::address(const std::string& value) {
  // A bad first address gives error 1, a bad further one error 2. Only accepted addresses are
  // counted.
  const int16_t err = cfg.address_count == 0 ? 1 : 2;
  const std::vector<std::string> w = words_of(value, false);
  if (w.empty()) return fail(err, "ADDRESS needs an address");
  if (w.size() > 1) return fail(err, strf("text after the address: \"%s\"", w[1].c_str()));
  // Surplus addresses are ignored, not refused. The word count is checked before this point, so a
  // surplus line with no address or with extra text still fails, but its address is not parsed.
  if (cfg.address_count >= kMaxAddresses) return 0;
  Address a;
  std::string domain;
  if (!read_own_address_word(w[0], &a, &domain))
    return fail(err, strf("\"%s\" is no address (zone:net/node[.point][@domain])", w[0].c_str()));
  if (cfg.address_count == 0) {
    cfg.primary_address = a;
    cfg.primary_domain = domain;
    cfg.networks.primary_line = line_;
  } else {
    // The primary address is held apart, so extras start at index 0: for the third ADDRESS line
    // the count is 2 and the slot is 1. Address, domain and line number must share that index.
    cfg.extra_addresses[cfg.address_count - 1u] = a;
    cfg.networks.extra_domains[cfg.address_count - 1u] = domain;
    cfg.networks.extra_lines[cfg.address_count - 1u] = line_;
    // Only an "@" in an extra address raises this flag; the primary address takes the other branch
    // and just stores its domain.
    if (w[0].find('@') != std::string::npos) cfg.networks.any_domain = true;
  }
  ++cfg.address_count;
  return 0;
}

int16_t ConfigReader::pkt_pass(const std::string& value) {
  std::vector<std::string> w = words_of(value, false);
  if (w.empty()) return fail(1, "PKT_PASS needs an address and a password");
  Address a;
  if (!read_address_word(w[0], &a, 1)) return fail(1, strf("\"%s\" is no address or pattern", w[0].c_str()));
  if (w.size() < 2) return fail(1, "the password is missing");
  // The length is checked here so that a password too long for the packet field stops the run with
  // a reason and is not cut short.
  if (w[1].size() > PASSWORD_LEN)
    return fail(1, strf("the password has %zu characters, a packet holds at most %u", w[1].size(), PASSWORD_LEN));
  if (w.size() > 2) return fail(1, strf("text after the password: \"%s\"", w[2].c_str()));
  // The smaller of the constant and the real table size bounds the index. Lines beyond it are
  // dropped without an error, but only after passing all the checks above.
  const size_t cap = std::min<size_t>(kMaxPacketPasswords, cfg.packet_passwords.size());
  if (cfg.packet_password_count >= cap) return 0;
  PacketPassword& e = cfg.packet_passwords[cfg.packet_password_count];
  e.address = a;
  e.password = w[1];
  ++cfg.packet_password_count;
  return 0;
}

// The kinds of a NETMAIL line's first word.
struct KindWord {
  const char* word;
  NetmailKind kind;
};
constexpr KindWord kKinds[] = {
    {"SQUISH", NetmailKind::Squish}, {"JAM", NetmailKind::Jam}, {"HUDSON", NetmailKind::Hudson}, {"FTSC", NetmailKind::Ftsc}};

int16_t ConfigReader::netmail(const std::string& value) {
  // A negative count closes the list as a full one does, and must be tested before the cast, which
  // would turn it into a huge number. Such lines are passed over unchecked.
  if (cfg.on_command_line.netmail || cfg.netmail_count < 0 || static_cast<unsigned>(cfg.netmail_count) >= kMaxNetmailEntries) return 0;
  std::vector<std::string> w = words_of(value, false);
  if (w.empty()) return fail(4, "NETMAIL needs a path");
  NetmailKind kind = NetmailKind::Ftsc;
  // Index of the path word: 0 when the line starts with the path and the kind is FTSC by default,
  // 1 when a kind comes first. "NETMAIL JAM" alone thus has no path and gives error 4.
  size_t path_at = 0;
  for (const KindWord& k : kKinds) {
    if (w[0] == k.word) {
      kind = k.kind;
      path_at = 1;
    } else if (w.size() > 1 && starts_with(w[0], k.word)) {
      // "SQUISHY NET": a kind written wrong, not a folder with an offline path.
      return fail(4, strf("unknown kind \"%s\" (FTSC, SQUISH, JAM or HUDSON)", w[0].c_str()));
    }
  }
  if (w.size() <= path_at) return fail(4, "NETMAIL needs a path");
  std::string path = w[path_at];
  // Squish and JAM paths are stored without a trailing backslash, FTSC and Hudson paths with one.
  if (kind == NetmailKind::Squish || kind == NetmailKind::Jam) drop_backslash(path);
  else add_backslash(path);
  if (path.empty()) return fail(4, "NETMAIL needs a path");
  cfg.netmail[static_cast<size_t>(cfg.netmail_count)].path = path;
  cfg.netmail[static_cast<size_t>(cfg.netmail_count)].kind = kind;
  ++cfg.netmail_count;
  return 0;
}

int16_t ConfigReader::packer_def(const std::string& value) {
  if (cfg.archiver_count >= kMaxArchivers) return 0;
  // The slot is filled before it counts. A line that fails leaves archiver_count alone, so neither
  // the half-written command nor its identifier can be found by archiver_of.
  std::string& cmd = cfg.archivers[cfg.archiver_count];
  cmd.clear();
  std::vector<std::string> w = words_of(value, true);
  if (w.empty()) return fail(12, "PACKER_DEF needs an identifier and a command");
  if (w[0].size() != 1) return fail(12, strf("the identifier is one character, not \"%s\"", w[0].c_str()));
  // Padding with '\0' keeps the indexes in step when cfg already held archivers that this reader
  // did not define.
  if (ids_.size() <= cfg.archiver_count) ids_.resize(cfg.archiver_count + 1u, '\0');
  ids_[cfg.archiver_count] = w[0][0];
  // Each word gets one blank after it, the last one too: "PACKER_DEF Z PKZIP  -A" is stored as
  // "PKZIP -A ", with the double space reduced to one.
  for (size_t i = 1; i < w.size(); ++i) cmd += w[i] + ' ';
  if (w.size() < 2) return fail(13, "the command is missing");
  ++cfg.archiver_count;
  return 0;
}

int16_t ConfigReader::archiver_of(char id) const {
  // Both limits are needed: the count hides a definition that failed, the size protects against
  // archivers without an identifier here. If two definitions share an identifier, the first is
  // found.
  for (size_t i = 0; i < cfg.archiver_count && i < ids_.size(); ++i)
    if (ids_[i] == id) return static_cast<int16_t>(i);
  return -1;
}

int16_t ConfigReader::identifier(const char* keyword, const std::string& word, int16_t* index) {
  *index = word.size() == 1 ? archiver_of(word[0]) : -1;
  // Since the search sees only what has been read so far, PACKER_DEF must stand above the lines
  // that use it. An identifier whose PACKER_DEF was dropped because the table was full also ends
  // here.
  if (*index < 0) return fail(14, strf("%s: no PACKER_DEF line before it defines \"%s\"", keyword, word.c_str()));
  return 0;
}

// PACKER_TEST id command: the test command of an archiver defined by an
// earlier PACKER_DEF line, stored like its command (each word followed by
// one blank).  A later line for the same archiver replaces it.
int16_t ConfigReader::packer_test(const std::string& value) {
  std::vector<std::string> w = words_of(value, true);
  if (w.empty()) return fail(12, "PACKER_TEST needs an identifier and a command");
  int16_t index = -1;
  if (int16_t e = identifier("PACKER_TEST", w[0], &index)) return e;
  if (w.size() < 2) return fail(13, "the command is missing");
  // The same index is used for the test command and the archiver's own command, so archiver_tests
  // must stay in step with archivers.
  std::string& cmd = cfg.archiver_tests[static_cast<size_t>(index)];
  cmd.clear();
  for (size_t i = 1; i < w.size(); ++i) cmd += w[i] + ' ';
  return 0;
}

int16_t ConfigReader::packup(const std::string& value) {
  if (cfg.packup_count >= kMaxPackupLines) return 0;
  std::vector<std::string> w = words_of(value, true);
  if (w.empty()) return fail(12, "PACKUP needs an identifier and addresses");
  int16_t index = -1;
  if (int16_t e = identifier("PACKUP", w[0], &index)) return e;
  if (w.size() < 2) return fail(16, "the addresses are missing");
  // Each address becomes an entry of its own with the same archiver: "PACKUP Z 2:5/1 2:5/2" adds
  // two. When the table fills up, the remaining words are left unread and raise no error.
  for (size_t i = 1; i < w.size() && cfg.packup_count < kMaxPackupLines; ++i) {
    PackupLine& e = cfg.packups[cfg.packup_count];
    if (!read_address_word(w[i], &e.address, 1)) {
      // The parser writes straight into the table slot, so the slot is put back to its defaults.
      // Entries already added from earlier words of this line stay.
      e = PackupLine{};
      return fail(15, strf("\"%s\" is no address or pattern", w[i].c_str()));
    }
    e.archiver = index;
    ++cfg.packup_count;
  }
  return 0;
}

// The rule is stored before the check for extra text, so error 1 does not mean that cfg.garbled is
// unchanged.
int16_t ConfigReader::grungy(const std::string& value) {
  const std::vector<std::string> w = words_of(value, false);
  const std::string word = w.empty() ? std::string() : w[0];
  if (word == "IGNORE") cfg.garbled = GarbledRule::Ignore;
  else if (word == "DELETE") cfg.garbled = GarbledRule::Delete;
  else if (word == "EXCLUDE") cfg.garbled = GarbledRule::Exclude;
  else return fail(1, w.empty() ? "GRUNGY needs IGNORE, DELETE or EXCLUDE"
                                : strf("GRUNGY takes IGNORE, DELETE or EXCLUDE, not \"%s\"", word.c_str()));
  if (w.size() > 1) return fail(1, strf("text after %s: \"%s\"", word.c_str(), w[1].c_str()));
  return 0;
}

int16_t ConfigReader::pkttype(const std::string& value) {
  const std::vector<std::string> w = words_of(value, false);
  const std::string word = w.empty() ? std::string() : w[0];
  // Number of words the chosen type may use. "TYPE2.2 DOMAIN X" allows 2 and complains about w[2],
  // "X"; "TYPE2 DOMAIN" allows 1 and complains about "DOMAIN".
  size_t words = 1;
  if (word == "TYPE2.2") {
    cfg.packet_type = PacketType::Type22;
    if (w.size() > 1 && w[1] == "DOMAIN") {
      // Nothing here clears this again, so a later PKTTYPE line changes the packet type but leaves
      // domain support on.
      cfg.domain_support = true;
      words = 2;
    }
  } else if (word == "TYPE2+") {
    cfg.packet_type = PacketType::Type2Plus;
  } else if (word == "TYPE2") {
    cfg.packet_type = PacketType::Type2;
  } else {
    return fail(1, w.empty() ? "PKTTYPE needs TYPE2, TYPE2+ or TYPE2.2"
                             : strf("PKTTYPE takes TYPE2, TYPE2+ or TYPE2.2 [DOMAIN], not \"%s\"", word.c_str()));
  }
  if (w.size() > words) return fail(1, strf("text after %s: \"%s\"", word.c_str(), w[words].c_str()));
  return 0;
}

// Rules add up over several lines: ALL and INTRANSIT on two lines set both bits. NORMAL clears the
// three kill bits and leaves the others; the cast is there because ~ works on an int.
int16_t ConfigReader::kill(const std::string& value) {
  if (cfg.on_command_line.kill_rules) return 0;
  const std::vector<std::string> w = words_of(value, false);
  const std::string word = w.empty() ? std::string() : w[0];
  if (word == "ALL") cfg.kill_rules |= kKillAll;
  else if (word == "NONE") cfg.kill_rules |= kKillNone;
  else if (word == "INTRANSIT") cfg.kill_rules |= kKillInTransit;
  else if (word == "NORMAL")
    cfg.kill_rules &= static_cast<uint8_t>(~(kKillAll | kKillNone | kKillInTransit));
  else return fail(21, w.empty() ? "KILL needs ALL, NONE, INTRANSIT or NORMAL"
                                 : strf("KILL takes ALL, NONE, INTRANSIT or NORMAL, not \"%s\"", word.c_str()));
  if (w.size() > 1) return fail(21, strf("text after %s: \"%s\"", word.c_str(), w[1].c_str()));
  return 0;
}

// UNDELIVERABLE <pattern> HOLD|BAD|BOUNCE
int16_t ConfigReader::undeliverable(const std::string& value) {
  const std::vector<std::string> w = words_of(value, false);
  if (w.size() != 2) return fail(28, "UNDELIVERABLE takes a pattern and HOLD, BAD or BOUNCE");
  UndeliverableRule r;
  if (!read_address_word(w[0], &r.pattern, 1)) return fail(28, strf("\"%s\" is no address pattern", w[0].c_str()));
  if (w[1] == "HOLD") r.end = UndeliverableEnd::Hold;
  else if (w[1] == "BAD") r.end = UndeliverableEnd::Bad;
  else if (w[1] == "BOUNCE") r.end = UndeliverableEnd::Bounce;
  else return fail(28, strf("\"%s\" is none of HOLD, BAD and BOUNCE", w[1].c_str()));
  // Rebuilt from the parsed words, so the text has single blanks and upper case however the line
  // was typed.
  r.text = "UNDELIVERABLE " + w[0] + " " + w[1];
  // The rule is added only once it is complete, so a refused line leaves nothing in the list.
  // Rules stay in file order.
  cfg.undeliverable.push_back(std::move(r));
  return 0;
}

int16_t ConfigReader::finish() {
  int16_t result = 0;
  why_.clear();
  // These three tests do not stop at the first hit; the last one that applies wins. With both
  // OUTBOUND and ROUTEFILE missing, the result is 11.
  if (cfg.outbound.empty()) result = 9, why_ = "no OUTBOUND line";
  if (cfg.netmail[0].path.empty()) result = 10, why_ = "no NETMAIL line";
  if (cfg.route_file.empty()) result = 11, why_ = "no ROUTEFILE line";
  if (cfg.portal_outbound < 0) cfg.portal_outbound = 0;
  // Without a semaphore folder the flag is inverted, whether it came from BSY_FLAG or elsewhere. A
  // second call to finish() would invert it back, so it must run just once, after all lines.
  if (cfg.semaphore.empty()) cfg.busy_flags = !cfg.busy_flags;
  // The network checks run only when the basic settings are present, so their result cannot hide a
  // missing line.
  if (result == 0) {
    result = finish_networks();
    if (result == 24) why_ = "a PKT_ADDRESS origin is none of the node's ADDRESS lines";
    if (result == 26) why_ = "a DOMAIN zone is the main zone or another DOMAIN's";
  }
  return result;
}

}  // namespace

// Returns 0 or the number of the first error; reading stops there, and what earlier lines put into
// cfg remains. A file that cannot be opened also returns 0, so the caller must look at fatal->code
// as well.
int16_t parse_config(Fatal* fatal) {
  clear_settings_error();
  std::unique_ptr<plat::File> f = open_settings_file(cfg.config_file);
  if (!f) {
    show_error("\r\nConfiguration file read error.\r\n");
    fatal->code = 10;
    return 0;
  }
  ConfigReader reader;
  std::string line;
  uint32_t in_file = 0;  // every line read, as an editor numbers them
  while (read_settings_line(*f, &line)) {
    // Counted before blank and comment lines are skipped, so the number matches the line's place
    // in the file.
    ++in_file;
    reader.at_line(in_file);
    // Copied before the line is trimmed and upper-cased, so that an error can quote it as the user
    // wrote it.
    const std::string as_read = line;
    strip_crlf(line);
    // Blank lines, lines of blanks and comments (";" or "#" first, after
    // any blanks) are passed over.
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == ';' || line[first] == '#') continue;
    line.erase(0, first);
    // The whole line is changed, not just the keyword: folders, file names, passwords and archiver
    // identifiers reach cfg in upper case too.
    str_upper(line);
    if (int16_t err = reader.apply(line); err != 0) {
      keep_settings_error(cfg.config_file, in_file, as_read, reader.reason());
      return err;
    }
  }
  const int16_t err = reader.finish();
  // Line number 0 and an empty text, because a missing or conflicting setting found at the end
  // belongs to no single line being read.
  if (err != 0) keep_settings_error(cfg.config_file, 0, std::string(), reader.reason());
  return err;
}
