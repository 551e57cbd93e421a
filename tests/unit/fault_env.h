// A fault-injecting Env for tests: passes every call to another Env (the
// program's own by default) and fails the calls it is told to, so that the
// error paths of the program can be reached without root tricks.
//
//   testutil::FaultEnv fe;                      // installs itself
//   fe.fail_nth(testutil::Fault::Write, 2);     // the second write fails
//   fe.fail_next(testutil::Fault::Rename);      // the next rename fails
//   fe.hold_lock("00FA0065.OUT");               // that file is locked
//
// A failed call returns what the real one returns on failure (null, -1,
// false or the DOS error) and last_error() tells the injected error.
#pragma once

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"

namespace testutil {

enum class Fault {
  Open,     // any open fails (default error 2)
  Lock,     // an open with a share mode fails as if another process held the lock (32);
            // so does File::try_lock (33 in place of 32)
  Read,     // File::read / read_line / pread on a file opened through this Env (30)
  Write,    // File::write / pwrite (39, disk full)
  Sync,     // File::sync (29)
  Rename,   // (5)
  Replace,  // (5); the path is "FROM|TO"
  Remove,   // (5)
  Mkdir,    // (5)
  Rmdir,    // (5)
  Stat,     // (2)
  Find,     // find or find_each (3)
  SyncDir,  // (29)
  Spawn,    // the program cannot be started (2, "No such file or directory")
  Truncate, // File::truncate (5)
  kCount
};

class FaultEnv : public plat::Env {
 public:
  // Wraps `inner` (null: the Env installed now); with `install` it becomes
  // the program's Env until it is destroyed.
  explicit FaultEnv(plat::Env* inner = nullptr, bool install = true)
      : inner_(inner ? inner : plat::env()), prev_(plat::env()), installed_(install),
        state_(std::make_shared<State>()) {
    if (install) plat::set_env(this);
  }
  ~FaultEnv() override {
    if (installed_) plat::set_env(prev_ == this ? nullptr : prev_);
  }
  FaultEnv(const FaultEnv&) = delete;
  FaultEnv& operator=(const FaultEnv&) = delete;

  // The `nth` next call of `op` (1 = the very next one) fails with `error`
  // (0: the default of `op`).  With `path_part`, only calls whose path
  // contains it (ignoring case) count; the path of a rename is "FROM|TO", of
  // a spawn its program word.
  void fail_nth(Fault op, int nth, int error = 0, const std::string& path_part = "") {
    state_->rules.push_back({op, nth, false, error, path_part});
  }
  void fail_next(Fault op, int error = 0, const std::string& path_part = "") {
    fail_nth(op, 1, error, path_part);
  }
  // Every call of `op` (on paths containing `path_part`) fails until clear().
  void fail_always(Fault op, int error = 0, const std::string& path_part = "") {
    state_->rules.push_back({op, 0, true, error, path_part});
  }
  // Opens with a share mode of files whose path contains `path_part` fail
  // with the sharing violation, as if another process held the lock.
  void hold_lock(const std::string& path_part) { fail_always(Fault::Lock, plat::kSharingViolation, path_part); }
  void clear() { state_->rules.clear(); }

  int calls(Fault op) const { return state_->calls[static_cast<int>(op)]; }  // calls seen
  int injected() const { return state_->injected; }                         // faults injected

  // now() returns `clock` when it is not 0.
  time_t clock = 0;
  // When set, spawn() calls it instead of starting a program (after the
  // Spawn fault check); every spawn's argv is kept in `spawned`.
  std::function<int(const std::vector<std::string>& argv, bool null_stdout, int* exit_code,
                    std::string* error)>
      spawn_hook;
  std::vector<std::vector<std::string>> spawned;

  plat::Env* inner() const { return inner_; }

  // ---- Env ----------------------------------------------------------------
  std::string host_path(const std::string& p) override { return inner_->host_path(p); }

  int find(const std::string& p, plat::FindAttr a, std::vector<plat::DirEntry>* o) override {
    if (int e = state_->hit(Fault::Find, p)) {
      o->clear();
      return state_->last = e;
    }
    return pass(inner_->find(p, a, o));
  }

