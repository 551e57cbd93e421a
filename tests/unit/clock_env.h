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
class ClockEnv : public plat::Env {
 public:
  explicit ClockEnv(time_t clock) : clock_(clock), base_(plat::env()) { plat::set_env(this); }
  ~ClockEnv() override { plat::set_env(nullptr); }

  std::string host_path(const std::string& p) override { return base_->host_path(p); }
  int find(const std::string& p, plat::FindAttr a, std::vector<plat::DirEntry>* o) override {
    return base_->find(p, a, o);
  }
  std::unique_ptr<plat::File> open(const std::string& p, const plat::OpenMode& m) override {
    return base_->open(p, m);
  }
  int rename(const std::string& a, const std::string& b) override { return base_->rename(a, b); }
  int remove(const std::string& p) override { return base_->remove(p); }
  int mkdir(const std::string& p) override { return base_->mkdir(p); }
  int rmdir(const std::string& p) override { return base_->rmdir(p); }
  int stat(const std::string& p, plat::DirEntry* o) override { return base_->stat(p, o); }
  int sync_dir(const std::string& p) override { return base_->sync_dir(p); }
  int spawn(const std::vector<std::string>& argv, bool n, int* c, std::string* e) override {
    return base_->spawn(argv, n, c, e);
  }
  void console(const std::string& t) override { base_->console(t); }
  void clear_eol() override {}
  void wait_key() override {}
  time_t now() override { return clock_; }
  int last_error() override { return base_->last_error(); }

 private:
  time_t clock_;
  plat::Env* base_;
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
