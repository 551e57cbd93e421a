// An Env for tests that passes everything to the program's own Env but
// keeps what goes to the console (and, for death tests, also writes it to
// the standard error stream, where EXPECT_EXIT looks for it).
#pragma once

#include <cstdio>
#include <string>

#include "platform/env.h"
#include "platform/env_wrapper.h"

namespace testutil {

class ConsoleEnv : public plat::EnvWrapper {
 public:
  explicit ConsoleEnv(bool to_stderr = false) : EnvWrapper(plat::env()), to_stderr_(to_stderr) {
    plat::set_env(this);
  }
  ~ConsoleEnv() override { plat::set_env(nullptr); }

  std::string text;    // everything written to the console
  std::string errors;  // everything written to the standard error stream
  int keys = 0;      // wait_key calls
  size_t text_at_first_key = std::string::npos;

  void console(const std::string& t) override {
    text += t;
    if (to_stderr_) fputs(t.c_str(), stderr);
  }
  void console_error(const std::string& t) override {
    errors += t;
    if (to_stderr_) fputs(t.c_str(), stderr);
  }
  void clear_eol() override {}
  void wait_key() override {
    if (keys++ == 0) text_at_first_key = text.size();
    if (to_stderr_) fputs("<KEY>", stderr);
  }
  void flush_console() override {}

 private:
  bool to_stderr_;
};

}  // namespace testutil
