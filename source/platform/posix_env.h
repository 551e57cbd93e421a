// The POSIX implementation of the platform layer.
//
// Path resolution is the hot part: every call maps a DOS path onto the host
// tree case-insensitively.  Two caches keep that cheap:
//   - the listing of each directory consulted, keyed by its host path and
//     validated by device, inode and nanosecond modification time, so that a
//     name (present or absent) costs a hash lookup, not a directory scan;
//   - the host spelling of each directory prefix resolved.
// A call on an existing name (open without create, stat, remove, rmdir, the
// source of a rename) first tries the spelling it most likely has, under the
// cached prefix and without any other system call: the spelling the cached
// listing holds, else the lower-case one (or the spelling as given, in a
// directory where that is what was found last).  Only when that fails with
// ENOENT or ENOTDIR is the prefix checked by a stat, the listing validated
// (re-read when the directory changed) and the call made with the name the
// listing gives.  An absent name so costs two system calls.  A creation
// (open with create, mkdir, the target of a rename) always consults the
// validated listing first, so that no other spelling of the name is missed.
// Creations, renames and deletions made through the layer update the
// cached listings in place: after a creation one stat re-reads the
// directory's time stamp; after a deletion the new stamp is taken at the
// next validation when it is no later than our own change.  A listing read
// within kRacyNs of its directory's time stamp is not trusted (the host's
// time stamps are coarse, a change in the same tick would leave the stamp
// unchanged) and is read again at its next use; one updated in place is read
// again once, at its first use after that time.  Those stamps and the clock
// they are held against are both the kernel's (kernel_time.h): a process
// shown another date keeps its caches as sound as one on the real clock,
// and a stamp ahead of the kernel's clock (set so, or made before the clock
// was put back) is never trusted.
#pragma once

#include <sys/stat.h>

#include <atomic>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/env.h"

namespace plat {

// The DOS error nearest to the host error `err`.  ENOENT is "path not
// found" (3) when `dir_missing`, else "file not found" (2).
int dos_error_of(int err, bool dir_missing = false);

// The handle of an open directory (descriptor `fd`, owned): its sync()
// makes the directory's entries durable.
std::unique_ptr<File> make_dir_file(int fd, std::shared_ptr<std::atomic<int>> err);

// ASCII lower case, the spelling of names created on the host.
std::string lower_name(std::string_view s);

class PosixEnv : public Env {
 public:
  // A listing read less than this long after its directory's time stamp is
  // read again at its next use.
  static constexpr int64_t kRacyNs = 20'000'000;

  PosixEnv();
  ~PosixEnv() override;
  PosixEnv(const PosixEnv&) = delete;
  PosixEnv& operator=(const PosixEnv&) = delete;

  std::string host_path(const std::string& path) override;
  int find(const std::string& pattern, FindAttr attr, std::vector<DirEntry>* out) override;
  int find_each(const std::string& pattern, FindAttr attr, bool with_stat,
                const std::function<bool(const DirEntry&)>& fn) override;
  std::unique_ptr<File> open(const std::string& path, const OpenMode& mode) override;
  int rename(const std::string& from, const std::string& to) override;
  int replace(const std::string& from, const std::string& to) override;
  int remove(const std::string& path) override;
  size_t remove_files(const std::vector<std::string>& paths, std::vector<int>* errors) override;
  void read_heads(const std::vector<std::string>& paths, size_t len, std::vector<unsigned char>* heads,
                  std::vector<long>* got) override;
  int mkdir(const std::string& path) override;
  int mkdir_as_spelt(const std::string& path) override;
  int rmdir(const std::string& path) override;
  int stat(const std::string& path, DirEntry* out) override;
  int stat_id(const std::string& path, DirEntry* out) override;
  int sync_dir(const std::string& path) override;
  std::unique_ptr<File> open_dir(const std::string& path) override;
  std::unique_ptr<DirProbe> probe_dir(const std::string& dir) override;
  bool threads_ok() override { return true; }
  int spawn(const std::vector<std::string>& argv, bool null_stdout, int* exit_code,
            std::string* error) override;
  void console(const std::string& text) override;
  void console_error(const std::string& text) override;
  void clear_eol() override;
  void wait_key() override;
  void flush_console() override;
  time_t now() override;
  unsigned open_file_limit() override;
  long process_id() override;
  bool process_alive(long pid) override;
  std::string host_name() override;
  int last_error() override { return *last_error_; }

