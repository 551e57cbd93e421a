// The order of a folder's nodelist editions.
#include "nodelist/edition.h"

#include <algorithm>

namespace nodelist {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, as it indexes the table. 1 March 2024 gives 59 + 1 + 1 = 61.
int day_of_year(int y, int m, int d) {
  static constexpr int kBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  return kBefore[m - 1] + d + (m > 2 && leap(y) ? 1 : 0);
}

}  // namespace

bool is_edition(std::string_view name, std::string_view base) {
  if (name.size() != base.size() + 4 || name[base.size()] != '.') return false;
  for (size_t i = 0; i < base.size(); ++i)
    if (lower(name[i]) != lower(base[i])) return false;
  for (size_t i = base.size() + 1; i < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

std::vector<size_t> newest_first(const std::vector<Edition>& c) {
  bool all_dated = true;
  // These starting values make hi - lo negative when no edition has a day number, so no new year
  // is assumed.
  int lo = 367, hi = 0;
  for (const Edition& x : c) {
    if (!x.head.year) all_dated = false;
    if (x.head.day) lo = std::min(lo, x.head.day), hi = std::max(hi, x.head.day);
  }
  const bool spans_new_year = hi - lo > 183;
  // A larger key means newer. For days 360 and 2 the span is 358, so 2 becomes 368 and sorts ahead
  // of 360.
  auto key = [&](const Edition& x) -> long {
    if (all_dated) return x.head.year * 1000L + day_of_year(x.head.year, x.head.month, x.head.mday);
    const int d = x.head.day;
    return spans_new_year && d <= 183 ? d + 366 : d;
  };
  std::vector<size_t> order(c.size());
  // The indices start out reversed and the sort is stable, which is what puts the later of two
  // equal keys first.
  for (size_t i = 0; i < c.size(); ++i) order[i] = c.size() - 1 - i;  // later ones first among equals
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return key(c[a]) > key(c[b]); });
  return order;
}

}  // namespace nodelist
