// Packing benchmark: netmail folders of stored messages turned into packets
// by ORX, each beside its floor, the lower bound (pack_lower_bound: a loop of
// plain system calls that reads every message, appends its bytes to one file
// per destination and sets the Sent bit, with no header, no kludge parsing, no
// log and no flush), and beside CrashMail II's netmail export.  Every run
// works on a fresh copy of the same folder; the programs compared are run one
// after the other in each round (the order reversed every other round), so
// that they share the machine's noise.  Prints the median wall time,
// processor time and peak memory of each, then one line per figure: ORX, its
// floor, the ratio of the medians with the range of the ratios of the rounds,
// the ratio of processor time, the goal and whether it is met.
//
//   pack_bench [--runs R] [--messages N] [--small N] [--old N] [--new N]
//              [--big N] [--big-runs R] [--work DIR] [--orx PATH]
//              [--lower PATH] [--crashmail PATH] [--no-crashmail]
//              [--only many,small,old,busy,networks,big] [--syscalls] [--strace PATH]
//
// The folders: N messages of about 1 KB (2.msg upwards, lower case, Local
// set, every seventh Crash) from 2:250/100 to the 50 nodes 2:250/101-150;
// --messages (10,000), --small (1,000) and --big (100,000, peak memory; 0
// leaves it out) such folders, and a folder of old mail: --old (20,000)
// messages already Sent followed by --new (20) to pack.  Copying a folder is
// not timed; the copy is synced to disk before the run.  --only runs some
// of the figures: many (10,000 messages against the lower bound, with
// fdatasync, and CrashMail II), small (1,000 against the lower bound, also
// with fdatasync), old, busy (flags on against off),
// networks (ten networks configured, DOMAIN, PKT_ADDRESS and PKT_TYPE lines
// for nine of them, against one), big (100,000 messages, peak memory).
//
// --syscalls times nothing: it runs each program once under strace -ff and
// counts its system calls per message, on the main thread and on the others.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench_util.h"
#include "msg_builder.h"

namespace fs = std::filesystem;

namespace {

using namespace bench;

constexpr int kNodes = 50;
constexpr int kFirstNode = 101;
constexpr uint16_t kSent = 0x0008;

// One message of about 1 KB to node `node` of net 250.
std::string make_message(int number, int node, bool crash, bool sent) {
  testutil::MsgFields m;
  m.from = "Bench Sysop";
  m.to = "Sysop of " + std::to_string(node);
  m.subj = "Benchmark message " + std::to_string(number);
  m.date = "16 Dec 26  10:20:30";
  m.attribute = static_cast<uint16_t>(0x0100 | (crash ? testutil::kMsgCrash : 0) | (sent ? kSent : 0));
  m.orig_net = 250;
  m.orig_node = 100;
  m.dest_net = 250;
  m.dest_node = static_cast<uint16_t>(node);
  m.written_date = testutil::dos_date(2026, 12, 16);
  m.written_time = testutil::dos_time(10, 20, 30);
  char kludges[128];
  std::snprintf(kludges, sizeof kludges, "\x01INTL 2:250/%d 2:250/100\r\x01MSGID: 2:250/100 %08x\r",
                node, 0x6d000000u + static_cast<unsigned>(number));
  m.text = kludges;
  for (int line = 1; line <= 12; ++line) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "Line %2d of message %5d for node %d: ordinary netmail text.\r", line,
                  number, node);
    m.text += buf;
  }
  return testutil::build_msg(m);
}

// A master folder: `total` messages numbered from 2, the first `sent` of
// them already Sent.
struct Folder {
  fs::path master;
  std::string tag;  // names the run folders
  int total = 0;
  int sent = 0;
  uintmax_t message_size = 0;
  int fresh() const { return total - sent; }
};

Folder make_folder(const fs::path& dir, const std::string& tag, int total, int sent) {
  fs::create_directories(dir);
  for (int i = 0; i < total; ++i) {
    const int number = i + 2;
    write_bytes(dir / (std::to_string(number) + ".msg"),
                make_message(number, kFirstNode + i % kNodes, i % 7 == 0, i < sent));
  }
  return {dir, tag, total, sent, fs::file_size(dir / "2.msg")};
}

