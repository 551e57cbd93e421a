// Run control and common services: the run sequence, network addresses,
// logging, the small helpers and the garble test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "orx_data.h"

namespace plat {
class File;
}

// ---- Run sequence ---------------------------------------------------------

// The whole life of one run; returns only through orx_exit().
[[noreturn]] void orx_main(int argc, char** argv);

// Ends the run with `code`: flushes the console and the logs first.
[[noreturn]] void orx_exit(int code);

// An internal consistency check: names the failed condition, the module
// and the line on the standard error stream and ends the run with code 3.
#define ORX_CHECK(cond)                                  \
  do {                                                   \
    if (!(cond)) orx_check_failed(#cond, __FILE__, __LINE__); \
  } while (0)
[[noreturn]] void orx_check_failed(const char* cond, const char* file, int line);

// ---- Network addresses ----------------------------------------------------

// Reads `address` into `tempt`; `WLDCRD` allows the wildcard forms.
// Success is a non-zero zone.  Moves the remembered address run.k.
void parse_addr(const std::string& address, ADDR* tempt, int WLDCRD);
// Reads one of the node's own addresses; `domain` (may be null) receives
// the domain in lower case, cut at its first ".", at most 14 characters.
void real_addr(const std::string& address, ADDR* tempt, std::string* domain);

// ---- Logging --------------------------------------------------------------

// kind: 0 "> " information, 1 "# " warning, 2 "! " error, 3 continuation.
// level: 0 screen, 1 main log, 2 second log, 3 both logs, 4 screen and both
// logs, 5 screen and main log, 6 screen and second log.
void log3(int _type, int _level, const char* texts, ...)
    __attribute__((format(printf, 3, 4)));

// Opens the main or the second log for binary append with other writers
// denied.  Returns 0 or the DOS error.
int open_log(int which, const std::string& name);
void close_logs();
// Writes out what log3 holds back for the log files (done at every batch
// commit, before an external program starts and at the end of the run).
void flush_logs();

// ---- File, text and time utilities ------------------------------------------

void strip_crlf(std::string& _ptr);
void no_lead(std::string& _lead_string);
void tb_time();
int getextend();
void glob_del(const std::string& pathname);

// The checked table allocation: `table` becomes `_nelem` zeroed records.
// Returns false when the memory could not be had.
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

// Upper-cases a text in place (ASCII letters only, as DOS does).
void str_upper(std::string& s);

// A text that came from a message, fit for the screen and the logs: each
// control byte (below 0x20, and 0x7F) written as "\xHH".
std::string visible_text(const std::string& s);

// The printf family into a std::string.
std::string strf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// ---- Garble test ----------------------------------------------------------

// 1 when the *.MSG file at `path` is almost entirely garbage.
int grunged(const std::string& path);
// The same judgement on a whole *.MSG file already read into memory
// (`size` bytes: the 190-byte header and everything behind it).
int grunged_bytes(const unsigned char* file, size_t size);
// The same judgement of an open file, read in pieces.
int grunged_file(plat::File* f);
