// Open files: binary and text mode, share modes by flock(), byte-range
// locks as open-file-description locks.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix_env.h"

namespace plat {
namespace {

constexpr size_t kBufSize = 32 * 1024;

class PosixFile : public File {
 public:
  PosixFile(int fd, bool text, std::shared_ptr<std::atomic<int>> err, int64_t size)
      : fd_(fd), text_(text), err_(std::move(err)), floor_(size) {}
  ~PosixFile() override { ::close(fd_); }  // releases the lock
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  long read(void* buf, size_t n) override {
    char* out = static_cast<char*>(buf);
    size_t k = 0;
    if (text_) {
      while (k < n) {
        int c = get();
        if (c < 0) break;
        out[k++] = static_cast<char>(c);
      }
    } else {
      while (k < n) {
        if (pos_ < len_) {
          size_t take = std::min(n - k, len_ - pos_);
          std::memcpy(out + k, buf_.get() + pos_, take);
          pos_ += take;
          k += take;
        } else if (n - k >= kBufSize) {
          ssize_t got = raw_read(out + k, n - k);
          if (got <= 0) break;
          k += static_cast<size_t>(got);
        } else if (!fill()) {
          break;
        }
      }
    }
    if (k == 0 && failed_) return -1;
    return static_cast<long>(k);
  }

  bool read_line(std::string* line, size_t max) override {
    line->clear();
    while (line->size() < max) {
      int c = get();
      if (c < 0) break;
      line->push_back(static_cast<char>(c));
      if (c == '\n') break;
    }
    return !line->empty();
  }

  long write(const void* buf, size_t n) override {
    if (!drop_read_buffer()) return -1;
    const char* in = static_cast<const char*>(buf);
    if (!text_) return write_all(in, n) ? static_cast<long>(n) : -1;
    std::string out;
    out.reserve(n + n / 16 + 2);
    for (size_t i = 0; i < n; ++i) {
      if (in[i] == '\n') out.push_back('\r');
      out.push_back(in[i]);
    }
    return write_all(out.data(), out.size()) ? static_cast<long>(n) : -1;
  }

  bool seek(int64_t offset, int whence) override {
    if (whence == SEEK_CUR) {
      int64_t at = tell();
      if (at < 0) return false;
      offset += at;
      whence = SEEK_SET;
    }
    pos_ = len_ = 0;
    if (::lseek(fd_, static_cast<off_t>(offset), whence) < 0) return error(errno);
    failed_ = false;
    return true;
  }

  int64_t tell() override {
    off_t at = ::lseek(fd_, 0, SEEK_CUR);
    if (at < 0) {
      error(errno);
      return -1;
    }
    return static_cast<int64_t>(at) - static_cast<int64_t>(len_ - pos_);
  }

  int64_t size() override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
      error(errno);
      return -1;
    }
    note_size(static_cast<int64_t>(st.st_size));
    return static_cast<int64_t>(st.st_size);
  }

  bool truncate(int64_t size) override {
    if (text_ || size < 0) return error(EINVAL);
    pos_ = len_ = 0;
    while (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
      if (errno != EINTR) return error(errno);
    }
    floor_ = size;
    return true;
  }

  bool sync() override { return ::fsync(fd_) == 0 || error(errno); }

  void start_sync() override {
    // Starts the write-back of the whole file without waiting, so that the
    // flushes of a batch overlap; sync() then waits.  Only a hint.
    ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
  }

  long pread(void* buf, size_t n, int64_t offset) override {
    if (text_) return File::pread(buf, n, offset);
    char* out = static_cast<char*>(buf);
    size_t k = 0;
    while (k < n) {
      ssize_t got = ::pread(fd_, out + k, n - k, static_cast<off_t>(offset) + static_cast<off_t>(k));
      if (got < 0) {
        if (errno == EINTR) continue;
        *err_ = errno == EIO ? kReadFault : dos_error_of(errno);
        return k ? static_cast<long>(k) : -1;
      }
      if (got == 0) break;
      k += static_cast<size_t>(got);
      note_size(offset + static_cast<int64_t>(k));
      // The files opened here are regular files, which give less than
      // asked only at their end: no second call just to read nothing.
      if (k < n) break;
    }
    return static_cast<long>(k);
  }

