// ORX beside a mailer that works as binkd does on the same outbound while
// ORX runs: for each destination it takes the busy flag binkd takes (the
// node's NNNNnnnn.bsy in its zone folder, a point's 0000pppp.bsy in its
// point folder, made exclusively, holding its process id), sends and
// deletes the packets (*.?ut) and flow files (*.?lo) that flag covers,
// truncating "#" files and deleting "^" files, and lets the flag go.
// Round after round new mail comes in for every writer of ORX: crash mail
// for a node and a point, normal mail bundled for itself, for a point and
// via a hub, mail filed unbundled (NOBUNDLE) for another hub, an attach
// whose flow file is routed to the hub, loose packets for a node and a
// point, and a poll.  After the last round, one complete run and the
// mailer's last pass: every message has been sent whole (every packet the
// mailer took reads strictly), none twice where no run was killed, and
// every complete run ended with exit code 0 also when the mailer took a
// file from under the outbound pass.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e_util.h"
#include "msg_builder.h"
#include "pack_fixture.h"
#include "pkt_reader.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool have(const char* program) {
  return !e2e::run_program("/", {"sh", "-c", std::string("command -v ") + program}).out.empty();
}

const char* const kConfig =
    "ADDRESS 2:250/100@fidonet\r\n"
    "NETMAIL NETMAIL\r\n"
    "OUTBOUND outbound\r\n"
    "SEMAPHORE outbound\r\n"
    "BSY_FLAG\r\n"
    "ROUTEFILE ROUTE.ORX\r\n"
    "LOGFILE ORX.LOG\r\n"
    "PACKER_DEF Z ZIP -J -Q\r\n";
// 103 and 104 via the hub 2:250/0 (bundled, hold); 105 via the hub 2:250/1
// unbundled (crash); the rest straight, bundled for themselves; the hub
// polled.
const char* const kRoute =
    "ROUTEHOLD 2:250/0 2:250/103 2:250/104\r\n"
    "ROUTECM 2:250/1 2:250/105\r\n"
    "NOBUNDLE 2:250/1\r\n"
    "POLLCM 2:250/0\r\n";

struct Dest {
  int node, point;
};
const Dest kDests[] = {{0, 0}, {1, 0}, {101, 0}, {101, 7}, {102, 0}, {103, 0}, {104, 0}, {105, 0}};

// What the mailer sent: where it came from and its bytes.
struct Sent {
  std::string from;
  std::string bytes;
  bool packet = false;  // a *.?ut file
};

class Mailer {
 public:
  explicit Mailer(std::string outbound) : out_(std::move(outbound)) {}

  // One pass over every destination.
  void pass() {
    for (const Dest& d : kDests) {
      sweep(d);
      if (pause_us_ > 0) usleep(static_cast<useconds_t>(pause_us_));
    }
  }
  void start(int pause_us) {
    pause_us_ = pause_us;
    stop_ = false;
    worker_ = std::thread([this] {
      while (!stop_) pass();
    });
  }
  void stop() {
    stop_ = true;
    if (worker_.joinable()) worker_.join();
  }
  std::vector<Sent> sent() {
    std::lock_guard<std::mutex> lock(mu_);
    return sent_;
  }
  int sessions() const { return sessions_; }
  int refused() const { return refused_; }

 private:
  static bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
  }
  static std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }

  void keep(const std::string& from, std::string bytes, bool packet) {
    std::lock_guard<std::mutex> lock(mu_);
    sent_.push_back({from, std::move(bytes), packet});
  }

  void sweep(const Dest& d) {
    char stem[16];
    std::snprintf(stem, sizeof stem, "%04x%04x", d.point ? 0 : 250, d.point ? d.point : d.node);
    char pnt[16];
    std::snprintf(pnt, sizeof pnt, "%04x%04x.pnt", 250, d.node);
    const std::string dir = d.point ? out_ + "/" + pnt : out_;
    const std::string flag = dir + "/" + stem + ".bsy";
    const int fd = open(flag.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) ++refused_;
      return;
    }
    const std::string mark = std::to_string(getpid()) + "\n";
    if (write(fd, mark.data(), mark.size()) < 0) {
    }
    close(fd);
    ++sessions_;
    std::error_code ec;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
      const std::string l = lower(n);
      if (l.size() != 12 || l.compare(0, 8, stem) != 0 || l[8] != '.') continue;
      const std::string ext = l.substr(9);
      const std::string path = dir + "/" + n;
      if (ext.size() == 3 && ext.substr(1) == "ut" && std::string("cdhio").find(ext[0]) != std::string::npos) {
        keep(path, testutil::read_file(path), true);
        unlink(path.c_str());
      } else if (ext.size() == 3 && ext.substr(1) == "lo" && std::string("cdhif").find(ext[0]) != std::string::npos) {
        const std::string text = testutil::read_file(path);
        size_t at = 0;
        while (at < text.size()) {
          size_t end = text.find('\n', at);
          if (end == std::string::npos) end = text.size();
          std::string line = text.substr(at, end - at);
          at = end + 1;
          if (!line.empty() && line.back() == '\r') line.pop_back();
          if (line.empty()) continue;
          const char how = line[0] == '#' || line[0] == '^' ? line[0] : 0;
          const std::string file = how ? line.substr(1) : line;
          struct stat st;
          if (::stat(file.c_str(), &st) != 0) continue;
          if (st.st_size > 0) keep(file, testutil::read_file(file), false);
          if (how == '#') truncate(file.c_str(), 0);
          if (how == '^') unlink(file.c_str());
        }
        unlink(path.c_str());
      }
    }
    unlink(flag.c_str());
  }

  std::string out_;
  std::atomic<bool> stop_{false};
  std::thread worker_;
  int pause_us_ = 0;
  std::mutex mu_;
  std::vector<Sent> sent_;
  std::atomic<int> sessions_{0}, refused_{0};
};

