// An Env that hands every call to another Env: the base of Envs that change
// only a few calls (a fixed clock, a captured console, injected faults).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"

namespace plat {

// Forwards each Env call unchanged to one target Env, so a subclass overrides just the calls it
// wants to alter and the rest keep the target's behaviour. Control passes one way: what the target
// calls on itself does not come back through the wrapper. With a PosixEnv target on a terminal,
// clear_eol() writes through PosixEnv's own console(), so a subclass that captures console() must
// override clear_eol() as well.
class EnvWrapper : public Env {
 public:
  // The target must not be null, since the calls below dereference it without a test.
  explicit EnvWrapper(Env* target) : target_(target) {}
  Env* target() const { return target_; }

  std::string host_path(const std::string& p) override { return target_->host_path(p); }
  int find(const std::string& p, FindAttr a, std::vector<DirEntry>* o) override {
    return target_->find(p, a, o);
  }
  // Goes to the target separately from find(), so a subclass that filters or fails one must
  // override both.
  int find_each(const std::string& p, FindAttr a, bool with_stat,
                const std::function<bool(const DirEntry&)>& fn) override {
    return target_->find_each(p, a, with_stat, fn);
  }
  // The File goes straight to the caller, so its later reads and writes bypass this wrapper;
  // changing them means returning a File of the subclass's own.
  std::unique_ptr<File> open(const std::string& p, const OpenMode& m) override {
    return target_->open(p, m);
  }
  int rename(const std::string& a, const std::string& b) override { return target_->rename(a, b); }
  int replace(const std::string& a, const std::string& b) override { return target_->replace(a, b); }
  int remove(const std::string& p) override { return target_->remove(p); }
  int mkdir(const std::string& p) override { return target_->mkdir(p); }
  int mkdir_as_spelt(const std::string& p) override { return target_->mkdir_as_spelt(p); }
  long process_id() override { return target_->process_id(); }
  bool process_alive(long pid) override { return target_->process_alive(pid); }
  std::string host_name() override { return target_->host_name(); }
  std::unique_ptr<DirProbe> probe_dir(const std::string& d) override { return target_->probe_dir(d); }
  int rmdir(const std::string& p) override { return target_->rmdir(p); }
  int stat(const std::string& p, DirEntry* o) override { return target_->stat(p, o); }
  int stat_id(const std::string& p, DirEntry* o) override { return target_->stat_id(p, o); }
  int sync_dir(const std::string& p) override { return target_->sync_dir(p); }
  std::unique_ptr<File> open_dir(const std::string& p) override { return target_->open_dir(p); }
  bool threads_ok() override { return target_->threads_ok(); }
  int spawn(const std::vector<std::string>& argv, bool null_stdout, int* code,
            std::string* error) override {
    return target_->spawn(argv, null_stdout, code, error);
  }
  void console(const std::string& t) override { target_->console(t); }
  void console_error(const std::string& t) override { target_->console_error(t); }
  void clear_eol() override { target_->clear_eol(); }
  void wait_key() override { target_->wait_key(); }
  void flush_console() override { target_->flush_console(); }
  time_t now() override { return target_->now(); }
  unsigned open_file_limit() override { return target_->open_file_limit(); }
  // Reports the target's error; a subclass that fails a call without forwarding it must override
  // this too.
  int last_error() override { return target_->last_error(); }

 private:
  // Not owned: it must outlive the wrapper, which never deletes it.
  Env* target_;
};

}  // namespace plat
