// The POSIX implementation of the platform layer.
//
// Path resolution is the hot part: every call maps a DOS path onto the host
// tree case-insensitively.  Two caches keep that cheap:
//   - the listing of each directory consulted, keyed by its host path and
//     validated by device, inode and nanosecond modification time, so that a
//     name (present or absent) costs a hash lookup, not a directory scan;
//   - the host spelling of each directory prefix resolved, validated by one
//     stat of that directory, whose result also validates its listing.
// So an open of an existing file costs one stat beyond the open itself.
// Creations, renames and deletions made through the layer update the
// cached listings in place.  A listing read within kRacyNs of its
// directory's time stamp is not trusted (the host's time stamps are coarse,
// a change in the same tick would leave the stamp unchanged) and is read
// again at its next use; one updated in place is read again once, at its
// first use after that time.
#pragma once

#include <sys/stat.h>

#include <cstdint>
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
  std::unique_ptr<File> open(const std::string& path, const OpenMode& mode) override;
  int rename(const std::string& from, const std::string& to) override;
  int remove(const std::string& path) override;
  int mkdir(const std::string& path) override;
  int rmdir(const std::string& path) override;
  int stat(const std::string& path, DirEntry* out) override;
  int sync_dir(const std::string& path) override;
  int spawn(const std::vector<std::string>& argv, bool null_stdout, int* exit_code,
            std::string* error) override;
  void console(const std::string& text) override;
  void clear_eol() override;
  void wait_key() override;
  time_t now() override;
  int last_error() override { return *last_error_; }

  // Directory listings read from the disk so far (resolution and search).
  long listings_read() const { return listings_read_; }
  // Forgets every cached listing and directory prefix.
  void drop_caches();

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
    bool found = false;       // the last part was found in the listing
    bool relative = false;    // host is relative to the current directory
  };

  // Maps `path`; with `lookup_last` false the last part is only spelt in
  // lower case, not looked up (find() reads that directory itself).
  void resolve(const std::string& path, Resolved* r, bool lookup_last = true);
  // The valid listing of host directory `dir` (st: its stat when known), or
  // null when it is no readable directory.
  Listing* listing(const std::string& dir, const struct stat* st);
  bool read_listing(const std::string& dir, const struct stat& st, Listing* l);
  // In-place updates after our own changes, then refresh() re-reads the
  // directory's time stamp so the listing stays valid.
  void note_added(const std::string& dir, const std::string& name);
  void note_removed(const std::string& dir, const std::string& name);
  void refresh(const std::string& dir);
  void distrust(const std::string& dir);
  void forget_prefixes_under(const std::string& host);
  std::string absolute(const Resolved& r);
  std::string find_program(const std::string& word);

  int fail(int dos) {
    *last_error_ = dos;
    return dos;
  }
  int fail_errno(int err, bool dir_missing = false) { return fail(dos_error_of(err, dir_missing)); }

  std::unordered_map<std::string, Listing> listings_;
  std::unordered_map<std::string, std::string> prefixes_;  // DOS dir key -> host dir
  std::shared_ptr<int> last_error_;
  long listings_read_ = 0;
  int stdout_tty_ = -1;  // unknown until the first clear_eol()
};

}  // namespace plat
