// The one layer between ORX and the host system.
//
// Everything the program asks of the operating system goes through an Env:
// files, directories, programs, console and clock.  Paths are given the way
// the rest of the program forms them (DOS style: "C:\OUT\00FA0065.OUT",
// upper case, "\" separators); the layer maps them onto host paths:
//   - "\" and "/" both separate parts, repeated separators count as one;
//   - a drive "X:" maps to the directory in $ORX_DRIVE_X, else to "/";
//   - a path without drive is absolute when it starts with a separator,
//     else relative to the current directory;
//   - each part is resolved case-insensitively against the entries that
//     exist (exact match first); a part that does not exist is spelt in
//     lower case when it is created.
// Directory listings used for that are cached per directory and re-read only
// after the directory's modification time changed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat {

// DOS extended error codes, as Env::last_error() reports them.  Only
// kSharingViolation is tested by the program; the others are the nearest
// DOS codes for the host's errors.
enum DosError : int {
  kNoError = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kNotEnoughMemory = 8,
  kWriteFault = 29,
  kReadFault = 30,
  kGeneralFailure = 31,
  kSharingViolation = 32,
  kLockViolation = 33,
  kDiskFull = 39,
  kFileExists = 80,
};

enum class Access { Read, Write, ReadWrite };

// Share modes, emulated with flock() taken without waiting:
//   DenyWrite: shared lock for a reader, exclusive lock for a writer;
//   DenyAll:   exclusive lock.
// A lock that cannot be had fails the open with kSharingViolation.
enum class Share { None, DenyWrite, DenyAll };

struct OpenMode {
  Access access = Access::Read;
  bool create = false;     // create the file when it does not exist
  bool exclusive = false;  // with create: fail (kFileExists) when it exists
  bool truncate = false;   // cut an existing file to zero length
  bool append = false;     // every write goes to the end of the file
  bool text = false;       // CR LF read as LF, LF written as CR LF
  Share share = Share::None;

  // The modes the program uses.
  // Reading.
  static OpenMode reader(Share share = Share::None, bool text = false) {
    OpenMode m;
    m.share = share;
    m.text = text;
    return m;
  }
  // Reading and writing in place (binary), created when missing with `create`.
  static OpenMode updater(Share share = Share::DenyAll, bool create = false) {
    OpenMode m;
    m.access = Access::ReadWrite;
    m.create = create;
    m.share = share;
    return m;
  }
  // Appending, created when missing.
  static OpenMode appender(Share share, bool text) {
    OpenMode m;
    m.access = Access::Write;
    m.create = true;
    m.append = true;
    m.text = text;
    m.share = share;
    return m;
  }
  // A new file: the open fails (kFileExists) when one of the name exists.
  static OpenMode creator(Share share = Share::None) {
    OpenMode m;
    m.access = Access::Write;
    m.create = true;
    m.exclusive = true;
    m.share = share;
    return m;
  }
};

// An open file.  Closing (destruction) releases its lock.
class File {
 public:
  virtual ~File() = default;
  // Bytes read (0 at the end of the file) or -1 on error.  In text mode
  // CR LF comes back as LF.
  virtual long read(void* buf, size_t n) = 0;
  // Reads one line the way fgets does: up to and including the next LF, or
  // at most `max` characters.  Returns false when nothing could be read.
  virtual bool read_line(std::string* line, size_t max) = 0;
  // Bytes written or -1 on error.  In text mode an LF goes out as CR LF.
  // A write happens whole or leaves the file as it was: one that fails
  // part-way (disk full, file too large) cuts the file back to its size
  // before the write.  (Bytes it overwrote inside the file stay changed.)
  virtual long write(const void* buf, size_t n) = 0;
  long write(const std::string& s) { return write(s.data(), s.size()); }
  // whence: SEEK_SET, SEEK_CUR or SEEK_END.  Binary files only.
  virtual bool seek(int64_t offset, int whence) = 0;
  virtual int64_t tell() = 0;
  virtual int64_t size() = 0;
  // Data and metadata of the file to the disk.
  virtual bool sync() = 0;
  // Starts writing the file's data to the disk without waiting for it (a
  // hint, so that several files flushed one after the other are written
  // together); sync() still has to be called.
  virtual void start_sync() {}
  // Positional reads and writes (binary files): the file position is not
  // used and not moved.  Bytes read or written, -1 on error.
  virtual long pread(void* buf, size_t n, int64_t offset) {
    return seek(offset, SEEK_SET) ? read(buf, n) : -1;
  }
  virtual long pwrite(const void* buf, size_t n, int64_t offset) {
    return seek(offset, SEEK_SET) ? write(buf, n) : -1;
  }
  // Cuts the file to `size` bytes (binary files).  False on failure.
  virtual bool truncate(int64_t size) {
    (void)size;
    return false;
  }
  // Device and inode of the open file (fstat); false when the layer cannot
  // tell, and then the caller must not assume two files are the same.
  virtual bool identity(uint64_t* dev, uint64_t* ino) {
    (void)dev;
    (void)ino;
    return false;
  }
  // Takes a write lock on the `len` bytes at `offset` without waiting, as
  // an open-file-description lock: it excludes the record locks and the
  // open-file-description locks of every other open of the file (in this
  // process too), and is held until this File is closed.  The file must be
  // open for writing.  False when another holds the range (last_error()
  // kLockViolation) or the layer cannot lock.
  virtual bool try_lock(int64_t offset, int64_t len) {
    (void)offset;
    (void)len;
    return false;
  }
  // True when try_lock on that range would succeed now (no other open of
  // the file holds a lock on any of it); works on a file open for reading
  // only.  The default cannot tell and says yes.
  virtual bool lockable(int64_t offset, int64_t len) {
    (void)offset;
    (void)len;
    return true;
  }
};

