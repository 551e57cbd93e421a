// The binkd peer: node configurations, the free port, the answering and the
// calling process in process groups of their own, bounded waits, and the
// logs of a session.
#include "binkd_peer.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>

#include "test_util.h"

extern char** environ;

namespace binkd {

namespace {

using Clock = std::chrono::steady_clock;

// How long the answerer may take to listen, its session to end after the
// caller's, and a process group to go after a signal.
constexpr auto kStartTime = std::chrono::seconds(10);
constexpr auto kDrainTime = std::chrono::seconds(10);
constexpr auto kStopTime = std::chrono::seconds(5);
constexpr auto kPollStep = std::chrono::milliseconds(20);

bool executable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

// `value` in `digits` lower-case hexadecimal digits.
std::string hex(int value, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*x", digits, static_cast<unsigned>(value));
  return buf;
}

std::string read_from(const std::string& path, size_t offset) {
  const std::string all = testutil::read_file(path);
  return offset < all.size() ? all.substr(offset) : std::string();
}

size_t file_size(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
}

// A free TCP port on 127.0.0.1, as the kernel hands one out to bind().
int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = 0;
  socklen_t len = sizeof sa;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0) {
    port = ntohs(sa.sin_port);
  }
  close(fd);
  return port;
}

// The start of /proc/<pid>/stat, "" once the process is gone (reading it
// then fails with ESRCH).
std::string proc_stat(const char* pid) {
  const std::string path = std::string("/proc/") + pid + "/stat";
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  char buf[512];
  const ssize_t n = read(fd, buf, sizeof buf);
  close(fd);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// The processes of group `pgid` that are not zombies.
std::vector<pid_t> group_members(pid_t pgid) {
  std::vector<pid_t> found;
  std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
  if (!proc) return found;
  while (dirent* e = readdir(proc.get())) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    const std::string stat = proc_stat(e->d_name);
    // "pid (comm) state ppid pgrp ...": comm may hold anything, so parse
    // from its closing parenthesis.
    const size_t close_paren = stat.rfind(')');
    if (close_paren == std::string::npos) continue;
    char state = 0;
    int ppid = 0, pgrp = 0;
    if (std::sscanf(stat.c_str() + close_paren + 1, " %c %d %d", &state, &ppid, &pgrp) != 3) continue;
    if (pgrp == pgid && state != 'Z') found.push_back(static_cast<pid_t>(pid));
  }
  return found;
}

// A program started in a process group of its own, its output going to a
// file.  The group is stopped when the object goes, however the test ends.
class Process {
 public:
  Process(const std::vector<std::string>& argv_in, const std::string& dir,
          const std::string& out_path) {
    std::vector<std::string> argv = argv_in;
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      setpgid(0, 0);
      int in = open("/dev/null", O_RDONLY);
      int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (in < 0 || out < 0 || chdir(dir.c_str()) != 0) _exit(126);
      dup2(in, 0);
      dup2(out, 1);
      dup2(out, 2);
      close(in);
      close(out);
      execve(cargv[0], cargv.data(), environ);
      _exit(127);
    }
    setpgid(pid_, pid_);  // also here, so that the group exists before we signal it
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process() { stop(); }

  pid_t pid() const { return pid_; }

  // True once the started program has ended.  It is not reaped yet, so that
  // its id, which is the group's, cannot be handed out again before stop().
  bool ended() {
    if (ended_) return true;
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid_) {
      ended_ = true;
      exit_code_ = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
    }
    return ended_;
  }

  bool wait_until(Clock::time_point deadline) {
    while (!ended()) {
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(kPollStep);
    }
    return true;
  }

  int exit_code() const { return exit_code_; }

  // Live members of the group other than the started program.
  std::vector<pid_t> children() const {
    std::vector<pid_t> others;
    for (pid_t p : group_members(pid_)) {
      if (p != pid_) others.push_back(p);
    }
    return others;
  }

  // SIGTERM to the whole group; SIGKILL to what is left after a while; then
  // the started program is reaped.
  void stop() {
    if (reaped_) return;
    for (int sig : {SIGTERM, SIGKILL}) {
      if (group_members(pid_).empty()) break;
      kill(-pid_, sig);
      const auto deadline = Clock::now() + kStopTime;
      while (!group_members(pid_).empty() && Clock::now() < deadline) {
        std::this_thread::sleep_for(kPollStep);
      }
    }
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
  bool reaped_ = false;
  int exit_code_ = -1;
};

