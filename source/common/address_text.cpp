// The two address readers: parse_addr for addresses and patterns with the
// remembered address, real_addr for the node's own addresses; and the
// written form of an address.
#include "common/address_text.h"

#include <cctype>

#include "common/text.h"
#include "common/text_match.h"
#include "core/address.h"
#include "core/run_state.h"
#include "core/settings.h"

namespace {

// The address abbreviated forms are completed from.
PassState<Address> g_remembered;

// A field as the readers below handle it: its value, or kAny.
constexpr int32_t kAny = -1;

// Matches `text` against a form made of "%d" (a number, taken modulo
// 65536), "%c" (any one character), "%s" (a word of at most 14
// characters, the domain) and literal characters, from the start of the
// text.  Text after the last conversion is ignored, unless `whole` asks
// for a form that takes the whole text.  The numbers go into `n` in order.
bool match(bool whole, const std::string& text, const char* form, int32_t* n, std::string* word = nullptr) {
  orxscan::Scanner s(text);
  int i = 0;
  for (const char* f = form; *f; ++f) {
    if (*f == '%') {
      ++f;
      if (*f == 'd') {
        uint16_t v = 0;
        if (!s.num16(&v)) return false;
        n[i++] = v;
      } else if (*f == 'c') {
        if (!s.any()) return false;
      } else {  // 's'
        if (!s.word(word, whole ? std::string::npos : DOMAIN_LEN)) return false;
      }
    } else if (!s.lit(*f)) {
      return false;
    }
  }
  return !whole || s.at_end();
}

// The address part of a strict word (before any "@"): digits, ":", "/",
// "." and, with `wild`, "*" standing for a whole field; every number
// 0-65535.  Returns the text to hand to the form readers, cut behind its
// first wildcard when only wildcard fields follow it, or "" when the word
// is no address.
std::string strict_part(const std::string& part, bool wild) {
  if (wild && part == "ALL") return "*";
  if (part.empty()) return std::string();
  size_t star = std::string::npos;
  unsigned long run = 0;
  bool digits = false;
  for (size_t i = 0; i < part.size(); ++i) {
    const char c = part[i];
    if (c >= '0' && c <= '9') {
      if (star != std::string::npos) return std::string();
      run = run * 10 + static_cast<unsigned long>(c - '0');
      if (run > 65535) return std::string();
      digits = true;
      continue;
    }
    const bool field_start = i == 0 || part[i - 1] == ':' || part[i - 1] == '/' || part[i - 1] == '.';
    if (c == '*') {
      if (!wild || !field_start || (i + 1 < part.size() && part[i + 1] == '*')) return std::string();
      if (star == std::string::npos) star = i;
    } else if (c == ':' || c == '/' || c == '.') {
      if (i == 0 || field_start) return std::string();  // an empty field
    } else {
      return std::string();
    }
    run = 0;
    digits = false;
  }
  if (!digits && part.back() != '*') return std::string();  // ends in a separator
  return star == std::string::npos ? part : part.substr(0, star + 1);
}

// The address of four fields, each a value or kAny.
Address address_of(int32_t zone, int32_t net, int32_t node, int32_t point) {
  const uint8_t any = static_cast<uint8_t>((zone == kAny ? kAnyZone : 0) | (net == kAny ? kAnyNet : 0) |
                                           (node == kAny ? kAnyNode : 0) | (point == kAny ? kAnyPoint : 0));
  return with_any(Address{static_cast<uint16_t>(zone), static_cast<uint16_t>(net), static_cast<uint16_t>(node),
                          static_cast<uint16_t>(point)},
                  any);
}

// One field of `a` as a value or kAny.
int32_t field_of(const Address& a, uint8_t bit, uint16_t value) { return (a.any & bit) ? kAny : value; }

}  // namespace

void remember_address(const Address& a) { *g_remembered = a; }

Address remembered_address() { return *g_remembered; }

