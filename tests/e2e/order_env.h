// An Env that watches the order in which a run makes its changes durable.
// It passes every call to another Env and keeps what is not yet on the
// disk: the files written, cut or made since their last flush, and the
// folders whose names changed (a file made or renamed into them) since
// theirs.  A call that gives mail up is a commit point:
//   - a write into a message store (a *.MSG file, a Squish or a JAM base):
//     the mark of a message sent, or its removal from a base;
//   - the deletion of a file (a packet merged or bundled, a routed flow
//     file, a killed message), the logs and busy flags aside.
// At each commit point everything the run wrote into the outbound before it
// must be on the disk: its bytes flushed, and its name in its folder
// flushed.  A power loss at that point then finds the mail in its new home,
// whatever order the disk wrote the rest in.  A commit point that finds
// something not yet flushed is a fault, reported one line each:
//   "<commit point>: not on the disk: <what> (<how it changed>)"
// and every commit point is listed in "<report>.points" ("remove <path>",
// "write <path>"), to show what was watched.
// What needs no such care is left out: the logs, the busy flags (a flag
// lost with the power is a flag the next run need not remove), the
// archiver's temporary folders (what is in them is on its way into a bundle,
// and goes only once the bundle is in place), the stores themselves (a store
// changes in an order of its own, and a killed message that comes back is
// sent twice, not lost), and deletions (a packet that comes back is a
// duplicate).
//
// The archiver is another program: after it ends, each file its command
// line names that the disk holds counts as written and not flushed, and its
// folder as changed (an archiver may replace the bundle under a new name).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/env_wrapper.h"

namespace order {

class OrderEnv : public plat::EnvWrapper {
 public:
  OrderEnv(plat::Env* target, std::string report) : EnvWrapper(target), report_(std::move(report)) {}

