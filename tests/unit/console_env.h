// An Env for tests that passes everything to the program's own Env but
// keeps what goes to the console (and, for death tests, also writes it to
// the standard error stream, where EXPECT_EXIT looks for it).
#pragma once

#include <cstdio>
#include <string>

#include "platform/env.h"

namespace testutil {

class ConsoleEnv : public plat::Env {
 public:
  explicit ConsoleEnv(bool to_stderr = false) : base_(plat::env()), to_stderr_(to_stderr) {
    plat::set_env(this);
  }
  ~ConsoleEnv() override { plat::set_env(nullptr); }

  std::string text;  // everything written to the console
  int keys = 0;      // wait_key calls
  size_t text_at_first_key = std::string::npos;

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
  void console(const std::string& t) override {
    text += t;
    if (to_stderr_) fputs(t.c_str(), stderr);
  }
  void clear_eol() override {}
  void wait_key() override {
    if (keys++ == 0) text_at_first_key = text.size();
    if (to_stderr_) fputs("<KEY>", stderr);
  }
  time_t now() override { return base_->now(); }
  int last_error() override { return base_->last_error(); }

 private:
  plat::Env* base_;
  bool to_stderr_;
};

}  // namespace testutil
