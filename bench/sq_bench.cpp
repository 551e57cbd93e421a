// Squish benchmark: ORX packing a Squish netmail base of N and of 2N
// messages, half of them KillSent (removed from the base after packing),
// against the same N messages as *.MSG files in a folder (the KillSent
// half deleted), each run on a fresh copy.  Prints the median wall time and
// peak memory of each, and the ratios: 2N against N (the cost grows
// linearly, memory stays flat) and the base against the folder.
//
//   sq_bench [--messages N] [--runs R] [--work DIR] [--orx PATH]
//
// The messages: about 1 KB each (INTL and MSGID kludges and twelve lines of
// text) from 2:250/100 to the 50 nodes 2:250/101-150, every seventh Crash,
// every second KillSent.  Copying is not timed; the copy is synced to disk
// before the run.  After every run the base is checked (chain, free chain,
// header counts, index) and the folder's messages counted and their marks
// read.
#include <sys/resource.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "msg_builder.h"
#include "squish_builder.h"
#include "squish_check.h"

namespace fs = std::filesystem;

namespace {

constexpr int kNodes = 50;
constexpr int kFirstNode = 101;
constexpr uint16_t kCrash = 0x0002, kKillSent = 0x0080, kLocal = 0x0100;

struct Sample {
  double wall = 0;  // seconds
  long rss_kb = 0;  // ru_maxrss of the child
};

struct Figures {
  std::string name;
  std::vector<Sample> runs;
  double wall() const { return median([](const Sample& s) { return s.wall; }); }
  double rss() const { return median([](const Sample& s) { return double(s.rss_kb); }); }
  double median(const std::function<double(const Sample&)>& f) const {
    std::vector<double> v;
    for (const auto& s : runs) v.push_back(f(s));
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
  }
};

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "sq_bench: %s\n", what.c_str());
  std::exit(1);
}

void write_bytes(const fs::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) die("cannot write " + p.string());
}

// Message `i` (from 0): its kludges, its text and its attributes.
struct Parts {
  int node;
  uint16_t attr;
  std::string kludges;  // each starting with 0x01, without line ends
  std::string text;
};

Parts message(int i) {
  Parts p;
  p.node = kFirstNode + i % kNodes;
  p.attr = static_cast<uint16_t>(kLocal | (i % 7 == 0 ? kCrash : 0) | (i % 2 ? kKillSent : 0));
  char k[128];
  std::snprintf(k, sizeof k, "\x01INTL 2:250/%d 2:250/100\x01MSGID: 2:250/100 %08x", p.node,
                0x6d000000u + static_cast<unsigned>(i));
  p.kludges = k;
  for (int line = 1; line <= 12; ++line) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "Line %2d of message %5d for node %d: ordinary netmail text.\r", line, i,
                  p.node);
    p.text += buf;
  }
  return p;
}

// The base `dir`/net of `count` messages.
void make_base(const fs::path& dir, int count) {
  fs::create_directories(dir);
  sqtest::Builder b;
  b.base_path = "netmail\\net";
  for (int i = 0; i < count; ++i) {
    const Parts p = message(i);
    sqtest::Msg m;
    m.from = "Bench Sysop";
    m.to = "Sysop of " + std::to_string(p.node);
    m.subj = "Benchmark message " + std::to_string(i);
    m.date = "16 Dec 26  10:20:30";
    m.dest[2] = static_cast<uint16_t>(p.node);
    m.attr = p.attr;
    m.written[0] = testutil::dos_date(2026, 12, 16);
    m.written[1] = testutil::dos_time(10, 20, 30);
    m.ctrl = p.kludges;
    m.text = p.text;
    b.add(m);
  }
  b.write((dir / "net").string());
}

// The same messages as *.MSG files 1.msg ... in `dir`; the kludges are
// lines of the text, as the scan of a base makes them.
void make_folder(const fs::path& dir, int count) {
  fs::create_directories(dir);
  for (int i = 0; i < count; ++i) {
    const Parts p = message(i);
    testutil::MsgFields m;
    m.from = "Bench Sysop";
    m.to = "Sysop of " + std::to_string(p.node);
    m.subj = "Benchmark message " + std::to_string(i);
    m.date = "16 Dec 26  10:20:30";
    m.attribute = p.attr;
    m.orig_net = 250;
    m.orig_node = 100;
    m.dest_net = 250;
    m.dest_node = static_cast<uint16_t>(p.node);
    m.written_date = testutil::dos_date(2026, 12, 16);
    m.written_time = testutil::dos_time(10, 20, 30);
    std::string k = p.kludges;
    for (size_t at = 1; (at = k.find('\x01', at)) != std::string::npos; at += 2) k.insert(at, "\r");
    m.text = k + "\r" + p.text;
    write_bytes(dir / (std::to_string(i + 1) + ".msg"), testutil::build_msg(m));
  }
}

