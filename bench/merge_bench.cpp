// Merge benchmark: loose packets (*.PacketHeader) for 50 destinations filed
// unbundled by ORX's outbound pass (renamed or merged under each
// destination's packet name, then deleted) against the lower bound
// (merge_lower_bound), each run on a fresh copy of the same outbound.
// Prints the median wall time and peak memory of each and the ratios.
//
//   merge_bench [--packets N] [--runs R] [--work DIR] [--orx PATH] [--lower PATH]
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_util.h"
#include "msg_builder.h"

namespace {

using namespace bench;

constexpr int kNodes = 50;

// Built from a list of two chars, low byte first, so zero bytes stay in the string: 2026 (0x07EA)
// gives EA 07, and 100 gives 64 00.
std::string le16(int v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }

// A type 2+ packet from 2:250/100 to 2:250/`node` holding one message of
// about 1.4 KB.
std::string make_packet(int number, int node) {
  // The month counts from 0, so 11 is the December of the message date below.
  std::string h = le16(100) + le16(node) + le16(2026) + le16(11) + le16(16) + le16(10) + le16(20) + le16(30) +
                  le16(0) + le16(2) + le16(250) + le16(250);
  h += static_cast<char>(0xFE);
  h += static_cast<char>(1);
  h += std::string(8, '\0');
  // The last word, 0x0100, is the byte-swapped copy of the capability word 1 written two lines
  // below; a type 2+ reader compares the two.
  h += le16(2) + le16(2) + le16(0) + le16(0x0100);
  h += std::string(2, '\0');
  h += le16(1) + le16(2) + le16(2) + le16(0) + le16(0) + le16(0) + le16(0);
  std::string m = le16(2) + le16(100) + le16(node) + le16(250) + le16(250) + le16(0x0100) + le16(0);
  std::string date = "16 Dec 26  10:20:30";
  // The text has 19 characters; the resize adds the NUL that fills the 20-byte date field.
  date.resize(20, '\0');
  m += date + "Sysop of " + std::to_string(node) + '\0' + "Bench Sysop" + '\0' + "Packet " +
       std::to_string(number) + '\0';
  m += "\x01INTL 2:250/" + std::to_string(node) + " 2:250/100\r";
  for (int line = 1; line <= 18; ++line) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "Line %2d of packet %5d for node %d: ordinary netmail text here.\r", line,
                  number, node);
    m += buf;
  }
  m += '\0';
  // The two zero bytes stand where a next message's type word would be and end the packet.
  return h + m + std::string(2, '\0');
}

void make_outbound(const fs::path& dir, int count) {
  fs::create_directories(dir);
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%08x.pkt", 0x10000000u + static_cast<unsigned>(i));
    // Destinations go round: packets 0, 50 and 100 are all for node 101, so 10000 packets give
    // each node 200 to merge.
    write_bytes(dir / name, make_packet(i, 101 + i % kNodes));
  }
}

// The packets' messages all arrived, and no loose packet is left.
void check(const fs::path& out, int count, const std::string& who) {
  uintmax_t bytes = 0;
  int files = 0;
  for (const auto& e : fs::directory_iterator(out)) {
    std::string ext = e.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    if (ext == ".pkt") die(who + " left " + e.path().string());
    if (ext == ".out") {
      bytes += e.file_size();
      ++files;
    }
  }
  // A merged file keeps one 58-byte header and one 2-byte end mark, so those 60 bytes are taken
  // off and only message bytes are counted. Packet 0 has the shortest subject number, which makes
  // this a lower limit for the whole set.
  const uintmax_t want = (make_packet(0, 101).size() - 60) * static_cast<uintmax_t>(count);
  if (files != kNodes || bytes < want) die(who + " filed too little into " + out.string());
}

struct Env {
  fs::path work;
  std::string orx, lower;
  int runs = 5;
};

fs::path fresh(const Env& env, const fs::path& master, const std::string& tag) {
  const fs::path dir = env.work / tag;
  fs::remove_all(dir);
  // The netmail folder stays empty, so a run has only the loose packets to file.
  fs::create_directories(dir / "netmail");
  fs::copy(master, dir / "outbound");
  settle_disk();
  return dir;
}

