// Texts: line trimming, ASCII upper case, prefixes and words, the visible
// form of a text from a message, English month and day names, and
// formatting into a string.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

// Cuts the text at its first CR or LF.
void strip_crlf(std::string& text);
// Removes the blanks (spaces only) at the start of the text.
void strip_leading_blanks(std::string& text);

// Upper-cases a text in place (ASCII letters only, as DOS does).
void str_upper(std::string& s);
// True when `s` begins with `prefix`.
bool starts_with(const std::string& s, const char* prefix);
// True when the first `n` characters of `s` equal those of `prefix`.
bool starts_with(const std::string& s, const char* prefix, size_t n);
// The words of `text` separated by any of the characters of `seps`.
std::vector<std::string> split_words(const std::string& text, const char* seps);
// A text that came from a message, fit for the screen and the logs: each
// control byte (below 0x20, and 0x7F) written as "\xHH".
std::string visible_text(const std::string& s);

// English month (0-11) and day (0 = Sunday) abbreviations, whatever the
// locale; out-of-range values wrap.
const char* month_name(int mon);
const char* day_name(int wday);

// The printf family into a std::string of any length.
std::string strf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string vstrf(const char* fmt, va_list ap) __attribute__((format(printf, 1, 0)));
