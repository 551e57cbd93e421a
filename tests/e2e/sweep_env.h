// An Env for the crash and error sweeps: it passes every call to another
// Env and counts the calls that change the disk (a write, a positional
// write, a rename or a replacing rename, a deletion, a truncation, an open
// that may create or truncate, a directory made or removed, a flush of a
// file or of a directory) and the start of another program (an archiver or
// its test: what the program does is not counted, its start is), from any
// thread, and at the k-th of them it
//   - stops the process at once (exit_group: no destructor or exit
//     handler runs, nothing held back is written out), before the call is
//     made;
//   - or fails the call, once, with the DOS error the host error it stands
//     for gives (the call is not made; a program is then not started, as
//     when the system cannot start it);
//   - or, for a write, makes it come up short: part of the bytes go to the
//     disk and then the disk is full.  A write that grows the file is cut by
//     a file-size limit set for that one call, so that the platform layer
//     meets a real short write and cuts the file back itself; a write inside
//     the file writes its first half through the real file and fails.
// Every other call of a sweep runs as it would.
//
//   SweepEnv env(plat::env(), plan);   // plan: mode, k, error, threads
//   plat::set_env(&env);
//   ... the run ...
//   env.calls();                       // mutating calls seen so far
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/env_wrapper.h"
#include "platform/posix_env.h"

namespace sweep {

// Order: no fault; the order of flushes is watched (order_env.h).
enum class Mode { Count, Stop, Fail, Short, Order };

// The kinds of mutating call, as the sweeps name them.
enum class Call { Write, Pwrite, Rename, Replace, Remove, Truncate, Create, Mkdir, Rmdir, Sync, SyncDir, Spawn };

inline const char* call_name(Call c) {
  switch (c) {
    case Call::Write: return "write";
    case Call::Pwrite: return "pwrite";
    case Call::Rename: return "rename";
    case Call::Replace: return "replace";
    case Call::Remove: return "remove";
    case Call::Truncate: return "truncate";
    case Call::Create: return "open-create";
    case Call::Mkdir: return "mkdir";
    case Call::Rmdir: return "rmdir";
    case Call::Sync: return "sync";
    case Call::SyncDir: return "sync_dir";
    case Call::Spawn: return "spawn";
  }
  return "?";
}

struct Plan {
  Mode mode = Mode::Count;
  long at = 0;         // the k-th mutating call (from 1); 0: none
  int error = ENOSPC;  // Fail: the host error the failure stands for
  bool threads = true;  // threads_ok() as the Env below says, or false
  unsigned files = 0;   // open_file_limit() when not 0 (small batches)
  // Where the calls are described ("" none), one line "k kind path" each
  // (with " (another thread)" for a call not made on the thread that
  // started the run), written with plain system calls: every call when
  // counting, else the k-th.
  std::string report;
};

class SweepEnv : public plat::EnvWrapper {
 public:
  SweepEnv(plat::Env* target, Plan plan)
      : EnvWrapper(target), plan_(std::move(plan)), main_(std::this_thread::get_id()) {
    signal(SIGXFSZ, SIG_IGN);
  }

  long calls() const { return count_.load(); }

  // ---- Env ----------------------------------------------------------------
  std::unique_ptr<plat::File> open(const std::string& p, const plat::OpenMode& m) override {
    if ((m.create || m.truncate) && hit(Call::Create, p)) return nullptr;
    clear_injected();
    std::unique_ptr<plat::File> f = target()->open(p, m);
    if (!f) return nullptr;
    return std::make_unique<SweepFile>(std::move(f), this, p, m.append, Call::Sync);
  }
  int rename(const std::string& a, const std::string& b) override {
    if (hit(Call::Rename, a + " -> " + b)) return injected_;
    clear_injected();
    return target()->rename(a, b);
  }
  int replace(const std::string& a, const std::string& b) override {
    if (hit(Call::Replace, a + " -> " + b)) return injected_;
    clear_injected();
    return target()->replace(a, b);
  }
  int remove(const std::string& p) override {
    if (hit(Call::Remove, p)) return injected_;
    clear_injected();
    return target()->remove(p);
  }
  int mkdir(const std::string& p) override {
    if (hit(Call::Mkdir, p)) return injected_;
    clear_injected();
    return target()->mkdir(p);
  }
  int mkdir_as_spelt(const std::string& p) override {
    if (hit(Call::Mkdir, p)) return injected_;
    clear_injected();
    return target()->mkdir_as_spelt(p);
  }
  int rmdir(const std::string& p) override {
    if (hit(Call::Rmdir, p)) return injected_;
    clear_injected();
    return target()->rmdir(p);
  }
  int sync_dir(const std::string& p) override {
    if (hit(Call::SyncDir, p)) return injected_;
    clear_injected();
    return target()->sync_dir(p);
  }
  std::unique_ptr<plat::File> open_dir(const std::string& p) override {
    clear_injected();
    std::unique_ptr<plat::File> f = target()->open_dir(p);
    if (!f) return nullptr;
    return std::make_unique<SweepFile>(std::move(f), this, p, false, Call::SyncDir);
  }
  int spawn(const std::vector<std::string>& argv, bool null_stdout, int* code, std::string* error) override {
    std::string line;
    for (const std::string& a : argv) line += (line.empty() ? "" : " ") + a;
    if (hit(Call::Spawn, line)) {
      *code = -1;
      *error = std::strerror(plan_.error);
      return injected_;
    }
    clear_injected();
    return target()->spawn(argv, null_stdout, code, error);
  }
  bool threads_ok() override { return plan_.threads && target()->threads_ok(); }
  unsigned open_file_limit() override {
    const unsigned real = target()->open_file_limit();
    return plan_.files ? std::min(plan_.files, real) : real;
  }
  int last_error() override {
    const int e = injected_on_.load() ? injected_.load() : 0;
    return e ? e : target()->last_error();
  }

