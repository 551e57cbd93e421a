// Small helpers shared by every module: line trimming, the run clock, the
// extended error code, wildcard deletion, texts and path pieces, month and
// day names, formatting into a string, the checked table allocation, and the
// test for a text file whose last line has no line end.
#pragma once

#include <cstdarg>
#include <new>
#include <string>
#include <vector>

namespace plat {
class File;
}

// ---- Lines of the settings files --------------------------------------------

// Cuts the text at its first CR or LF.
void strip_crlf(std::string& _ptr);
// Removes the blanks (spaces only) at the start of the text.
void no_lead(std::string& _lead_string);

// ---- Run clock and errors -----------------------------------------------------

// Sets run.ti to the local time now.
void tb_time();
// The DOS extended error of the last failed call (32: sharing violation).
int getextend();

// ---- Files -----------------------------------------------------------------------

// Deletes every ordinary file matching the wildcard path `pathname`.
void glob_del(const std::string& pathname);

// ---- Texts and paths ---------------------------------------------------------------

// Upper-cases a text in place (ASCII letters only, as DOS does).
void str_upper(std::string& s);
// True when `s` begins with `prefix`.
bool starts_with(const std::string& s, const char* prefix);
// True when the first `n` characters of `s` equal those of `prefix`.
bool starts_with(const std::string& s, const char* prefix, size_t n);
// The words of `text` separated by any of the characters of `seps`.
std::vector<std::string> split_words(const std::string& text, const char* seps);
// Appends "\" unless the text already ends in one.
void add_backslash(std::string& s);
// Drops one final "\".
void drop_backslash(std::string& s);
// The drive and directory of a path as written, up to and with its last
// separator ("C:\OUT\X.OUT" gives "C:\OUT\"; "X.OUT" gives "").
std::string dir_part(const std::string& path);
// The directory a path lies in, without a final separator ("C:\OUT\X.OUT"
// and "C:\OUT\X\" give "C:\OUT" and "C:\OUT"; "X.OUT" gives "", the current
// directory; "C:\X" gives "C:\").
std::string dir_of(const std::string& path);
// True when the open text file `f` ends in a line without its line end
// (its last byte is no LF), or when its last byte cannot be read; false for
// an empty file.
bool last_line_open(plat::File& f);
// True when the file `path` is not there (a stat fails with "file not
// found" or "path not found"): what another program took away meanwhile.
bool file_gone(const std::string& path);
// A text that came from a message, fit for the screen and the logs: each
// control byte (below 0x20, and 0x7F) written as "\xHH".
std::string visible_text(const std::string& s);

// English month (0-11) and day (0 = Sunday) abbreviations, whatever the
// locale; out-of-range values wrap.
const char* month_name(int mon);
const char* day_name(int wday);

// ---- Formatting ----------------------------------------------------------------------

// The printf family into a std::string of any length.
std::string strf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string vstrf(const char* fmt, va_list ap) __attribute__((format(printf, 1, 0)));

// ---- Checked table allocation ---------------------------------------------------------

// `table` becomes `_nelem` zeroed records; false when the memory could not
// be had (the table is then empty).
template <class T>
bool farsalloc(std::vector<T>& table, unsigned _nelem) {
  try {
    table.assign(_nelem, T{});
    return true;
  } catch (const std::bad_alloc&) {
    table.clear();
    return false;
  }
}
