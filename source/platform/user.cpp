// The user's name from the passwd entry, and the standard input.
#include "platform/user.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace plat {

// The strings behind pw lie in buf, so each name is copied into a std::string before buf goes.
// sysconf may give -1, hence the fallback size.
std::string user_name() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(static_cast<size_t>(size > 0 ? size : 16384));
  struct passwd pw;
  struct passwd* found = nullptr;
  // A return of 0 with found null means there is no entry, so both are tested before $USER is
  // tried.
  if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found) {
    std::string full = found->pw_gecos ? found->pw_gecos : "";
    full = full.substr(0, full.find(','));
    if (!full.empty()) return full;
    if (found->pw_name && *found->pw_name) return found->pw_name;
  }
  const char* user = std::getenv("USER");
  return user ? user : "";
}

namespace {

bool read_all(int fd, std::string* out) {
  out->clear();
  char buf[65536];
  for (;;) {
    // A short read is not the end of the input, only 0 is. A read broken by a signal is tried
    // again; after a real fault *out keeps what came before it.
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out->append(buf, static_cast<size_t>(n));
    } else if (n == 0) {
      return true;
    } else if (errno != EINTR) {
      return false;
    }
  }
}

}  // namespace

bool read_stdin(std::string* out) { return read_all(STDIN_FILENO, out); }

bool read_user_file(const std::string& path, std::string* out, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = std::strerror(errno);
    return false;
  }
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
  if (!ok) errno = EISDIR;
  if (ok) ok = read_all(fd, out);
  // close may change errno, so the fault is saved first.
  const int e = errno;
  ::close(fd);
  if (!ok) *error = std::strerror(e);
  return ok;
}

}  // namespace plat
