// Texts: trimming, upper case, prefixes, words, the visible form, month and
// day names, formatting into a string.
#include "common/text.h"

#include <cstdio>
#include <cstring>

// Everything behind the first line end goes, not only a trailing one: "ab\r\ncd" becomes "ab".
void strip_crlf(std::string& text) {
  size_t e = text.find_first_of("\r\n");
  if (e != std::string::npos) text.erase(e);
}

void strip_leading_blanks(std::string& text) {
  size_t b = text.find_first_not_of(' ');
  // A text of blanks only ends up empty.
  if (b == std::string::npos) b = text.size();
  text.erase(0, b);
}

void str_upper(std::string& s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// False when `s` is shorter than `n`; `prefix` itself must hold at least `n` characters, as
// compare reads that many.
bool starts_with(const std::string& s, const char* prefix, size_t n) {
  return s.compare(0, n, prefix, n) == 0;
}

std::vector<std::string> split_words(const std::string& text, const char* seps) {
  std::vector<std::string> out;
  // strchr also finds the closing NUL of `seps`, so without the first test a NUL byte in the text
  // would split words.
  auto sep = [seps](char c) { return c != '\0' && std::strchr(seps, c) != nullptr; };
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && sep(text[i])) ++i;
    const size_t b = i;
    while (i < text.size() && !sep(text[i])) ++i;
    // Separators at the end leave i equal to b, so no empty word is stored.
    if (i > b) out.push_back(text.substr(b, i - b));
  }
  return out;
}

std::string visible_text(const std::string& s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  // Unsigned, because a signed byte from 0x80 up would be negative and count as a control byte.
  // 0x1B comes out as "\x1B".
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

const char* month_name(int mon) {
  static constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The added 12 lifts a negative remainder: -1 gives 11, "Dec".
  return kMonths[(mon % 12 + 12) % 12];
}

const char* day_name(int wday) {
  static constexpr const char* kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  return kDays[(wday % 7 + 7) % 7];
}

std::string vstrf(const char* fmt, va_list ap) {
  va_list ap2;
  // The first vsnprintf uses up `ap`; the second pass needs its own copy.
  va_copy(ap2, ap);
  char small[256];
  const int n = std::vsnprintf(small, sizeof small, fmt, ap);
  std::string out;
  // n leaves out the NUL: 255 characters still fit, 256 take the second pass. A negative n (format
  // error) returns an empty text.
  if (n > 0 && static_cast<size_t>(n) < sizeof small) {
    out.assign(small, static_cast<size_t>(n));
  } else if (n > 0) {
    // One byte more for the NUL that vsnprintf writes, cut off again below.
    out.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), fmt, ap2);
    out.resize(static_cast<size_t>(n));
  }
  va_end(ap2);
  return out;
}

std::string strf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string out = vstrf(fmt, ap);
  va_end(ap);
  return out;
}
