// Logging: the one call log_line, the two log files it writes, and the stamp
// of a log line.
#pragma once

#include <ctime>
#include <string>

// The kind of a line, which gives its prefix in the logs.
inline constexpr int kInfo = 0;       // "> "
inline constexpr int kWarning = 1;    // "# "
inline constexpr int kError = 2;      // "! "
inline constexpr int kContinued = 3;  // the next part of the line before, unstamped
// Where a line goes.
inline constexpr int kScreen = 0;
inline constexpr int kMainLog = 1;
inline constexpr int kSecondLog = 2;
inline constexpr int kBothLogs = 3;
inline constexpr int kScreenAndLogs = 4;
inline constexpr int kScreenAndMainLog = 5;
inline constexpr int kScreenAndSecondLog = 6;

// Formats a line and writes it where `where` says; a kind or a place out
// of range writes nothing.  A warning or an error (kinds 1 and 2) for the
// screen or the main log, and a screen text that starts with "FATAL",
// "ERROR" or "WARNING", is written to the standard error stream as well
// (see show()).
void log_line(int kind, int where, const char* format, ...) __attribute__((format(printf, 3, 4)));
// The same for a text already formatted (written as it stands).
void log_text(int kind, int where, const std::string& text);

// The screen (standard output), where no log is meant: the bare text.
// The failures of a run go to the standard error stream as well, so that
// they reach someone when the screen goes nowhere (cron, a systemd unit),
// also before the log is open: a text that starts (after its line ends)
// with "FATAL", "ERROR" or "WARNING", every text of show_error, and the
// rest of a line begun there.  On the standard error stream "\r" is
// dropped and blank lines are left out; a line the run ends on without its
// line end gets one (end_error_output).
void show(const std::string& text);
void show(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same for the text of a failure that does not start with one of
// those words ("Configuration file read error.").
void show_error(const std::string& text);
// Ends a line left open on the standard error stream (done by orx_exit).
void end_error_output();

// Opens the main (which 0) or the second log (which 1) for binary append
// with other writers denied.  Returns 0 or the DOS error.
int open_log(int which, const std::string& name);
void close_logs();
// Writes out what log_line holds back for the log files (done at every batch
// commit, before an external program starts and at the end of the run).
void flush_logs();
// True when the main (which 0) or second (which 1) log is open.
bool log_is_open(int which);

// A stamped line of kind `ltype` (0-2) with the text formatted from
// `tprint`, to the main log when LOGOK is set (main_log_line) or to the
// second log when LOGOK1 is set (second_log_line).  Refreshes run.clock.
void main_log_line(int ltype, const char* tprint, ...) __attribute__((format(printf, 2, 3)));
void second_log_line(int ltype, const char* tprint, ...) __attribute__((format(printf, 2, 3)));

// The stamped form of `text`: prefix of the kind, "%d %b %H:%M:%S " of
// `when` (English month names whatever the locale), "ORX%d ", text.
std::string stamp_line(int ltype, const struct tm& when, const std::string& text);

// Appends the stamp part of such a line (prefix, time, tag) to `out`.
void append_stamp(std::string* out, int ltype, const struct tm& when);
