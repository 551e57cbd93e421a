// Outbound names and busy flags: zone and point directories, stems,
// flavours and their extensions and words, busy-flag names and taking,
// bundle names and digits, the names of packets handed to an archiver, and
// the readers that recognise these names in a directory listing.
#include "outbound/names.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "common/log.h"
#include "common/texts.h"
#include "common/util.h"
#include "platform/env.h"

namespace {

const char kUpper[] = "0123456789ABCDEF";

void put_hex4(std::string* out, uint16_t v, const char* digits) {
  const char d[4] = {digits[(v >> 12) & 0xF], digits[(v >> 8) & 0xF], digits[(v >> 4) & 0xF],
                     digits[v & 0xF]};
  out->append(d, 4);
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_ci(const std::string& a, size_t at, const char* b, size_t n) {
  if (a.size() < at + n) return false;
  for (size_t i = 0; i < n; ++i)
    if (upper(a[at + i]) != upper(b[i])) return false;
  return true;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hexadecimal digits at `at`, as a 16-bit number.
bool hex4_at(const std::string& s, size_t at, int16_t* v) {
  if (s.size() < at + 4) return false;
  unsigned n = 0;
  for (size_t i = at; i < at + 4; ++i) {
    const int d = hex_value(s[i]);
    if (d < 0) return false;
    n = n * 16 + static_cast<unsigned>(d);
  }
  *v = static_cast<int16_t>(static_cast<uint16_t>(n));
  return true;
}

// "XXXXXXXX" + ext exactly, the eight characters hexadecimal.
bool eight_hex_and(const std::string& name, const char* ext, int16_t* hi, int16_t* lo) {
  const size_t n = std::char_traits<char>::length(ext);
  if (name.size() != 8 + n || !same_ci(name, 8, ext, n)) return false;
  int16_t a = 0, b = 0;
  if (!hex4_at(name, 0, &a) || !hex4_at(name, 4, &b)) return false;
  *hi = a;
  *lo = b;
  return true;
}

// The last part of a path (after its last separator).
std::string last_part(const std::string& path) {
  const size_t cut = path.find_last_of("\\/:");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

struct FlavourRow {
  char packet, flow;
  const char* packet_ext;
  const char* flow_ext;
  const char* word;
  uint16_t bit;
};

const FlavourRow& row(Flavour f) {
  static const FlavourRow rows[] = {
      {0, 0, "", "", "", 0},
      {'C', 'C', ".CUT", ".CLO", _CRASH, VERB_CRASH},
      {'H', 'H', ".HUT", ".HLO", _HOLD, VERB_HOLD},
      {'O', 'F', ".OUT", ".FLO", _NORM, VERB_NORMAL},
      {'D', 'D', ".DUT", ".DLO", _DIRECT, VERB_DIRECT},
      {'I', 'I', ".IUT", ".ILO", _IMM, VERB_IMMEDIATE},
  };
  const auto i = static_cast<size_t>(f);
  return rows[i < sizeof rows / sizeof rows[0] ? i : 0];
}

// The first flavour of `order` whose bit is in `flags`, else `otherwise`.
template <size_t N>
Flavour first_of(uint16_t flags, const Flavour (&order)[N], Flavour otherwise) {
  for (Flavour f : order)
    if (flags & flavour_bit(f)) return f;
  return otherwise;
}

constexpr Flavour C = Flavour::Crash, H = Flavour::Hold, N = Flavour::Normal,
                  D = Flavour::Direct, I = Flavour::Immediate;

}  // namespace

// ---- Numbers in names -------------------------------------------------------

std::string net_node(const ADDR& a) {
  std::string s;
  s.reserve(12);
  put_hex4(&s, static_cast<uint16_t>(a.net), kUpper);
  put_hex4(&s, static_cast<uint16_t>(a.node), kUpper);
  return s;
}

// ---- Directories ------------------------------------------------------------

std::string outbound_base() {
  std::string b = cfg.outbound;
  if (!b.empty() && (b.back() == '\\' || b.back() == '/')) b.pop_back();
  return b;
}

std::string outbound_parent() {
  const std::string b = outbound_base();
  const size_t cut = b.find_last_of("\\/:");
  return cut == std::string::npos ? std::string() : b.substr(0, cut + 1);
}

std::string outbound_name() { return last_part(outbound_base()); }

std::string zone_dir_pattern() { return outbound_parent() + outbound_name() + ".*"; }

std::string zone_dir(int16_t zone) {
  if (zone == cfg.main_addr.zone) return cfg.outbound;
  char ext[16];
  std::snprintf(ext, sizeof ext, ".%03x\\", static_cast<unsigned>(static_cast<uint16_t>(zone)));
  return outbound_base() + ext;
}

int make_zone_dir(int16_t zone, bool* created) {
  *created = false;
  if (zone == cfg.main_addr.zone) return 0;  // the outbound itself
  std::string dir = zone_dir(zone);
  if (!dir.empty()) dir.pop_back();
  plat::DirEntry st;
  if (plat::env()->stat(dir, &st) == 0) return st.is_dir ? 0 : plat::kAccessDenied;
  // The outbound's own name as the disk spells it, and the extension.
  const std::string host = plat::env()->host_path(outbound_base());
  const size_t cut = host.find_last_of('/');
  const std::string real = cut == std::string::npos ? host : host.substr(cut + 1);
  const std::string ext = dir.substr(outbound_base().size());
  const int err = plat::env()->mkdir_as_spelt(outbound_parent() + real + ext);
  *created = err == 0;
  return err;
}

std::string point_dir(const ADDR& a) { return node_stem(a) + ".PNT"; }

std::string area_path(const DIREC& area) {
  if (!area.pnt && area.net == 0) return zone_dir(area.zone);
  return point_dir(ADDR{area.zone, area.net, area.node, 0}) + "\\";
}

std::string node_stem(const ADDR& a) { return zone_dir(a.zone) + net_node(a); }

std::string point_stem(const ADDR& a) {
  std::string s = point_dir(a);
  s += "\\0000";
  put_hex4(&s, static_cast<uint16_t>(a.point), kUpper);
  return s;
}

std::string stem(const ADDR& a) { return a.point != 0 ? point_stem(a) : node_stem(a); }

// ---- Flavours ---------------------------------------------------------------

char packet_letter(Flavour f) { return row(f).packet; }
char flow_letter(Flavour f) { return row(f).flow; }
const char* packet_ext(Flavour f) { return row(f).packet_ext; }
const char* flow_ext(Flavour f) { return row(f).flow_ext; }
const char* flavour_word(Flavour f) { return row(f).word; }
uint16_t flavour_bit(Flavour f) { return row(f).bit; }

Flavour in_mode(Flavour f) { return f == Flavour::Immediate && cfg._pOp == 0 ? Flavour::Crash : f; }

Flavour unbundled_name_flavour(uint16_t flags) {
  static const Flavour order[] = {C, H, N, I, D};
  return in_mode(first_of(flags, order, N));
}

Flavour unbundled_log_flavour(uint16_t flags) {
  static const Flavour order[] = {C, H, N, D, I};
  return in_mode(first_of(flags, order, Flavour::None));
}

Flavour route_log_flavour(uint16_t flags) {
  static const Flavour order[] = {C, H, D, I};
  return in_mode(first_of(flags, order, N));
}

Flavour bundle_flow_flavour(uint16_t flags) {
  static const Flavour order[] = {C, H, D, I, N};
  return in_mode(first_of(flags, order, Flavour::None));
}

Flavour routed_flow_flavour(uint16_t flags) {
  static const Flavour order[] = {C, H, D, N, I};
  return in_mode(first_of(flags, order, Flavour::None));
}

Flavour poll_flow_flavour(uint16_t flags) {
  static const Flavour order[] = {C, H, D, N, I};
  return first_of(flags, order, Flavour::None);
}

Flavour poll_log_flavour(uint16_t flags) {
  static const Flavour order[] = {C, H, D, I};
  return first_of(flags, order, N);
}

std::string packet_name(const ADDR& a, Flavour f) { return stem(a) + packet_ext(f); }
std::string flow_name(const ADDR& a, Flavour f) { return stem(a) + flow_ext(f); }
std::string request_name(const ADDR& a) { return stem(a) + REQUEST_EXT; }

// ---- Busy flags -------------------------------------------------------------

std::string flag_name(const ADDR& a) { return stem(a) + ".BSY"; }

std::string semaphore_flag_name(const ADDR& a) { return cfg.semaphore + net_node(a) + ".BSY"; }

namespace {

// The word that marks a flag of this program.
constexpr char kFlagWord[] = "ORX";
// A flag being made, before its rename to the flag's name: "ORXFLAG.<pid>"
// beside it, so that a flag is either missing or whole.
constexpr char kFlagDraft[] = "ORXFLAG.";

// A process id at `at` in `text`: digits up to a blank; 0 when none.
long pid_at(const std::string& text, size_t at, size_t* end) {
  size_t i = at;
  long pid = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && pid < 100000000) pid = pid * 10 + (text[i++] - '0');
  if (i == at || i >= text.size() || text[i] != ' ') return 0;
  *end = i;
  return pid;
}

// The process id a flag's text names when that process was an ORX run on
// this machine that has stopped; else 0 (running, another machine's,
// another program's, empty or unreadable: none of them is ours to remove).
// The text is "<pid> ORX <host>" or, as earlier versions wrote it,
// "ORX <pid> <host>", each with a line end.
long stopped_owner(const std::string& text) {
  const std::string word = std::string(kFlagWord) + " ";
  size_t end = 0, host_at = 0;
  long pid = 0;
  if (text.compare(0, word.size(), word) == 0) {
    pid = pid_at(text, word.size(), &end);
    host_at = end + 1;
  } else {
    pid = pid_at(text, 0, &end);
    if (pid == 0 || text.compare(end + 1, word.size(), word) != 0) return 0;
    host_at = end + 1 + word.size();
  }
  if (pid <= 0) return 0;
  const size_t host_end = text.find_first_of("\r\n", host_at);
  if (host_end == std::string::npos) return 0;  // cut short: not a whole flag
  plat::Env* env = plat::env();
  if (text.substr(host_at, host_end - host_at) != env->host_name()) return 0;
  if (pid == env->process_id() || env->process_alive(pid)) return 0;
  return pid;
}

}  // namespace

std::string flag_text() {
  plat::Env* env = plat::env();
  return std::to_string(env->process_id()) + " " + kFlagWord + " " + env->host_name() + "\r\n";
}

FlagTake take_flag(const std::string& path) {
  plat::Env* env = plat::env();
  const std::string draft = dir_part(path) + kFlagDraft + std::to_string(env->process_id());
  std::unique_ptr<plat::File> f = env->open(draft, plat::OpenMode::creator());
  if (!f && env->last_error() == plat::kFileExists) {
    // Left by an earlier process of the same id (ids come round again).
    env->remove(draft);
    f = env->open(draft, plat::OpenMode::creator());
  }
  if (!f) return FlagTake::Failed;
  // (A draft the write misses becomes an empty flag: still a flag, only
  // one that a later run cannot tell as stale.)
  f->write(flag_text());
  f.reset();
  if (env->rename(draft, path) == 0) return FlagTake::Taken;
  const int err = env->last_error();
  env->remove(draft);
  return err == plat::kFileExists ? FlagTake::Busy : FlagTake::Failed;
}

int drop_flag(const std::string& path) { return plat::env()->remove(path); }

void sweep_stale_flags(const std::string& dir) {
  plat::Env* env = plat::env();
  std::vector<plat::DirEntry> found;
  if (env->find(dir + "*.BSY", plat::FindAttr::Normal, &found) != 0) found.clear();
  std::vector<plat::DirEntry> drafts;
  if (env->find(dir + kFlagDraft + "*", plat::FindAttr::Normal, &drafts) == 0) {
    for (const plat::DirEntry& e : drafts) {
      // A draft names its process; the one of a stopped run is removed
      // quietly (it never was a flag).
      char* end = nullptr;
      const char* digits = e.name.c_str() + sizeof kFlagDraft - 1;
      const long pid = std::strtol(digits, &end, 10);
      if (end == digits || *end != '\0' || pid <= 0) continue;
      if (pid == env->process_id() || env->process_alive(pid)) continue;
      env->remove(dir + e.name);
    }
  }
  for (const plat::DirEntry& e : found) {
    if (e.size > 300) continue;
    const std::string path = dir + e.name;
    std::unique_ptr<plat::File> f = env->open(path, plat::OpenMode::reader());
    if (!f) continue;
    char buf[301] = {};
    const long n = f->pread(buf, 300, 0);
    f.reset();
    if (n <= 0) continue;
    const long pid = stopped_owner(std::string(buf, static_cast<size_t>(n)));
    if (pid != 0 && drop_flag(path) == 0) log3(1, 5, _STALEBSY, path.c_str(), pid);
  }
}

// ---- Bundles ----------------------------------------------------------------

std::string bundle_stem(const ADDR& dest) {
  std::string s;
  s.reserve(8);
  if (dest.point != 0) {
    s = "0000";
    put_hex4(&s, static_cast<uint16_t>(65535u - static_cast<uint16_t>(dest.point)), kUpper);
  } else {
    const ADDR& me = cfg.main_addr;
    put_hex4(&s, static_cast<uint16_t>(me.net - dest.net), kUpper);
    put_hex4(&s, static_cast<uint16_t>(me.node - dest.node), kUpper);
  }
  return s;
}

const char* day_ext(int wday) { return wday >= 0 && wday < 7 ? DAY_EXTS[wday] : ""; }

namespace {

// The day whose extension a new bundle gets; -1 when run.ti has no valid day.
int new_bundle_day() {
  if (cfg.OLD_ARC) return 1;
  return run.ti.tm_wday >= 0 && run.ti.tm_wday < 7 ? run.ti.tm_wday : -1;
}

}  // namespace

const char* new_bundle_ext() { return day_ext(new_bundle_day()); }

int bundle_day(const std::string& name) {
  const std::string part = last_part(name);
  const size_t dot = part.rfind('.');
  if (dot == std::string::npos) return -1;
  for (int d = 0; d < 7; ++d)
    if (same_ci(part, dot, DAY_EXTS[d], 3)) return d;
  return -1;
}

int bundle_digit(const std::string& name) { return name.empty() ? -1 : hex_value(name.back()); }

int next_bundle_digit(const std::string& name, int digit) {
  const int last = bundle_digit(name);
  if (last >= 0) digit = last;
  digit += 1;
  if (digit == 16) digit = 0;
  const int day = bundle_day(name);
  if (day < 0 || day != new_bundle_day()) digit = 0;
  return digit;
}

// ---- Packets handed to an archiver ------------------------------------------

std::string bundled_packet_name(const std::string& dir, uint32_t number) {
  char name[32];
  std::snprintf(name, sizeof name, "%1d%07x.PKT", static_cast<int>(ORX_MAJ),
                static_cast<unsigned>(number & 0x0FFFFFFFu));
  return dir + name;
}

std::string classic_bundled_packet_name(const std::string& dir) {
  const struct tm& t = run.ti;
  char name[64];
  std::snprintf(name, sizeof name, "%1d%02x%02x%03x.PKT", static_cast<int>(ORX_MAJ),
                static_cast<unsigned>(t.tm_year), static_cast<unsigned>(t.tm_sec + run.pass),
                static_cast<unsigned>(t.tm_yday + t.tm_hour));
  return dir + name;
}

std::string packet_number_file() { return cfg.outbound + "ORXARC.NUM"; }

// ---- Temporary bundles ------------------------------------------------------

namespace {
constexpr char kTempPrefix[] = "ORXT";
constexpr size_t kTempDigits = 7;
}  // namespace

std::string temp_folder_name(const std::string& dir, uint32_t number) {
  char name[32];
  std::snprintf(name, sizeof name, "%s%07X", kTempPrefix, static_cast<unsigned>(number & 0x0FFFFFFFu));
  return dir + name;
}

std::string temp_bundle_name(const std::string& folder, const std::string& bundle) {
  return folder + "\\" + last_part(bundle);
}

std::string temp_folder_pattern(const std::string& dir) { return dir + kTempPrefix + "*"; }

bool is_temp_folder(const std::string& name) {
  const size_t n = sizeof kTempPrefix - 1;
  if (name.size() != n + kTempDigits || !same_ci(name, 0, kTempPrefix, n)) return false;
  for (size_t i = n; i < name.size(); ++i)
    if (hex_value(name[i]) < 0) return false;
  return true;
}

// ---- Reading names back -----------------------------------------------------

bool read_zone_dir(const std::string& name, int16_t* zone) {
  const std::string own = outbound_name();
  if (own.empty() || !same_ci(name, 0, own.c_str(), own.size())) return false;
  if (name.size() == own.size()) {
    *zone = cfg.main_addr.zone;
    return true;
  }
  if (name[own.size()] != '.') return false;
  const std::string ext = name.substr(own.size() + 1);
  if (ext.size() > 3) return false;
  int v = 0, digits = 0;
  for (char c : ext) {
    const int d = hex_value(c);
    if (d < 0) break;
    v = v * 16 + d;
    ++digits;
  }
  *zone = digits > 0 ? static_cast<int16_t>(v) : cfg.main_addr.zone;
  return true;
}

bool read_point_dir(const std::string& name, int16_t* net, int16_t* node) {
  return eight_hex_and(name, ".PNT", net, node);
}

bool read_node_file(const std::string& name, const char* ext, int16_t* net, int16_t* node) {
  return eight_hex_and(name, ext, net, node);
}

bool read_point_file(const std::string& name, const char* ext, int16_t* point) {
  int16_t zeros = 0, p = 0;
  if (!eight_hex_and(name, ext, &zeros, &p) || zeros != 0) return false;
  *point = p;
  return true;
}

bool read_area_file(const DIREC& area, const std::string& name, const char* ext, ADDR* out) {
  int16_t net = 0, node = 0, point = 0;
  if ((area.pnt || area.net != 0) && read_point_file(name, ext, &point)) {
    *out = ADDR{area.zone, area.net, area.node, point};
    return true;
  }
  if (!read_node_file(name, ext, &net, &node)) return false;
  *out = ADDR{area.zone, net, node, 0};
  return true;
}