// Every message of the folder carries the Sent bit.
void check_marked(const fs::path& dir, int count, const std::string& who) {
  for (int number = 2; number < count + 2; ++number) {
    const fs::path p = dir / (std::to_string(number) + ".msg");
    std::ifstream f(p, std::ios::binary);
    char attr[2] = {0, 0};
    // The attribute word of a stored message is at offset 186, low byte first, and Sent is 0x08 in
    // that low byte. A missing or shortened file makes the read fail and counts as unmarked, so a
    // tool may neither delete nor renumber messages.
    f.seekg(186);
    f.read(attr, 2);
    if (!f || !(attr[0] & 0x08)) die(who + " left " + p.string() + " unmarked");
  }
}

// Total size of the regular files below `dir` whose name ends in one of `exts`.
uintmax_t bytes_below(const fs::path& dir, const std::vector<std::string>& exts) {
  uintmax_t total = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    std::string ext = e.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    if (std::find(exts.begin(), exts.end(), ext) != exts.end()) total += e.file_size();
  }
  return total;
}

// The messages to pack reached the packets (about their size at least).
void check_written(const fs::path& dir, const Folder& folder, const std::string& who) {
  const uintmax_t want = folder.message_size * static_cast<uintmax_t>(folder.fresh()) / 2;
  if (bytes_below(dir, {".out", ".cut"}) < want) die(who + " wrote too little into " + dir.string());
}

struct Env {
  fs::path work;
  std::string orx, lower, crashmail, strace;
  int runs = 9;
  int big_runs = 1;
  // Put before each command line (strace when counting system calls).
  std::vector<std::string> wrap;
};

Sample run_wrapped(const Env& env, std::vector<std::string> argv, const fs::path& dir) {
  argv.insert(argv.begin(), env.wrap.begin(), env.wrap.end());
  return run(argv, dir, dir / "stderr.txt");
}

// A fresh run folder holding a copy of the master folder as "netmail".
fs::path fresh_copy(const Env& env, const Folder& folder, const std::string& who, int i) {
  const fs::path dir = env.work / (who + "-" + folder.tag + "-" + std::to_string(i));
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::copy(folder.master, dir / "netmail");
  settle_disk();
  return dir;
}

// Busy flags: off (the gate's set-up: BSY_FLAG without a SEMAPHORE line,
// which switches them off), by default (neither line: flags in the node's
// own folder) or in a SEMAPHORE folder (both lines).
enum class Busy { kOff, kDefault, kSemaphore };

// Nine more networks beside FidoNet: an address in each, its outbound, a
// PKT_ADDRESS and a PKT_TYPE line for its hub (the mail stays in zone 2).
std::string nine_networks() {
  std::string s;
  for (int k = 1; k <= 9; ++k) {
    const int zone = 20 + 10 * k;
    s += "ADDRESS " + std::to_string(zone) + ":1/100@net" + std::to_string(k) + "\r\n";
    s += "DOMAIN net" + std::to_string(k) + " NET" + std::to_string(k) + " " + std::to_string(zone) + " " +
         std::to_string(zone + 1) + "\r\n";
    s += "PKT_ADDRESS " + std::to_string(zone) + ":1/1 " + std::to_string(zone) + ":1/100\r\n";
    s += "PKT_TYPE " + std::to_string(zone) + ":* TYPE2+\r\n";
  }
  return s;
}

