// Packing benchmark: a netmail folder of stored messages turned into
// packets by ORX, by the lower bound (pack_lower_bound) and by CrashMail II's
// netmail export, each run on a fresh copy of the same folder.  Prints the
// median wall time and peak memory of each and the ratios.
//
//   pack_bench [--messages N] [--runs R] [--work DIR] [--orx PATH]
//              [--lower PATH] [--crashmail PATH] [--no-crashmail]
//
// The folder: N messages of about 1 KB (2.msg upwards, lower case, Local
// set, every seventh Crash) from 2:250/100 to the 50 nodes 2:250/101-150.
// Copying a folder is not timed; the copy is synced to disk before the run.
#include <sys/resource.h>
#include <sys/stat.h>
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

#include "bench_util.h"
#include "msg_builder.h"

namespace fs = std::filesystem;

namespace {

using namespace bench;

// Builds two master folders of generated messages, one a quarter the size of the other, and times
// the packers on copies of them. Each run_ function makes its copy, writes the set-up its tool
// needs, starts the tool, checks what it left behind and deletes the copy, so a Sample comes back
// only from work that was really done. main repeats these runs in rounds, collects the samples by
// variant in Figures and prints medians and ratios. The masters must stay unchanged throughout,
// since later runs copy them again and the size checks read 2.msg from them.
constexpr int kNodes = 50;
constexpr int kFirstNode = 101;

// One message of about 1 KB to node `node` of net 250.
std::string make_message(int number, int node, bool crash) {
  testutil::MsgFields m;
  m.from = "Bench Sysop";
  m.to = "Sysop of " + std::to_string(node);
  m.subj = "Benchmark message " + std::to_string(number);
  m.date = "16 Dec 26  10:20:30";
  m.attribute = static_cast<uint16_t>(0x0100 | (crash ? testutil::kMsgCrash : 0));
  m.orig_net = 250;
  m.orig_node = 100;
  m.dest_net = 250;
  m.dest_node = static_cast<uint16_t>(node);
  m.written_date = testutil::dos_date(2026, 12, 16);
  m.written_time = testutil::dos_time(10, 20, 30);
  char kludges[128];
  // A \x escape takes in as many hex digits as follow, so a kludge name starting with A to F could
  // not stand directly after \x01. The number makes each MSGID differ: message 2 gets 6d000002.
  std::snprintf(kludges, sizeof kludges, "\x01INTL 2:250/%d 2:250/100\r\x01MSGID: 2:250/100 %08x\r",
                node, 0x6d000000u + static_cast<unsigned>(number));
  m.text = kludges;
  for (int line = 1; line <= 12; ++line) {
    char buf[96];
    // The padded numbers keep the line at 62 characters for message numbers below 100000, 744 for
    // the twelve. The messages are thus equally long, which lets the size checks take 2.msg as the
    // measure for all.
    std::snprintf(buf, sizeof buf, "Line %2d of message %5d for node %d: ordinary netmail text.\r", line,
                  number, node);
    m.text += buf;
  }
  return testutil::build_msg(m);
}

// Index 0 becomes 2.msg to node 101 with Crash, index 1 becomes 3.msg to node 102 without, and
// index 50 comes round to node 101 again. As 7 and 50 share no factor, a large folder has both
// kinds of message for each node.
void make_folder(const fs::path& dir, int count) {
  fs::create_directories(dir);
  for (int i = 0; i < count; ++i) {
    const int number = i + 2;
    write_bytes(dir / (std::to_string(number) + ".msg"),
                make_message(number, kFirstNode + i % kNodes, i % 7 == 0));
  }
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

struct Env {
  fs::path work;
  std::string orx, lower, crashmail;
  int runs = 3;
};

// A fresh run folder holding a copy of the master folder as "netmail".
fs::path fresh_copy(const Env& env, const fs::path& master, const std::string& tag) {
  const fs::path dir = env.work / tag;
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::copy(master, dir / "netmail");
  sync();
  return dir;
}

// Busy flags: off (the gate's set-up: BSY_FLAG without a SEMAPHORE line,
// which switches them off), by default (neither line: flags in the node's
// own folder) or in a SEMAPHORE folder (both lines).
enum class Busy { kOff, kDefault, kSemaphore };

// Only the call of run is measured; set-up and checks lie outside it. The three flag modes share
// one folder name for the same count and `i`, which works because each run removes its folder
// before the next starts.
Sample run_orx(const Env& env, const fs::path& master, int count, int i, Busy busy) {
  const fs::path dir = fresh_copy(env, master, "orx-" + std::to_string(count) + "-" + std::to_string(i));
  fs::create_directories(dir / "outbound");
  fs::create_directories(dir / "semaphore");
  // The configuration names the folders in upper case while they are created in lower case. On a
  // case-sensitive file system the checks below pass only if ORX finds them regardless of case.
  write_bytes(dir / "CONFIG.ORX",
              "; benchmark node\r\n"
              "ADDRESS 2:250/100@fidonet\r\n"
              "NETMAIL NETMAIL\r\n"
              "OUTBOUND OUTBOUND\r\n" +
              std::string(busy == Busy::kSemaphore ? "SEMAPHORE SEMAPHORE\r\n" : "") +
              std::string(busy == Busy::kDefault ? "" : "BSY_FLAG\r\n") +
              "PKTTYPE TYPE2+\r\n"
              "ROUTEFILE ROUTE.ORX\r\n"
              "LOGFILE ORX.LOG\r\n");
  // Packets stay where the packer put them: sent direct, never bundled.
  write_bytes(dir / "ROUTE.ORX", "SENDNORM *\r\nNOBUNDLE *\r\n");
  Sample s = run({env.orx}, dir, dir / "stderr.txt");
  check_marked(dir / "netmail", count, "ORX");
  // The semaphore folder is created in all three modes because is_empty throws on a missing path.
  // The loop after it looks for flags left directly in the node's folder, where the default mode
  // puts them.
  if (!fs::is_empty(dir / "semaphore")) die("ORX left busy flags in " + (dir / "semaphore").string());
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string ext = e.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    if (ext == ".bsy") die("ORX left the busy flag " + e.path().string());
  }
  // Half the stored size is a floor, not an exact figure, because a packed message has a shorter
  // header than a stored one. With a 2.msg of 1000 bytes, 10000 messages need at least 5000000
  // bytes of packets.
  if (bytes_below(dir / "outbound", {".out", ".cut"}) < fs::file_size(master / "2.msg") * count / 2) {
    die("ORX wrote too little into " + (dir / "outbound").string());
  }
  fs::remove_all(dir);
  return s;
}

// The folder arguments are relative, so the program has to start inside the run folder. `durable`
// adds the fsync argument and changes the folder's name, nothing else.
Sample run_lower(const Env& env, const fs::path& master, int count, int i, bool durable) {
  const fs::path dir =
      fresh_copy(env, master, std::string(durable ? "lowerf-" : "lower-") + std::to_string(i));
  fs::create_directories(dir / "out");
  std::vector<std::string> argv = {env.lower, "netmail", "out", std::to_string(count)};
  if (durable) argv.push_back("fsync");
  Sample s = run(argv, dir, dir / "stderr.txt");
  check_marked(dir / "netmail", count, "the lower bound");
  fs::remove_all(dir);
  return s;
}

Sample run_crashmail(const Env& env, const fs::path& master, int count, int i) {
  const fs::path dir = fresh_copy(env, master, "crashmail-" + std::to_string(i));
  for (const char* d : {"inbound", "outbound", "tmp", "pktdir"}) fs::create_directories(dir / d);
  const std::string d = dir.string();
  // All paths point into the run folder, so no dupe base, log or statistics carry over to the next
  // run. Packets still lying in pktdir are not counted by the size check, which looks only below
  // outbound.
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
  Sample s = run({env.crashmail, "SETTINGS", d + "/crashmail.prefs", "SCAN"}, dir, dir / "stderr.txt");
  check_marked(dir / "netmail", count, "CrashMail II");
  if (bytes_below(dir / "outbound", {".out", ".cut"}) < fs::file_size(master / "2.msg") * count / 2) {
    die("CrashMail II wrote too little into " + (dir / "outbound").string());
  }
  fs::remove_all(dir);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  program_name() = "pack_bench";
  Env env;
  int count = 10000;
#ifdef ORX_BINARY
  env.orx = ORX_BINARY;
#endif
#ifdef LOWER_BOUND_BINARY
  env.lower = LOWER_BOUND_BINARY;
#endif
  env.crashmail = find_in_path("crashmail");
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. The process number keeps simultaneous benchmarks apart, and
  // --work gets the same subfolder, so the removal at the end never touches the given directory
  // itself.
  env.work = fs::path(tmp && *tmp ? tmp : "/tmp") / ("orx-pack-bench." + std::to_string(getpid()));
  bool crashmail = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Moves the loop's own `i` on to the value, so the next pass starts at the argument after it.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) die("missing value after " + a);
      return argv[++i];
    };
    if (a == "--messages") count = std::atoi(value().c_str());
    else if (a == "--runs") env.runs = std::atoi(value().c_str());
    else if (a == "--work") env.work = fs::path(value()) / ("orx-pack-bench." + std::to_string(getpid()));
    else if (a == "--orx") env.orx = value();
    else if (a == "--lower") env.lower = value();
    else if (a == "--crashmail") env.crashmail = value();
    else if (a == "--no-crashmail") crashmail = false;
    else die("unknown argument " + a);
  }
  // atoi turns text that is not a number into 0, which is refused here too.
  if (count < 1 || env.runs < 1) die("--messages and --runs must be positive");
  if (env.orx.empty() || access(env.orx.c_str(), X_OK) != 0) die("no ORX binary (--orx)");
  if (env.lower.empty() || access(env.lower.c_str(), X_OK) != 0) die("no lower-bound binary (--lower)");
  if (crashmail && env.crashmail.empty()) die("crashmail is not installed (Debian package crashmail), or use --no-crashmail");
  // The programs are started from the run folders, where a relative path from the command line
  // would no longer lead to them.
  env.orx = fs::absolute(env.orx).string();
  env.lower = fs::absolute(env.lower).string();

  fs::create_directories(env.work);
  // 10000 messages give 2500; a count below 4 would give 0, and the size check needs at least
  // 2.msg.
  const int small = std::max(1, count / 4);
  const fs::path master = env.work / "master";
  const fs::path master_small = env.work / "master-small";
  make_folder(master, count);
  make_folder(master_small, small);

  std::printf("Packing %d messages of %ju bytes (50 nodes of net 250, every seventh Crash)\n", count,
              static_cast<uintmax_t>(fs::file_size(master / "2.msg")));
  std::printf("work folder %s (%s), median of %d runs, each on a fresh copy\n\n", env.work.c_str(),
              fs_name(env.work).c_str(), env.runs);

  // The gate row runs without busy flags (the lower bound takes none); the
  // row with busy flags must beat CrashMail II as well.
  Figures lower{"lower bound", {}}, lower_f{"lower bound + fdatasync", {}}, orx{"ORX", {}},
      cm{"CrashMail II SCAN", {}}, orx_small{"ORX, " + std::to_string(small) + " messages", {}},
      orx_bsy{"ORX, busy flags by default", {}}, orx_sem{"ORX, flags in SEMAPHORE", {}};
  // One run of each variant per round spreads a slow spell of the machine over all of them instead
  // of loading it on one.
  for (int i = 0; i < env.runs; ++i) {
    lower.runs.push_back(run_lower(env, master, count, i, false));
    lower_f.runs.push_back(run_lower(env, master, count, i, true));
    orx.runs.push_back(run_orx(env, master, count, i, Busy::kOff));
    if (crashmail) cm.runs.push_back(run_crashmail(env, master, count, i));
    orx_small.runs.push_back(run_orx(env, master_small, small, i, Busy::kOff));
    orx_bsy.runs.push_back(run_orx(env, master, count, i, Busy::kDefault));
    orx_sem.runs.push_back(run_orx(env, master, count, i, Busy::kSemaphore));
  }
  orx.name = "ORX, " + std::to_string(count) + " messages";

  std::printf("  %-26s %11s %13s\n", "", "wall", "peak memory");
  print_row(lower);
  print_row(lower_f);
  print_row(orx);
  if (crashmail) print_row(cm);
  print_row(orx_small);
  print_row(orx_bsy);
  print_row(orx_sem);
  std::printf("\n");
  // The verdict uses the unrounded ratio: 0.75 s against 0.5 s is 1.5 and met, while 1.504 prints
  // as 1.50 and is still MISSED. A missed goal shows only in the output; the exit status stays 0.
  const double to_lower = orx.wall() / lower.wall();
  std::printf("  ORX / lower bound            %6.2f   (goal: at most 1.50)  %s\n", to_lower,
              to_lower <= 1.5 ? "met" : "MISSED");
  std::printf("  ORX / lower bound + fdatasync %5.2f\n", orx.wall() / lower_f.wall());
  const double bsy = orx_bsy.wall() / orx.wall();
  std::printf("  busy flags by default / none %6.2f   (goal: at most 1.15)  %s\n", bsy,
              bsy <= 1.15 ? "met" : "MISSED");
  std::printf("  flags in SEMAPHORE / none    %6.2f\n", orx_sem.wall() / orx.wall());
  // With --no-crashmail there are no runs in `cm` to divide by.
  if (crashmail) {
    const double to_cm = orx.wall() / cm.wall();
    std::printf("  ORX / CrashMail II           %6.2f   (goal: below 1.00)    %s\n", to_cm,
                to_cm < 1.0 ? "met" : "MISSED");
    const double bsy_cm = orx_bsy.wall() / cm.wall();
    std::printf("  ORX with busy flags / CM II  %6.2f   (goal: below 1.00)    %s\n", bsy_cm,
                bsy_cm < 1.0 ? "met" : "MISSED");
    std::printf("  peak memory ORX / CrashMail  %6.2f\n", orx.rss() / cm.rss());
  }
  // The large folder has about four times the messages, so similar figures mean that memory does
  // not grow with the folder.
  std::printf("  ORX peak memory %d vs %d messages: %.0f KB vs %.0f KB\n", count, small, orx.rss(),
              orx_small.rss());

  fs::remove_all(env.work);
  return 0;
}
