// The ways a run ends.  A module that meets a fatal condition shows or logs
// its text and hands a Fatal up, with the exit code the run is to end
// with; the run sequence commits what must be committed and ends the run
// through orx_exit.  Only the internal consistency check ends the run from
// where it stands.
#pragma once

// A fatal outcome handed up to the run sequence: the exit code, its text
// already shown or logged.  Code 0: none.
struct Fatal {
  int code = 0;
  explicit operator bool() const { return code != 0; }
};

// The exit code of a run that cannot have its main log (no LOGFILE line,
// a log in a folder that does not exist, one it may not write).
inline constexpr int kExitNoLog = 11;

// Ends the run with `code`: writes out the held console output and the
// logs, closes the logs.
[[noreturn]] void orx_exit(int code);

// An internal consistency check: names the failed condition, the module
// and the line on the standard error stream and ends the run with code 3.
#define ORX_CHECK(cond)                                            \
  do {                                                             \
    if (!(cond)) orx_check_failed(#cond, __FILE__, __LINE__);      \
  } while (0)
[[noreturn]] void orx_check_failed(const char* cond, const char* file, int line);
