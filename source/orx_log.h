// The helpers behind log3: one stamped line to one log, and the formatting
// they share with the run sequence's screen output.
#pragma once

#include <cstdarg>
#include <string>

// One pass of printf formatting into a string of any length.
std::string vformat(const char* fmt, va_list ap) __attribute__((format(printf, 1, 0)));

// A stamped line of kind `ltype` (0-2) with the text formatted from
// `tprint`, to the main log when LOGOK is set (_normal_log) or to the
// second log when LOGOK1 is set (_verbose_log).  Refreshes run.ti.
void _normal_log(int ltype, const char* tprint, ...) __attribute__((format(printf, 2, 3)));
void _verbose_log(int ltype, const char* tprint, ...) __attribute__((format(printf, 2, 3)));

// The stamped form of `text`: prefix of the kind, "%d %b %H:%M:%S " of
// `when` (English month names whatever the locale), "ORX%d ", text.
std::string stamp_line(int ltype, const struct tm& when, const std::string& text);

// Appends the stamp part of such a line (prefix, time, tag) to `out`.
void append_stamp(std::string* out, int ltype, const struct tm& when);

// True when the main (which 0) or second (which 1) log is open.
bool log_is_open(int which);
