// A small scanf-like matcher over a text, used by the address readers and
// the settings readers.
//
// Each call is one directive of a scanf format: a literal character must be
// the next character, a number is an optional sign and decimal digits after
// optional white space, "%c" is any one character (blanks included), a word
// is a run of non-blank characters after optional white space.  A failed
// directive leaves the position where it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orxscan {

inline bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A number as read: `value` is its true value (held at +-1e15 for very long
// digit runs), `wrapped` the value taken modulo 65536 as a 16-bit integer.
struct Number {
  long long value = 0;
  int16_t wrapped = 0;
};

class Scanner {
 public:
  explicit Scanner(std::string_view text) : s_(text) {}

  // White space in a format: skips any amount, none included.
  void ws() {
    while (p_ < s_.size() && is_space(s_[p_])) ++p_;
  }
  bool at_end() const { return p_ >= s_.size(); }
  // True when nothing but white space is left.
  bool only_space_left() const {
    for (size_t i = p_; i < s_.size(); ++i)
      if (!is_space(s_[i])) return false;
    return true;
  }

  bool lit(char c) {
    if (p_ < s_.size() && s_[p_] == c) {
      ++p_;
      return true;
    }
    return false;
  }
  bool lit(std::string_view t) {
    if (s_.substr(p_, t.size()) != t) return false;
    p_ += t.size();
    return true;
  }

  // "%d".
  bool num(Number* out) {
    size_t q = p_;
    while (q < s_.size() && is_space(s_[q])) ++q;
    bool neg = false;
    if (q < s_.size() && (s_[q] == '+' || s_[q] == '-')) neg = s_[q++] == '-';
    if (q >= s_.size() || s_[q] < '0' || s_[q] > '9') return false;
    constexpr long long kHold = 1000000000000000LL;
    long long v = 0;
    uint32_t w = 0;
    while (q < s_.size() && s_[q] >= '0' && s_[q] <= '9') {
      int d = s_[q++] - '0';
      if (v < kHold) v = v * 10 + d;
      if (v > kHold) v = kHold;
      w = (w * 10u + static_cast<uint32_t>(d)) & 0xFFFFu;
    }
    if (neg) {
      v = -v;
      w = (0x10000u - w) & 0xFFFFu;
    }
    out->value = v;
    out->wrapped = static_cast<int16_t>(static_cast<uint16_t>(w));
    p_ = q;
    return true;
  }
  bool num16(uint16_t* out) {
    Number n;
    if (!num(&n)) return false;
    *out = static_cast<uint16_t>(n.wrapped);
    return true;
  }

  // "%c".
  bool any() {
    if (p_ >= s_.size()) return false;
    ++p_;
    return true;
  }

  // "%s", or "%Ns" with `max` N.
  bool word(std::string* out, size_t max = std::string::npos) {
    size_t q = p_;
    while (q < s_.size() && is_space(s_[q])) ++q;
    size_t b = q;
    while (q < s_.size() && !is_space(s_[q]) && q - b < max) ++q;
    if (q == b) return false;
    if (out) out->assign(s_.substr(b, q - b));
    p_ = q;
    return true;
  }

 private:
  std::string_view s_;
  size_t p_ = 0;
};

}  // namespace orxscan