// Runs `fn` in a child process and waits for it: what it allocates never
// adds to this process, whose memory every child starts with (and the peak
// memory of a child counts from its fork, not from its exec).
void in_child(const std::function<void()>& fn) {
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid < 0) die("fork failed");
  if (pid == 0) {
    fn();
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) std::exit(1);
}

// Runs ORX in `cwd` with stdout to /dev/null and stderr to `log`; returns
// the wall time and peak memory, dies when it fails.
Sample run(const std::string& orx, const fs::path& cwd, const fs::path& log) {
  std::string prog = orx;
  char* argv[] = {prog.data(), nullptr};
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
    execv(argv[0], argv);
    _exit(127);
  }
  int status = 0;
  struct rusage ru {};
  if (wait4(pid, &status, 0, &ru) != pid) die("wait4 failed");
  const auto t1 = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    die(orx + " failed (status " + std::to_string(status) + "), see " + log.string());
  }
  return {std::chrono::duration<double>(t1 - t0).count(), ru.ru_maxrss};
}

uintmax_t packet_bytes(const fs::path& dir) {
  uintmax_t total = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    std::string ext = e.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    if (ext == ".out" || ext == ".cut") total += e.file_size();
  }
  return total;
}

std::string fs_name(const fs::path& p) {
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

struct Env {
  fs::path work;
  std::string orx;
  int runs = 5;
};

// A fresh node folder with a copy of `master` as its netmail folder.
fs::path fresh_node(const Env& env, const fs::path& master, const std::string& tag, bool squish) {
  const fs::path dir = env.work / tag;
  fs::remove_all(dir);
  fs::create_directories(dir / "outbound");
  fs::copy(master, dir / "netmail");
  // Busy flags off: BSY_FLAG without a SEMAPHORE line.
  write_bytes(dir / "CONFIG.ORX",
              "; benchmark node\r\n"
              "ADDRESS 2:250/100@fidonet\r\n" +
                  std::string(squish ? "NETMAIL SQUISH NETMAIL\\NET\r\n" : "NETMAIL NETMAIL\r\n") +
                  "OUTBOUND OUTBOUND\r\n"
                  "BSY_FLAG\r\n"
                  "PKTTYPE TYPE2+\r\n"
                  "ROUTEFILE ROUTE.ORX\r\n"
                  "LOGFILE ORX.LOG\r\n");
  // Packets stay where the packer put them: sent direct, never bundled.
  write_bytes(dir / "ROUTE.ORX", "SENDNORM *\r\nNOBUNDLE *\r\n");
  sync();
  return dir;
}

void check_packets(const fs::path& dir, int count, uintmax_t message_bytes) {
  if (packet_bytes(dir / "outbound") < message_bytes * static_cast<uintmax_t>(count) / 2)
    die("ORX wrote too little into " + (dir / "outbound").string());
}

void check_base(const fs::path& dir, int count);

Sample run_base(const Env& env, const fs::path& master, int count, int i) {
  const fs::path dir = fresh_node(env, master, "sq-" + std::to_string(count) + "-" + std::to_string(i), true);
  Sample s = run(env.orx, dir, dir / "stderr.txt");
  in_child([&] { check_base(dir, count); });
  fs::remove_all(dir);
  return s;
}

void check_base(const fs::path& dir, int count) {
  const sqtest::Check c = sqtest::check((dir / "netmail" / "net").string());
  if (!c.errors.empty()) die("the base is not consistent after the run:\n" + c.errors);
  if (c.chain.size() != static_cast<size_t>(count - count / 2))
    die("the base holds " + std::to_string(c.chain.size()) + " messages after the run");
  const std::string d = sqtest::slurp((dir / "netmail" / "net.sqd").string());
  for (uint32_t f : c.chain)
    if (!(sqtest::get32(d, f + sqtest::kFrameHdr) & 0x0008)) die("a message of the base was left unmarked");
  check_packets(dir, count, 500);
}

Sample run_folder(const Env& env, const fs::path& master, int count, int i) {
  const fs::path dir = fresh_node(env, master, "msg-" + std::to_string(count) + "-" + std::to_string(i), false);
  Sample s = run(env.orx, dir, dir / "stderr.txt");
  int left = 0;
  for (const auto& e : fs::directory_iterator(dir / "netmail")) {
    std::ifstream f(e.path(), std::ios::binary);
    char attr[2] = {0, 0};
    f.seekg(186);
    f.read(attr, 2);
    if (!f || !(attr[0] & 0x08)) die("ORX left " + e.path().string() + " unmarked");
    ++left;
  }
  if (left != count - count / 2) die("the folder holds " + std::to_string(left) + " messages after the run");
  check_packets(dir, count, 500);
  fs::remove_all(dir);
  return s;
}

void print_row(const Figures& f) {
  std::printf("  %-30s %9.3f s %10.0f KB   (runs:", f.name.c_str(), f.wall(), f.rss());
  for (const auto& s : f.runs) std::printf(" %.3f", s.wall);
  std::printf(")\n");
}

}  // namespace