enum class FindAttr {
  Normal,     // ordinary files; no directories, no hidden (".") names
  Directory,  // directories only
};

struct DirEntry {
  std::string name;  // the real spelling on the disk
  bool is_dir = false;
  int64_t size = 0;
  time_t mtime = 0;
  // Device and inode (from stat); both 0 when the layer does not tell.
  uint64_t dev = 0;
  uint64_t ino = 0;
};

// A directory asked again and again whether a name is in it, names that
// are mostly absent (the mailer's busy flags).  The default asks stat()
// each time; the host's probe keeps the directory open and its names in
// memory, so that a question costs one look at the directory's time stamp
// while the directory has not changed.
class DirProbe {
 public:
  virtual ~DirProbe() = default;
  // True when `name` (compared ignoring case) is in the directory now.
  virtual bool has(const std::string& name) = 0;
};

class Env {
 public:
  virtual ~Env() = default;

  // The host path of a DOS path: absolute, "/" separators, the real
  // spelling of every existing part and lower case for absent parts.  This
  // is the form of every path that leaves the program (flow-file lines,
  // archiver arguments).
  virtual std::string host_path(const std::string& path) = 0;

  // DOS wildcard search: `pattern` is a path whose last part may hold "*"
  // and "?" (name and extension matched separately, ignoring case; "NAME.*"
  // also matches "NAME").  Results in the host's directory order.  Returns
  // 0 (also when nothing matched) or a DOS error when the directory cannot
  // be read.
  virtual int find(const std::string& pattern, FindAttr attr,
                   std::vector<DirEntry>* out) = 0;

  // The same search, one entry at a time, as the directory is read: memory
  // does not grow with the size of the directory.  `fn` returns false to
  // stop.  Without `with_stat` only `name` and `is_dir` are filled (no stat
  // per entry).  Returns as find() does.
  virtual int find_each(const std::string& pattern, FindAttr attr, bool with_stat,
                        const std::function<bool(const DirEntry&)>& fn) {
    (void)with_stat;
    std::vector<DirEntry> all;
    int err = find(pattern, attr, &all);
    for (const DirEntry& e : all)
      if (!fn(e)) break;
    return err;
  }

  // Null on failure; last_error() then tells why.  Only regular files are
  // opened: a FIFO, device or directory in the place of the file fails the
  // open like a missing file (and never blocks).
  virtual std::unique_ptr<File> open(const std::string& path,
                                     const OpenMode& mode) = 0;