 private:
  // A File whose mutating calls are counted like the Env's.
  class SweepFile : public plat::File {
   public:
    SweepFile(std::unique_ptr<plat::File> f, SweepEnv* env, std::string path, bool append, Call sync_kind)
        : f_(std::move(f)), env_(env), path_(std::move(path)), append_(append), sync_kind_(sync_kind) {}
    using plat::File::write;
    long read(void* b, size_t n) override { return f_->read(b, n); }
    bool read_line(std::string* l, size_t m) override { return f_->read_line(l, m); }
    long write(const void* b, size_t n) override {
      if (env_->hit(Call::Write, path_, true)) {
        if (env_->plan_.mode != Mode::Short) return -1;
        const int64_t at = append_ ? f_->size() : f_->tell();
        return env_->short_write(f_.get(), at, n, [&](size_t k) { return f_->write(b, k); });
      }
      env_->clear_injected();
      return f_->write(b, n);
    }
    long pwrite(const void* b, size_t n, int64_t o) override {
      if (env_->hit(Call::Pwrite, path_, true)) {
        if (env_->plan_.mode != Mode::Short) return -1;
        return env_->short_write(f_.get(), o, n, [&](size_t k) { return f_->pwrite(b, k, o); });
      }
      env_->clear_injected();
      return f_->pwrite(b, n, o);
    }
    long pread(void* b, size_t n, int64_t o) override { return f_->pread(b, n, o); }
    bool seek(int64_t o, int w) override { return f_->seek(o, w); }
    int64_t tell() override { return f_->tell(); }
    int64_t size() override { return f_->size(); }
    bool sync() override {
      if (env_->hit(sync_kind_, path_)) return false;
      env_->clear_injected();
      return f_->sync();
    }
    void start_sync() override { f_->start_sync(); }
    bool truncate(int64_t s) override {
      if (env_->hit(Call::Truncate, path_)) return false;
      env_->clear_injected();
      return f_->truncate(s);
    }
    bool identity(uint64_t* d, uint64_t* i) override { return f_->identity(d, i); }
    bool try_lock(int64_t o, int64_t n) override { return f_->try_lock(o, n); }

   private:
    std::unique_ptr<plat::File> f_;
    SweepEnv* env_;
    std::string path_;
    bool append_;
    Call sync_kind_;
  };

  // Counts one mutating call; true when this one is to fail (or come up
  // short).  A stop never returns.
  bool hit(Call kind, const std::string& path, bool is_write = false) {
    const long n = ++count_;
    if (plan_.mode == Mode::Count) {
      if (!plan_.report.empty()) describe(n, kind, path);
      return false;
    }
    if (n != plan_.at) return false;
    describe(n, kind, path);
    // The whole process ends at once, whatever thread meets the call: no
    // exit handler of the runtime (nor of a sanitizer) runs either.
    if (plan_.mode == Mode::Stop) syscall(SYS_exit_group, kStopped);
    if (plan_.mode == Mode::Short && !is_write) {
      // Only a write can come up short: any other call fails as a full
      // disk does.
      inject(plat::dos_error_of(ENOSPC));
      return true;
    }
    const bool io = plan_.error == EIO;
    inject(io && (is_write || kind == Call::Sync || kind == Call::SyncDir) ? plat::kWriteFault
                                                                           : plat::dos_error_of(plan_.error));
    return true;
  }

  // Part of the `n` bytes at `at` written by `write(k)`, then a full disk.
  template <class W>
  long short_write(plat::File* f, int64_t at, size_t n, W write) {
    inject(plat::kDiskFull);
    if (n < 2 || at < 0) return -1;
    const int64_t size = f->size();
    if (size >= 0 && at + static_cast<int64_t>(n) > size) {
      // The file grows: a limit half-way lets the host write part of it,
      // and the platform layer cuts the file back itself.
      const int64_t limit = std::max(size, at + static_cast<int64_t>(n / 2));
      struct rlimit was {};
      getrlimit(RLIMIT_FSIZE, &was);
      struct rlimit lim = was;
      lim.rlim_cur = static_cast<rlim_t>(limit);
      setrlimit(RLIMIT_FSIZE, &lim);
      const long rc = write(n);
      setrlimit(RLIMIT_FSIZE, &was);
      if (rc >= 0) return rc;  // (nothing of it was cut after all)
      inject(plat::kDiskFull);
      return -1;
    }
    // Inside the file: the first half is overwritten, then the disk fails.
    write(n / 2);
    inject(plat::kDiskFull);
    return -1;
  }

  void inject(int dos) {
    injected_ = dos;
    injected_on_ = true;
  }
  void clear_injected() { injected_on_ = false; }

  void describe(long n, Call kind, const std::string& path) {
    if (plan_.report.empty()) return;
    const bool other = std::this_thread::get_id() != main_;
    const std::string line =
        std::to_string(n) + " " + call_name(kind) + " " + path + (other ? " (another thread)" : "") + "\n";
    const int fd = ::open(plan_.report.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (::write(fd, line.data(), line.size()) < 0) {
    }
    ::close(fd);
  }

 public:
  // The exit code of a run stopped by the sweep.
  static constexpr int kStopped = 99;

 private:
  Plan plan_;
  std::thread::id main_;
  std::atomic<long> count_{0};
  std::atomic<int> injected_{0};
  std::atomic<bool> injected_on_{false};
};

}  // namespace sweep