  // (With append the host writes at the end whatever the offset.)
  long pwrite(const void* buf, size_t n, int64_t offset) override {
    if (text_) return File::pwrite(buf, n, offset);
    // Read-ahead that the write may overlap is dropped (the position stays).
    if (pos_ < len_ && !drop_read_buffer()) return -1;
    // A write inside what is known to exist cannot grow the file; any
    // other needs the size before it, to cut a failed one back.
    const int64_t end = offset + static_cast<int64_t>(n);
    const bool grows = end > floor_;
    const int64_t before = grows ? current_size() : floor_;
    if (before < 0) return -1;
    const char* in = static_cast<const char*>(buf);
    size_t k = 0;
    while (k < n) {
      ssize_t put = ::pwrite(fd_, in + k, n - k, static_cast<off_t>(offset) + static_cast<off_t>(k));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        const int e = put == 0 ? EIO : errno;
        if (k > 0 && grows) cut_back(before);
        *err_ = e == EIO ? kWriteFault : dos_error_of(e);
        return -1;
      }
      k += static_cast<size_t>(put);
    }
    note_size(end);
    return static_cast<long>(n);
  }

  bool identity(uint64_t* dev, uint64_t* ino) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return error(errno);
    *dev = static_cast<uint64_t>(st.st_dev);
    *ino = static_cast<uint64_t>(st.st_ino);
    return true;
  }

  bool try_lock(int64_t offset, int64_t len) override {
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(len);
    fl.l_pid = 0;  // required for open-file-description locks
    if (::fcntl(fd_, F_OFD_SETLK, &fl) == 0) return true;
    if (errno == EAGAIN || errno == EACCES) {
      *err_ = kLockViolation;
      return false;
    }
    return error(errno);
  }

  bool lockable(int64_t offset, int64_t len) override {
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(len);
    fl.l_pid = 0;
    if (::fcntl(fd_, F_OFD_GETLK, &fl) != 0) return true;  // cannot tell
    return fl.l_type == F_UNLCK;
  }

 private:
  bool error(int e) {
    *err_ = dos_error_of(e);
    return false;
  }

  ssize_t raw_read(char* p, size_t n) {
    for (;;) {
      ssize_t got = ::read(fd_, p, n);
      if (got >= 0) return got;
      if (errno == EINTR) continue;
      failed_ = true;
      *err_ = errno == EIO ? kReadFault : dos_error_of(errno);
      return -1;
    }
  }

  bool fill() {
    if (pos_ < len_) return true;
    if (!buf_) buf_.reset(new char[kBufSize]);
    pos_ = len_ = 0;
    ssize_t got = raw_read(buf_.get(), kBufSize);
    if (got <= 0) return false;
    len_ = static_cast<size_t>(got);
    return true;
  }

  // The next character, CR LF as LF in text mode; -1 at the end.
  int get() {
    if (!fill()) return -1;
    char c = buf_[pos_++];
    if (text_ && c == '\r') {
      if (fill() && buf_[pos_] == '\n') {
        ++pos_;
        return '\n';
      }
    }
    return static_cast<unsigned char>(c);
  }

  // Puts the file position back where the reader stands.
  bool drop_read_buffer() {
    if (len_ > pos_ && ::lseek(fd_, -static_cast<off_t>(len_ - pos_), SEEK_CUR) < 0) return error(errno);
    pos_ = len_ = 0;
    return true;
  }

  // Writes at the file position (or the end, in append mode).  A write
  // that fails after some of its bytes cuts the file back to its size
  // before the write.
  bool write_all(const char* p, size_t n) {
    const int64_t before = current_size();
    if (before < 0) return false;
    size_t k = 0;
    while (k < n) {
      ssize_t put = ::write(fd_, p + k, n - k);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        const int e = put == 0 ? EIO : errno;
        if (k > 0) {
          cut_back(before);
          ::lseek(fd_, 0, SEEK_END);  // (an append goes on at the end)
        }
        *err_ = e == EIO ? kWriteFault : dos_error_of(e);
        return false;
      }
      k += static_cast<size_t>(put);
    }
    return true;
  }

  // The size of the file now (fstat), or -1.
  int64_t current_size() {
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
      error(errno);
      return -1;
    }
    floor_ = static_cast<int64_t>(st.st_size);
    return floor_;
  }

  // Cuts a file a failed write made longer back to `size` (its error is
  // the write's; the truncation's own failure leaves nothing better to do).
  void cut_back(int64_t size) {
    struct stat st;
    if (::fstat(fd_, &st) == 0 && static_cast<int64_t>(st.st_size) > size) {
      while (::ftruncate(fd_, static_cast<off_t>(size)) != 0 && errno == EINTR) {
      }
    }
    floor_ = size;
  }

  // The file is known to be at least `at` bytes long.
  void note_size(int64_t at) {
    if (at > floor_) floor_ = at;
  }

  int fd_;
  bool text_;
  bool failed_ = false;
  std::shared_ptr<std::atomic<int>> err_;
  std::unique_ptr<char[]> buf_;
  size_t pos_ = 0, len_ = 0;
  // A size the file is known to have at least (from this descriptor's own
  // reads, writes and size calls): a positional write below it needs no
  // size call first.
  int64_t floor_ = 0;
};

// An open directory, kept only to be flushed.
class DirFile final : public File {
 public:
  DirFile(int fd, std::shared_ptr<std::atomic<int>> err) : fd_(fd), err_(std::move(err)) {}
  ~DirFile() override { ::close(fd_); }
  DirFile(const DirFile&) = delete;
  DirFile& operator=(const DirFile&) = delete;
  using File::write;
  long read(void*, size_t) override { return -1; }
  bool read_line(std::string*, size_t) override { return false; }
  long write(const void*, size_t) override { return -1; }
  bool seek(int64_t, int) override { return false; }
  int64_t tell() override { return -1; }
  int64_t size() override { return -1; }
  bool sync() override {
    if (::fsync(fd_) == 0 || errno == EINVAL) return true;  // EINVAL: nothing to flush
    *err_ = dos_error_of(errno);
    return false;
  }

