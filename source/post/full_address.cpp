// The strict reader of orx-post's addresses.
#include "post/full_address.h"

#include "common/text.h"

namespace {

// A decimal number of 1 to 5 digits at text[*at], at most 65534.  (A
// longer one or a bigger one is no address's.)
bool number(const std::string& text, size_t* at, unsigned* out, bool* too_big) {
  // Reading stops after six digits, so v is at most 999999 and cannot overflow. "65534" passes;
  // "65535" and the six digits of "000001" set *too_big; no digit at all is a plain failure. *at
  // and *out change only on success.
  size_t i = *at;
  unsigned v = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - *at < 6) v = v * 10 + static_cast<unsigned>(text[i++] - '0');
  if (i == *at) return false;
  if (i - *at > 5 || v > 65534) {
    *too_big = true;
    return false;
  }
  *at = i;
  *out = v;
  return true;
}

bool domain_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
}

}  // namespace

bool read_post_address(const std::string& text, Address* out, std::string* error) {
  bool too_big = false;
  // Once a number was too big, that reason replaces the caller's: "2:70000/1" reports the number,
  // not a missing net.
  auto bad = [&](const char* why) {
    if (too_big) why = "a number above 65534";
    *error = strf("\"%s\" is no address (%s; the form is zone:net/node[.point][@domain])", visible_text(text).c_str(), why);
    return false;
  };
  // The :: picks the function above; the plain name would mean this lambda itself.
  auto number = [&](const std::string& t, size_t* a, unsigned* v) { return ::number(t, a, v, &too_big); };
  size_t at = 0;
  unsigned zone = 0, net = 0, node = 0, point = 0;
  if (!number(text, &at, &zone)) return bad("no zone number at its start");
  if (zone == 0) return bad("zone 0");
  // The size is tested first, as the zone may have ended the text; the ++ steps past the colon.
  if (at >= text.size() || text[at++] != ':') return bad("no \":\" behind the zone");
  if (!number(text, &at, &net)) return bad("no net number behind the \":\"");
  if (at >= text.size() || text[at++] != '/') return bad("no \"/\" behind the net");
  if (!number(text, &at, &node)) return bad("no node number behind the \"/\"");
  if (at < text.size() && text[at] == '.') {
    ++at;
    if (!number(text, &at, &point)) return bad("no point behind the dot");
  }
  if (at < text.size() && text[at] == '@') {
    ++at;
    if (at == text.size()) return bad("an empty domain");
    for (; at < text.size(); ++at)
      if (!domain_char(text[at])) return bad("a domain with a character no domain has");
  }
  // Text can be left here only when no domain was read, as in "2:5020/1x": a domain runs to the
  // end or has already failed.
  if (at != text.size()) return bad("text behind the address");
  Address a;
  a.zone = static_cast<decltype(a.zone)>(zone);
  a.net = static_cast<decltype(a.net)>(net);
  a.node = static_cast<decltype(a.node)>(node);
  a.point = static_cast<decltype(a.point)>(point);
  *out = a;
  return true;
}

std::string post_address_3d(const Address& a) {
  // field16 wraps a field to 16 bits, so -1 would print as 65535.
  return strf("%u:%u/%u", unsigned{field16(a.zone)}, unsigned{field16(a.net)}, unsigned{field16(a.node)});
}

std::string post_address_text(const Address& a) {
  std::string s = post_address_3d(a);
  if (field16(a.point) != 0) s += strf(".%u", unsigned{field16(a.point)});
  return s;
}