  // A Find fault fails the search before any entry is passed on.
  int find_each(const std::string& p, plat::FindAttr a, bool with_stat,
                const std::function<bool(const plat::DirEntry&)>& fn) override {
    if (int e = state_->hit(Fault::Find, p)) return state_->last = e;
    return pass(inner_->find_each(p, a, with_stat, fn));
  }

  std::unique_ptr<plat::File> open(const std::string& p, const plat::OpenMode& m) override {
    if (int e = state_->hit(Fault::Open, p)) {
      state_->last = e;
      return nullptr;
    }
    if (m.share != plat::Share::None) {
      if (int e = state_->hit(Fault::Lock, p)) {
        state_->last = e;
        return nullptr;
      }
    }
    std::unique_ptr<plat::File> f = inner_->open(p, m);
    if (!f) {
      state_->last = inner_->last_error();
      return nullptr;
    }
    return std::make_unique<FaultFile>(std::move(f), state_, p, inner_);
  }

  int rename(const std::string& a, const std::string& b) override {
    if (int e = state_->hit(Fault::Rename, a + "|" + b)) return state_->last = e;
    return pass(inner_->rename(a, b));
  }
  int replace(const std::string& a, const std::string& b) override {
    if (int e = state_->hit(Fault::Replace, a + "|" + b)) return state_->last = e;
    return pass(inner_->replace(a, b));
  }
  int remove(const std::string& p) override {
    if (int e = state_->hit(Fault::Remove, p)) return state_->last = e;
    return pass(inner_->remove(p));
  }
  int mkdir(const std::string& p) override {
    if (int e = state_->hit(Fault::Mkdir, p)) return state_->last = e;
    return pass(inner_->mkdir(p));
  }
  int mkdir_as_spelt(const std::string& p) override {
    if (int e = state_->hit(Fault::Mkdir, p)) return state_->last = e;
    return pass(inner_->mkdir_as_spelt(p));
  }
  int rmdir(const std::string& p) override {
    if (int e = state_->hit(Fault::Rmdir, p)) return state_->last = e;
    return pass(inner_->rmdir(p));
  }
  int stat(const std::string& p, plat::DirEntry* o) override {
    if (int e = state_->hit(Fault::Stat, p)) return state_->last = e;
    return pass(inner_->stat(p, o));
  }
  int sync_dir(const std::string& p) override {
    if (int e = state_->hit(Fault::SyncDir, p)) return state_->last = e;
    return pass(inner_->sync_dir(p));
  }
  int spawn(const std::vector<std::string>& argv, bool null_stdout, int* exit_code,
            std::string* error) override {
    spawned.push_back(argv);
    if (int e = state_->hit(Fault::Spawn, argv.empty() ? std::string() : argv[0])) {
      *exit_code = -1;
      *error = std::strerror(ENOENT);
      return state_->last = e;
    }
    if (spawn_hook) {
      int rc = spawn_hook(argv, null_stdout, exit_code, error);
      if (rc) state_->last = rc;
      return rc;
    }
    return pass(inner_->spawn(argv, null_stdout, exit_code, error));
  }
  void console(const std::string& t) override { inner_->console(t); }
  void console_error(const std::string& t) override { inner_->console_error(t); }
  void clear_eol() override { inner_->clear_eol(); }
  void wait_key() override { inner_->wait_key(); }
  void flush_console() override { inner_->flush_console(); }
  time_t now() override { return clock ? clock : inner_->now(); }
  unsigned open_file_limit() override { return inner_->open_file_limit(); }
  long process_id() override { return inner_->process_id(); }
  bool process_alive(long pid) override { return inner_->process_alive(pid); }
  std::string host_name() override { return inner_->host_name(); }
  int last_error() override { return state_->last; }

 private:
  struct Rule {
    Fault op;
    int countdown;
    bool always;
    int error;
    std::string path_part;
  };

  static int default_error(Fault op) {
    switch (op) {
      case Fault::Open: return plat::kFileNotFound;
      case Fault::Lock: return plat::kSharingViolation;
      case Fault::Read: return plat::kReadFault;
      case Fault::Write: return plat::kDiskFull;
      case Fault::Sync:
      case Fault::SyncDir: return plat::kWriteFault;
      case Fault::Stat: return plat::kFileNotFound;
      case Fault::Find: return plat::kPathNotFound;
      case Fault::Spawn: return plat::kFileNotFound;
      default: return plat::kAccessDenied;
    }
  }

