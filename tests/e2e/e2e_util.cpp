/*
 * Gives the end-to-end tests a node folder on disk and runs programs against it as child
 * processes. File helpers resolve names through host(), which ignores letter case, so a test can
 * name a file in DOS spelling whatever case the disk holds. A run builds its arguments and
 * environment, forks, sends the output to capture files, polls until exit or timeout, and only
 * then reads the captures into the Result. The remaining helpers compose expected text, make bytes
 * readable and run shell commands in the background.
 */
#include "e2e_util.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "core/product.h"
#include "run/texts.h"

extern char** environ;

namespace fs = std::filesystem;

namespace e2e {

// The file and folder names here have to agree with those the Node constructor creates, or the
// program would look for a route file or folder the node does not have.
std::string default_config() {
  return "; ORX test node\r\n"
         "ADDRESS 2:250/100@fidonet\r\n"
         "NETMAIL NETMAIL\r\n"
         "OUTBOUND OUTBOUND\r\n"
         "ROUTEFILE ROUTE.ORX\r\n"
         "LOGFILE ORX.LOG\r\n";
}

std::string default_route() { return "; everything through the hub\r\nROUTEHOLD 2:250/0 2:250/*\r\n"; }

// An empty text leaves its file out, which gives a node without a configuration or route file; the
// two folders are made either way.
Node::Node(const std::string& config, const std::string& route) {
  if (!config.empty()) write("CONFIG.ORX", config);
  if (!route.empty()) write("ROUTE.ORX", route);
  mkdir("NETMAIL");
  mkdir("OUTBOUND");
}

// Walks the path part by part, and each part is looked up in the folder found for the parts before
// it. An exact name wins; otherwise the first entry equal but for case is taken, so
// "OUTBOUND/00FA0065.CUT" finds "OUTBOUND/00fa0065.cut". A part that is not on disk stays as
// written, which lets write() and mkdir() create it in the caller's spelling.
std::string Node::host(const std::string& rel) const {
  fs::path at = path();
  for (const auto& part : fs::path(rel)) {
    const std::string want = part.string();
    if (want.empty() || want == ".") continue;
    fs::path exact = at / want;
    std::error_code ec;
    if (!fs::exists(exact, ec) && fs::is_directory(at, ec)) {
      for (const auto& e : fs::directory_iterator(at, ec)) {
        const std::string have = e.path().filename().string();
        if (have.size() == want.size() &&
            std::equal(have.begin(), have.end(), want.begin(), [](char a, char b) {
              return std::tolower(static_cast<unsigned char>(a)) ==
                     std::tolower(static_cast<unsigned char>(b));
            })) {
          exact = e.path();
          break;
        }
      }
    }
    at = exact;
  }
  return at.string();
}

std::string Node::shown(const std::string& text, const std::vector<std::string>& folders) const {
  std::string out = text;
  for (const std::string& folder : folders) {
    out = testutil::hosted(out, folder + "\\", [this](const std::string& dos) {
      // Each part as the disk spells it, or in lower case where it is absent
      // (as the program names what it makes).
      fs::path at = path();
      size_t from = 0;
      while (from <= dos.size()) {
        size_t cut = dos.find('\\', from);
        if (cut == std::string::npos) cut = dos.size();
        std::string part = dos.substr(from, cut - from);
        // Stepping past the separator also ends the loop: after the last part cut equals
        // dos.size(), so from becomes one more than that.
        from = cut + 1;
        if (part.empty()) continue;
        const fs::path found = host((at / part).lexically_relative(path()).string());
        std::error_code ec;
        if (fs::exists(found, ec)) {
          at = found;
        } else {
          // With only OUTBOUND on disk, "OUTBOUND\00FA0064.PNT\00000001.OUT" ends in
          // "OUTBOUND/00fa0064.pnt/00000001.out".
          for (char& c : part) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          at /= part;
        }
      }
      return at.string();
    });
  }
  return out;
}

void Node::write(const std::string& rel, const std::string& bytes) const {
  testutil::write_file(host(rel), bytes);
}

std::string Node::read(const std::string& rel) const { return testutil::read_file(host(rel)); }

bool Node::exists(const std::string& rel) const { return testutil::file_exists(host(rel)); }

void Node::mkdir(const std::string& rel) const { fs::create_directories(host(rel)); }

// The error code keeps this from throwing, so removing an absent file is no failure.
void Node::remove(const std::string& rel) const {
  std::error_code ec;
  fs::remove(host(rel), ec);
}

// A missing folder gives an empty list. Sorting is needed because directory iteration has no
// defined order.
std::vector<std::string> Node::list(const std::string& rel) const {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(host(rel), ec)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Only regular files are named, relative to the folder and with forward slashes; an empty
// subfolder leaves no trace in the result.
std::vector<std::string> Node::tree(const std::string& rel) const {
  std::vector<std::string> names;
  const fs::path root = host(rel);
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(root, ec)) {
    if (e.is_regular_file(ec)) names.push_back(e.path().lexically_relative(root).generic_string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

std::string env_name(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// LD_PRELOAD=... without libfaketime ("" when nothing else is left).
std::string preload_without_faketime(const std::string& entry) {
  const std::string list = entry.substr(entry.find('=') + 1);
  std::string kept;
  for (size_t at = 0; at <= list.size();) {
    size_t end = list.find_first_of(": ", at);
    if (end == std::string::npos) end = list.size();
    const std::string lib = list.substr(at, end - at);
    // Entries may be split by colons or blanks and are joined again with colons:
    // "/a/libfaketime.so.1 /b/x.so" becomes "LD_PRELOAD=/b/x.so".
    if (!lib.empty() && lib.find("libfaketime") == std::string::npos) kept += (kept.empty() ? "" : ":") + lib;
    at = end + 1;
  }
  return kept.empty() ? "" : "LD_PRELOAD=" + kept;
}

// The child's environment: ours, with TZ=UTC and the test's entries on top.
// A child run under faketime of its own (or on the real clock) does not
// inherit a faketime the tests themselves may run under (faketime within
// faketime warns on the standard error).
std::vector<std::string> child_env(const Options& opt) {
  std::vector<std::string> extra = {"TZ=UTC"};
  if (!opt.faketime.empty()) {
    // libfaketime is preloaded in front of the sanitizer runtime.
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string a = asan ? std::string(asan) + ":" : std::string();
    extra.push_back("ASAN_OPTIONS=" + a + "verify_asan_link_order=0");
    // Keeps the monotonic clock real, so that time spans the child measures with it still pass
    // normally.
    extra.push_back("FAKETIME_DONT_FAKE_MONOTONIC=1");
  }
  extra.insert(extra.end(), opt.env.begin(), opt.env.end());
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    const std::string name = env_name(entry);
    if (!opt.faketime.empty() || opt.real_clock) {
      if (name.rfind("FAKETIME", 0) == 0) continue;
      if (name == "LD_PRELOAD") entry = preload_without_faketime(entry);
      // Nothing but libfaketime was preloaded, so the variable is dropped altogether.
      if (entry.empty()) continue;
    }
    // An inherited entry gives way to one of the same name in extra; otherwise the child would get
    // the variable twice.
    bool replaced = std::any_of(extra.begin(), extra.end(),
                                [&](const std::string& x) { return env_name(x) == name; });
    if (!replaced) out.push_back(entry);
  }
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
}

}  // namespace

Result run_program(const std::string& dir, const std::vector<std::string>& argv_in,
                   const Options& opt) {
  std::vector<std::string> argv;
  // An absolute time given with -f stands still for the whole run, so the child reads the same
  // time at its start and its end.
  if (!opt.faketime.empty()) argv = {"faketime", "-f", opt.faketime};
  argv.insert(argv.end(), argv_in.begin(), argv_in.end());
  std::vector<std::string> envs = child_env(opt);

  std::vector<char*> cargv, cenv;
  // These are pointers into argv and envs, so neither vector may change from here until the exec.
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  for (auto& e : envs) cenv.push_back(e.data());
  cenv.push_back(nullptr);

  // Output goes to files outside the node folder, so that large outputs
  // cannot block the child and the folder holds only what the program made.
  testutil::TempDir capture;
  const std::string out_path = capture / "stdout";
  const std::string err_path = capture / "stderr";

  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The child leaves with _exit, so it never runs the test process's exit handlers. Code 126
    // means the setup failed, 125 the size limit, 127 that the program could not be started.
    if (in < 0 || out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    close(in);
    close(out);
    close(err);
    if (opt.fsize_limit > 0) {
      // With the signal ignored, a write beyond the limit fails with an error the program can
      // handle instead of killing it. The limit also covers the captured stdout and stderr.
      signal(SIGXFSZ, SIG_IGN);  // (kept across exec)
      struct rlimit lim = {static_cast<rlim_t>(opt.fsize_limit), static_cast<rlim_t>(opt.fsize_limit)};
      if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(125);
    }
    // The program is looked up in the PATH of the test process, not in the one passed in cenv.
    execvpe(cargv[0], cargv.data(), cenv.data());
    _exit(127);
  }
  int status = 0;
  // The steady clock keeps the deadline independent of changes to the system time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(opt.timeout_s);
  for (;;) {
    const pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) break;
    if (got < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // The killed child must still be reaped, which also fills status: a timeout shows up as exit
      // code 128 + 9 = 137.
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    usleep(2000);
  }
  Result r;
  if (WIFEXITED(status)) {
    r.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    r.exit_code = 128 + WTERMSIG(status);
  }
  r.out = testutil::read_file(out_path);
  r.err = testutil::read_file(err_path);
  return r;
}

Result run_orx(const Node& node, const std::vector<std::string>& args, const Options& opt) {
  std::vector<std::string> argv = {ORX_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(node.path(), argv, opt);
}

bool have_faketime() {
  // The search runs once per process; later calls return the stored answer even if PATH has
  // changed.
  static const bool found = [] {
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= p.size()) {
      size_t end = p.find(':', start);
      if (end == std::string::npos) end = p.size();
      std::string candidate = p.substr(start, end - start) + "/faketime";
      if (access(candidate.c_str(), X_OK) == 0) return true;
      start = end + 1;
    }
    return false;
  }();
  return found;
}

// Uses the program's own format texts and version macros, so the expected banner follows when they
// change.
std::string banner() {
  char line[256];
  std::snprintf(line, sizeof line, kBannerVersion, static_cast<int>(ORX_MAJ), static_cast<int>(ORX_MIN),
                "", ORX_NAME);
  return std::string("\r\n") + line + kBannerWhat + kBannerHow + "\r\n";
}

std::string stamped(char kind, const std::string& text) {
  return std::string(1, kind) + " " + kNowStamp + " ORX" + std::to_string(ORX_MAJ) + " " + text;
}

// Each line feed is followed by a real line break, so a failed comparison reads line by line.
// Backslashes are doubled to keep the result unambiguous: the byte 1 gives "\x01", while those
// four characters as text give "\\x01".
std::string visible(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    switch (c) {
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n\n"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20 || c >= 0x7f) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02x", c);
          out += hex;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

// Returns at once with the shell still running and its output discarded; the caller collects it
// with wait_for().
int start_shell(const std::string& dir, const std::string& cmd) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    if (null < 0 || chdir(dir.c_str()) != 0) _exit(126);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    setenv("TZ", "UTC", 1);
    execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// Blocks without a timeout and reaps the child, so call it once for a pid. Exit codes follow the
// same rule as in run_program().
int wait_for(int pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace e2e
