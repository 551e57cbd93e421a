/*
 * Gives tests a scratch directory, whole-file access, file time stamps and path rewriting in
 * expected text. The functions share no state; only the directory object owns something, which its
 * destructor deletes. Stamps read from one file can be passed straight back to set another's, as
 * both directions use the same timespec form.
 */
#include "test_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testutil {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "orxtest.XXXXXX").string();
  // mkdtemp overwrites the X's in place, so tmpl holds the real name afterwards.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

void write_file(const std::string& path, const std::string& bytes) {
  std::filesystem::path p(path);
  // A bare file name has an empty parent, which is no directory to create.
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool file_exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

struct timespec kernel_now() {
  struct timespec t = {0, 0};
  syscall(SYS_clock_gettime, CLOCK_REALTIME, &t);
  return t;
}

struct timespec kernel_plus(int seconds) {
  struct timespec t = kernel_now();
  t.tv_sec += seconds;
  return t;
}

bool kernel_stamps(const std::string& path, Stamps* out) {
  struct statx sx;
  // On failure *out keeps its old contents.
  if (syscall(SYS_statx, AT_FDCWD, path.c_str(), 0, STATX_ATIME | STATX_MTIME, &sx) != 0) return false;
  out->atime = {static_cast<time_t>(sx.stx_atime.tv_sec), static_cast<long>(sx.stx_atime.tv_nsec)};
  out->mtime = {static_cast<time_t>(sx.stx_mtime.tv_sec), static_cast<long>(sx.stx_mtime.tv_nsec)};
  return true;
}

bool set_kernel_stamps(const std::string& path, const struct timespec& atime, const struct timespec& mtime) {
  const struct timespec ts[2] = {atime, mtime};
  return syscall(SYS_utimensat, AT_FDCWD, path.c_str(), ts, 0) == 0;
}

std::string hosted(const std::string& text, const std::string& dos_prefix,
                   const std::function<std::string(const std::string&)>& to_host) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    // find() matches an empty prefix at every position, so it counts as not found and the text is
    // copied unchanged.
    const size_t at = dos_prefix.empty() ? std::string::npos : text.find(dos_prefix, i);
    if (at == std::string::npos) {
      out.append(text, i, std::string::npos);
      break;
    }
    out.append(text, i, at - i);
    // The search for the path's end starts behind the prefix, so a colon or blank inside the
    // prefix does not cut it. With prefix "/t", "at /t/A, ok" gives at 3 and end 7, and to_host
    // gets "/t/A".
    size_t end = at + dos_prefix.size();
    while (end < text.size() && std::string(" \"'(),:\r\n").find(text[end]) == std::string::npos) ++end;
    out += to_host(text.substr(at, end - at));
    i = end;
  }
  return out;
}

}  // namespace testutil
