// An Env that changes nothing: the dry run's.
//
// It wraps the real Env.  Reads of files and folders pass through; every
// change (a file opened for writing, created, appended to, truncated,
// renamed, replaced or removed, a folder made or removed, a flush) goes to
// an overlay in memory, keyed by host path (in lower case), so that the
// later steps of the same run see what the earlier ones did: a search
// merges the overlay into the real listing, a stat or an open finds the
// overlay's file first.
//
// A real file opened for writing is opened read-only on the disk (with the
// share mode's lock, so that a file another program holds is refused as it
// would be), and its bytes are read from there only when they are read:
// what is written is kept as extents over them.  So a log, a packet or a
// base is never copied whole, and nothing needs write permission.
//
// A program (an archiver, a bundle test) is started on copies: every
// argument naming a file of the merged view (or a new file in a folder of
// it) is copied into a scratch folder outside the node ($TMPDIR, else
// /tmp) under its own name, the program runs on the copies, what it left of
// them goes back into the overlay, and the scratch folder is removed.  So a
// bundle grows as the archiver makes it grow, and a program that cannot be
// started, or fails, does so as in a run.  Where no scratch folder can be
// made, an archiver call (its words, then the bundle and the packet, as
// host paths) makes the bundle grow by the packet's bytes and any other
// command ends with exit code 0.  Files are never shared with a second
// thread (threads_ok() is false).
//
// The console (standard output and standard error) passes through until it
// is muted; say() always writes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"

namespace plat {

// The bytes of one file of the overlay: the first `base_len` bytes of the
// real file `base` (a host path), with the `extents` written over them;
// bytes in neither read as zero.
struct DryContent {
  std::string base;
  int64_t base_len = 0;
  std::map<int64_t, std::string> extents;  // offset -> bytes, never overlapping
  int64_t size = 0;
  time_t mtime = 0;
  uint64_t ino = 0;
  uint64_t version = 0;  // grows with every change

  void write(const char* p, size_t n, int64_t at);
  void truncate(int64_t to);
};

class DryEnv : public Env {
 public:
  // The device number the overlay's files report.
  static constexpr uint64_t kDev = 0xD27;

  explicit DryEnv(Env* real);
  ~DryEnv() override;
  DryEnv(const DryEnv&) = delete;
  DryEnv& operator=(const DryEnv&) = delete;

  Env* real() const { return real_; }
  // While muted, console(), console_error() and clear_eol() write nothing.
  void mute(bool on) { muted_ = on; }
  // Writes to the real console whether muted or not.
  void say(const std::string& text) { real_->console(text); }

  std::string host_path(const std::string& path) override;
  int find(const std::string& pattern, FindAttr attr, std::vector<DirEntry>* out) override;
  std::unique_ptr<File> open(const std::string& path, const OpenMode& mode) override;
  int rename(const std::string& from, const std::string& to) override;
  int replace(const std::string& from, const std::string& to) override;
  int remove(const std::string& path) override;
  int mkdir(const std::string& path) override;
  int mkdir_as_spelt(const std::string& path) override;
  int rmdir(const std::string& path) override;
  int stat(const std::string& path, DirEntry* out) override;
  int sync_dir(const std::string& path) override;
  std::unique_ptr<File> open_dir(const std::string& path) override;
  bool threads_ok() override { return false; }
  int spawn(const std::vector<std::string>& argv, bool null_stdout, int* exit_code,
            std::string* error) override;
  void console(const std::string& text) override;
  void console_error(const std::string& text) override;
  void clear_eol() override;
  void wait_key() override { real_->wait_key(); }
  void flush_console() override { real_->flush_console(); }
  time_t now() override { return real_->now(); }
  unsigned open_file_limit() override { return real_->open_file_limit(); }
  long process_id() override { return real_->process_id(); }
  bool process_alive(long pid) override { return real_->process_alive(pid); }
  std::string host_name() override { return real_->host_name(); }
  int last_error() override { return own_error_ ? error_ : real_->last_error(); }
  // The error a file of the overlay met (a lock held by another program).
  void set_error(int dos) { fail(dos); }

 private:
  struct Node {
    bool present = true;  // false: removed in the overlay
    bool is_dir = false;
    std::string name;     // the spelling of the last part
    std::shared_ptr<DryContent> data;
  };
  // What a name is in the merged view.
  enum class Seen { Absent, NoFolder, OverlayFile, OverlayDir, Real };

  std::string key_of(const std::string& path);
  // The state of `key` (for the DOS path `path`); *node for the overlay's.
  Seen look(const std::string& path, const std::string& key, Node** node, DirEntry* real_st);
  // True when the folder holding `key` exists in the merged view.
  bool parent_exists(const std::string& key);
  // An ancestor of `key` that hides the real names below it (removed, or
  // made in the overlay).
  bool hidden(const std::string& key) const;
  int make_dir(const std::string& path, bool as_spelt);
  int move(const std::string& from, const std::string& to, bool replace);
  std::shared_ptr<DryContent> content_of_real(const std::string& path, const DirEntry& st);
  uint64_t next_ino() { return ++inos_; }
  std::string make_scratch();
  int append_only(const std::vector<std::string>& argv, int* exit_code);
  int fail(int dos) {
    own_error_ = true;
    error_ = dos;
    return dos;
  }
  void passed() { own_error_ = false; }

  Env* real_;
  bool muted_ = false;
  bool own_error_ = true;
  int error_ = 0;
  uint64_t inos_ = 0;
  unsigned scratches_ = 0;
  std::map<std::string, Node> nodes_;
};

}  // namespace plat
