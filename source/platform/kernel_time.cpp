// File times and the clock, read from the kernel itself.
#include "platform/kernel_time.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plat {

int kernel_stat(int dirfd, const char* path, int flags, struct stat* st) {
  struct statx sx;
  const unsigned mask = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_INO | STATX_SIZE | STATX_MTIME;
  if (::syscall(SYS_statx, dirfd, path, flags, mask, &sx) != 0) {
    // A kernel before statx, or a sandbox that refuses it.
    if (errno != ENOSYS && errno != EPERM) return -1;
    return ::fstatat(dirfd, path, st, flags);
  }
  std::memset(st, 0, sizeof *st);
  st->st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  st->st_ino = static_cast<ino_t>(sx.stx_ino);
  st->st_mode = sx.stx_mode;
  st->st_nlink = sx.stx_nlink;
  st->st_size = static_cast<off_t>(sx.stx_size);
  st->st_mtim.tv_sec = static_cast<time_t>(sx.stx_mtime.tv_sec);
  st->st_mtim.tv_nsec = static_cast<long>(sx.stx_mtime.tv_nsec);
  return 0;
}

struct timespec kernel_clock() {
  struct timespec t = {0, 0};
  ::syscall(SYS_clock_gettime, CLOCK_REALTIME, &t);
  return t;
}

}  // namespace plat
