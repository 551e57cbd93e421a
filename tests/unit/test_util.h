// Small helpers shared by the tests.
#pragma once

#include <ctime>
#include <functional>
#include <string>

namespace testutil {

// A fresh temporary directory, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + rel
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

// Whole-file helpers on host paths (binary).  write_file creates the
// directories on the way.
void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);  // "" when missing
bool file_exists(const std::string& path);

// An expected screen or log text with its paths in the form the program
// shows them: each path that starts with `dos_prefix` (up to a blank, a
// quote, a bracket, a comma, a colon or a line end) is replaced by what `to_host`
// makes of it.
std::string hosted(const std::string& text, const std::string& dos_prefix,
                   const std::function<std::string(const std::string&)>& to_host);

// The kernel's real-time clock and a host file's time stamps as the kernel
// keeps them, read and set by system call: a faketime preloaded into the
// tests changes none of them (it shifts what stat() shows and what the C
// library's clock says).
struct timespec kernel_now();
struct timespec kernel_plus(int seconds);  // kernel_now() + seconds
struct Stamps {
  struct timespec atime, mtime;
};
bool kernel_stamps(const std::string& path, Stamps* out);
bool set_kernel_stamps(const std::string& path, const struct timespec& atime, const struct timespec& mtime);

}  // namespace testutil
