/*
 * Finds the addresses that a message's Via lines name and counts the lines that name one of a
 * given set. The text is cut into lines, each line into words, and the first word that parses
 * completely as an address stands for its line. That address is then compared with each of the
 * caller's own until one matches. Nothing is kept between calls, and a result is written only when
 * a parse succeeds.
 */
#include "message/via_lines.h"

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// 1-5 digits at s[*pos] (not followed by another digit), at most 65535.
bool number(std::string_view s, size_t* pos, uint16_t* v) {
  const size_t start = *pos;
  unsigned long n = 0;
  while (*pos < s.size() && digit(s[*pos]) && *pos - start < 5) n = n * 10 + static_cast<unsigned>(s[(*pos)++] - '0');
  // Fails on no digit, on a sixth digit or on a value such as 70000. *pos may have moved by then,
  // so callers give up instead of retrying.
  if (*pos == start || (*pos < s.size() && digit(s[*pos])) || n > 65535) return false;
  *v = static_cast<uint16_t>(n);
  return true;
}

// Without a dot, find() gives npos and substr() keeps the whole name; "fidonet.org" becomes
// "fidonet".
std::string_view domain_name(std::string_view d) { return d.substr(0, d.find('.')); }

bool same_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

// Works on a local copy, so `out` stays untouched when the word is refused. An "@" with nothing
// behind it is a refusal too.
bool read_via_address(std::string_view w, ViaAddress* out) {
  ViaAddress a;
  const size_t at = w.find('@');
  if (at != std::string_view::npos) {
    a.domain = std::string(w.substr(at + 1));
    if (a.domain.empty()) return false;
    w = w.substr(0, at);
  }
  size_t p = 0;
  Address& x = a.address;
  if (!number(w, &p, &x.zone) || p >= w.size() || w[p] != ':') return false;
  ++p;
  if (!number(w, &p, &x.net) || p >= w.size() || w[p] != '/') return false;
  ++p;
  if (!number(w, &p, &x.node)) return false;
  if (p < w.size()) {
    if (w[p] != '.') return false;
    ++p;
    if (!number(w, &p, &x.point) || p != w.size()) return false;
  }
  // Zone 0 is refused, though net, node and point may each be 0.
  if (x.zone == 0) return false;
  *out = std::move(a);
  return true;
}

bool read_via_line(std::string_view text, ViaAddress* out) {
  if (!text.empty() && text[0] == '\x01') text.remove_prefix(1);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  if (text.size() < 3 || !same_nocase(text.substr(0, 3), "via")) return false;
  if (text.size() > 3 && text[3] != ' ' && text[3] != '\t') return false;
  size_t i = 3;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    std::string_view word = text.substr(start, i - start);
    // Only one comma is taken off: "2:250/1," parses, while "2:250/1,," does not.
    if (!word.empty() && word.back() == ',') word.remove_suffix(1);
    if (!word.empty() && read_via_address(word, out)) return true;
  }
  return false;
}

bool via_names(const ViaAddress& via, const Address& ours, const std::string& our_domain) {
  const Address& v = via.address;
  if (v.zone != ours.zone || v.net != ours.net || v.node != ours.node || v.point != ours.point) return false;
  // A domain missing on either side cannot contradict, so the four numbers decide alone.
  if (via.domain.empty() || our_domain.empty()) return true;
  return same_nocase(domain_name(via.domain), domain_name(our_domain));
}

unsigned count_via_naming(std::string_view text, const std::vector<Address>& ours, const std::string& our_domain) {
  unsigned n = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    // Steps over one line-end character; of a CR LF pair the LF then yields an empty line, which
    // is skipped below.
    pos = end + 1;
    ViaAddress v;
    if (line.empty() || line[0] != '\x01' || !read_via_line(line, &v)) continue;
    for (const Address& a : ours) {
      if (via_names(v, a, our_domain)) {
        ++n;
        // Stops at the first match, so a line counts once even if `ours` holds the address twice.
        break;
      }
    }
  }
  return n;
}
