// JAM packing benchmark: a JAM netmail base of N messages packed by ORX
// against the same N messages as *.MSG files, and a base of 2N, each run
// on a fresh copy, in turns within the same run of the benchmark.  Prints
// the median wall time and peak memory of each and the ratios.
//
//   jam_bench [--messages N] [--runs R] [--work DIR] [--orx PATH]
//
// The messages: about 1 KB each, from 2:250/100 to the 50 nodes
// 2:250/101-150, Local set, every seventh Crash, each with a MSGID; in the
// base as a message editor writes them, in the folder as 2.msg upwards.
// Busy flags are off (BSY_FLAG without SEMAPHORE).  Copying and checking
// are not timed; the copy is synced to disk before the run.
#include <sys/resource.h>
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

#include "jam_builder.h"
#include "jam_check.h"
#include "msg_builder.h"

namespace fs = std::filesystem;

namespace {

constexpr int kNodes = 50;
constexpr int kFirstNode = 101;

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
  std::fprintf(stderr, "jam_bench: %s\n", what.c_str());
  std::exit(1);
}

void write_bytes(const fs::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) die("cannot write " + p.string());
}

// The twelve lines of text of message `number` to `node`, CR line ends.
std::string body(int number, int node) {
  std::string text;
  for (int line = 1; line <= 12; ++line) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "Line %2d of message %5d for node %d: ordinary netmail text.\r", line, number,
                  node);
    text += buf;
  }
  return text;
}

std::string msgid(int number) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "2:250/100 %08x", 0x6d000000u + static_cast<unsigned>(number));
  return buf;
}

// Message i (from 0) of the set, as a base holds it.
jamtest::Msg jam_message(int i) {
  const int number = i + 2;
  const int node = kFirstNode + i % kNodes;
  jamtest::Msg m;
  m.from = "Bench Sysop";
  m.to = "Sysop of " + std::to_string(node);
  m.subj = "Benchmark message " + std::to_string(number);
  m.orig = "2:250/100";
  m.dest = "2:250/" + std::to_string(node);
  m.msgid = msgid(number);
  m.attribute = jamtest::kLocal | jamtest::kTypeNet | (i % 7 == 0 ? jamtest::kCrash : 0);
  m.date_written = jamtest::jam_time(2026, 12, 16, 10, 20, 30);
  m.text = body(number, node);
  return m;
}

// The same message as a *.MSG file: the INTL and MSGID lines the base
// turns its addresses and MSGID into, then the text.
std::string msg_file(int i) {
  const int number = i + 2;
  const int node = kFirstNode + i % kNodes;
  testutil::MsgFields m;
  m.from = "Bench Sysop";
  m.to = "Sysop of " + std::to_string(node);
  m.subj = "Benchmark message " + std::to_string(number);
  m.date = "16 Dec 26  10:20:30";
  m.attribute = static_cast<uint16_t>(0x0100 | (i % 7 == 0 ? testutil::kMsgCrash : 0));
  m.orig_net = 250;
  m.orig_node = 100;
  m.dest_net = 250;
  m.dest_node = static_cast<uint16_t>(node);
  m.written_date = testutil::dos_date(2026, 12, 16);
  m.written_time = testutil::dos_time(10, 20, 30);
  m.text = "\x01INTL 2:250/" + std::to_string(node) + " 2:250/100\r\x01MSGID: " + msgid(number) + "\r" +
           body(number, node);
  return testutil::build_msg(m);
}

void make_base(const fs::path& dir, int count) {
  fs::create_directories(dir);
  jamtest::Builder b;
  for (int i = 0; i < count; ++i) b.add(jam_message(i));
  b.write((dir / "netmail").string());
}

void make_folder(const fs::path& dir, int count) {
  fs::create_directories(dir);
  for (int i = 0; i < count; ++i) write_bytes(dir / (std::to_string(i + 2) + ".msg"), msg_file(i));
}

// Runs argv in `cwd` with stdout to /dev/null and stderr to `log`; returns
// the wall time and peak memory, dies when the program fails.
Sample run(const std::vector<std::string>& argv, const fs::path& cwd, const fs::path& log) {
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
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    die(argv[0] + " failed (status " + std::to_string(status) + "), see " + log.string());
  return {std::chrono::duration<double>(t1 - t0).count(), ru.ru_maxrss};
}

// Every message of the base is sound and Sent.
void check_base(const fs::path& dir, int count) {
  const std::string stem = (dir / "netmail").string();
  const jamtest::Report r = jamtest::check(stem);
  if (!r.ok()) die("the base " + stem + " is not sound after ORX: " + r.text());
  const std::string jhr = testutil::read_file(stem + ".jhr"), jdx = testutil::read_file(stem + ".jdx");
  for (int i = 0; i < count; ++i) {
    const uint32_t off = jamtest::get32(jdx, static_cast<size_t>(i) * 8 + 4);
    if (!(jamtest::get32(jhr, off + 52) & jamtest::kSent)) die("ORX left message " + std::to_string(i + 1) + " unmarked");
  }
}

void check_folder(const fs::path& dir, int count) {
  for (int number = 2; number < count + 2; ++number) {
    std::ifstream f(dir / (std::to_string(number) + ".msg"), std::ios::binary);
    char attr[2] = {0, 0};
    f.seekg(186);
    f.read(attr, 2);
    if (!f || !(attr[0] & 0x08)) die("ORX left " + std::to_string(number) + ".msg unmarked");
  }
}