Sample run_orx(const Env& env, const Folder& folder, int i, Busy busy, bool networks = false) {
  const fs::path dir = fresh_copy(env, folder, "orx", i);
  fs::create_directories(dir / "outbound");
  fs::create_directories(dir / "semaphore");
  if (networks)
    for (int k = 1; k <= 9; ++k) fs::create_directories(dir / ("net" + std::to_string(k)));
  write_bytes(dir / "CONFIG.ORX",
              "; benchmark node\r\n"
              "ADDRESS 2:250/100@fidonet\r\n" +
              std::string(networks ? nine_networks() : "") +
              "NETMAIL NETMAIL\r\n"
              "OUTBOUND OUTBOUND\r\n" +
              std::string(busy == Busy::kSemaphore ? "SEMAPHORE SEMAPHORE\r\n" : "") +
              std::string(busy == Busy::kDefault ? "" : "BSY_FLAG\r\n") +
              "PKTTYPE TYPE2+\r\n"
              "ROUTEFILE ROUTE.ORX\r\n"
              "LOGFILE ORX.LOG\r\n");
  // Packets stay where the packer put them: sent direct, never bundled.
  write_bytes(dir / "ROUTE.ORX", "SENDNORM *\r\nNOBUNDLE *\r\n");
  Sample s = run_wrapped(env, {env.orx}, dir);
  check_marked(dir / "netmail", folder.total, "ORX");
  if (!fs::is_empty(dir / "semaphore")) die("ORX left busy flags in " + (dir / "semaphore").string());
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string ext = e.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    if (ext == ".bsy") die("ORX left the busy flag " + e.path().string());
  }
  check_written(dir / "outbound", folder, "ORX");
  fs::remove_all(dir);
  return s;
}

Sample run_lower(const Env& env, const Folder& folder, int i, bool durable) {
  const fs::path dir = fresh_copy(env, folder, durable ? "lowerf" : "lower", i);
  fs::create_directories(dir / "out");
  std::vector<std::string> argv = {env.lower, "netmail", "out", std::to_string(folder.total)};
  if (durable) argv.push_back("fsync");
  Sample s = run_wrapped(env, argv, dir);
  check_marked(dir / "netmail", folder.total, "the lower bound");
  check_written(dir / "out", folder, "the lower bound");
  fs::remove_all(dir);
  return s;
}

Sample run_crashmail(const Env& env, const Folder& folder, int i) {
  const fs::path dir = fresh_copy(env, folder, "crashmail", i);
  for (const char* d : {"inbound", "outbound", "tmp", "pktdir"}) fs::create_directories(dir / d);
  const std::string d = dir.string();
  write_bytes(dir / "crashmail.prefs",
              "SYSOP \"Bench Sysop\"\n"
              "LOGFILE \"" + d + "/crashmail.log\"\n"
              "LOGLEVEL 3\n"
              "DUPEFILE \"" + d + "/dupes\" 200\n"
              "DUPEMODE IGNORE\n"
              "LOOPMODE IGNORE\n"
              "DEFAULTZONE 2\n"
              "INBOUND \"" + d + "/inbound\"\n"
              "OUTBOUND \"" + d + "/outbound\"\n"
              "TEMPDIR \"" + d + "/tmp\"\n"
              "CREATEPKTDIR \"" + d + "/pktdir\"\n"
              "PACKETDIR \"" + d + "/outbound\"\n"
              "STATSFILE \"" + d + "/stats\"\n"
              "AKA 2:250/100.0\n"
              "DOMAIN \"fidonet\"\n"
              "ROUTE \"*:*/*.*\" \"*:*/*.*\" 2:250/100.0\n"
              "NETMAIL \"NETMAIL\" 2:250/100.0 MSG \"" + d + "/netmail\"\n");
  Sample s = run_wrapped(env, {env.crashmail, "SETTINGS", d + "/crashmail.prefs", "SCAN"}, dir);
  check_marked(dir / "netmail", folder.total, "CrashMail II");
  check_written(dir / "outbound", folder, "CrashMail II");
  fs::remove_all(dir);
  return s;
}

// Runs the jobs of one round in order, or the other way round when `i` is odd.
void round_of(int i, const std::vector<std::function<void()>>& jobs) {
  if (i % 2 == 0) {
    for (const auto& j : jobs) j();
  } else {
    for (auto it = jobs.rbegin(); it != jobs.rend(); ++it) (*it)();
  }
}