  // ---- Env ----------------------------------------------------------------
  std::unique_ptr<plat::File> open(const std::string& p, const plat::OpenMode& m) override {
    plat::DirEntry e;
    const bool existed = target()->stat(p, &e) == 0;
    std::unique_ptr<plat::File> f = target()->open(p, m);
    if (!f) return nullptr;
    const std::string host = target()->host_path(p);
    if (m.create || m.truncate) {
      if (!existed) changed_name(host, "made");
      if (m.truncate || !existed) written(host, "made");
    }
    return std::make_unique<OrderFile>(std::move(f), this, host, false);
  }
  int rename(const std::string& a, const std::string& b) override {
    const std::string from = target()->host_path(a);
    const int rc = target()->rename(a, b);
    if (rc == 0) moved(from, target()->host_path(b));
    return rc;
  }
  int replace(const std::string& a, const std::string& b) override {
    const std::string from = target()->host_path(a);
    const int rc = target()->replace(a, b);
    if (rc == 0) moved(from, target()->host_path(b));
    return rc;
  }
  int remove(const std::string& p) override {
    const std::string host = target()->host_path(p);
    if (!scratch(host)) commit_point("remove " + host, in_temp_folder(host));
    forget(host);
    return target()->remove(p);
  }
  int mkdir(const std::string& p) override {
    const int rc = target()->mkdir(p);
    if (rc == 0) changed_name(target()->host_path(p), "folder made");
    return rc;
  }
  int mkdir_as_spelt(const std::string& p) override {
    const int rc = target()->mkdir_as_spelt(p);
    if (rc == 0) changed_name(target()->host_path(p), "folder made");
    return rc;
  }
  int rmdir(const std::string& p) override {
    return target()->rmdir(p);
  }
  int sync_dir(const std::string& p) override {
    const int rc = target()->sync_dir(p);
    if (rc == 0) flushed_folder(target()->host_path(p));
    return rc;
  }
  std::unique_ptr<plat::File> open_dir(const std::string& p) override {
    std::unique_ptr<plat::File> f = target()->open_dir(p);
    if (!f) return nullptr;
    return std::make_unique<OrderFile>(std::move(f), this, target()->host_path(p), true);
  }
  int spawn(const std::vector<std::string>& argv, bool null_stdout, int* code, std::string* error) override {
    const int rc = target()->spawn(argv, null_stdout, code, error);
    for (size_t i = 1; i < argv.size(); ++i) {
      struct stat st {};
      if (::stat(argv[i].c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      written(argv[i], "written by " + argv[0]);
      changed_name(argv[i], "written by " + argv[0]);
    }
    return rc;
  }

  // The faults seen so far.
  unsigned faults() {
    std::lock_guard<std::mutex> l(mu_);
    return faults_;
  }

 private:
  class OrderFile : public plat::File {
   public:
    OrderFile(std::unique_ptr<plat::File> f, OrderEnv* env, std::string host, bool folder)
        : f_(std::move(f)), env_(env), host_(std::move(host)), folder_(folder) {}
    using plat::File::write;
    long read(void* b, size_t n) override { return f_->read(b, n); }
    bool read_line(std::string* l, size_t m) override { return f_->read_line(l, m); }
    long write(const void* b, size_t n) override {
      env_->before_write(host_);
      const long rc = f_->write(b, n);
      env_->written(host_, "written");
      return rc;
    }
    long pwrite(const void* b, size_t n, int64_t o) override {
      env_->before_write(host_);
      const long rc = f_->pwrite(b, n, o);
      env_->written(host_, "written");
      return rc;
    }
    long pread(void* b, size_t n, int64_t o) override { return f_->pread(b, n, o); }
    bool seek(int64_t o, int w) override { return f_->seek(o, w); }
    int64_t tell() override { return f_->tell(); }
    int64_t size() override { return f_->size(); }
    bool sync() override {
      const bool ok = f_->sync();
      if (ok) folder_ ? env_->flushed_folder(host_) : env_->flushed(host_);
      return ok;
    }
    void start_sync() override { f_->start_sync(); }
    bool truncate(int64_t s) override {
      env_->before_write(host_);
      const bool ok = f_->truncate(s);
      env_->written(host_, "cut");
      return ok;
    }
    bool identity(uint64_t* d, uint64_t* i) override { return f_->identity(d, i); }
    bool try_lock(int64_t o, int64_t n) override { return f_->try_lock(o, n); }

   private:
    std::unique_ptr<plat::File> f_;
    OrderEnv* env_;
    std::string host_;
    bool folder_;
  };

  static std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }
  static std::string name_of(const std::string& host) {
    const size_t slash = host.find_last_of('/');
    return upper(slash == std::string::npos ? host : host.substr(slash + 1));
  }
  static std::string folder_of(const std::string& host) {
    const size_t slash = host.find_last_of('/');
    return slash == std::string::npos ? "." : host.substr(0, slash);
  }
  static std::string key(std::string host) {
    while (host.size() > 1 && host.back() == '/') host.pop_back();
    return host;
  }
  static bool ends_with(const std::string& s, const char* tail) {
    const size_t n = std::char_traits<char>::length(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
  }
  // A message store: a *.MSG file, a Squish or a JAM base.
  static bool store(const std::string& host) {
    const std::string n = name_of(host);
    for (const char* ext : {".MSG", ".SQD", ".SQI", ".SQL", ".JHR", ".JDT", ".JDX", ".JLR"}) {
      if (ends_with(n, ext)) return true;
    }
    return false;
  }
  // The logs and the busy flags.
  static bool scratch(const std::string& host) {
    const std::string n = name_of(host);
    return ends_with(n, ".LOG") || ends_with(n, ".BSY") || ends_with(n, ".CSY") || n.rfind("ORXFLAG.", 0) == 0;
  }
  // What needs no flush before mail is given up (see above).
  static bool exempt(const std::string& host) {
    return scratch(host) || in_temp_folder(host) || store(host);
  }
  // Inside an archiver's temporary folder: "ORXT" and seven hex digits.
  static bool in_temp_folder(const std::string& host) {
    const std::string u = upper(host);
    for (size_t at = 0; (at = u.find("/ORXT", at)) != std::string::npos; ++at) {
      size_t n = 0;
      while (at + 5 + n < u.size() && std::isxdigit(static_cast<unsigned char>(u[at + 5 + n]))) ++n;
      if (n == 7 && (at + 12 == u.size() || u[at + 12] == '/')) return true;
    }
    return false;
  }

  void before_write(const std::string& host) {
    if (store(host)) commit_point("write " + host, false);
  }
  // (What is written in a temporary folder is kept, not checked: a bundle
  // made there takes its state along when it is renamed into its place.)
  void written(const std::string& host, const std::string& how) {
    if (scratch(host) || store(host)) return;
    std::lock_guard<std::mutex> l(mu_);
    files_[key(host)] = how;
  }
  void changed_name(const std::string& host, const std::string& how) {
    if (exempt(host)) return;
    std::lock_guard<std::mutex> l(mu_);
    folders_[key(folder_of(key(host)))] = name_of(key(host)) + " " + how;
  }
  void moved(const std::string& from, const std::string& to) {
    {
      std::lock_guard<std::mutex> l(mu_);
      auto it = files_.find(key(from));
      if (it != files_.end()) {
        const std::string how = it->second;
        files_.erase(it);
        if (!scratch(to) && !store(to)) files_[key(to)] = how + ", renamed";
      }
    }
    changed_name(to, "renamed from " + name_of(from));
  }
  void forget(const std::string& host) {
    std::lock_guard<std::mutex> l(mu_);
    files_.erase(key(host));
  }
  void flushed(const std::string& host) {
    std::lock_guard<std::mutex> l(mu_);
    files_.erase(key(host));
  }
  void flushed_folder(const std::string& host) {
    std::lock_guard<std::mutex> l(mu_);
    folders_.erase(key(host));
  }

  // A bundle ("0000FFFF.MO0": a weekday and a digit or letter) or a flow
  // file.
  static bool bundle_or_flow(const std::string& host) {
    const std::string n = name_of(host);
    const size_t dot = n.find_last_of('.');
    if (dot == std::string::npos || n.size() - dot != 4) return false;
    const std::string ext = n.substr(dot + 1);
    if (ext[1] == 'L' && ext[2] == 'O') return true;
    static const char* const days[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
    for (const char* d : days) {
      if (ext.compare(0, 2, d) == 0 && std::isalnum(static_cast<unsigned char>(ext[2]))) return true;
    }
    return false;
  }

  // `bundled`: a packet of a temporary folder goes, which needs only its
  // bundle and the flow file that lists it on the disk (the rest of the
  // outbound may be half-way through a step of its own).
  void commit_point(const std::string& what, bool bundled) {
    std::lock_guard<std::mutex> l(mu_);
    std::string lines;
    for (const auto& [file, how] : files_) {
      if (in_temp_folder(file) || (bundled && !bundle_or_flow(file))) continue;
      lines += what + ": not on the disk: " + file + " (" + how + ")\n";
    }
    for (const auto& [folder, how] : folders_) {
      if (bundled && !bundle_or_flow(how.substr(0, how.find(' ')))) continue;
      lines += what + ": not on the disk: the names of " + folder + " (" + how + ")\n";
    }
    append(report_ + ".points", what + "\n");
    if (lines.empty()) return;
    ++faults_;
    append(report_, lines);
  }

  static void append(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (::write(fd, text.data(), text.size()) < 0) {
    }
    ::close(fd);
  }

  std::string report_;
  std::mutex mu_;
  std::map<std::string, std::string> files_;    // not flushed since written: how
  std::map<std::string, std::string> folders_;  // names not flushed: the last change
  unsigned faults_ = 0;
};

}  // namespace order