  // Directory listings read from the disk so far (resolution and search).
  long listings_read() const { return listings_read_; }
  // Names held in all cached listings together.
  size_t cached_names() const;
  // Forgets every cached listing and directory prefix.
  void drop_caches();

  // Console output held back while standard output is no terminal is
  // written out when it reaches this size.
  static constexpr size_t kConsoleHold = 8 * 1024;

 private:
  // The names of one directory: lower-case name -> real spelling (several
  // when names differ only in case).
  struct Listing {
    dev_t dev = 0;
    ino_t ino = 0;
    struct timespec mtime = {0, 0};
    bool trusted = false;
    // Updated in place within kRacyNs of the directory's time stamp: read
    // once more when that time is over, in case another process changed the
    // directory in the same tick.
    bool settle = false;
    // Changed by our own deletion after `mtime` was taken; a later stamp no
    // later than `own_until` is that change.
    bool own_pending = false;
    struct timespec own_until = {0, 0};
    std::unordered_multimap<std::string, std::string> names;
    const std::string* lookup(std::string_view name) const;
    void add(const std::string& name);
    void erase(const std::string& name);
  };

  // A DOS path mapped onto the host.
  struct Resolved {
    std::string host;         // host path of the whole path ("" = current dir)
    std::string dir;          // host path of the directory of the last part
    std::string name;         // host spelling of the last part ("" when none)
    bool dir_exists = false;  // every directory part exists
    bool found = false;       // the last part was found in the listing (or is held there)
    bool relative = false;    // host is relative to the current directory
  };

  // Maps `path`; with `lookup_last` false the last part is only spelt in
  // lower case, not looked up (find() reads that directory itself).
  void resolve(const std::string& path, Resolved* r, bool lookup_last = true);
  // The first guess for an existing name: the cached prefix and the likely
  // spelling, no system call.  False when no prefix is cached.  `key` gets
  // the prefix key either way.
  bool guess(const std::string& path, Resolved* r, std::string* key, std::string* given);
  // Runs `op` (0 or -1 with errno) on the host spelling of the existing name
  // `path`: the guess first, then the validated resolution.  `r` describes
  // the name the last attempt used.
  int on_existing(const std::string& path, Resolved* r, const std::function<int(const Resolved&)>& op);
  // The valid listing of host directory `dir` (st: its stat when known), or
  // null when it is no readable directory.
  Listing* listing(const std::string& dir, const struct stat* st);
  bool read_listing(const std::string& dir, const struct stat& st, Listing* l);
  // In-place updates after our own changes, then refresh() re-reads the
  // directory's time stamp so the listing stays valid.
  void note_added(const std::string& dir, const std::string& name);
  void note_removed(const std::string& dir, const std::string& name);
  void refresh(const std::string& dir);
  // A deletion of ours in `dir` whose time stamp was not read.
  void own_change(const std::string& dir);
  void distrust(const std::string& dir);
  void forget_prefixes_under(const std::string& host);
  std::string absolute(const Resolved& r);
  std::string find_program(const std::string& word);
  std::string search_path(const std::string& list, const std::string& word);
  std::unordered_map<std::string, std::string> programs_;  // word -> host path found
  std::string programs_path_;                               // the PATH they were found along

  int fail(int dos) {
    *last_error_ = dos;
    return dos;
  }
  int fail_errno(int err, bool dir_missing = false) { return fail(dos_error_of(err, dir_missing)); }

  // Opens with O_NOATIME (reads leave the access time alone, as DOS keeps
  // none) until the host refuses it once: it is allowed only on files of
  // our own.
  bool noatime_ = true;
  int open_host(const std::string& host, int flags);

  std::unordered_map<std::string, Listing> listings_;
  struct Prefix {
    std::string host;       // host path of the directory
    bool as_given = false;  // names here were last found spelt as given, not in lower case
  };
  std::unordered_map<std::string, Prefix> prefixes_;  // DOS dir key -> host dir
  // Shared with the open files, which may be used from a second thread.
  std::shared_ptr<std::atomic<int>> last_error_;
  long listings_read_ = 0;
  int stdout_tty_ = -1;  // unknown until the first console output
  std::string held_;     // console output not yet written
  bool stdout_is_tty();
};

}  // namespace plat