// One figure: ORX (or ORX in one set-up) against what it is measured by.
struct Ratio {
  std::string name;
  const Figures* orx;
  const Figures* floor;
  double goal = 0;      // 0: none
  bool below = false;   // the goal is "below", else "at most"
  bool memory = false;  // peak memory, else wall time
};

// Name, median wall time, processor time and peak memory, the wall times of the runs.
void print_figures(const Figures& f) {
  std::printf("  %-50s %7.3f s %7.3f s %7.0f KB  (runs:", f.name.c_str(), f.wall(), f.cpu(), f.rss());
  for (const auto& s : f.runs) std::printf(" %.3f", s.wall);
  std::printf(")\n");
}

void print_ratio(const Ratio& r) {
  if (r.orx->runs.empty() || r.floor->runs.empty()) return;
  const double a = r.memory ? r.orx->rss() / 1024 : r.orx->wall();
  const double b = r.memory ? r.floor->rss() / 1024 : r.floor->wall();
  const double ratio = a / b;
  const char* unit = r.memory ? "MB" : "s ";
  std::printf("  %-50s %7.3f %s %7.3f %s %6.2f", r.name.c_str(), a, unit, b, unit, ratio);
  // The ratios of the rounds, where both ran in each, and of processor time.
  if (!r.memory && r.orx->runs.size() == r.floor->runs.size()) {
    std::vector<double> v;
    for (size_t i = 0; i < r.orx->runs.size(); ++i) v.push_back(r.orx->runs[i].wall / r.floor->runs[i].wall);
    std::sort(v.begin(), v.end());
    std::printf("  %4.2f-%4.2f", v.front(), v.back());
  } else {
    std::printf("  %9s", "");
  }
  if (!r.memory) {
    std::printf("  %5.2f", r.orx->cpu() / r.floor->cpu());
  } else {
    std::printf("  %5s", "");
  }
  if (r.goal > 0) {
    const bool ok = r.below ? ratio < r.goal : ratio <= r.goal;
    std::printf("   %s %4.2f  %s", r.below ? "< " : "<=", r.goal, ok ? "ok" : "over");
  }
  std::printf("\n");
}

void print_load(const char* when) {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) == 3) {
    std::printf("load average %s: %.2f %.2f %.2f (%ld processors)\n", when, load[0], load[1], load[2],
                sysconf(_SC_NPROCESSORS_ONLN));
  }
}

// --- System calls -----------------------------------------------------------

using Counts = std::map<std::string, long>;

struct Trace {
  Counts main;    // the thread that started the program
  Counts others;  // every other thread, together
  int threads = 0;
};

long total(const Counts& c) {
  long n = 0;
  for (const auto& [name, k] : c) n += k;
  return n;
}

// Reads the files strace -ff wrote below `dir` (one a thread: "name(args)
// = result" lines, the first thread's starting with its execve).
Trace read_trace(const fs::path& dir) {
  Trace t;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::ifstream f(e.path());
    std::string line;
    Counts c;
    bool first = true, is_main = false;
    while (std::getline(f, line)) {
      if (first) is_main = line.rfind("execve(", 0) == 0;
      first = false;
      const size_t paren = line.find('(');
      if (paren == std::string::npos || paren == 0) continue;
      const std::string name = line.substr(0, paren);
      if (name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos) continue;
      ++c[name];
    }
    Counts& into = is_main ? t.main : t.others;
    for (const auto& [name, k] : c) into[name] += k;
    ++t.threads;
  }
  return t;
}

Trace traced(Env env, const std::string& tag, const std::function<void(const Env&)>& body) {
  const fs::path dir = env.work / ("trace-" + tag);
  fs::remove_all(dir);
  fs::create_directories(dir);
  env.wrap = {env.strace, "-ff", "-qq", "-o", (dir / "t").string()};
  body(env);
  Trace t = read_trace(dir);
  fs::remove_all(dir);
  return t;
}