bool has_ok_session(const std::string& log, const std::string& direction) {
  size_t pos = 0;
  while ((pos = log.find("] done (" + direction, pos)) != std::string::npos) {
    const size_t end = log.find('\n', pos);
    if (log.substr(pos, end - pos).find(", OK, ") != std::string::npos) return true;
    pos = end;
  }
  return false;
}

}  // namespace

std::string find_program() {
  static const std::string found = [] {
    if (executable("/usr/sbin/binkd")) return std::string("/usr/sbin/binkd");
    const char* path = std::getenv("PATH");
    const std::string p = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= p.size()) {
      size_t end = p.find(':', start);
      if (end == std::string::npos) end = p.size();
      const std::string candidate = p.substr(start, end - start) + "/binkd";
      if (executable(candidate)) return candidate;
      start = end + 1;
    }
    return std::string();
  }();
  return found;
}

std::string str(const Addr& a) {
  char buf[80];
  if (a.point != 0) {
    std::snprintf(buf, sizeof buf, "%d:%d/%d.%d@fidonet", a.zone, a.net, a.node, a.point);
  } else {
    std::snprintf(buf, sizeof buf, "%d:%d/%d@fidonet", a.zone, a.net, a.node);
  }
  return buf;
}

Node::Node(const std::string& dir, std::vector<Addr> akas, const std::string& outbound)
    : dir_(dir), akas_(std::move(akas)), outbound_(outbound.empty() ? dir + "/outbound" : outbound) {
  if (akas_.empty()) throw std::invalid_argument("a binkd node needs an address");
  while (outbound_.size() > 1 && outbound_.back() == '/') outbound_.pop_back();
  std::filesystem::create_directories(inbound());
  std::filesystem::create_directories(outbound_);
}

std::string Node::file(const Addr& to, const std::string& ext) const {
  std::string area = outbound_;
  // (Two appends, not "x" + a temporary: GCC 12 at -O3 takes that for an
  // overlapping copy, its bug 105329, and -Werror would stop a release build.)
  if (to.zone != main().zone) {
    area += '.';
    area += hex(to.zone, 3);
  }
  const std::string stem = hex(to.net, 4) + hex(to.node, 4);
  if (to.point != 0) return area + "/" + stem + ".pnt/" + hex(to.point, 8) + "." + ext;
  return area + "/" + stem + "." + ext;
}

std::string Node::log() const { return testutil::read_file(log_path()); }

std::string Node::config(const Node& peer, int listen_port, int peer_port,
                         const std::string& password) const {
  std::string c = "# binkd node " + str(main()) + " of an end-to-end test\n";
  c += "domain fidonet " + outbound_ + " " + std::to_string(main().zone) + "\n";
  c += "address";
  for (const Addr& a : akas_) {
    c += ' ';
    c += str(a);
  }
  c += "\n";
  c += "sysname \"Test node " + str(main()) + "\"\n";
  c += "sysop \"Test Sysop\"\n";
  c += "location \"Loopback\"\n";
  c += "nodeinfo 115200,TCP,BINKP\n";
  c += "log " + log_path() + "\n";
  c += "loglevel 6\n";
  c += "conlog 0\n";
  c += "pid-file " + dir_ + "/binkd.pid\n";
  c += "inbound " + inbound() + "\n";
  c += "inbound-nonsecure " + inbound() + "\n";
  if (listen_port != 0) c += "listen 127.0.0.1:" + std::to_string(listen_port) + "\n";
  c += "maxclients 1\n";
  c += "timeout 30s\n";
  c += "connect-timeout 10s\n";
  const std::string host = peer_port != 0 ? "127.0.0.1:" + std::to_string(peer_port) : "-";
  for (const Addr& a : peer.akas()) {
    c += "node " + str(a) + " " + host + " " + (password.empty() ? "-" : password) + "\n";
  }
  return c;
}

