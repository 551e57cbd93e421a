// File times and the clock, read from the kernel itself.
//
// The listing caches compare a directory's time stamp with the clock to
// tell whether a change could still come within the stamp's tick.  Both
// sides are read here by system call, not through the C library's entry
// points, so that a library preloaded to show the program another date
// (faketime) moves neither of them: the stamps and the clock are the ones
// the kernel keeps, and every file time the platform layer hands out comes
// from the same place.
#pragma once

#include <sys/stat.h>

#include <ctime>

namespace plat {

// The status of `path` as fstatat() finds it (`dirfd` AT_FDCWD or an open
// directory; "" with AT_EMPTY_PATH for `dirfd` itself).  Only the device,
// inode, mode, link count, size and modification time are filled in.
// 0, or -1 with errno.
int kernel_stat(int dirfd, const char* path, int flags, struct stat* st);

// The kernel's real-time clock, the one it stamps files with.
struct timespec kernel_clock();

}  // namespace plat