// "5.70: 2.40 fstat, 1.00 openat, ..." per message of `messages`.
void print_counts(const char* label, const Counts& c, int messages) {
  std::vector<std::pair<long, std::string>> v;
  for (const auto& [name, k] : c) v.emplace_back(k, name);
  std::sort(v.rbegin(), v.rend());
  std::printf("      %-14s %6.2f  (%ld)", label, double(total(c)) / messages, total(c));
  int shown = 0;
  for (const auto& [k, name] : v) {
    const double per = double(k) / messages;
    if (per < 0.005 || shown == 10) break;
    std::printf("%s %.2f %s", shown++ ? "," : ":", per, name.c_str());
  }
  std::printf("\n");
}

void print_trace(const std::string& name, const Trace& t, int messages) {
  std::printf("  %s: %.2f a message in all\n", name.c_str(), double(total(t.main) + total(t.others)) / messages);
  print_counts("main thread", t.main, messages);
  if (t.threads > 1) {
    char label[32];
    std::snprintf(label, sizeof label, "%d other%s", t.threads - 1, t.threads > 2 ? "s" : "");
    print_counts(label, t.others, messages);
  }
}

// The calls of a run split into a part that grows with the messages and a
// fixed part, from runs on `small` and `large` messages.
void print_split(const std::string& name, const Trace& small, int n_small, const Trace& large, int n_large) {
  const double a = double(total(small.main) + total(small.others));
  const double b = double(total(large.main) + total(large.others));
  const double per = (b - a) / (n_large - n_small);
  std::printf("  %-26s %6.2f a message + %6.0f a run\n", name.c_str(), per, a - per * n_small);
}

