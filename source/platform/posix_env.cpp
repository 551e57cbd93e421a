// The program's Env, the console and the clock.
#include "platform/posix_env.h"

#include <sys/resource.h>
#include <termios.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace plat {

PosixEnv::PosixEnv() : last_error_(std::make_shared<std::atomic<int>>(kNoError)) {}
PosixEnv::~PosixEnv() { flush_console(); }

bool PosixEnv::stdout_is_tty() {
  if (stdout_tty_ < 0) stdout_tty_ = ::isatty(STDOUT_FILENO) ? 1 : 0;
  return stdout_tty_ == 1;
}

// On a terminal the text goes out at once; elsewhere (a log of cron, a
// pipe) it is held back and written in blocks, in the same order.
void PosixEnv::console(const std::string& text) {
  if (stdout_is_tty()) {
    flush_console();
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return;
  }
  held_ += text;
  if (held_.size() >= kConsoleHold) flush_console();
}

void PosixEnv::console_error(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void PosixEnv::flush_console() {
  if (!held_.empty()) {
    std::fwrite(held_.data(), 1, held_.size(), stdout);
    held_.clear();
  }
  std::fflush(stdout);
}

void PosixEnv::clear_eol() {
  if (stdout_is_tty()) console("\x1b[K");
}

void PosixEnv::wait_key() {
  flush_console();
  // Only a person at a terminal can press a key, and only one who sees
  // the screen knows to (orx -? | less must not wait).
  if (!::isatty(STDIN_FILENO) || !stdout_is_tty()) return;
  struct termios saved;
  if (::tcgetattr(STDIN_FILENO, &saved) != 0) return;
  struct termios raw = saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return;
  char c;
  while (::read(STDIN_FILENO, &c, 1) < 0 && errno == EINTR) {
  }
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

time_t PosixEnv::now() { return std::time(nullptr); }

unsigned PosixEnv::open_file_limit() {
  // Raised once, to the hard limit but no further than kMaxOpenFiles:
  // programs started later inherit the limit, and some of them walk every
  // possible descriptor.
  static const unsigned limit = [] {
    constexpr rlim_t kMaxOpenFiles = 8192;
    struct rlimit rl {};
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return 1024u;
    rlim_t want = rl.rlim_max == RLIM_INFINITY ? kMaxOpenFiles : std::min(rl.rlim_max, kMaxOpenFiles);
    if (want > rl.rlim_cur) {
      struct rlimit up = rl;
      up.rlim_cur = want;
      if (setrlimit(RLIMIT_NOFILE, &up) == 0) rl.rlim_cur = want;
    }
    return static_cast<unsigned>(std::min<rlim_t>(rl.rlim_cur, kMaxOpenFiles));
  }();
  return limit;
}

namespace {
Env* g_installed = nullptr;

Env* default_env() {
  // Never destroyed: the logs may still write at exit.  What the console
  // holds is written out at exit even when nobody asked for it.
  static PosixEnv* e = [] {
    std::atexit([] { default_env()->flush_console(); });
    return new PosixEnv;
  }();
  return e;
}
}  // namespace

Env* env() { return g_installed ? g_installed : default_env(); }
void set_env(Env* e) { g_installed = e; }

struct tm local_time(time_t t) {
  // The zone is read again only when TZ changed (tzset() looks at the zone
  // file each time it is called); the same second in the same zone is the
  // same broken-down time.
  static thread_local std::string last_tz;
  static thread_local bool read = false;
  static thread_local bool known = false;
  static thread_local time_t last_t = 0;
  static thread_local struct tm last_out = {};
  const char* tz = std::getenv("TZ");
  const bool same_tz = read && (tz ? last_tz.size() == std::strlen(tz) + 1 && last_tz[0] == '=' &&
                                         std::strcmp(last_tz.c_str() + 1, tz) == 0
                                   : last_tz.empty());
  if (!same_tz) {
    tzset();
    last_tz = tz ? std::string("=") + tz : std::string();
    read = true;
    known = false;
  }
  if (known && t == last_t) return last_out;
  struct tm out = {};
  localtime_r(&t, &out);
  last_t = t;
  last_out = out;
  known = true;
  return out;
}

struct tm utc_time(time_t t) {
  struct tm out = {};
  gmtime_r(&t, &out);
  return out;
}


long PosixEnv::process_id() { return static_cast<long>(::getpid()); }

bool PosixEnv::process_alive(long pid) {
  if (pid <= 0) return true;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::string PosixEnv::host_name() {
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return "";
  return buf;
}

}  // namespace plat
