// Test doubles for the platform layer: a file in memory that records its
// writes, and an Env with a fixed clock that hands every other call to the
// Env that was installed before it.
#pragma once

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/env_wrapper.h"

namespace testutil {

class MemFile : public plat::File {
 public:
  std::string data;
  int writes = 0;          // write calls seen
  bool fail_write = false; // every write fails

  long read(void*, size_t) override { return 0; }
  bool read_line(std::string*, size_t) override { return false; }
  long write(const void* buf, size_t n) override {
    ++writes;
    if (fail_write) return -1;
    data.append(static_cast<const char*>(buf), n);
    return static_cast<long>(n);
  }
  bool seek(int64_t, int) override { return false; }
  int64_t tell() override { return static_cast<int64_t>(data.size()); }
  int64_t size() override { return static_cast<int64_t>(data.size()); }
  bool sync() override { return true; }
};

// Installs itself for its lifetime; now() returns `clock`.
class ClockEnv : public plat::EnvWrapper {
 public:
  explicit ClockEnv(time_t clock) : EnvWrapper(plat::env()), clock_(clock) { plat::set_env(this); }
  ~ClockEnv() override { plat::set_env(nullptr); }

  void clear_eol() override {}
  void wait_key() override {}
  time_t now() override { return clock_; }

 private:
  time_t clock_;
};

// Sets TZ for its lifetime and puts the old value back afterwards.
class ScopedTz {
 public:
  explicit ScopedTz(const char* tz) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTz() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

}  // namespace testutil