namespace {

void parse_forms(const std::string& address, Address* tempt, int WLDCRD, bool whole) {
  // The remembered address, field by field (a pattern may have left a
  // wildcard in it, which an abbreviation then carries on).
  const Address& r = *g_remembered;
  int32_t kz = field_of(r, kAnyZone, r.zone), kn = field_of(r, kAnyNet, r.net);
  int32_t kd = field_of(r, kAnyNode, r.node), kp = field_of(r, kAnyPoint, r.point);
  int32_t n[4] = {0, 0, 0, 0};
  auto set = [tempt](int32_t z, int32_t ne, int32_t no, int32_t p) { *tempt = address_of(z, ne, no, p); };
  const bool w = WLDCRD != 0;
  bool remember_all = false;

  if (match(whole, address, "%d:%d/%d.%d", n)) {
    set(n[0], n[1], n[2], n[3]);
  } else if (w && match(whole, address, "%d:%d/%d.%c", n)) {
    set(n[0], n[1], n[2], kAny);
    remember_all = true;
  } else if (match(whole, address, "%d:%d/%d", n)) {
    set(n[0], n[1], n[2], 0);
    remember_all = true;
  } else if (match(whole, address, "%d/%d.%d", n)) {
    set(kz, n[0], n[1], n[2]);
    kn = n[0], kd = n[1], kp = n[2];
  } else if (w && match(whole, address, "%d:%d/%c", n)) {
    set(n[0], n[1], kAny, kAny);
    kz = n[0], kn = n[1];
  } else if (match(whole, address, "%d/%d", n)) {
    set(kz, n[0], n[1], 0);
    kn = n[0], kd = n[1];
  } else if (match(whole, address, "%d:%d", n)) {
    set(n[0], n[1], 0, 0);
    kz = n[0], kn = n[1];
  } else if (match(whole, address, "%d.%d", n)) {
    set(kz, kn, n[0], n[1]);
    kd = n[0], kp = n[1];
  } else if (w && match(whole, address, "%d:%c", n)) {
    set(n[0], kAny, kAny, kAny);
    kz = n[0];
  } else if (w && match(whole, address, "%d/%c", n)) {
    set(kz, n[0], kAny, kAny);
    kn = n[0];
  } else if (w && match(whole, address, "%d.%c", n)) {
    set(kz, kn, n[0], kAny);
    kd = n[0];
  } else if (w && match(whole, address, "%d", n)) {
    set(kz, kn, n[0], kAny);
  } else if (w && match(whole, address, "%c", n)) {
    set(kAny, kAny, kAny, kAny);
  } else {
    set(0, 0, 0, 0);
  }
  *g_remembered = remember_all ? *tempt : address_of(kz, kn, kd, kp);
}

void real_forms(const std::string& address, Address* tempt, std::string* domain, bool whole) {
  int32_t n[4] = {0, 0, 0, 0};
  std::string dom;
  auto set = [tempt](int32_t z, int32_t ne, int32_t no, int32_t p) { *tempt = address_of(z, ne, no, p); };
  const bool d = domain != nullptr;
  bool got_domain = false;

  if (d && match(whole, address, "%d:%d/%d.%d@%s", n, &dom)) {
    set(n[0], n[1], n[2], n[3]);
    got_domain = true;
  } else if (d && match(whole, address, "%d:%d/%d@%s", n, &dom)) {
    set(n[0], n[1], n[2], 0);
    got_domain = true;
  } else if (match(whole, address, "%d:%d/%d.%d", n)) {
    set(n[0], n[1], n[2], n[3]);
  } else if (d && match(whole, address, "%d/%d.%d@%s", n, &dom)) {
    set(1, n[0], n[1], n[2]);
    got_domain = true;
  } else if (d && match(whole, address, "%d/%d@%s", n, &dom)) {
    set(1, n[0], n[1], 0);
    got_domain = true;
  } else if (match(whole, address, "%d:%d/%d", n)) {
    set(n[0], n[1], n[2], 0);
  } else if (match(whole, address, "%d/%d.%d", n)) {
    set(1, n[0], n[1], n[2]);
  } else if (match(whole, address, "%d/%d", n)) {
    set(1, n[0], n[1], 0);
  } else if (match(whole, address, "%d:%d", n)) {
    set(n[0], n[1], 0, 0);
  } else if (match(whole, address, "%d.%d", n)) {
    set(1, 1, n[0], n[1]);
  } else {
    set(0, 0, 0, 0);
  }

  if (d) {
    if (got_domain) *domain = dom;
    for (char& c : *domain) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t dot = domain->find('.');
    if (dot != std::string::npos) domain->erase(dot);
    if (domain->size() > DOMAIN_LEN) domain->resize(DOMAIN_LEN);
  }
}

}  // namespace

void parse_addr(const std::string& address, Address* tempt, int WLDCRD) { parse_forms(address, tempt, WLDCRD, false); }

void real_addr(const std::string& address, Address* tempt, std::string* domain) {
  real_forms(address, tempt, domain, false);
}

bool read_address_word(const std::string& word, Address* tempt, int wildcards) {
  const std::string text = strict_part(word, wildcards != 0);
  *tempt = Address{};
  if (text.empty()) return false;
  const Address before = *g_remembered;
  parse_forms(text, tempt, wildcards, true);
  if (was_read(*tempt)) return true;
  *g_remembered = before;
  return false;
}

bool read_own_address_word(const std::string& word, Address* tempt, std::string* domain) {
  const size_t at = word.find('@');
  const std::string text = strict_part(word.substr(0, at), false);
  *tempt = Address{};
  if (text.empty()) return false;
  if (at != std::string::npos && (!domain || at + 1 >= word.size())) return false;
  real_forms(at == std::string::npos ? text : text + word.substr(at), tempt, domain, true);
  return was_read(*tempt);
}

std::string addr_text(const Address& a) {
  auto addr_field = [&a](uint8_t bit, uint16_t v) { return (a.any & bit) ? std::string("*") : strf("%u", v); };
  return addr_field(kAnyZone, a.zone) + ":" + addr_field(kAnyNet, a.net) + "/" + addr_field(kAnyNode, a.node) + "." +
         addr_field(kAnyPoint, a.point);
}
