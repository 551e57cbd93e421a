// Logging: the one call log_line and the two log files.
//
// Both logs are opened once by the run sequence (binary append, others
// denied writing) and stay open to the end of the run.  Stamped lines carry
// the kind's prefix, the local time and the tag; continuation texts go out
// as they stand.  Write errors on the logs are not reported.
//
// What goes to a log file is held in a buffer of that log and written out
// by flush_logs: at each commit of the message batch, when a buffer passes
// kLogHold bytes, before an external program is started, when a log is
// closed and at the end of the run.  The bytes in the files are the same as
// with a write per call, in far fewer writes.
#include "common/log.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "common/text.h"
#include "core/product.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "platform/env.h"

namespace {

std::unique_ptr<plat::File> g_log[2];  // main log, second log
std::string g_held[2];                 // bytes not yet written to each log

constexpr size_t kLogHold = 32 * 1024;

void flush_one(int which) {
  std::string& h = g_held[which];
  if (h.empty()) return;
  if (g_log[which]) g_log[which]->write(h);
  h.clear();
}

const char* kind_prefix(int ltype) {
  switch (ltype) {
    case 1: return "# ";
    case 2: return "! ";
    default: return "> ";
  }
}

void write_raw(int which, const std::string& text) {
  if (!g_log[which]) return;
  std::string& h = g_held[which];
  h += text;
  if (h.size() >= kLogHold) flush_one(which);
}

void stamped(int which, int ltype, const std::string& text) {
  uint8_t ok = which == 0 ? cfg.main_log_on : cfg.second_log_on;
  if (!ok) return;
  run.clock = plat::local_time(plat::env()->now());
  if (!g_log[which]) return;
  std::string& h = g_held[which];
  append_stamp(&h, ltype, run.clock);
  h += text;
  if (h.size() >= kLogHold) flush_one(which);
}

void to_log(int which, int kind, const std::string& text) {
  if (kind == 3) {
    // The main log takes continuations whenever it is open; the second log
    // only while it is enabled.
    if (which == 0 || cfg.second_log_on) write_raw(which, text);
  } else {
    stamped(which, kind, text);
  }
}

// The standard error stream: true while a line written there has not
// ended (its continuations follow it there).
bool g_error_open = false;

// True when `text` is a failure's line: "FATAL", "ERROR" or "WARNING"
// after its leading line ends.
bool failure_words(const std::string& text) {
  size_t i = text.find_first_not_of("\r\n");
  if (i == std::string::npos) return false;
  for (const char* w : {"FATAL", "ERROR", "WARNING"})
    if (text.compare(i, std::strlen(w), w) == 0) return true;
  return false;
}

// Writes `text` to the standard error stream: without "\r", and without
// the line ends in front of a line's start (no blank lines).
void to_errors(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n' && !g_error_open) continue;
    out += c;
    g_error_open = c != '\n';
  }
  if (!out.empty()) plat::env()->console_error(out);
}

void to_screen(const std::string& text) { plat::env()->console(text); }

// Two digits of 0-99.
void put2(char* p, int v) {
  p[0] = static_cast<char>('0' + v / 10);
  p[1] = static_cast<char>('0' + v % 10);
}

bool two_digits(int v) { return v >= 0 && v <= 99; }

// "ORX%d " with the major version.
const std::string& tag() {
  static const std::string t = strf("ORX%d ", static_cast<int>(ORX_MAJ));
  return t;
}

}  // namespace

void append_stamp(std::string* out, int ltype, const struct tm& when) {
  int mon = when.tm_mon >= 0 && when.tm_mon < 12 ? when.tm_mon : 0;
  if (two_digits(when.tm_mday) && two_digits(when.tm_hour) && two_digits(when.tm_min) &&
      two_digits(when.tm_sec)) {
    // "%s%02d %s %02d:%02d:%02d " without a formatting pass per line.
    char head[20];
    const char* pre = kind_prefix(ltype);
    head[0] = pre[0];
    head[1] = pre[1];
    put2(head + 2, when.tm_mday);
    head[4] = ' ';
    std::memcpy(head + 5, month_name(mon), 3);
    head[8] = ' ';
    put2(head + 9, when.tm_hour);
    head[11] = ':';
    put2(head + 12, when.tm_min);
    head[14] = ':';
    put2(head + 15, when.tm_sec);
    head[17] = ' ';
    out->append(head, 18);
    out->append(tag());
    return;
  }
  char head[64];
  std::snprintf(head, sizeof head, "%s%02d %s %02d:%02d:%02d ORX%d ", kind_prefix(ltype),
                when.tm_mday, month_name(mon), when.tm_hour, when.tm_min, when.tm_sec,
                static_cast<int>(ORX_MAJ));
  out->append(head);
}