 private:
  int fd_;
  std::shared_ptr<std::atomic<int>> err_;
};

// The open() flags of `mode` (O_CLOEXEC always).
int open_flags(const OpenMode& mode) {
  // Without blocking: a FIFO in the place of a file must not hang the
  // open (it is refused once open; see PosixEnv::open).
  int flags = O_CLOEXEC | O_NONBLOCK;
  switch (mode.access) {
    case Access::Read: flags |= O_RDONLY; break;
    case Access::Write: flags |= O_WRONLY; break;
    case Access::ReadWrite: flags |= O_RDWR; break;
  }
  if (mode.create) flags |= O_CREAT;
  if (mode.create && mode.exclusive) flags |= O_EXCL;
  if (mode.append) flags |= O_APPEND;
  return flags;
}

// The flock() lock of `mode` (0: none).
int share_lock(const OpenMode& mode) {
  const bool writer = mode.access != Access::Read;
  if (mode.share == Share::DenyAll) return LOCK_EX;
  if (mode.share == Share::DenyWrite) return writer ? LOCK_EX : LOCK_SH;
  return 0;
}

}  // namespace

std::unique_ptr<File> make_dir_file(int fd, std::shared_ptr<std::atomic<int>> err) {
  return std::make_unique<DirFile>(fd, std::move(err));
}

int dos_error_of(int err, bool dir_missing) {
  switch (err) {
    case 0: return kNoError;
    case ENOENT: return dir_missing ? kPathNotFound : kFileNotFound;
    case ENXIO: return kFileNotFound;  // a FIFO without reader, a device without its unit
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ENOTEMPTY:
    case EROFS:
    case EBUSY:
    case ETXTBSY: return kAccessDenied;
    case EEXIST: return kFileExists;
    case EMFILE:
    case ENFILE: return kTooManyOpenFiles;
    case ENOSPC:
    case EDQUOT: return kDiskFull;
    case EWOULDBLOCK: return kSharingViolation;
    case ENOMEM: return kNotEnoughMemory;
    case EBADF: return kInvalidHandle;
    default: return kGeneralFailure;
  }
}

int PosixEnv::open_host(const std::string& host, int flags) {
  if (noatime_) {
    int fd = ::open(host.c_str(), flags | O_NOATIME, 0666);
    if (fd >= 0 || errno != EPERM) return fd;
    // Not our file (or not allowed for another reason): without the flag,
    // and so from now on when that works.
    fd = ::open(host.c_str(), flags, 0666);
    if (fd >= 0) noatime_ = false;
    return fd;
  }
  return ::open(host.c_str(), flags, 0666);
}

std::unique_ptr<File> PosixEnv::open(const std::string& path, const OpenMode& mode) {
  const int flags = open_flags(mode);
  // Truncation waits until the lock is ours: a file held by another process
  // must not be cut.
  Resolved r;
  int fd = -1;
  if (!mode.create) {
    // An existing file: its likely spelling first.
    if (on_existing(path, &r, [&](const Resolved& x) {
          if (x.name.empty()) {  // a drive or root directory
            errno = EACCES;
            return -1;
          }
          fd = open_host(x.host, flags);
          return fd < 0 ? -1 : 0;
        }) != 0) {
      fail_errno(errno, !r.dir_exists);
      return nullptr;
    }
  } else {
    // A creation: the validated listing tells whether the name exists in
    // another spelling.
    resolve(path, &r);
    if (r.name.empty()) {
      fail(kAccessDenied);
      return nullptr;
    }
    fd = open_host(r.host, flags);
    if (fd < 0) {
      int e = errno;
      if ((r.found && e == ENOENT) || (!r.found && e == EEXIST)) distrust(r.dir);
      fail_errno(e, !r.dir_exists);
      return nullptr;
    }
    if (!r.found) {
      note_added(r.dir, r.name);
      refresh(r.dir);
    }
  }
  // Only a regular file is a file.  (O_NONBLOCK stays: it changes nothing
  // for a regular file on this host, whose reads and writes always wait for
  // the disk, and the locks are taken without waiting anyway; clearing it
  // would cost a call per open.)
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    fail(kFileNotFound);
    return nullptr;
  }
  const bool writer = mode.access != Access::Read;
  const int lock = share_lock(mode);
  if (lock && ::flock(fd, lock | LOCK_NB) != 0) {
    int e = errno;
    ::close(fd);
    fail(e == EWOULDBLOCK ? kSharingViolation : dos_error_of(e));
    return nullptr;
  }
  if (mode.truncate && writer && ::ftruncate(fd, 0) != 0) {
    int e = errno;
    ::close(fd);
    fail_errno(e);
    return nullptr;
  }
  const int64_t size = mode.truncate && writer ? 0 : static_cast<int64_t>(st.st_size);
  return std::make_unique<PosixFile>(fd, mode.text, last_error_, size);
}

}  // namespace plat