  // Each returns 0 or a DOS error (also kept for last_error()).
  virtual int rename(const std::string& from, const std::string& to) = 0;  // never overwrites
  // Renames `from` to `to` in one step, replacing `to` when it exists: at
  // every moment `to` is the old file or the new one.  (An Env that cannot
  // do that fails with kAccessDenied.)
  virtual int replace(const std::string& from, const std::string& to) {
    (void)from;
    (void)to;
    return kAccessDenied;
  }
  virtual int remove(const std::string& path) = 0;
  // Removes each of `paths` as remove() does: (*errors)[i] gets 0 or the
  // DOS error of paths[i]; returns how many failed.  The host may remove
  // them on several threads at once (on a file system that discards freed
  // blocks at once each deletion waits for the disk).  last_error() tells
  // nothing afterwards.  The default removes them one after the other
  // through remove(), so that a wrapping Env sees each deletion.
  virtual size_t remove_files(const std::vector<std::string>& paths, std::vector<int>* errors) {
    errors->assign(paths.size(), 0);
    size_t failed = 0;
    for (size_t i = 0; i < paths.size(); ++i)
      if (((*errors)[i] = remove(paths[i])) != 0) ++failed;
    return failed;
  }
  // Reads the first `len` bytes of each of `paths`, opened for reading
  // without a lock: (*heads)[i * len ...] gets them and (*got)[i] how many
  // were read (fewer for a shorter file), or -1 when the file could not be
  // opened or read (the caller opens it itself to learn why).  The host may
  // read them on several threads at once.  last_error() tells nothing
  // afterwards.  The default reads them one after the other through open(),
  // so that a wrapping Env sees each open and read.
  virtual void read_heads(const std::vector<std::string>& paths, size_t len, std::vector<unsigned char>* heads,
                          std::vector<long>* got) {
    heads->assign(paths.size() * len, 0);
    got->assign(paths.size(), -1);
    for (size_t i = 0; i < paths.size(); ++i) {
      std::unique_ptr<File> f = open(paths[i], OpenMode::reader());
      if (f) (*got)[i] = f->pread(heads->data() + i * len, len, 0);
    }
  }
  virtual int mkdir(const std::string& path) = 0;
  // The same, but a directory that does not exist is created spelt exactly
  // as the last part of `path` is written, not in lower case (a zone
  // directory spelt like the outbound it belongs to, as the mailer looks
  // for it).
  virtual int mkdir_as_spelt(const std::string& path) { return mkdir(path); }
  virtual int rmdir(const std::string& path) = 0;
  virtual int stat(const std::string& path, DirEntry* out) = 0;  // name, is_dir, size, mtime
  // The same without the time stamps (mtime stays 0): name, is_dir, size,
  // dev and ino.  Cheaper where the host keeps finer time stamps for files
  // whose times were looked at.
  virtual int stat_id(const std::string& path, DirEntry* out) { return stat(path, out); }
  // Makes the creations, renames and deletions inside a directory durable.
  virtual int sync_dir(const std::string& path) = 0;
  // A handle on the directory `path` whose sync() does what sync_dir does,
  // so that it can be flushed later from another thread.  Null on failure;
  // an Env that is threads_ok() has to provide it (without, a flush through
  // it fails and the batch stays unmarked).
  virtual std::unique_ptr<File> open_dir(const std::string& path) {
    (void)path;
    return nullptr;
  }

  // A probe of the directory `dir` (a DOS path ending in its separator, or
  // ""), or null when it cannot be had (the caller then asks stat()).
  virtual std::unique_ptr<DirProbe> probe_dir(const std::string& dir) {
    (void)dir;
    return nullptr;
  }

  // True when the files this Env opens may be written, flushed and closed
  // from a second thread while this one goes on using the Env.  The Env's
  // own calls stay on the thread that uses it.
  virtual bool threads_ok() { return false; }

  // Starts a program: argv[0] is looked up along PATH (a word with a
  // separator is a path and goes through the mapping); no shell.  Waits
  // for its end.  Returns 0 with *exit_code set, or a DOS error with
  // *error holding the system's text when the program could not be
  // started.  With null_stdout the child's standard output goes to
  // /dev/null.
  virtual int spawn(const std::vector<std::string>& argv, bool null_stdout,
                    int* exit_code, std::string* error) = 0;

  // Console: plain writes to standard output.
  virtual void console(const std::string& text) = 0;
  // Plain writes to the standard error stream, at once (never held back):
  // where the failures of a run go as well, for cron's mail and the
  // journal.
  virtual void console_error(const std::string& text) = 0;
  virtual void clear_eol() = 0;  // ESC [ K, only on a terminal
  virtual void wait_key() = 0;   // one key, no echo, only on a terminal
  // Console output may be held back while standard output is not a
  // terminal; this writes out what is held (also done before a program is
  // started, before a key is waited for, and when the run ends).
  virtual void flush_console() {}

  virtual time_t now() = 0;

  // How many files this process may hold open at once; the limit is raised
  // as far as the system allows (to a few thousand) the first time.
  virtual unsigned open_file_limit() { return 1024; }

  // This process's id, and whether a process of that id runs now (0 and
  // true where the layer cannot tell: nothing is then taken as stale).
  virtual long process_id() { return 0; }
  virtual bool process_alive(long pid) {
    (void)pid;
    return true;
  }
  // The name of this machine ("" where unknown): a process id means
  // something only on the machine that gave it.
  virtual std::string host_name() { return ""; }

  // The DOS extended error of the most recent failed call.
  virtual int last_error() = 0;
};

// The Env the program uses: the POSIX one unless a test installed another.
Env* env();
// Installs `e` (not owned) as the program's Env; null restores the default.
void set_env(Env* e);

// Broken-down local time and UTC of a time stamp (TZ applies).
struct tm local_time(time_t t);
struct tm utc_time(time_t t);

}  // namespace plat