std::string stamp_line(int ltype, const struct tm& when, const std::string& text) {
  std::string line;
  append_stamp(&line, ltype, when);
  return line + text;
}

void main_log_line(int ltype, const char* tprint, ...) {
  va_list ap;
  va_start(ap, tprint);
  std::string text = vstrf(tprint, ap);
  va_end(ap);
  stamped(0, ltype, text);
}

void second_log_line(int ltype, const char* tprint, ...) {
  va_list ap;
  va_start(ap, tprint);
  std::string text = vstrf(tprint, ap);
  va_end(ap);
  stamped(1, ltype, text);
}

namespace {

// True when a line of `kind` for `where` goes anywhere; else the run clock
// moves on as a stamped line for an enabled log that is not open moves it.
bool wanted(int kind, int where) {
  if (kind < 0 || kind > 3 || where < 0 || where > 6) return false;
  const bool screen = where == 0 || where >= 4;
  const bool main_log = where == 1 || where == 3 || where == 4 || where == 5;
  const bool second_log = where == 2 || where == 3 || where == 4 || where == 6;
  const bool for_errors = kind == kContinued ? g_error_open : (kind == kWarning || kind == kError) && main_log;
  if (!screen && !for_errors && !(main_log && g_log[0]) && !(second_log && g_log[1])) {
    if (kind != 3 && ((main_log && cfg.main_log_on) || (second_log && cfg.second_log_on)))
      run.clock = plat::local_time(plat::env()->now());
    return false;
  }
  return true;
}

void route(int kind, int where, const std::string& text) {
  const bool screen = where == 0 || where >= 4;
  const bool main_log = where == 1 || where == 3 || where == 4 || where == 5;
  // The standard error stream: a continuation follows its line there; a
  // new line ends one left open first.
  if (kind == kContinued) {
    if (g_error_open) to_errors(text);
  } else {
    end_error_output();
    if (((kind == kWarning || kind == kError) && (screen || main_log)) || (screen && failure_words(text)))
      to_errors(text);
  }

  switch (where) {
    case 0: to_screen(text); break;
    case 1: to_log(0, kind, text); break;
    case 2: to_log(1, kind, text); break;
    case 3:
      to_log(1, kind, text);
      to_log(0, kind, text);
      break;
    case 4:
      to_screen(text);
      to_log(1, kind, text);
      to_log(0, kind, text);
      break;
    case 5:
      to_log(0, kind, text);
      to_screen(text);
      break;
    case 6:
      to_log(1, kind, text);
      to_screen(text);
      break;
  }
}

}  // namespace

void log_line(int kind, int where, const char* texts, ...) {
  // A text that nothing would take is not formatted.
  if (!wanted(kind, where)) return;
  va_list ap;
  va_start(ap, texts);
  // One formatting pass: from here on the text is plain bytes, so a "%" in
  // a file name or a subject is written as it stands.
  const std::string text = vstrf(texts, ap);
  va_end(ap);
  route(kind, where, text);
}

void log_text(int kind, int where, const std::string& text) {
  if (wanted(kind, where)) route(kind, where, text);
}

void show(const std::string& text) {
  if (g_error_open || failure_words(text)) to_errors(text);
  to_screen(text);
}

void show(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  const std::string text = vstrf(format, ap);
  va_end(ap);
  show(text);
}

void show_error(const std::string& text) {
  to_errors(text);
  to_screen(text);
}

void end_error_output() {
  if (!g_error_open) return;
  plat::env()->console_error("\n");
  g_error_open = false;
}

int open_log(int which, const std::string& name) {
  if (which != 0 && which != 1) return plat::kInvalidHandle;
  flush_one(which);
  g_log[which].reset();
  if (name.empty()) return plat::kPathNotFound;
  g_log[which] = plat::env()->open(name, plat::OpenMode::appender(plat::Share::DenyWrite, /*text=*/false));
  if (!g_log[which]) {
    int err = plat::env()->last_error();
    return err ? err : plat::kGeneralFailure;
  }
  return 0;
}

bool log_is_open(int which) { return (which == 0 || which == 1) && g_log[which] != nullptr; }

void flush_logs() {
  flush_one(1);
  flush_one(0);
}

void close_logs() {
  flush_logs();
  g_log[1].reset();
  g_log[0].reset();
}