bool Session::ok() const {
  return error.empty() && !timed_out && exit_code == 0 && has_ok_session(caller_log, "to ") &&
         has_ok_session(answerer_log, "from ");
}

std::string Session::diagnosis() const {
  std::string d;
  if (!error.empty()) d += "error: " + error + "\n";
  if (timed_out) d += "the caller was stopped at the time-out\n";
  d += "caller exit code: " + std::to_string(exit_code) + "\n";
  d += "--- caller's log:\n" + caller_log;
  if (!caller_out.empty()) d += "--- caller's screen:\n" + caller_out;
  d += "--- answerer's log:\n" + answerer_log;
  if (!answerer_out.empty()) d += "--- answerer's screen:\n" + answerer_out;
  return d;
}

Session call(const Node& caller, const Node& answerer, const Options& opt, const std::string& caller_config) {
  Session s;
  const std::string program = find_program();
  if (program.empty()) {
    s.error = "binkd is not installed";
    return s;
  }
  const std::string caller_out = caller.dir() + "/binkd.out";
  const std::string answerer_out = answerer.dir() + "/binkd.out";
  const size_t caller_log_at = file_size(caller.log_path());
  const size_t answerer_log_at = file_size(answerer.log_path());
  const size_t caller_out_at = file_size(caller_out);
  const size_t answerer_out_at = file_size(answerer_out);
  auto collect = [&] {
    s.caller_log = read_from(caller.log_path(), caller_log_at);
    s.answerer_log = read_from(answerer.log_path(), answerer_log_at);
    s.caller_out = read_from(caller_out, caller_out_at);
    s.answerer_out = read_from(answerer_out, answerer_out_at);
  };

  // The answerer listens on a free port; should another process take the
  // port first, binkd says so and ends, and another port is tried.
  std::unique_ptr<Process> server;
  int port = 0;
  for (int attempt = 0; attempt < 5 && !server; ++attempt) {
    port = free_port();
    if (port == 0) continue;
    const size_t log_at = file_size(answerer.log_path());
    testutil::write_file(answerer.config_path(), answerer.config(caller, port, 0, opt.password));
    auto p = std::make_unique<Process>(
        std::vector<std::string>{program, "-s", answerer.config_path()}, answerer.dir(),
        answerer_out);
    const std::string ready = "listen on 127.0.0.1:" + std::to_string(port);
    const auto deadline = Clock::now() + kStartTime;
    while (true) {
      if (read_from(answerer.log_path(), log_at).find(ready) != std::string::npos) {
        server = std::move(p);
        break;
      }
      if (p->ended() || Clock::now() >= deadline) break;
      std::this_thread::sleep_for(kPollStep);
    }
    if (!server && !p->ended()) break;  // neither listening nor ended: give up
  }
  if (!server) {
    s.error = "the answering binkd did not start listening";
    collect();
    return s;
  }

  testutil::write_file(caller.config_path(), caller.config(answerer, 0, port, opt.password) + caller_config);
  {
    Process client({program, "-p", "-P", str(answerer.main()), caller.config_path()}, caller.dir(),
                   caller_out);
    if (client.wait_until(Clock::now() + std::chrono::seconds(opt.call_seconds))) {
      s.exit_code = client.exit_code();
    } else {
      s.timed_out = true;
    }
  }
  // The answerer's session process finishes its side (received files,
  // flags) after the caller hung up.
  const auto deadline = Clock::now() + kDrainTime;
  while (!server->children().empty() && Clock::now() < deadline) {
    std::this_thread::sleep_for(kPollStep);
  }
  server.reset();
  collect();
  return s;
}

}  // namespace binkd
