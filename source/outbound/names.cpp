// Outbound names and busy flags: zone and point directories, stems,
// flavours and their extensions and words, busy-flag names and taking,
// bundle names and digits, the names of packets handed to an archiver, and
// the readers that recognise these names in a directory listing.
#include "outbound/names.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "common/log.h"
#include "core/address.h"
#include "core/product.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "outbound/domains.h"
#include "outbound/flavours.h"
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
bool hex4_at(const std::string& s, size_t at, uint16_t* v) {
  if (s.size() < at + 4) return false;
  unsigned n = 0;
  for (size_t i = at; i < at + 4; ++i) {
    const int d = hex_value(s[i]);
    if (d < 0) return false;
    n = n * 16 + static_cast<unsigned>(d);
  }
  *v = static_cast<uint16_t>(n);
  return true;
}

// "XXXXXXXX" + ext exactly, the eight characters hexadecimal.
bool eight_hex_and(const std::string& name, const char* ext, uint16_t* hi, uint16_t* lo) {
  const size_t n = std::char_traits<char>::length(ext);
  if (name.size() != 8 + n || !same_ci(name, 8, ext, n)) return false;
  uint16_t a = 0, b = 0;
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

}  // namespace

// ---- Numbers in names -------------------------------------------------------

std::string net_node(const Address& a) {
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

namespace {

// The base of the tree that holds `zone`: the outbound's, or its DOMAIN
// line's folder.
std::string tree_base(uint16_t zone) {
  const DomainLine* d = domain_of(zone);
  return d ? d->folder : outbound_base();
}

// The parent folder of a base, with its final separator; "" when none.
std::string parent_of(const std::string& base) {
  const size_t cut = base.find_last_of("\\/:");
  return cut == std::string::npos ? std::string() : base.substr(0, cut + 1);
}

// True when `zone` is the one its tree holds in the base folder itself.
bool in_base(uint16_t zone) {
  const DomainLine* d = domain_of(zone);
  return d ? d->zones[0] == zone : zone == cfg.primary_address.zone;
}

}  // namespace

std::string zone_dir(uint16_t zone) {
  if (zone == cfg.primary_address.zone) return cfg.outbound;
  if (in_base(zone)) return tree_base(zone) + "\\";
  char ext[16];
  std::snprintf(ext, sizeof ext, ".%03x\\", static_cast<unsigned>(static_cast<uint16_t>(zone)));
  return tree_base(zone) + ext;
}

std::string zone_dir_parent(uint16_t zone) { return parent_of(tree_base(zone)); }

namespace {

// The outbound known to exist in this run (per Env: a dry run's folders
// are not the disk's), so that it is looked at once.
PassState<std::string> g_outbound_there;

// Makes the outbound itself when it does not exist.
int make_outbound(bool* created) {
  const std::string base = outbound_base();
  const std::string key = std::to_string(reinterpret_cast<uintptr_t>(plat::env())) + '|' + base;
  if (*g_outbound_there == key) return 0;
  plat::DirEntry st;
  int err = 0;
  if (plat::env()->stat(base.empty() ? std::string(".") : base, &st) == 0) {
    if (!st.is_dir) err = plat::kAccessDenied;
  } else if ((err = plat::env()->mkdir(base)) == 0) {
    *created = true;
  }
  if (err == 0) *g_outbound_there = key;
  return err;
}

}  // namespace

int make_zone_dir(uint16_t zone, bool* created, std::string* failed) {
  *created = false;
  if (int err = make_outbound(created); err != 0) {
    if (failed) *failed = outbound_base();
    return err;
  }
  if (zone == cfg.primary_address.zone) return 0;  // the outbound itself
  std::string dir = zone_dir(zone);
  if (!dir.empty()) dir.pop_back();
  if (failed) *failed = dir;
  plat::DirEntry st;
  if (plat::env()->stat(dir, &st) == 0) return st.is_dir ? 0 : plat::kAccessDenied;
  if (in_base(zone)) {
    // A domain's own folder, spelt as the platform spells a new part.
    const int err = plat::env()->mkdir(dir);
    if (err == 0) *created = true;
    return err;
  }
  // The tree's own name as the disk spells it, and the extension.
  const std::string base = tree_base(zone);
  const std::string host = plat::env()->host_path(base);
  const size_t cut = host.find_last_of('/');
  const std::string real = cut == std::string::npos ? host : host.substr(cut + 1);
  const std::string ext = dir.substr(base.size());
  const int err = plat::env()->mkdir_as_spelt(parent_of(base) + real + ext);
  if (err == 0) *created = true;
  return err;
}

std::string domain_dir_pattern(const DomainLine& d) { return parent_of(d.folder) + last_part(d.folder) + ".*"; }

std::string point_dir(const Address& a) { return node_stem(a) + ".PNT"; }

std::string area_path(const OutboundArea& area) {
  if (!area.pnt && area.net == 0) return zone_dir(area.zone);
  return point_dir(Address{area.zone, area.net, area.node, 0}) + "\\";
}

std::string node_stem(const Address& a) { return zone_dir(a.zone) + net_node(a); }

std::string point_stem(const Address& a) {
  std::string s = point_dir(a);
  s += "\\0000";
  put_hex4(&s, static_cast<uint16_t>(a.point), kUpper);
  return s;
}

std::string stem(const Address& a) { return a.point != 0 ? point_stem(a) : node_stem(a); }

std::string packet_name(const Address& a, Flavour f) { return stem(a) + packet_ext(f); }
std::string flow_name(const Address& a, Flavour f) { return stem(a) + flow_ext(f); }
std::string request_name(const Address& a) { return stem(a) + REQUEST_EXT; }

// ---- Busy flags -------------------------------------------------------------

std::string flag_name(const Address& a) { return stem(a) + ".BSY"; }

std::string call_flag_name(const Address& a) { return stem(a) + ".CSY"; }
std::string hold_file_name(const Address& a) { return stem(a) + ".HLD"; }
std::string try_file_name(const Address& a) { return stem(a) + ".TRY"; }

std::string semaphore_flag_name(const Address& a) { return cfg.semaphore + net_node(a) + ".BSY"; }

// ---- Bundles ----------------------------------------------------------------

std::string bundle_stem(const Address& dest) {
  std::string s;
  s.reserve(8);
  if (dest.point != 0) {
    s = "0000";
    put_hex4(&s, static_cast<uint16_t>(65535u - static_cast<uint16_t>(dest.point)), kUpper);
  } else {
    const Address& me = cfg.primary_address;
    put_hex4(&s, static_cast<uint16_t>(me.net - dest.net), kUpper);
    put_hex4(&s, static_cast<uint16_t>(me.node - dest.node), kUpper);
  }
  return s;
}

const char* day_ext(int wday) { return wday >= 0 && wday < 7 ? DAY_EXTS[wday] : ""; }

namespace {

// The day whose extension a new bundle gets; -1 when run.clock has no valid day.
int new_bundle_day() {
  if (cfg.old_bundle_names) return 1;
  return run.clock.tm_wday >= 0 && run.clock.tm_wday < 7 ? run.clock.tm_wday : -1;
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

bool read_domain_dir(const DomainLine& d, const std::string& name, uint16_t* zone) {
  const std::string own = last_part(d.folder);
  if (own.empty() || d.zones.empty() || !same_ci(name, 0, own.c_str(), own.size())) return false;
  if (name.size() == own.size()) {
    *zone = d.zones[0];
    return true;
  }
  // The first zone's folder spelt with its extension is never read: the
  // mailer never looks there.
  if (name[own.size()] != '.') return false;
  const std::string ext = name.substr(own.size() + 1);
  if (ext.size() != 3) return false;
  int v = 0;
  for (char c : ext) {
    const int h = hex_value(c);
    if (h < 0) return false;
    v = v * 16 + h;
  }
  for (size_t i = 1; i < d.zones.size(); ++i) {
    if (d.zones[i] == v) {
      *zone = d.zones[i];
      return true;
    }
  }
  return false;
}

bool read_zone_dir(const std::string& name, uint16_t* zone) {
  if (!read_main_zone_dir(name, zone)) return false;
  // A zone of another network lies in that network's outbound only.
  return domain_of(*zone) == nullptr;
}

bool read_main_zone_dir(const std::string& name, uint16_t* zone) {
  const std::string own = outbound_name();
  if (own.empty() || !same_ci(name, 0, own.c_str(), own.size())) return false;
  if (name.size() == own.size()) {
    *zone = cfg.primary_address.zone;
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
  *zone = digits > 0 ? static_cast<uint16_t>(v) : cfg.primary_address.zone;
  return true;
}

bool read_point_dir(const std::string& name, uint16_t* net, uint16_t* node) {
  return eight_hex_and(name, ".PNT", net, node);
}

bool read_node_file(const std::string& name, const char* ext, uint16_t* net, uint16_t* node) {
  return eight_hex_and(name, ext, net, node);
}

bool read_point_file(const std::string& name, const char* ext, uint16_t* point) {
  uint16_t zeros = 0, p = 0;
  if (!eight_hex_and(name, ext, &zeros, &p) || zeros != 0) return false;
  *point = p;
  return true;
}

bool read_area_file(const OutboundArea& area, const std::string& name, const char* ext, Address* out) {
  uint16_t net = 0, node = 0, point = 0;
  if ((area.pnt || area.net != 0) && read_point_file(name, ext, &point)) {
    *out = Address{area.zone, area.net, area.node, point};
    return true;
  }
  if (!read_node_file(name, ext, &net, &node)) return false;
  *out = Address{area.zone, net, node, 0};
  return true;
}