  static bool contains_nocase(const std::string& hay, const std::string& needle) {
    if (needle.empty()) return true;
    auto low = [](std::string s) {
      for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return s;
    };
    return low(hay).find(low(needle)) != std::string::npos;
  }

  struct State {
    std::vector<Rule> rules;
    int calls[static_cast<int>(Fault::kCount)] = {};
    int injected = 0;
    int last = 0;
    // The error to inject for this call of `op` on `path`, or 0.
    int hit(Fault op, const std::string& path) {
      ++calls[static_cast<int>(op)];
      for (size_t i = 0; i < rules.size(); ++i) {
        Rule& r = rules[i];
        if (r.op != op || !contains_nocase(path, r.path_part)) continue;
        if (!r.always && --r.countdown > 0) continue;
        int e = r.error ? r.error : default_error(op);
        if (!r.always) rules.erase(rules.begin() + static_cast<long>(i));
        ++injected;
        return e;
      }
      return 0;
    }
  };

  class FaultFile : public plat::File {
   public:
    FaultFile(std::unique_ptr<plat::File> f, std::shared_ptr<State> s, std::string path, plat::Env* inner)
        : f_(std::move(f)), s_(std::move(s)), path_(std::move(path)), inner_(inner) {}
    long read(void* buf, size_t n) override {
      if (int e = s_->hit(Fault::Read, path_)) {
        s_->last = e;
        return -1;
      }
      return check(f_->read(buf, n));
    }
    bool read_line(std::string* line, size_t max) override {
      if (int e = s_->hit(Fault::Read, path_)) {
        s_->last = e;
        line->clear();
        return false;
      }
      return f_->read_line(line, max);
    }
    long write(const void* buf, size_t n) override {
      if (int e = s_->hit(Fault::Write, path_)) {
        s_->last = e;
        return -1;
      }
      return check(f_->write(buf, n));
    }
    // Positional reads and writes count as reads and writes.
    long pread(void* buf, size_t n, int64_t offset) override {
      if (int e = s_->hit(Fault::Read, path_)) {
        s_->last = e;
        return -1;
      }
      return check(f_->pread(buf, n, offset));
    }
    long pwrite(const void* buf, size_t n, int64_t offset) override {
      if (int e = s_->hit(Fault::Write, path_)) {
        s_->last = e;
        return -1;
      }
      return check(f_->pwrite(buf, n, offset));
    }
    bool seek(int64_t offset, int whence) override { return f_->seek(offset, whence); }
    int64_t tell() override { return f_->tell(); }
    int64_t size() override { return f_->size(); }
    bool sync() override {
      if (int e = s_->hit(Fault::Sync, path_)) {
        s_->last = e;
        return false;
      }
      bool ok = f_->sync();
      if (!ok) s_->last = inner_->last_error();
      return ok;
    }
    void start_sync() override { f_->start_sync(); }
    bool truncate(int64_t size) override {
      if (int e = s_->hit(Fault::Truncate, path_)) {
        s_->last = e;
        return false;
      }
      bool ok = f_->truncate(size);
      if (!ok) s_->last = inner_->last_error();
      return ok;
    }
    bool identity(uint64_t* dev, uint64_t* ino) override { return f_->identity(dev, ino); }
    // A Lock fault on the path fails the byte-range lock as if another
    // process held it.
    bool try_lock(int64_t offset, int64_t len) override {
      if (int e = s_->hit(Fault::Lock, path_)) {
        s_->last = e == plat::kSharingViolation ? plat::kLockViolation : e;
        return false;
      }
      bool ok = f_->try_lock(offset, len);
      if (!ok) s_->last = inner_->last_error();
      return ok;
    }

   private:
    long check(long rc) {
      if (rc < 0) s_->last = inner_->last_error();
      return rc;
    }
    std::unique_ptr<plat::File> f_;
    std::shared_ptr<State> s_;
    std::string path_;
    plat::Env* inner_;
  };

  int pass(int rc) {
    if (rc) state_->last = rc;
    return rc;
  }

  plat::Env* inner_;
  plat::Env* prev_;
  bool installed_;
  std::shared_ptr<State> state_;
};

}  // namespace testutil
