// Archiving benchmark: 1,000 packets of about 1.4 KB, one for each node
// 2:250/1-1000, all routed via the hub 2:250/0 and bundled through zip into
// one bundle by ORX's archiving (orx_arc_drive hands every packet to
// bundle_packet, as the outbound pass does), against a shell loop that runs zip
// the same 1,000 times on copies of the same packets into one bundle: the
// archiver's own cost.  ORX is run with "PACKER_DEF Z ZIP -J -Q" alone and
// with "PACKER_TEST Z UNZIP -TQQ" as well.  Prints the median and the least
// wall time of each (the three take turns, run by run) and their ratios to
// the shell loop.
//
//   arc_bench [--packets N] [--runs R] [--work DIR] [--drive PATH]
//
// Setting up a folder is not timed; it is synced to disk before each run.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "arc_bench: %s\n", what.c_str());
  std::exit(1);
}

void write_bytes(const fs::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) die("cannot write " + p.string());
}

void le16(std::string* s, size_t at, int v) {
  (*s)[at] = static_cast<char>(v & 0xFF);
  (*s)[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// A type 2+ packet of about 1.4 KB from 2:250/100 to 2:250/`node`.
std::string make_packet(int node) {
  std::string p(58, '\0');
  le16(&p, 0, 100);
  le16(&p, 2, node);
  le16(&p, 4, 2026);
  le16(&p, 18, 2);
  le16(&p, 20, 250);
  le16(&p, 22, 250);
  le16(&p, 34, 2);
  le16(&p, 36, 2);
  // One packed message.
  std::string m(14, '\0');
  le16(&m, 0, 2);
  le16(&m, 2, 100);
  le16(&m, 4, node);
  le16(&m, 6, 250);
  le16(&m, 8, 250);
  m += "16 Dec 26  10:20:30";
  m += '\0';
  m += "Sysop of " + std::to_string(node) + '\0' + "Bench Sysop" + '\0' + "Benchmark" + '\0';
  m += "\x01INTL 2:250/" + std::to_string(node) + " 2:250/100\r";
  for (int line = 1; line <= 20; ++line) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "Line %2d for node %4d: ordinary netmail text, as people write.\r", line,
                  node);
    m += buf;
  }
  m += '\0';
  return p + m + std::string(2, '\0');
}

double run(const std::vector<std::string>& argv, const fs::path& cwd, const fs::path& log) {
  std::vector<std::string> copy = argv;
  std::vector<char*> cargv;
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
  if (waitpid(pid, &status, 0) != pid) die("waitpid failed");
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    die(argv[0] + " failed (status " + std::to_string(status) + "), see " + log.string());
  return wall;
}

double least(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The number of members zip lists in `bundle`.
int members(const fs::path& bundle) {
  const std::string cmd = "unzip -Z1 '" + bundle.string() + "' | wc -l";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) die("popen failed");
  int n = 0;
  if (std::fscanf(p, "%d", &n) != 1) n = -1;
  pclose(p);
  return n;
}

struct Bench {
  fs::path work;
  std::string drive;
  int packets = 1000;
  int runs = 3;
};

// The packets, written once and copied into every run folder.
fs::path make_master(const Bench& b) {
  const fs::path dir = b.work / "master";
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (int i = 1; i <= b.packets; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "00fa%04x.out", static_cast<unsigned>(i));
    write_bytes(dir / name, make_packet(i));
  }
  return dir;
}

fs::path fresh(const Bench& b, const fs::path& master, const std::string& tag) {
  const fs::path dir = b.work / tag;
  fs::remove_all(dir);
  fs::create_directories(dir / "netmail");
  fs::copy(master, dir / "outbound");
  sync();
  return dir;
}

std::vector<std::string> packet_names(const fs::path& master) {
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator(master)) v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

double run_orx(const Bench& b, const fs::path& master, int i, bool with_test) {
  const fs::path dir = fresh(b, master, std::string(with_test ? "orx-test-" : "orx-") + std::to_string(i));
  std::string config =
      "ADDRESS 2:250/100@fidonet\r\nNETMAIL NETMAIL\r\nOUTBOUND OUTBOUND\r\nROUTEFILE ROUTE.ORX\r\n"
      "LOGFILE ORX.LOG\r\nPACKER_DEF Z ZIP -J -Q\r\n";
  if (with_test) config += "PACKER_TEST Z UNZIP -TQQ\r\n";
  write_bytes(dir / "CONFIG.ORX", config);
  std::vector<std::string> argv = {b.drive, "2:250/0", "8"};
  for (const std::string& n : packet_names(master)) argv.push_back("OUTBOUND\\" + n);
  const double t = run(argv, dir, dir / "stderr.txt");
  fs::path bundle;
  for (const auto& e : fs::directory_iterator(dir / "outbound"))
    if (e.path().filename().string().rfind("00000064.", 0) == 0) bundle = e.path();
  if (bundle.empty() || members(bundle) != b.packets) die("ORX's bundle in " + dir.string() + " is not whole");
  return t;
}

double run_loop(const Bench& b, const fs::path& master, int i) {
  const fs::path dir = fresh(b, master, "loop-" + std::to_string(i));
  const std::string script = "cd outbound && for f in *.out; do zip -j -q ../bundle.we0 \"$f\" || exit 1; done";
  const double t = run({"sh", "-c", script}, dir, dir / "stderr.txt");
  if (members(dir / "bundle.we0") != b.packets) die("the shell loop's bundle is not whole");
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  Bench b;
  b.work = fs::temp_directory_path() / "orx-arc-bench";
  b.drive = ARC_DRIVE_BINARY;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) die("missing value after " + a);
      return argv[++i];
    };
    if (a == "--packets") b.packets = std::atoi(next().c_str());
    else if (a == "--runs") b.runs = std::atoi(next().c_str());
    else if (a == "--work") b.work = next();
    else if (a == "--drive") b.drive = next();
    else die("unknown argument " + a);
  }
  if (b.packets < 1 || b.packets > 65535 || b.runs < 1) die("bad --packets or --runs");
  fs::create_directories(b.work);
  const fs::path master = make_master(b);

  std::vector<double> loop, orx, orx_test;
  for (int i = 0; i < b.runs; ++i) {
    loop.push_back(run_loop(b, master, i));
    orx.push_back(run_orx(b, master, i, false));
    orx_test.push_back(run_orx(b, master, i, true));
  }
  const double l = median(loop), o = median(orx), t = median(orx_test);
  const double lm = least(loop), om = least(orx), tm = least(orx_test);
  std::printf("%d packets of %zu bytes, %d runs, work folder %s\n", b.packets, make_packet(1).size(), b.runs,
              b.work.c_str());
  std::printf("                            median           least\n");
  std::printf("shell loop of zip           %7.3f s         %7.3f s\n", l, lm);
  std::printf("ORX, zip                    %7.3f s %5.3f   %7.3f s %5.3f\n", o, o / l, om, om / lm);
  std::printf("ORX, zip and unzip -tqq     %7.3f s %5.3f   %7.3f s %5.3f\n", t, t / l, tm, tm / lm);
  return 0;
}
