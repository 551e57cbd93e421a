// The host's directory probe: the directory kept open, its names in memory
// (lower case), read again only after its time stamp changed.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <unordered_set>

#include "platform/kernel_time.h"
#include "platform/posix_env.h"

namespace plat {
namespace {

int64_t ns_since(const struct timespec& from, const struct timespec& to) {
  return (static_cast<int64_t>(to.tv_sec) - from.tv_sec) * 1'000'000'000 + (to.tv_nsec - from.tv_nsec);
}

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

class PosixDirProbe final : public DirProbe {
 public:
  explicit PosixDirProbe(int fd) : fd_(fd) {}
  ~PosixDirProbe() override { ::close(fd_); }
  PosixDirProbe(const PosixDirProbe&) = delete;
  PosixDirProbe& operator=(const PosixDirProbe&) = delete;

  bool has(const std::string& name) override {
    struct stat st;
    if (kernel_stat(fd_, "", AT_EMPTY_PATH, &st) != 0) return ask(name);
    if (!(trusted_ && same_time(st.st_mtim, mtime_))) {
      // Changed since the names were read.  A time stamp of less than the
      // host's tick ago could be shared with a change still to come:
      // the names are only kept once the stamp is older than that.
      if (ns_since(st.st_mtim, kernel_clock()) < PosixEnv::kRacyNs || !read_names()) {
        trusted_ = false;
        return ask(name);
      }
      mtime_ = st.st_mtim;
      trusted_ = true;
    }
    return names_.count(lower_name(name)) != 0;
  }

 private:
  // The name in the spellings it is made in, asked of the host directly.
  bool ask(const std::string& name) {
    struct stat st;
    const std::string low = lower_name(name);
    return ::fstatat(fd_, low.c_str(), &st, 0) == 0 ||
           (low != name && ::fstatat(fd_, name.c_str(), &st, 0) == 0);
  }

  bool read_names() {
    const int d = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d < 0) return false;
    DIR* dir = ::fdopendir(d);
    if (!dir) {
      ::close(d);
      return false;
    }
    names_.clear();
    while (struct dirent* e = ::readdir(dir)) names_.insert(lower_name(e->d_name));
    ::closedir(dir);
    return true;
  }

  int fd_;
  bool trusted_ = false;
  struct timespec mtime_ = {0, 0};
  std::unordered_set<std::string> names_;
};

}  // namespace

std::unique_ptr<DirProbe> PosixEnv::probe_dir(const std::string& dir) {
  const std::string host = host_path(dir.empty() ? std::string(".") : dir);
  const int fd = ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    fail_errno(errno, true);
    return nullptr;
  }
  return std::make_unique<PosixDirProbe>(fd);
}

}  // namespace plat
