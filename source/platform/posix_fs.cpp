// Directory search and the calls on names: rename, replace, remove, mkdir, rmdir,
// stat, stat_id, sync_dir, open_dir.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <thread>

#include "platform/kernel_time.h"
#include "platform/posix_env.h"
#include "platform/wildcard.h"

namespace plat {
namespace {

// An empty host path stands for the current directory, and the system calls refuse an empty string
// with ENOENT. The pointer may be into the argument itself, so it is good only while that string
// lives.
const char* fs(const std::string& host) { return host.empty() ? "." : host.c_str(); }

// rename() that never replaces an existing target.
int rename_noreplace(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  // Only these errors mean that the call or its flag is not supported here. Any other, EEXIST
  // above all, is the real answer and goes back to the caller in errno.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
  // The file system cannot do it: a link fails on an existing target.
  if (::link(from, to) == 0) {
    if (::unlink(from) == 0) return 0;
    // The new link is taken away again so that the file does not stay under both names; errno is
    // kept because that unlink may overwrite it.
    int e = errno;
    ::unlink(to);
    errno = e;
    return -1;
  }
  if (errno != EPERM && errno != ENOTSUP && errno != EXDEV) return -1;
  // No hard links here (a directory, say): check, then rename.
  struct stat st;
  // lstat, not stat: a symbolic link that leads nowhere still occupies the name.
  if (::lstat(to, &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  return ::rename(from, to);
}

}  // namespace

int PosixEnv::find(const std::string& pattern, FindAttr attr, std::vector<DirEntry>* out) {
  out->clear();
  Resolved r;
  resolve(pattern, &r, false);
  if (!r.dir_exists) return fail(kPathNotFound);
  size_t cut = pattern.find_last_of("\\/:");
  std::string_view pat = cut == std::string::npos ? std::string_view(pattern)
                                                  : std::string_view(pattern).substr(cut + 1);
  struct stat dst;
  if (kernel_stat(AT_FDCWD, fs(r.dir), 0, &dst) != 0) return fail_errno(errno, true);
  const struct timespec started = kernel_clock();
  DIR* d = opendir(fs(r.dir));
  if (!d) return fail_errno(errno, true);
  ++listings_read_;
  // The scan is a complete listing as well: it replaces the cached one.
  Listing fresh;
  int dfd = dirfd(d);
  while (struct dirent* e = readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    fresh.names.emplace(lower_name(n), std::string(n));
    if (n[0] == '.' || pat.empty() || !dos_match(pat, n)) continue;
    if (attr == FindAttr::Normal && e->d_type == DT_DIR) continue;
    if (attr == FindAttr::Directory && e->d_type == DT_REG) continue;
    struct stat st;
    if (kernel_stat(dfd, e->d_name, 0, &st) != 0) continue;
    if (attr == FindAttr::Normal ? !S_ISREG(st.st_mode) : !S_ISDIR(st.st_mode)) continue;
    DirEntry de;
    de.name = std::string(n);
    de.is_dir = S_ISDIR(st.st_mode);
    de.size = static_cast<int64_t>(st.st_size);
    de.mtime = st.st_mtim.tv_sec;
    de.dev = static_cast<uint64_t>(st.st_dev);
    de.ino = static_cast<uint64_t>(st.st_ino);
    out->push_back(std::move(de));
  }
  closedir(d);
  fresh.dev = dst.st_dev;
  fresh.ino = dst.st_ino;
  fresh.mtime = dst.st_mtim;
  fresh.trusted = (static_cast<int64_t>(started.tv_sec) - dst.st_mtim.tv_sec) * 1'000'000'000 +
                      (started.tv_nsec - dst.st_mtim.tv_nsec) >=
                  kRacyNs;
  listings_[r.dir] = std::move(fresh);
  return 0;
}

int PosixEnv::find_each(const std::string& pattern, FindAttr attr, bool with_stat,
                        const std::function<bool(const DirEntry&)>& fn) {
  // The directory: the cached prefix tried as it is, resolved when that
  // fails.  Its listing is neither read nor filled: the names pass through.
  Resolved r;
  std::string key, given;
  DIR* d = nullptr;
  if (guess(pattern, &r, &key, &given)) d = opendir(fs(r.dir));
  if (!d) {
    resolve(pattern, &r, false);
    if (!r.dir_exists) return fail(kPathNotFound);
    d = opendir(fs(r.dir));
    if (!d) return fail_errno(errno, true);
  }
  size_t cut = pattern.find_last_of("\\/:");
  std::string_view pat = cut == std::string::npos ? std::string_view(pattern)
                                                  : std::string_view(pattern).substr(cut + 1);
  int dfd = dirfd(d);
  DirEntry de;
  while (struct dirent* e = readdir(d)) {
    std::string_view n = e->d_name;
    if (n[0] == '.' || pat.empty() || !dos_match(pat, n)) continue;  // also "." and ".."
    unsigned char type = e->d_type;
    if (with_stat || (type != DT_REG && type != DT_DIR)) {  // unknown, or a link to follow
      struct stat st;
      if (kernel_stat(dfd, e->d_name, 0, &st) != 0) continue;
      if (attr == FindAttr::Normal ? !S_ISREG(st.st_mode) : !S_ISDIR(st.st_mode)) continue;
      de.is_dir = S_ISDIR(st.st_mode);
      de.size = static_cast<int64_t>(st.st_size);
      de.mtime = st.st_mtim.tv_sec;
      de.dev = static_cast<uint64_t>(st.st_dev);
      de.ino = static_cast<uint64_t>(st.st_ino);
    } else {
      if ((attr == FindAttr::Normal) != (type == DT_REG)) continue;
      de.is_dir = type == DT_DIR;
      de.size = 0;
      de.mtime = 0;
      de.dev = de.ino = 0;
    }
    de.name.assign(n);
    if (!fn(de)) break;
  }
  closedir(d);
  return 0;
}

int PosixEnv::rename(const std::string& from, const std::string& to) {
  // The target is a creation: its validated listing rules out every other
  // spelling.  The source is an existing name.
  Resolved a, b;
  resolve(to, &b);
  if (b.name.empty()) return fail(kAccessDenied);
  if (!b.dir_exists) return fail(kPathNotFound);
  int rc = on_existing(from, &a, [&](const Resolved& src) {
    if (src.name.empty()) {
      // The operation reports through errno. EACCES is neither ENOENT nor ENOTDIR, so
      // on_existing() does not try a second spelling.
      errno = EACCES;
      return -1;
    }
    return rename_noreplace(src.host.c_str(), b.host.c_str());
  });
  if (rc != 0) {
    int e = errno;
    // The host has a name that the listing lacked, so the listing is behind and must be read
    // again.
    if (e == EEXIST && !b.found) distrust(b.dir);
    return fail_errno(e, !a.dir_exists);
  }
  // Removal first, refresh() last: when both names are in one directory, the stamp read at the end
  // covers both changes.
  note_removed(a.dir, a.name);
  own_change(a.dir);
  note_added(b.dir, b.name);
  refresh(b.dir);
  // If a directory was moved, the prefixes cached at or below its old path no longer lead
  // anywhere.
  forget_prefixes_under(a.host);
  listings_.erase(a.host);  // when it was a directory
  return 0;
}

int PosixEnv::replace(const std::string& from, const std::string& to) {
  Resolved a, b;
  resolve(to, &b);
  if (b.name.empty()) return fail(kAccessDenied);
  if (!b.dir_exists) return fail(kPathNotFound);
  int rc = on_existing(from, &a, [&](const Resolved& src) {
    if (src.name.empty()) {
      errno = EACCES;
      return -1;
    }
    struct stat st;
    // lstat judges the name itself, so a symbolic link is refused even when it leads to a file. If
    // lstat fails, rename() below reports the error.
    if (::lstat(src.host.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      errno = EISDIR;  // only a file takes the place of another
      return -1;
    }
    // Plain rename() swaps the target in one step; there is no moment at which the target name is
    // missing.
    return ::rename(src.host.c_str(), b.host.c_str());
  });
  if (rc != 0) return fail_errno(errno, !a.dir_exists);
  // The order matters when both paths are the same file: rename() then succeeds without doing
  // anything, and adding after removing keeps the name in the listing.
  note_removed(a.dir, a.name);
  own_change(a.dir);
  note_added(b.dir, b.name);
  refresh(b.dir);
  return 0;
}

int PosixEnv::remove(const std::string& path) {
  Resolved r;
  int rc = on_existing(path, &r, [](const Resolved& x) {
    if (x.name.empty()) {
      errno = EACCES;
      return -1;
    }
    // unlink() refuses a directory with EISDIR, which becomes kAccessDenied.
    return ::unlink(x.host.c_str());
  });
  if (rc != 0) return fail_errno(errno, !r.dir_exists);
  note_removed(r.dir, r.name);
  own_change(r.dir);
  return 0;
}

// The names are resolved here (the caches are this thread's), the files
// unlinked by a few threads, and the caches brought up to date here again.
// A name not found where it was resolved is removed once more the plain
// way.  Few files are removed the plain way.
size_t PosixEnv::remove_files(const std::vector<std::string>& paths, std::vector<int>* errors) {
  constexpr size_t kThreads = 8, kPerThread = 16;
  const size_t n = paths.size();
  if (n < 2 * kPerThread) return Env::remove_files(paths, errors);
  errors->assign(n, 0);
  std::vector<Resolved> res(n);
  std::vector<int> host_err(n, 0);
  for (size_t i = 0; i < n; ++i) {
    resolve(paths[i], &res[i]);
    if (!res[i].found || res[i].name.empty()) host_err[i] = ENOENT;
  }
  std::atomic<size_t> next{0};
  auto work = [&]() {
    for (size_t i; (i = next.fetch_add(1)) < n;)
      if (host_err[i] == 0 && ::unlink(res[i].host.c_str()) != 0) host_err[i] = errno;
  };
  std::vector<std::thread> crew;
  const size_t threads = std::min(kThreads, n / kPerThread);
  for (size_t t = 1; t < threads; ++t) crew.emplace_back(work);
  work();
  for (std::thread& t : crew) t.join();
  size_t failed = 0;
  for (size_t i = 0; i < n; ++i) {
    if (host_err[i] == 0) {
      note_removed(res[i].dir, res[i].name);
      own_change(res[i].dir);
      continue;
    }
    // (Not there under the name resolved: the plain way tells why.)
    if (((*errors)[i] = host_err[i] == ENOENT ? remove(paths[i]) : dos_error_of(host_err[i], !res[i].dir_exists)) != 0)
      ++failed;
  }
  return failed;
}

// The names are resolved here (the caches are this thread's): the likely
// spelling when the folder is known, else the full resolution; the files
// are opened and read by a few threads.  A file not found under the name
// resolved is read the plain way, and so are a few files.
void PosixEnv::read_heads(const std::vector<std::string>& paths, size_t len, std::vector<unsigned char>* heads,
                          std::vector<long>* got) {
  constexpr size_t kThreads = 6, kPerThread = 64;
  const size_t n = paths.size();
  if (n < 2 * kPerThread) return Env::read_heads(paths, len, heads, got);
  heads->assign(n * len, 0);
  got->assign(n, -1);
  std::vector<std::string> host(n);
  for (size_t i = 0; i < n; ++i) {
    Resolved r;
    std::string key, given;
    if (!guess(paths[i], &r, &key, &given)) resolve(paths[i], &r);
    if (!r.name.empty()) host[i] = std::move(r.host);
  }
  const int noatime = noatime_ ? O_NOATIME : 0;
  std::vector<char> missing(n, 0);
  std::atomic<size_t> next{0};
  auto work = [&]() {
    for (size_t i; (i = next.fetch_add(1)) < n;) {
      if (host[i].empty()) continue;
      const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
      int fd = ::open(host[i].c_str(), flags | noatime);
      if (fd < 0 && errno == EPERM && noatime) fd = ::open(host[i].c_str(), flags);
      if (fd < 0) {
        if (errno == ENOENT) missing[i] = 1;
        continue;
      }
      unsigned char* out = heads->data() + i * len;
      size_t have = 0;
      while (have < len) {
        const ssize_t r = ::pread(fd, out + have, len - have, static_cast<off_t>(have));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
          if (r < 0) have = static_cast<size_t>(-1);
          break;
        }
        have += static_cast<size_t>(r);
      }
      ::close(fd);
      (*got)[i] = have == static_cast<size_t>(-1) ? -1 : static_cast<long>(have);
    }
  };
  std::vector<std::thread> crew;
  const size_t threads = std::min(kThreads, n / kPerThread);
  for (size_t t = 1; t < threads; ++t) {
    try {
      crew.emplace_back(work);
    } catch (...) {
      break;  // the rest is read by the threads there are
    }
  }
  work();
  for (std::thread& t : crew) t.join();
  // (Not there under the name resolved: the plain way finds it, or not.)
  for (size_t i = 0; i < n; ++i) {
    if (!missing[i] && !host[i].empty()) continue;
    std::unique_ptr<File> f = open(paths[i], OpenMode::reader());
    if (f) (*got)[i] = f->pread(heads->data() + i * len, len, 0);
  }
}

int PosixEnv::mkdir_as_spelt(const std::string& path) {
  Resolved r;
  resolve(path, &r);
  if (r.name.empty()) return fail(kAccessDenied);
  // A name already there in some spelling keeps that spelling, so mkdir() below fails with EEXIST.
  // Only a new name takes the caller's letters: "NewDir" under "/srv" becomes "/srv/NewDir", not
  // "/srv/newdir".
  if (!r.found) {
    const size_t cut = path.find_last_of("\\/:");
    const std::string given = cut == std::string::npos ? path : path.substr(cut + 1);
    if (!given.empty()) {
      r.name = given;
      r.host = r.dir.empty() ? given : (r.dir.back() == '/' ? r.dir + given : r.dir + "/" + given);
    }
  }
  if (::mkdir(r.host.c_str(), 0777) != 0) {
    int e = errno;
    if (e == EEXIST && !r.found) distrust(r.dir);
    // ENOENT from mkdir() concerns a missing parent, so it is reported as path not found, never as
    // file not found.
    return fail_errno(e, !r.dir_exists || e == ENOENT);
  }
  note_added(r.dir, r.name);
  refresh(r.dir);
  return 0;
}

int PosixEnv::mkdir(const std::string& path) {
  Resolved r;
  resolve(path, &r);
  if (r.name.empty()) return fail(kAccessDenied);
  if (::mkdir(r.host.c_str(), 0777) != 0) {
    int e = errno;
    if (e == EEXIST && !r.found) distrust(r.dir);
    return fail_errno(e, !r.dir_exists || e == ENOENT);
  }
  note_added(r.dir, r.name);
  refresh(r.dir);
  return 0;
}

int PosixEnv::rmdir(const std::string& path) {
  Resolved r;
  int rc = on_existing(path, &r, [](const Resolved& x) {
    if (x.name.empty()) {
      errno = EACCES;
      return -1;
    }
    return ::rmdir(x.host.c_str());
  });
  if (rc != 0) {
    int e = errno;
    // A missing directory is reported as path not found even when only its last part is absent.
    return fail_errno(e, !r.dir_exists || e == ENOENT);
  }
  note_removed(r.dir, r.name);
  own_change(r.dir);
  forget_prefixes_under(r.host);
  listings_.erase(r.host);
  return 0;
}

int PosixEnv::stat(const std::string& path, DirEntry* out) {
  Resolved r;
  struct stat st;
  if (on_existing(path, &r, [&](const Resolved& x) { return kernel_stat(AT_FDCWD, fs(x.host), 0, &st); }) != 0)
    return fail_errno(errno, !r.dir_exists);
  out->name = r.name;
  out->is_dir = S_ISDIR(st.st_mode);
  out->size = static_cast<int64_t>(st.st_size);
  out->mtime = st.st_mtim.tv_sec;
  out->dev = static_cast<uint64_t>(st.st_dev);
  out->ino = static_cast<uint64_t>(st.st_ino);
  return 0;
}

int PosixEnv::stat_id(const std::string& path, DirEntry* out) {
  // Without the time stamps: a file whose change time was read gets finer
  // (and dearer) stamps on its next writes.
  Resolved r;
  struct statx sx;
  const unsigned mask = STATX_TYPE | STATX_INO | STATX_SIZE;
  if (on_existing(path, &r, [&](const Resolved& x) {
        return ::statx(AT_FDCWD, fs(x.host), 0, mask, &sx);
      }) != 0)
    return fail_errno(errno, !r.dir_exists);
  out->name = r.name;
  out->is_dir = S_ISDIR(sx.stx_mode);
  out->size = static_cast<int64_t>(sx.stx_size);
  out->mtime = 0;
  // statx gives the device in two halves; joined, they compare equal to the st_dev that stat() and
  // find() report.
  out->dev = static_cast<uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor));
  out->ino = static_cast<uint64_t>(sx.stx_ino);
  return 0;
}

std::unique_ptr<File> PosixEnv::open_dir(const std::string& path) {
  Resolved r;
  int fd = -1;
  if (on_existing(path, &r, [&](const Resolved& x) {
        // O_DIRECTORY makes a plain file fail with ENOTDIR instead of being opened.
        fd = ::open(fs(x.host), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        return fd < 0 ? -1 : 0;
      }) != 0) {
    fail_errno(errno, true);
    return nullptr;
  }
  // The returned object owns the descriptor and closes it.
  return make_dir_file(fd, last_error_);
}

int PosixEnv::sync_dir(const std::string& path) {
  std::unique_ptr<File> d = open_dir(path);
  // Whichever step failed, opening or flushing, has already stored its error in last_error_.
  return d && d->sync() ? 0 : last_error();
}

}  // namespace plat