uintmax_t packet_bytes(const fs::path& dir) {
  uintmax_t total = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) total += e.file_size();
  return total;
}

// Runs `fn` in a forked child and waits for it.  The making and checking
// of bases reads and builds whole files in memory: done in a child, that
// memory is never part of this process, whose pages every run's child
// starts with (and so counts in its peak memory).
void in_child(const std::string& what, const std::function<void()>& fn) {
  const pid_t pid = fork();
  if (pid < 0) die("fork failed");
  if (pid == 0) {
    fn();
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) die(what + " failed");
}

struct Env {
  fs::path work;
  std::string orx;
  int runs = 3;
};

// Packs a fresh copy of `master` (a base or a folder) with ORX.
Sample run_orx(const Env& env, const fs::path& master, int count, bool jam, const std::string& tag) {
  const fs::path dir = env.work / tag;
  fs::remove_all(dir);
  fs::create_directories(dir / "outbound");
  if (jam) {
    fs::create_directories(dir);
    for (const char* ext : {".jhr", ".jdt", ".jdx", ".jlr"})
      fs::copy_file(master / (std::string("netmail") + ext), dir / (std::string("netmail") + ext));
  } else {
    fs::copy(master, dir / "netmail");
  }
  sync();
  write_bytes(dir / "CONFIG.ORX",
              "; benchmark node\r\n"
              "ADDRESS 2:250/100@fidonet\r\n" +
                  std::string(jam ? "NETMAIL JAM NETMAIL\r\n" : "NETMAIL NETMAIL\r\n") +
                  "OUTBOUND OUTBOUND\r\n"
                  "BSY_FLAG\r\n"
                  "PKTTYPE TYPE2+\r\n"
                  "ROUTEFILE ROUTE.ORX\r\n"
                  "LOGFILE ORX.LOG\r\n");
  write_bytes(dir / "ROUTE.ORX", "SENDNORM *\r\nNOBUNDLE *\r\n");
  const Sample s = run({env.orx}, dir, dir / "stderr.txt");
  in_child("checking " + dir.string(), [&] {
    if (jam) {
      check_base(dir, count);
    } else {
      check_folder(dir / "netmail", count);
    }
    if (packet_bytes(dir / "outbound") < static_cast<uintmax_t>(count) * 900)
      die("ORX wrote too little into " + (dir / "outbound").string());
  });
  fs::remove_all(dir);
  return s;
}

void print_row(const Figures& f) {
  std::printf("  %-28s %9.3f s %10.0f KB   (runs:", f.name.c_str(), f.wall(), f.rss());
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
  env.work = fs::path(tmp && *tmp ? tmp : "/tmp") / ("orx-jam-bench." + std::to_string(getpid()));
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) die("missing value after " + a);
      return argv[++i];
    };
    if (a == "--messages") count = std::atoi(value().c_str());
    else if (a == "--runs") env.runs = std::atoi(value().c_str());
    else if (a == "--work") env.work = fs::path(value()) / ("orx-jam-bench." + std::to_string(getpid()));
    else if (a == "--orx") env.orx = value();
    else die("unknown argument " + a);
  }
  if (count < 1 || env.runs < 1) die("--messages and --runs must be positive");
  if (env.orx.empty() || access(env.orx.c_str(), X_OK) != 0) die("no ORX binary (--orx)");
  env.orx = fs::absolute(env.orx).string();

  fs::create_directories(env.work);
  const fs::path base = env.work / "base", base2 = env.work / "base2", folder = env.work / "folder";
  in_child("making the base and the folder", [&] {
    make_base(base, count);
    make_base(base2, 2 * count);
    make_folder(folder, count);
  });
  std::printf("Packing %d netmail messages of about 1 KB (50 nodes of net 250, every seventh Crash)\n", count);
  std::printf("work folder %s, median of %d runs, each on a fresh copy\n\n", env.work.c_str(), env.runs);

  Figures jam{"ORX, JAM base of " + std::to_string(count), {}};
  Figures msg{"ORX, " + std::to_string(count) + " *.MSG files", {}};
  Figures jam2{"ORX, JAM base of " + std::to_string(2 * count), {}};
  for (int i = 0; i < env.runs; ++i) {
    jam.runs.push_back(run_orx(env, base, count, true, "jam-" + std::to_string(i)));
    msg.runs.push_back(run_orx(env, folder, count, false, "msg-" + std::to_string(i)));
    jam2.runs.push_back(run_orx(env, base2, 2 * count, true, "jam2-" + std::to_string(i)));
  }

  std::printf("  %-28s %11s %13s\n", "", "wall", "peak memory");
  print_row(jam);
  print_row(msg);
  print_row(jam2);
  std::printf("\n");
  const double to_msg = jam.wall() / msg.wall();
  std::printf("  JAM / *.MSG                  %6.2f   (goal: at most 1.00)  %s\n", to_msg,
              to_msg <= 1.0 ? "met" : "MISSED");
  const double scale = jam2.wall() / jam.wall();
  std::printf("  JAM %d / JAM %d        %6.2f   (goal: at most 2.10)  %s\n", 2 * count, count, scale,
              scale <= 2.1 ? "met" : "MISSED");
  std::printf("  peak memory JAM %d / %d  %6.2f   (%.0f KB vs %.0f KB)\n", 2 * count, count, jam2.rss() / jam.rss(),
              jam2.rss(), jam.rss());

  fs::remove_all(env.work);
  return 0;
}
