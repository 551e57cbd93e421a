// The byte-range lock of the platform layer, the lock a JAM base is taken
// with: an open-file-description lock that excludes other opens of the
// file and the classic record locks of other processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/env.h"
#include "platform/posix_env.h"
#include "test_util.h"

namespace {

std::unique_ptr<plat::File> open_rw(plat::Env& env, const std::string& path) {
  plat::OpenMode m;
  m.access = plat::Access::ReadWrite;
  return env.open(path, m);
}

TEST(JamLock, ExcludesOtherOpensUntilClosed) {
  testutil::TempDir tmp;
  const std::string path = tmp / "base.jhr";
  testutil::write_file(path, std::string(1024, '\0'));
  plat::PosixEnv env;

  auto a = open_rw(env, path);
  auto b = open_rw(env, path);
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a->try_lock(0, 1));
  EXPECT_FALSE(b->try_lock(0, 1)) << "a second open of the file, in this process too";
  EXPECT_EQ(env.last_error(), plat::kLockViolation);
  EXPECT_TRUE(b->try_lock(1, 1)) << "only the range is locked";

  // Closing some other descriptor of the file keeps the lock (a classic
  // record lock would be lost here).
  open_rw(env, path).reset();
  auto c = open_rw(env, path);
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->try_lock(0, 1));

  a.reset();
  EXPECT_TRUE(c->try_lock(0, 1)) << "the lock goes with the close";

  plat::OpenMode ro;
  auto r = env.open(path, ro);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->try_lock(0, 1)) << "a write lock needs a file open for writing";
  EXPECT_NE(env.last_error(), plat::kLockViolation);
}

// Another process takes a classic record lock on byte 0 (as the JAM tools
// on Linux do) and tries to take it while we hold ours.
TEST(JamLock, ExcludesRecordLocksOfOtherProcessesBothWays) {
  testutil::TempDir tmp;
  const std::string path = tmp / "base.jhr";
  testutil::write_file(path, std::string(1024, '\0'));
  plat::PosixEnv env;

  int to_child[2], to_parent[2];
  ASSERT_EQ(pipe(to_child), 0);
  ASSERT_EQ(pipe(to_parent), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    char c = fcntl(fd, F_SETLK, &fl) == 0 ? 'y' : 'n';  // taken while nobody holds it
    if (write(to_parent[1], &c, 1) != 1) _exit(1);
    if (read(to_child[0], &c, 1) != 1) _exit(1);         // parent tried; now let go
    fl.l_type = F_UNLCK;
    fcntl(fd, F_SETLK, &fl);
    if (write(to_parent[1], "u", 1) != 1) _exit(1);
    if (read(to_child[0], &c, 1) != 1) _exit(1);         // parent holds it now
    fl.l_type = F_WRLCK;
    c = fcntl(fd, F_SETLK, &fl) == 0 ? 'y' : 'n';
    if (write(to_parent[1], &c, 1) != 1) _exit(1);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(to_parent[0], &c, 1), 1);
  EXPECT_EQ(c, 'y');
  auto f = open_rw(env, path);
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->try_lock(0, 1)) << "held by the other process";
  EXPECT_EQ(env.last_error(), plat::kLockViolation);
  ASSERT_EQ(write(to_child[1], "x", 1), 1);
  ASSERT_EQ(read(to_parent[0], &c, 1), 1);
  EXPECT_TRUE(f->try_lock(0, 1)) << "released by the other process";
  ASSERT_EQ(write(to_child[1], "x", 1), 1);
  ASSERT_EQ(read(to_parent[0], &c, 1), 1);
  EXPECT_EQ(c, 'n') << "the other process must not get the byte while we hold it";
  int status = 0;
  waitpid(pid, &status, 0);
  for (int fd : {to_child[0], to_child[1], to_parent[0], to_parent[1]}) close(fd);
}

}  // namespace