Sample run_orx(const Env& env, const fs::path& master, int count, int i) {
  const fs::path dir = fresh(env, master, "orx-" + std::to_string(count) + "-" + std::to_string(i));
  write_bytes(dir / "CONFIG.ORX",
              "ADDRESS 2:250/100@fidonet\r\nNETMAIL NETMAIL\r\nOUTBOUND OUTBOUND\r\n"
              "ROUTEFILE ROUTE.ORX\r\nLOGFILE ORX.LOG\r\nBSY_FLAG\r\n");
  // NOBUNDLE keeps the mail in packet files, the .out files that check counts.
  write_bytes(dir / "ROUTE.ORX", "SENDNORM *\r\nNOBUNDLE *\r\n");
  Sample s = run({env.orx}, dir, dir / "stderr.txt");
  check(dir / "outbound", count, "ORX");
  // Reached only on success: run and check exit through die, which leaves the folder and its
  // stderr.txt to look at.
  fs::remove_all(dir);
  return s;
}

Sample run_lower(const Env& env, const fs::path& master, int count, int i) {
  const fs::path dir = fresh(env, master, "lower-" + std::to_string(i));
  Sample s = run({env.lower, "outbound"}, dir, dir / "stderr.txt");
  check(dir / "outbound", count, "the lower bound");
  fs::remove_all(dir);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  // Set before the arguments are parsed, since die puts this name in front of its messages.
  program_name() = "merge_bench";
  Env env;
  int count = 10000;
#ifdef ORX_BINARY
  env.orx = ORX_BINARY;
#endif
#ifdef MERGE_LOWER_BINARY
  env.lower = MERGE_LOWER_BINARY;
#endif
  const char* tmp = std::getenv("TMPDIR");
  // The process id keeps simultaneous benchmarks apart. --work gets the same suffix, so the
  // remove_all at the end deletes this subfolder and not the folder the user named.
  env.work = fs::path(tmp && *tmp ? tmp : "/tmp") / ("orx-merge-bench." + std::to_string(getpid()));
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) die("missing value after " + a);
      // Moves the loop's own i on, so the value is not parsed as an option next.
      return argv[++i];
    };
    if (a == "--packets") count = std::atoi(value().c_str());
    else if (a == "--runs") env.runs = std::atoi(value().c_str());
    else if (a == "--work") env.work = fs::path(value()) / ("orx-merge-bench." + std::to_string(getpid()));
    else if (a == "--orx") env.orx = value();
    else if (a == "--lower") env.lower = value();
    else die("unknown argument " + a);
  }
  // With fewer than 50 packets some node would get none and check would fail. Text that atoi
  // cannot read becomes 0 and is refused here too.
  if (count < kNodes || env.runs < 1) die("--packets must be at least 50, --runs positive");
  // The child changes to the run folder before execvp, so a relative path would no longer lead to
  // the program.
  env.orx = fs::absolute(env.orx).string();
  env.lower = fs::absolute(env.lower).string();
  fs::create_directories(env.work);
  // A quarter of the packets, but at least one for each node: 10000 gives 2500, while 100 gives 50
  // rather than 25.
  const int small = std::max(kNodes, count / 4);
  const fs::path master = env.work / "master", master_small = env.work / "master-small";
  make_outbound(master, count);
  make_outbound(master_small, small);
  std::printf("Filing %d loose packets of %zu bytes for %d destinations unbundled\n", count,
              make_packet(0, 101).size(), kNodes);
  std::printf("work folder %s (%s), median of %d runs, each on a fresh copy\n\n", env.work.c_str(),
              fs_name(env.work).c_str(), env.runs);
  Figures lower{"lower bound", {}}, orx{"ORX, " + std::to_string(count) + " packets", {}},
      orx_small{"ORX, " + std::to_string(small) + " packets", {}};
  // The three take turns, so a slow spell of the machine does not fall on one of them alone.
  for (int i = 0; i < env.runs; ++i) {
    lower.runs.push_back(run_lower(env, master, count, i));
    orx.runs.push_back(run_orx(env, master, count, i));
    orx_small.runs.push_back(run_orx(env, master_small, small, i));
  }
  std::printf("  %-26s %11s %13s\n", "", "wall", "peak memory");
  print_row(lower);
  print_row(orx);
  print_row(orx_small);
  std::printf("\n");
  const double r = orx.wall() / lower.wall();
  // The verdict uses the unrounded ratio: 1.504 prints as 1.50 and is still MISSED.
  std::printf("  ORX / lower bound            %6.2f   (goal: at most 1.50)  %s\n", r, r <= 1.5 ? "met" : "MISSED");
  std::printf("  ORX peak memory %d vs %d packets: %.0f KB vs %.0f KB\n", count, small, orx.rss(), orx_small.rss());
  fs::remove_all(env.work);
  return 0;
}