int count_syscalls(const Env& env, const Folder& many, const Folder& few, const Folder& old) {
  std::printf("System calls (strace -ff), per message of each folder; in brackets the calls in all\n\n");
  struct Job {
    std::string name;
    const Folder* folder;
    std::function<void(const Env&)> body;
    Trace t;
  };
  std::vector<Job> jobs;
  for (const Folder* f : {&many, &few, &old}) {
    const std::string what = f == &old ? "old mail (" + std::to_string(f->sent) + " Sent, " +
                                             std::to_string(f->fresh()) + " new)"
                                       : std::to_string(f->total) + " messages";
    jobs.push_back({"ORX, " + what, f, [f](const Env& e) { run_orx(e, *f, 0, Busy::kOff); }, {}});
    jobs.push_back({"lower bound, " + what, f, [f](const Env& e) { run_lower(e, *f, 0, false); }, {}});
  }
  jobs.push_back({"ORX, busy flags by default, " + std::to_string(many.total) + " messages", &many,
                  [&many](const Env& e) { run_orx(e, many, 0, Busy::kDefault); }, {}});
  for (size_t i = 0; i < jobs.size(); ++i) {
    jobs[i].t = traced(env, std::to_string(i), jobs[i].body);
    print_trace(jobs[i].name, jobs[i].t, jobs[i].folder->total);
  }
  std::printf("\n");
  print_split("ORX", jobs[2].t, few.total, jobs[0].t, many.total);
  print_split("lower bound", jobs[3].t, few.total, jobs[1].t, many.total);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  program_name() = "pack_bench";
  Env env;
  int count = 10000, small = 1000, old = 20000, fresh = 20, big = 100000;
  bool syscalls = false;
  std::string only = "many,small,old,busy,networks,big";
#ifdef ORX_BINARY
  env.orx = ORX_BINARY;
#endif
#ifdef LOWER_BOUND_BINARY
  env.lower = LOWER_BOUND_BINARY;
#endif
  env.crashmail = find_in_path("crashmail");
  env.strace = find_in_path("strace");
  const char* tmp = std::getenv("TMPDIR");
  env.work = fs::path(tmp && *tmp ? tmp : "/tmp") / ("orx-pack-bench." + std::to_string(getpid()));
  bool crashmail = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) die("missing value after " + a);
      return argv[++i];
    };
    auto number = [&]() { return std::atoi(value().c_str()); };
    if (a == "--messages") count = number();
    else if (a == "--small") small = number();
    else if (a == "--old") old = number();
    else if (a == "--new") fresh = number();
    else if (a == "--big") big = number();
    else if (a == "--runs") env.runs = number();
    else if (a == "--big-runs") env.big_runs = number();
    else if (a == "--work") env.work = fs::path(value()) / ("orx-pack-bench." + std::to_string(getpid()));
    else if (a == "--orx") env.orx = value();
    else if (a == "--lower") env.lower = value();
    else if (a == "--crashmail") env.crashmail = value();
    else if (a == "--no-crashmail") crashmail = false;
    else if (a == "--syscalls") syscalls = true;
    else if (a == "--only") only = "," + value() + ",";
    else if (a == "--strace") env.strace = value();
    else die("unknown argument " + a);
  }
  if (count < 1 || small < 1 || fresh < 1 || old < 0 || big < 0 || env.runs < 1 || env.big_runs < 1) {
    die("--messages, --small, --new and the runs must be positive; --old and --big at least 0");
  }
  if (count == small) die("--messages and --small must differ");
  if (env.orx.empty() || access(env.orx.c_str(), X_OK) != 0) die("no ORX binary (--orx)");
  if (env.lower.empty() || access(env.lower.c_str(), X_OK) != 0) die("no lower-bound binary (--lower)");
  if (crashmail && !syscalls && env.crashmail.empty()) {
    die("crashmail is not installed (Debian package crashmail), or use --no-crashmail");
  }
  if (syscalls && env.strace.empty()) die("strace is not installed (Debian package strace), or use --strace");
  auto wanted = [&only](const char* what) { return only.find(what) != std::string::npos; };
  const bool want_many = wanted("many"), want_small = wanted("small"), want_old = wanted("old"),
             want_busy = wanted("busy"), want_networks = wanted("networks");
  if (!wanted("big")) big = 0;
  if (!want_many) crashmail = false;
  env.orx = fs::absolute(env.orx).string();
  env.lower = fs::absolute(env.lower).string();

  fs::create_directories(env.work);
  const Folder many = make_folder(env.work / "master", "n", count, 0);
  const Folder few = make_folder(env.work / "master-small", "s", small, 0);
  const Folder aged = make_folder(env.work / "master-old", "o", old + fresh, old);
  const std::string n = std::to_string(count), s = std::to_string(small);
  const std::string old_name =
      "old mail (" + std::to_string(old) + " Sent, " + std::to_string(fresh) + " new)";

  std::printf("Packing messages of %ju bytes (50 nodes of net 250, every seventh Crash)\n",
              static_cast<uintmax_t>(many.message_size));
  std::printf("work folder %s (%s)\n", env.work.c_str(), fs_name(env.work).c_str());
  print_load("at the start");
  std::printf("\n");

  if (syscalls) {
    count_syscalls(env, many, few, aged);
    fs::remove_all(env.work);
    return 0;
  }

  // The gate row runs without busy flags (the lower bound takes none); the
  // row with busy flags must beat CrashMail II as well.
  Figures lower{"lower bound", {}}, lower_f{"lower bound + fdatasync", {}}, orx{"ORX, " + n + " messages", {}},
      cm{"CrashMail II SCAN", {}}, orx_bsy{"ORX, busy flags by default", {}},
      orx_sem{"ORX, flags in SEMAPHORE", {}}, orx_small{"ORX, " + s + " messages", {}},
      lower_small{"lower bound, " + s + " messages", {}},
      lower_small_f{"lower bound + fdatasync, " + s + " messages", {}}, orx_old{"ORX, " + old_name, {}},
      lower_old{"lower bound, " + old_name, {}}, orx_nets{"ORX, ten networks", {}};
  for (int i = 0; i < env.runs; ++i) {
    std::vector<std::function<void()>> jobs;
    if (want_many || want_busy || want_networks) jobs.push_back([&] { orx.runs.push_back(run_orx(env, many, i, Busy::kOff)); });
    if (want_many) {
      jobs.push_back([&] { lower.runs.push_back(run_lower(env, many, i, false)); });
      if (crashmail) jobs.push_back([&] { cm.runs.push_back(run_crashmail(env, many, i)); });
      jobs.push_back([&] { lower_f.runs.push_back(run_lower(env, many, i, true)); });
    }
    if (want_busy) {
      jobs.push_back([&] { orx_bsy.runs.push_back(run_orx(env, many, i, Busy::kDefault)); });
      jobs.push_back([&] { orx_sem.runs.push_back(run_orx(env, many, i, Busy::kSemaphore)); });
    }
    if (want_networks) jobs.push_back([&] { orx_nets.runs.push_back(run_orx(env, many, i, Busy::kOff, true)); });
    round_of(i, jobs);
    if (want_small) {
      round_of(i, {[&] { orx_small.runs.push_back(run_orx(env, few, i, Busy::kOff)); },
                   [&] { lower_small.runs.push_back(run_lower(env, few, i, false)); },
                   [&] { lower_small_f.runs.push_back(run_lower(env, few, i, true)); }});
    }
    if (want_old) {
      round_of(i, {[&] { orx_old.runs.push_back(run_orx(env, aged, i, Busy::kOff)); },
                   [&] { lower_old.runs.push_back(run_lower(env, aged, i, false)); }});
    }
  }
  fs::remove_all(many.master);
  fs::remove_all(few.master);
  fs::remove_all(aged.master);

  // Peak memory: the same folder ten times as large, fewer runs.
  const std::string b = std::to_string(big);
  Figures orx_big{"ORX, " + b + " messages", {}};
  if (big > 0) {
    const Folder large = make_folder(env.work / "master-big", "b", big, 0);
    for (int i = 0; i < env.big_runs; ++i) orx_big.runs.push_back(run_orx(env, large, i, Busy::kOff));
  }

  std::printf("Median of %d runs", env.runs);
  if (big > 0) std::printf(" (%d for %d messages)", env.big_runs, big);
  std::printf(", each on a fresh copy\n");
  std::printf("  %-50s %9s %9s %10s\n", "", "wall", "cpu", "peak mem");
  for (const Figures* f : {&lower, &lower_f, &orx, &cm, &orx_bsy, &orx_sem, &orx_nets, &orx_small, &lower_small,
                           &lower_small_f, &orx_old, &lower_old, &orx_big}) {
    if (!f->runs.empty()) print_figures(*f);
  }

  std::printf("\n  %-50s %10s %10s %6s  %9s  %5s   %s\n", "figure: ORX / against", "ORX", "against", "ratio",
              "rounds", "cpu", "goal");
  std::vector<Ratio> rows = {
      {n + " messages: ORX / lower bound", &orx, &lower, 1.00, false, false},
      {n + " messages: ORX / lower bound + fdatasync", &orx, &lower_f, 0, false, false},
  };
  if (crashmail) {
    rows.push_back({n + " messages: ORX / CrashMail II SCAN", &orx, &cm, 1.00, true, false});
    rows.push_back({"busy flags by default: ORX / CrashMail II", &orx_bsy, &cm, 1.00, true, false});
  }
  rows.push_back({s + " messages: ORX / lower bound", &orx_small, &lower_small, 1.30, false, false});
  rows.push_back({s + " messages: ORX / lower bound + fdatasync", &orx_small, &lower_small_f, 0, false, false});
  rows.push_back({old_name + ": ORX / lower bound", &orx_old, &lower_old, 0.60, false, false});
  rows.push_back({"busy flags by default / none", &orx_bsy, &orx, 1.10, false, false});
  rows.push_back({"flags in SEMAPHORE / none", &orx_sem, &orx, 1.10, false, false});
  if (want_networks) rows.push_back({"ten networks / one", &orx_nets, &orx, 1.05, false, false});
  if (big > 0) {
    rows.push_back({"peak memory: ORX, " + b + " / " + n + " messages", &orx_big, &orx, 1.10, false, true});
  }
  if (crashmail) rows.push_back({"peak memory: ORX / CrashMail II", &orx, &cm, 0, false, true});
  for (const Ratio& r : rows) print_ratio(r);
  print_load("at the end");

  fs::remove_all(env.work);
  return 0;
}