int main(int argc, char** argv) {
  Env env;
  int count = 10000;
#ifdef ORX_BINARY
  env.orx = ORX_BINARY;
#endif
  const char* tmp = std::getenv("TMPDIR");
  env.work = fs::path(tmp && *tmp ? tmp : "/tmp") / ("orx-sq-bench." + std::to_string(getpid()));
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) die("missing value after " + a);
      return argv[++i];
    };
    if (a == "--messages") count = std::atoi(value().c_str());
    else if (a == "--runs") env.runs = std::atoi(value().c_str());
    else if (a == "--work") env.work = fs::path(value()) / ("orx-sq-bench." + std::to_string(getpid()));
    else if (a == "--orx") env.orx = value();
    else die("unknown argument " + a);
  }
  if (count < 2 || env.runs < 1) die("--messages must be at least 2 and --runs positive");
  if (env.orx.empty() || access(env.orx.c_str(), X_OK) != 0) die("no ORX binary (--orx)");
  env.orx = fs::absolute(env.orx).string();

  fs::create_directories(env.work);
  const fs::path base1 = env.work / "base-1", base2 = env.work / "base-2", folder = env.work / "folder";
  in_child([&] {
    make_base(base1, count);
    make_base(base2, 2 * count);
    make_folder(folder, count);
  });

  std::printf("Packing %d and %d messages from a Squish base, %d from a *.MSG folder\n", count, 2 * count, count);
  std::printf("(about 1 KB each, 50 nodes of net 250, every seventh Crash, every second KillSent)\n");
  std::printf("work folder %s (%s), median of %d runs, each on a fresh copy\n\n", env.work.c_str(),
              fs_name(env.work).c_str(), env.runs);

  Figures sq1{"Squish base, " + std::to_string(count), {}}, sq2{"Squish base, " + std::to_string(2 * count), {}},
      msg1{"*.MSG folder, " + std::to_string(count), {}};
  for (int i = 0; i < env.runs; ++i) {
    sq1.runs.push_back(run_base(env, base1, count, i));
    msg1.runs.push_back(run_folder(env, folder, count, i));
    sq2.runs.push_back(run_base(env, base2, 2 * count, i));
  }

  std::printf("  %-30s %11s %13s\n", "", "wall", "peak memory");
  print_row(sq1);
  print_row(sq2);
  print_row(msg1);
  std::printf("\n");
  const double grow = sq2.wall() / sq1.wall();
  std::printf("  Squish %dk / %dk wall        %6.2f   (goal: at most 2.10)  %s\n", 2 * count / 1000, count / 1000,
              grow, grow <= 2.1 ? "met" : "MISSED");
  const double mem = sq2.rss() / sq1.rss();
  std::printf("  Squish %dk / %dk peak memory %6.2f   (goal: flat, at most 1.10)  %s\n", 2 * count / 1000,
              count / 1000, mem, mem <= 1.1 ? "met" : "MISSED");
  const double vs = sq1.wall() / msg1.wall();
  std::printf("  Squish base / *.MSG folder   %6.2f   (goal: at most 1.00)  %s\n", vs, vs <= 1.0 ? "met" : "MISSED");
  std::printf("  peak memory base / folder    %6.2f\n", sq1.rss() / msg1.rss());

  fs::remove_all(env.work);
  return 0;
}