testutil::MsgFields message(int node, int point, const std::string& text, uint16_t attribute = 0) {
  testutil::MsgFields m;
  m.from = "Sysop";
  m.to = "Carl";
  m.subj = "Hello";
  m.orig_net = 250;
  m.orig_node = 100;
  m.dest_net = 250;
  m.dest_node = static_cast<uint16_t>(node);
  m.attribute = attribute;
  m.text = (point ? "\x01TOPT " + std::to_string(point) + "\r" : std::string()) + text;
  return m;
}

struct Node {
  Node() : orx(kConfig, kRoute) {
    fs::remove_all(orx.host("OUTBOUND"));
    orx.mkdir("outbound");
  }
  std::string outbound() const { return orx.host("outbound"); }

  // A round of mail: every kind once per round and destination.
  void add_round() {
    struct Kind {
      int node, point;
      uint16_t attr;
    } kinds[] = {{101, 0, testutil::kMsgCrash}, {101, 7, testutil::kMsgCrash}, {101, 7, 0}, {102, 0, 0},
                 {103, 0, 0},                   {105, 0, 0},                    {104, 0, 0}};
    for (const Kind& k : kinds) {
      ++messages;
      orx.write("NETMAIL/" + std::to_string(messages) + ".MSG",
                testutil::build_msg(message(k.node, k.point, "Message TOKEN-" + std::to_string(messages) + ".\r" +
                                                                 std::string(600, 'x') + "\r",
                                            k.attr)));
    }
    // An attach for 104: its flow file is routed to the hub.
    ++attaches;
    const std::string file = "FILES/a" + std::to_string(attaches) + ".txt";
    orx.write(file, "File ATTACH-" + std::to_string(attaches) + ".\n");
    ++messages;
    testutil::MsgFields att = message(104, 0, "Attach TOKEN-" + std::to_string(messages) + ".\r",
                                      testutil::kMsgFileAttached | testutil::kMsgLocal);
    att.subj = orx.host(file);
    orx.write("NETMAIL/" + std::to_string(messages) + ".MSG", testutil::build_msg(att));
    // Loose packets for 102 and for the point, put in place whole.
    for (const Dest& d : {Dest{102, 0}, Dest{101, 7}}) {
      ++loose;
      std::string p = packtest::header2p(2, 250, d.node, d.point);
      testutil::MsgFields m = message(d.node, d.point, "Loose LOOSE-" + std::to_string(loose) + ".\r");
      p += packtest::packed(m) + std::string(2, '\0');
      const std::string tmp = outbound() + "/loose.tmp";
      testutil::write_file(tmp, p);
      fs::rename(tmp, outbound() + "/" + std::to_string(loose) + ".pkt");
    }
  }

  e2e::Node orx;
  int messages = 0, attaches = 0, loose = 0;
};

pid_t start_orx(const Node& n) { return e2e::start_shell(n.orx.path(), std::string("exec ") + ORX_BINARY + " /Q"); }

// The texts that arrived: messages of the packets and bundles, and the
// attached files; *bad gets what does not read.
std::vector<std::string> arrived(const std::vector<Sent>& sent, const std::string& scratch,
                                 std::vector<std::string>* bad) {
  std::vector<std::string> texts;
  for (const Sent& s : sent) {
    std::vector<std::pair<std::string, std::string>> packets;
    if (s.bytes.compare(0, 4, "PK\x03\x04") == 0) {
      fs::remove_all(scratch);
      fs::create_directories(scratch);
      testutil::write_file(scratch + "/b.zip", s.bytes);
      if (e2e::run_program(scratch, {"unzip", "-qq", "-o", "b.zip", "-d", "x"}).exit_code != 0) {
        bad->push_back(s.from + " (does not unzip)");
        continue;
      }
      std::error_code ec;
      for (const auto& m : fs::directory_iterator(scratch + "/x", ec))
        packets.emplace_back(s.from + ":" + m.path().filename().string(), testutil::read_file(m.path().string()));
    } else if (s.packet) {
      if (s.bytes.size() <= 60) continue;  // (a packet without messages)
      packets.emplace_back(s.from, s.bytes);
    } else {
      texts.push_back(s.bytes);
      continue;
    }
    for (const auto& [where, bytes] : packets) {
      const testutil::ReadPacket r = testutil::read_packet(bytes);
      if (!r.ok) {
        bad->push_back(where + " (" + r.error + ")");
        continue;
      }
      for (const auto& m : r.messages) texts.push_back(m.text);
    }
  }
  return texts;
}

