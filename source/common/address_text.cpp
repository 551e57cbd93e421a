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

// Matches `text` against a form made of "%d" (a number), "%c" (any one
// character), "%s" (a word of at most 14 characters, the domain) and
// literal characters, from the start of the text.  Text after the last
// conversion is ignored.  The numbers go into `n` in order.
bool match(const std::string& text, const char* form, int16_t* n,
           std::string* word = nullptr) {
  orxscan::Scanner s(text);
  int i = 0;
  for (const char* f = form; *f; ++f) {
    if (*f == '%') {
      ++f;
      if (*f == 'd') {
        if (!s.num16(&n[i++])) return false;
      } else if (*f == 'c') {
        if (!s.any()) return false;
      } else {  // 's'
        if (!s.word(word, DOMAIN_LEN)) return false;
      }
    } else if (!s.lit(*f)) {
      return false;
    }
  }
  return true;
}

}  // namespace

void remember_address(const Address& a) { *g_remembered = a; }

Address remembered_address() { return *g_remembered; }

void parse_addr(const std::string& address, Address* tempt, int WLDCRD) {
  Address& k = *g_remembered;
  int16_t n[4] = {0, 0, 0, 0};
  auto set = [tempt](int16_t z, int16_t ne, int16_t no, int16_t p) {
    *tempt = Address{z, ne, no, p};
  };
  const bool w = WLDCRD != 0;

  if (match(address, "%d:%d/%d.%d", n)) {
    set(n[0], n[1], n[2], n[3]);
  } else if (w && match(address, "%d:%d/%d.%c", n)) {
    set(n[0], n[1], n[2], -1);
    k = *tempt;
  } else if (match(address, "%d:%d/%d", n)) {
    set(n[0], n[1], n[2], 0);
    k = *tempt;
  } else if (match(address, "%d/%d.%d", n)) {
    set(k.zone, n[0], n[1], n[2]);
    k.net = n[0], k.node = n[1], k.point = n[2];
  } else if (w && match(address, "%d:%d/%c", n)) {
    set(n[0], n[1], -1, -1);
    k.zone = n[0], k.net = n[1];
  } else if (match(address, "%d/%d", n)) {
    set(k.zone, n[0], n[1], 0);
    k.net = n[0], k.node = n[1];
  } else if (match(address, "%d:%d", n)) {
    set(n[0], n[1], 0, 0);
    k.zone = n[0], k.net = n[1];
  } else if (match(address, "%d.%d", n)) {
    set(k.zone, k.net, n[0], n[1]);
    k.node = n[0], k.point = n[1];
  } else if (w && match(address, "%d:%c", n)) {
    set(n[0], -1, -1, -1);
    k.zone = n[0];
  } else if (w && match(address, "%d/%c", n)) {
    set(k.zone, n[0], -1, -1);
    k.net = n[0];
  } else if (w && match(address, "%d.%c", n)) {
    set(k.zone, k.net, n[0], -1);
    k.node = n[0];
  } else if (w && match(address, "%d", n)) {
    set(k.zone, k.net, n[0], -1);
  } else if (w && match(address, "%c", n)) {
    set(-1, -1, -1, -1);
  } else {
    set(0, 0, 0, 0);
  }
}

void real_addr(const std::string& address, Address* tempt, std::string* domain) {
  int16_t n[4] = {0, 0, 0, 0};
  std::string dom;
  auto set = [tempt](int16_t z, int16_t ne, int16_t no, int16_t p) {
    *tempt = Address{z, ne, no, p};
  };
  const bool d = domain != nullptr;
  bool got_domain = false;

  if (d && match(address, "%d:%d/%d.%d@%s", n, &dom)) {
    set(n[0], n[1], n[2], n[3]);
    got_domain = true;
  } else if (d && match(address, "%d:%d/%d@%s", n, &dom)) {
    set(n[0], n[1], n[2], 0);
    got_domain = true;
  } else if (match(address, "%d:%d/%d.%d", n)) {
    set(n[0], n[1], n[2], n[3]);
  } else if (d && match(address, "%d/%d.%d@%s", n, &dom)) {
    set(1, n[0], n[1], n[2]);
    got_domain = true;
  } else if (d && match(address, "%d/%d@%s", n, &dom)) {
    set(1, n[0], n[1], 0);
    got_domain = true;
  } else if (match(address, "%d:%d/%d", n)) {
    set(n[0], n[1], n[2], 0);
  } else if (match(address, "%d/%d.%d", n)) {
    set(1, n[0], n[1], n[2]);
  } else if (match(address, "%d/%d", n)) {
    set(1, n[0], n[1], 0);
  } else if (match(address, "%d:%d", n)) {
    set(n[0], n[1], 0, 0);
  } else if (match(address, "%d.%d", n)) {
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

std::string addr_text(const Address& a) {
  auto addr_field = [](int16_t v) { return v == -1 ? std::string("*") : strf("%d", v); };
  return addr_field(a.zone) + ":" + addr_field(a.net) + "/" + addr_field(a.node) + "." + addr_field(a.point);
}
