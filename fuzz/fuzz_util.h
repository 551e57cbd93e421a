// Shared pieces of the fuzzing harnesses: a quiet Env (the console is
// dropped, a fresh host layer per input so that no cache outlives the files
// it describes), a scratch folder, the settings of an outbound node,
// whole-file helpers and the way a harness reports a broken promise (abort,
// which libFuzzer keeps as a finding).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/address.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "platform/env_wrapper.h"
#include "platform/posix_env.h"
#include "test_util.h"

namespace fuzzutil {

// The console goes nowhere: a fuzzer runs millions of inputs.
class QuietEnv : public plat::EnvWrapper {
 public:
  explicit QuietEnv(plat::Env* target) : EnvWrapper(target) {}
  void console(const std::string&) override {}
  void clear_eol() override {}
  void wait_key() override {}
  void flush_console() override {}
};

// A fresh host layer, quiet, installed for the life of the object.
class Session {
 public:
  Session() : posix_(std::make_unique<plat::PosixEnv>()), quiet_(posix_.get()) { plat::set_env(&quiet_); }
  ~Session() { plat::set_env(nullptr); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

 private:
  std::unique_ptr<plat::PosixEnv> posix_;
  QuietEnv quiet_;
};

// The settings of a node 2:250/100@fidonet whose outbound is "<root>/OUT"
// and semaphore folder "<root>/SEM" (busy flags on); the rest as a fresh run
// has it.
inline void outbound_node(const std::string& root) {
  cfg = Settings{};
  start_run();
  cfg.primary_address = Address{2, 250, 100, 0};
  cfg.primary_domain = "fidonet";
  cfg.address_count = 1;
  cfg.outbound = root + "/OUT\\";
  cfg.semaphore = root + "/SEM\\";
  cfg.busy_flags = true;
}

// A folder of this process for the files of one input (emptied by clear()).
inline const std::string& scratch() {
  static testutil::TempDir* dir = new testutil::TempDir;  // removed by its owner at exit
  static const bool cleanup = [] {
    std::atexit([] { delete dir; });
    return true;
  }();
  (void)cleanup;
  return dir->path();
}
// Removes everything in the scratch folder.
inline void clear() {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(scratch(), ec))
    std::filesystem::remove_all(e.path(), ec);
}

inline void put_file(const std::string& path, const uint8_t* data, size_t size) {
  testutil::write_file(path, std::string(reinterpret_cast<const char*>(data), size));
}

// A broken promise: said on stderr, then abort (a finding).
[[noreturn]] inline void broken(const std::string& what) {
  std::fprintf(stderr, "BROKEN: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}
#define FUZZ_ASSERT(cond, what) \
  do {                          \
    if (!(cond)) fuzzutil::broken(what); \
  } while (0)

// Reads an input front to back: single bytes for the knobs, then parts
// separated by a marker.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : d_(data), n_(size) {}
  // The next byte (0 once the input is used up).
  uint8_t byte() { return at_ < n_ ? d_[at_++] : 0; }
  uint16_t u16() {
    const uint16_t lo = byte();
    return static_cast<uint16_t>(lo | (byte() << 8));
  }
  // The bytes up to the next `sep` (the separator is skipped), or the rest.
  std::string part(const std::string& sep) {
    const std::string rest = remaining_view();
    const size_t k = rest.find(sep);
    if (k == std::string::npos) {
      at_ = n_;
      return rest;
    }
    at_ += k + sep.size();
    return rest.substr(0, k);
  }
  std::string rest() {
    std::string r = remaining_view();
    at_ = n_;
    return r;
  }
  bool empty() const { return at_ >= n_; }

 private:
  std::string remaining_view() const {
    return std::string(reinterpret_cast<const char*>(d_ + at_), n_ - at_);
  }
  const uint8_t* d_;
  size_t n_;
  size_t at_ = 0;
};

}  // namespace fuzzutil
