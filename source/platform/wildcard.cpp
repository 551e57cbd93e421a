/*
 * Cuts pattern and name at their last dot and compares the halves pairwise in one forward pass,
 * without backtracking.
 */
#include "platform/wildcard.h"

namespace plat {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool match_part(std::string_view p, std::string_view s) {
  size_t j = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    char c = p[i];
    // Pattern text behind the star is never looked at: "A*B" matches "AXC".
    if (c == '*') return true;
    if (c == '?') {
      if (j < s.size()) ++j;  // at the end of the part "?" matches nothing
      continue;
    }
    if (j >= s.size() || lower(c) != lower(s[j])) return false;
    ++j;
  }
  // Leftover characters fail: "A?" takes "A" and "AB", not "ABC".
  return j == s.size();
}

void split(std::string_view s, std::string_view* base, std::string_view* ext) {
  size_t dot = s.rfind('.');
  // A trailing dot gives the same empty extension, so "NAME." matches "NAME".
  if (dot == std::string_view::npos) {
    *base = s;
    *ext = {};
  } else {
    *base = s.substr(0, dot);
    *ext = s.substr(dot + 1);
  }
}

}  // namespace

bool dos_match(std::string_view pattern, std::string_view name) {
  std::string_view pb, pe, nb, ne;
  split(pattern, &pb, &pe);
  split(name, &nb, &ne);
  return match_part(pb, nb) && match_part(pe, ne);
}

}  // namespace plat