size_t count(const std::vector<std::string>& texts, const std::string& part) {
  return static_cast<size_t>(std::count_if(texts.begin(), texts.end(),
                                           [&](const std::string& t) { return t.find(part) != std::string::npos; }));
}

size_t occurrences(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

// The rounds, with or without kills.
void race(bool kills) {
  if (!have("zip") || !have("unzip")) GTEST_SKIP() << "zip and unzip are needed (scripts/test.sh installs them)";
  const char* given = std::getenv("ORX_KILL_SEED");
  const unsigned seed = given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10))
                              : static_cast<unsigned>(std::random_device{}());
  std::printf("seed %u (ORX_KILL_SEED=%u replays it)\n", seed, seed);
  std::mt19937 rng(seed);
  Node n;
  Mailer mailer(n.outbound());

  // How long a run takes with the mailer at work.
  n.add_round();
  mailer.start(200);
  auto t0 = Clock::now();
  ASSERT_EQ(e2e::wait_for(start_orx(n)), 0) << n.orx.read("ORX.LOG");
  const double full_us =
      static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count());

  const auto deadline = Clock::now() + std::chrono::seconds(40);
  int rounds = 1, killed = 0;
  for (; rounds < 40 && Clock::now() < deadline; ++rounds) {
    n.add_round();
    const pid_t pid = start_orx(n);
    if (kills && std::uniform_int_distribution<int>(0, 2)(rng) != 0) {
      usleep(static_cast<useconds_t>(std::uniform_real_distribution<double>(0, full_us)(rng)));
      kill(pid, SIGKILL);
      if (e2e::wait_for(pid) == 128 + SIGKILL) ++killed;
    } else {
      // Every complete run ends normally, whatever the mailer took from
      // under it.
      const int code = e2e::wait_for(pid);
      EXPECT_EQ(code, 0) << "round " << rounds << "\n" << n.orx.read("ORX.LOG");
    }
  }
  mailer.stop();
  // One complete run (a run killed while it started the archiver leaves a
  // child holding the log for a moment), then the mailer's last pass.
  e2e::Result last = e2e::run_orx(n.orx, {"/Q"});
  for (int tries = 0; tries < 50 && last.out.find(" is in use by another run; this run does nothing") != std::string::npos; ++tries) {
    usleep(100 * 1000);
    last = e2e::run_orx(n.orx, {"/Q"});
  }
  ASSERT_EQ(last.exit_code, 0) << last.out;
  mailer.pass();

  const std::string log = n.orx.read("ORX.LOG");
  std::vector<std::string> bad;
  const std::vector<std::string> texts = arrived(mailer.sent(), n.orx.host("scratch"), &bad);
  EXPECT_EQ(bad, std::vector<std::string>{});
  size_t duplicates = 0;
  auto expect_once = [&](const std::string& token) {
    SCOPED_TRACE(token);
    const size_t c = count(texts, token);
    EXPECT_GE(c, 1u) << "lost";
    if (c > 1) duplicates += c - 1;
  };
  for (int i = 1; i <= n.messages; ++i) {
    expect_once("TOKEN-" + std::to_string(i) + ".");
    const std::string msg = n.orx.read("NETMAIL/" + std::to_string(i) + ".MSG");
    EXPECT_TRUE(msg.size() > 186 && (static_cast<unsigned char>(msg[186]) & testutil::kMsgSent)) << i << ".MSG";
  }
  for (int i = 1; i <= n.attaches; ++i) expect_once("ATTACH-" + std::to_string(i) + ".");
  for (int i = 1; i <= n.loose; ++i) expect_once("LOOSE-" + std::to_string(i) + ".");
  if (!kills) {
    EXPECT_EQ(duplicates, 0u);
  }
  // Nothing is left in the outbound but the bundles the mailer truncated.
  // (A run killed between putting a bundle in place and listing it leaves
  // it unlisted, its packets kept; when the mailer then sends those as a
  // packet before the next run bundles them again, the bundle stays
  // unlisted until more mail is bundled into it: a duplicate, not a loss.)
  for (const std::string& f : n.orx.tree("outbound")) {
    if (f != "orxarc.num" && !kills) {
      EXPECT_EQ(fs::file_size(n.orx.host("outbound/" + f)), 0u) << f;
    }
  }
  std::printf("%d rounds (%d runs killed), %d messages, %d sessions of the mailer (%d refused by a flag), "
              "%zu destinations said busy, %zu files gone under the pass, %zu duplicates\n",
              rounds, killed, n.messages, mailer.sessions(), mailer.refused(), occurrences(log, " is busy ("),
              occurrences(log, " is gone ("), duplicates);
}

TEST(FlagRace, MailerAtWorkDuringRunsLosesNothingAndSendsNothingTwice) { race(false); }

TEST(FlagRace, MailerAtWorkDuringKilledRunsLosesNothing) { race(true); }

}  // namespace
