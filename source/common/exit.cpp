// The end of a run: held output written out, logs closed, the exit code.
#include "common/exit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/log.h"
#include "common/text.h"
#include "platform/env.h"

void orx_exit(int code) {
  end_error_output();
  flush_logs();
  plat::env()->flush_console();
  std::fflush(stdout);
  close_logs();
  std::fflush(stderr);
  std::exit(code);
}

void orx_check_failed(const char* cond, const char* file, int line) {
  const char* base = std::strrchr(file, '/');
  base = base ? base + 1 : file;
  plat::env()->flush_console();  // the screen so far comes before the message
  std::fflush(stdout);
  end_error_output();
  plat::env()->console_error(strf("Check failed: %s, module %s, line %d\n", cond, base, line));
  orx_exit(3);
}
