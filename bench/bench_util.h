// What the benchmarks share: running a program on a folder and timing it,
// medians of repeated runs, small file helpers.
#pragma once

#include <sys/resource.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace bench {

namespace fs = std::filesystem;

// The name the benchmark reports its failures under.
inline std::string& program_name() {
  static std::string name = "bench";
  return name;
}

struct Sample {
  double wall = 0;   // seconds
  long rss_kb = 0;   // ru_maxrss of the child
  double cpu = 0;    // seconds of processor time of the child, user and system
};

struct Figures {
  std::string name;
  std::vector<Sample> runs;
  double wall() const { return median([](const Sample& s) { return s.wall; }); }
  double rss() const { return median([](const Sample& s) { return double(s.rss_kb); }); }
  double cpu() const { return median([](const Sample& s) { return s.cpu; }); }
  double median(const std::function<double(const Sample&)>& f) const {
    std::vector<double> v;
    for (const auto& s : runs) v.push_back(f(s));
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
  }
};

[[noreturn]] inline void die(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", program_name().c_str(), what.c_str());
  std::exit(1);
}

inline void write_bytes(const fs::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) die("cannot write " + p.string());
}

// Runs argv in `cwd` with stdout to /dev/null (as from a scheduler) and
// stderr to `log`; returns the wall time and peak memory, dies when the
// program fails.
inline Sample run(const std::vector<std::string>& argv, const fs::path& cwd, const fs::path& log) {
  std::vector<char*> cargv;
  std::vector<std::string> copy = argv;
  for (auto& a : copy) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) die("fork failed");
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(126);
    int err = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (err < 0 || in < 0 || out < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    setenv("TZ", "UTC", 1);
    execvp(cargv[0], cargv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage ru {};
  if (wait4(pid, &status, 0, &ru) != pid) die("wait4 failed");
  const auto t1 = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    die(argv[0] + " failed (status " + std::to_string(status) + "), see " + log.string());
  }
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return {std::chrono::duration<double>(t1 - t0).count(), ru.ru_maxrss,
          seconds(ru.ru_utime) + seconds(ru.ru_stime)};
}

inline std::string fs_name(const fs::path& p) {
  struct statfs s {};
  if (statfs(p.c_str(), &s) != 0) return "?";
  switch (static_cast<unsigned long>(s.f_type)) {
    case 0xEF53: return "ext4";
    case 0x01021994: return "tmpfs";
    case 0x9123683E: return "btrfs";
    case 0x58465342: return "xfs";
    case 0x794C7630: return "overlayfs";
    default: {
      char buf[32];
      std::snprintf(buf, sizeof buf, "0x%lx", static_cast<unsigned long>(s.f_type));
      return buf;
    }
  }
}

inline std::string find_in_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "";
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    const fs::path cand = fs::path(p.substr(start, end - start)) / name;
    if (access(cand.c_str(), X_OK) == 0) return cand.string();
    start = end + 1;
  }
  return "";
}

inline void print_row(const Figures& f) {
  std::printf("  %-26s %9.3f s %10.0f KB   (runs:", f.name.c_str(), f.wall(), f.rss());
  for (const auto& s : f.runs) std::printf(" %.3f", s.wall);
  std::printf(")\n");
}


// Flushes everything to the disk: a fresh copy made just before a run does
// not weigh on the run.
inline void settle_disk() { sync(); }

}  // namespace bench
