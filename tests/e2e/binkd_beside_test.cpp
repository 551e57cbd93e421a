// ORX and binkd on one outbound at the same time (the semaphore folder is
// the outbound, so that each sees the other's busy flags): while binkd
// holds a session with a destination, ORX leaves that destination alone
// (its mail stays in the folder, nothing of it is written to the outbound)
// and packs the rest; and sessions that start while ORX runs carry only
// packets and bundles that are whole (ORX holds the destination's flag
// while it writes them), so that every message arrives whole, at least once.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "binkd_peer.h"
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

#define REQUIRE_PEERS()                                                                      \
  BINKD_REQUIRE();                                                                           \
  if (!have("zip") || !have("unzip")) GTEST_SKIP() << "zip and unzip are needed (scripts/test.sh installs them)"

const char* const kConfig =
    "ADDRESS 2:250/100@fidonet\r\n"
    "NETMAIL NETMAIL\r\n"
    "OUTBOUND outbound\r\n"
    "SEMAPHORE outbound\r\n"
    "BSY_FLAG\r\n"
    "ROUTEFILE ROUTE.ORX\r\n"
    "LOGFILE ORX.LOG\r\n"
    "PACKER_DEF Z ZIP -J -Q\r\n"
    "PACKER_TEST Z UNZIP -TQQ\r\n";
// The link's normal mail bundled for it; crash mail goes as it is.
const char* const kRoute = "ROUTENORM 2:250/101\r\n";

testutil::MsgFields message(int node, const std::string& text, uint16_t attribute = 0) {
  testutil::MsgFields m;
  m.from = "Sysop";
  m.to = "Carl";
  m.subj = "Hello";
  m.orig_net = 250;
  m.orig_node = 100;
  m.dest_net = 250;
  m.dest_node = static_cast<uint16_t>(node);
  m.attribute = attribute;
  m.text = text;
  return m;
}

// An ORX node whose outbound binkd reads (spelt in lower case, as binkd
// looks for it).
struct Node {
  Node() : orx(kConfig, kRoute), hub(orx.host("binkd"), {{2, 250, 100}}, outbound()), link(orx.host("link"), {{2, 250, 101}}) {}
  std::string outbound() {
    fs::remove_all(orx.host("OUTBOUND"));
    orx.mkdir("outbound");
    return orx.host("outbound");
  }
  e2e::Node orx;
  binkd::Node hub;
  binkd::Node link;
};

// The texts of the messages in what arrived in `inbound`: packets read
// strictly, bundles (zip archives) unpacked and their packets read
// strictly; *bad gets every file that is neither.
std::vector<std::string> arrived_texts(const std::string& inbound, const std::string& scratch,
                                       std::vector<std::string>* bad) {
  std::vector<std::string> texts;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(inbound, ec)) {
    if (!e.is_regular_file(ec)) continue;
    const std::string name = e.path().filename().string();
    const std::string bytes = testutil::read_file(e.path().string());
    if (bytes.empty()) continue;
    std::vector<std::pair<std::string, std::string>> packets;
    if (bytes.compare(0, 4, "PK\x03\x04") == 0) {
      fs::remove_all(scratch);
      fs::create_directories(scratch);
      if (e2e::run_program(scratch, {"unzip", "-qq", "-o", e.path().string(), "-d", scratch}).exit_code != 0) {
        bad->push_back(name + " (does not unzip)");
        continue;
      }
      for (const auto& m : fs::directory_iterator(scratch, ec))
        packets.emplace_back(name + ":" + m.path().filename().string(), testutil::read_file(m.path().string()));
    } else if (name.size() > 4 && name.substr(name.size() - 4) == ".pkt") {
      packets.emplace_back(name, bytes);
    } else {
      continue;  // an attached file
    }
    for (const auto& [where, p] : packets) {
      const testutil::ReadPacket r = testutil::read_packet(p);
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

binkd::Options protected_session() {
  binkd::Options o;
  o.password = "secret";
  return o;
}

bool sent(const e2e::Node& orx, const std::string& rel) {
  const std::string b = orx.read(rel);
  return b.size() > 186 && (static_cast<unsigned char>(b[186]) & testutil::kMsgSent);
}

// While binkd is in a session with the link (holding the link's flag),
// every writer of ORX leaves the link whole: its normal and crash mail and
// its point's mail stay in the folder, a loose packet for it, a packet
// routed to it (bundled, or filed unbundled under NOBUNDLE), a flow file
// routed to it and a poll of it are left for the next run; the link is
// said busy once, its point once.  Mail for another node is packed.  Once
// the session is over, the next run does it all and the next session
// carries the link's mail whole.
TEST(BinkdBeside, DestinationInASessionIsLeftAlone) {
  REQUIRE_PEERS();
  struct Round {
    const char* route;
    const char* routed;  // the packet of 2:250/107 that is routed to the link
  } rounds[] = {
      {"ROUTEHOLD 2:250/101 2:250/107\r\nPOLLCM 2:250/101\r\n", "bundled"},
      {"ROUTECM 2:250/101 2:250/107\r\nNOBUNDLE 2:250/101\r\nSENDCM 2:250/101\r\nPOLLCM 2:250/101\r\n", "unbundled"},
  };
  for (const Round& round : rounds) {
    SCOPED_TRACE(round.routed);
    Node n;
    n.orx.write("ROUTE.ORX", round.route);
    // A large file for the link on a slow line: the session lasts seconds.
    std::string big(1 << 20, '\0');
    std::mt19937 rng(7);
    for (char& c : big) c = static_cast<char>(rng() & 0xFF);
    n.orx.write("FILES/big.bin", big);
    n.orx.write("outbound/00fa0065.flo", n.orx.host("FILES/big.bin") + "\r\n");

    std::atomic<bool> done{false};
    binkd::Session first;
    std::thread session([&] {
      binkd::Options slow;
      slow.password = "secret";
      slow.call_seconds = 40;
      first = binkd::call(n.hub, n.link, slow, "limit-rate all 256k *\n");
      done = true;
    });
    // binkd's busy flag for the link: the session has begun.
    const auto deadline = Clock::now() + std::chrono::seconds(15);
    while (!n.orx.exists("outbound/00fa0065.bsy") && !done && Clock::now() < deadline) usleep(5000);
    ASSERT_TRUE(n.orx.exists("outbound/00fa0065.bsy")) << "binkd held no session";

    const std::string held_normal = testutil::build_msg(message(101, "normal mail while the link is in a session\r"));
    const std::string held_crash =
        testutil::build_msg(message(101, "crash mail while the link is in a session\r", testutil::kMsgCrash));
    const std::string held_point = testutil::build_msg(
        message(101, "\x01TOPT 7\rmail for the point while the link is in a session\r", testutil::kMsgCrash));
    n.orx.write("NETMAIL/1.MSG", held_normal);
    n.orx.write("NETMAIL/2.MSG", held_crash);
    n.orx.write("NETMAIL/3.MSG", testutil::build_msg(message(102, "crash mail for another node\r", testutil::kMsgCrash)));
    n.orx.write("NETMAIL/4.MSG", held_point);
    // What the outbound pass would change of the link's files.
    n.orx.write("outbound/1.pkt", packtest::header2p(2, 250, 101, 0) +
                                      packtest::packed(message(101, "a loose packet for the link\r")) +
                                      std::string(2, '\0'));
    n.orx.write("outbound/00fa006b.out", packtest::header2p(2, 250, 107, 0) +
                                             packtest::packed(message(107, "routed to the link\r")) +
                                             std::string(2, '\0'));
    n.orx.write("FILES/routed.txt", "a file routed to the link");
    n.orx.write("outbound/00fa006b.flo", n.orx.host("FILES/routed.txt") + "\r\n");
    std::map<std::string, std::string> before;
    for (const std::string& f : n.orx.tree("outbound")) before[f] = n.orx.read("outbound/" + f);
    const e2e::Result r = e2e::run_orx(n.orx, {"/Q"});
    const bool still_in_session = !done && n.orx.exists("outbound/00fa0065.bsy");
    EXPECT_EQ(r.exit_code, 0) << r.out;
    // The link's mail stays in the folder, nothing of the link's is changed
    // in the outbound; the other node's is packed.
    EXPECT_EQ(n.orx.read("NETMAIL/1.MSG"), held_normal);
    EXPECT_EQ(n.orx.read("NETMAIL/2.MSG"), held_crash);
    EXPECT_EQ(n.orx.read("NETMAIL/4.MSG"), held_point);
    EXPECT_TRUE(sent(n.orx, "NETMAIL/3.MSG"));
    std::map<std::string, std::string> after;
    for (const std::string& f : n.orx.tree("outbound"))
      if (f != "00fa0066.cut" && f != "00fa0066.bsy") after[f] = n.orx.read("outbound/" + f);
    EXPECT_EQ(after, before) << r.out;
    // Said once each: the link, and its point (its node's flag covers it).
    const std::string log = n.orx.read("ORX.LOG");
    const std::string flag = n.orx.host("outbound") + "/00fa0065.bsy held by another program): left for the next run";
    for (const char* who : {"2:250/101.0", "2:250/101.7"}) {
      const std::string line = std::string(who) + " is busy (" + flag;
      const size_t at = log.find(line);
      EXPECT_NE(at, std::string::npos) << log;
      EXPECT_EQ(log.find(line, at + 1), std::string::npos) << log;
    }
    EXPECT_EQ(log.find("Poll =>"), std::string::npos) << log;
    session.join();
    ASSERT_TRUE(still_in_session) << "the session ended before ORX did";
    ASSERT_TRUE(first.ok()) << first.diagnosis();
    EXPECT_EQ(testutil::read_file(n.link.inbound() + "/big.bin"), big);

    // Once the session is over, the next run does it all, and the next
    // session carries the link's mail whole.
    const e2e::Result again = e2e::run_orx(n.orx, {"/Q"});
    EXPECT_EQ(again.exit_code, 0) << again.out;
    for (const char* m : {"NETMAIL/1.MSG", "NETMAIL/2.MSG", "NETMAIL/4.MSG"}) EXPECT_TRUE(sent(n.orx, m)) << m;
    EXPECT_TRUE(n.orx.exists("outbound/00fa0065.pnt/00000007.cut"));
    EXPECT_NE(n.orx.read("ORX.LOG").find("Poll => 2:250/101.0"), std::string::npos);
    const binkd::Session second = binkd::call(n.hub, n.link, protected_session());
    ASSERT_TRUE(second.ok()) << second.diagnosis();
    std::vector<std::string> bad;
    const std::vector<std::string> texts = arrived_texts(n.link.inbound(), n.orx.host("x"), &bad);
    EXPECT_EQ(bad, std::vector<std::string>{});
    for (const char* t : {"normal mail while the link is in a session", "crash mail while the link is in a session",
                          "a loose packet for the link", "routed to the link"}) {
      EXPECT_EQ(count(texts, t), 1u) << t;
    }
    EXPECT_EQ(count(texts, "crash mail for another node"), 0u);
    EXPECT_EQ(testutil::read_file(n.link.inbound() + "/routed.txt"), "a file routed to the link");
  }
}

// Takes what a session left in the inbound away, as a tosser does, under
// names of the round (binkd may give a packet of a later session the name
// of an earlier one).
void collect(const std::string& inbound, const std::string& to, int round) {
  fs::create_directories(to);
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(inbound, ec))
    fs::rename(e.path(), to + "/" + std::to_string(round) + "-" + e.path().filename().string());
}

// Starts build/orx /Q in the node folder.
pid_t start_orx(const e2e::Node& orx) {
  return e2e::start_shell(orx.path(), std::string("exec ") + ORX_BINARY + " /Q");
}

// Rounds of new mail for the link (and a loose packet for it): ORX packs,
// merges and bundles it while binkd calls the link, ORX started at a
// seeded moment of the call (the moments spread over the time the calling
// binkd runs, told by its .csy flag).
// Whatever a session carries is whole; after a last run and a last session
// every message has arrived whole, at least once.
TEST(BinkdBeside, SessionsDuringRunsCarryOnlyWholePackets) {
  REQUIRE_PEERS();
  Node n;
  const char* given = std::getenv("ORX_KILL_SEED");
  const unsigned seed = given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10))
                              : static_cast<unsigned>(std::random_device{}());
  std::printf("seed %u (ORX_KILL_SEED=%u replays it)\n", seed, seed);
  std::mt19937 rng(seed);
  constexpr int kRounds = 8, kPerRound = 300;
  int number = 0, loose = 0, sessions_ok = 0, overlapped = 0;
  auto add_round = [&] {
    for (int i = 0; i < kPerRound; ++i) {
      ++number;
      const uint16_t attr = number % 3 == 0 ? testutil::kMsgCrash : 0;
      n.orx.write("NETMAIL/" + std::to_string(number) + ".MSG",
                  testutil::build_msg(message(101, "Message TOKEN-" + std::to_string(number) + ".\r" +
                                                       std::string(1000, 'x') + "\r",
                                              attr)));
    }
    // A loose packet for the link, put in place whole: merged into its
    // packet under its flag.
    ++loose;
    const std::string tmp = n.orx.host("outbound") + "/loose.tmp";
    testutil::write_file(tmp, packtest::header2p(2, 250, 101, 0) +
                                  packtest::packed(message(101, "Loose LOOSE-" + std::to_string(loose) + ".\r")) +
                                  std::string(2, '\0'));
    fs::rename(tmp, n.orx.host("outbound") + "/" + std::to_string(loose) + ".pkt");
  };
  const std::string calling = n.orx.host("outbound") + "/00fa0065.csy";
  auto us_since = [](Clock::time_point t0) {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count());
  };
  // When, after the call begins, the calling binkd is at work (a first
  // round, also delivering).
  double from_us = 0, to_us = 0;
  {
    add_round();
    std::atomic<bool> done{false};
    const auto t0 = Clock::now();
    std::thread call([&] {
      binkd::call(n.hub, n.link, protected_session());
      done = true;
    });
    while (!done) {
      const bool seen = fs::exists(calling);
      if (seen && from_us == 0) from_us = us_since(t0);
      if (seen) to_us = us_since(t0);
      usleep(1000);
    }
    call.join();
    EXPECT_EQ(e2e::run_orx(n.orx, {"/Q"}).exit_code, 0);
    collect(n.link.inbound(), n.orx.host("arrived"), 0);
  }
  for (int round = 1; round <= kRounds; ++round) {
    add_round();
    std::atomic<bool> done{false};
    binkd::Session s;
    std::thread call([&] {
      s = binkd::call(n.hub, n.link, protected_session());
      done = true;
    });
    const double at = std::uniform_real_distribution<double>(from_us * 0.5, std::max(from_us, to_us) + 20000)(rng);
    usleep(static_cast<useconds_t>(at));
    const pid_t orx = start_orx(n.orx);
    bool met = false;
    while (waitpid(orx, nullptr, WNOHANG) == 0) {
      met = met || fs::exists(calling);
      usleep(500);
    }
    EXPECT_EQ(e2e::wait_for(orx), 0);
    if (met) ++overlapped;
    call.join();
    if (s.ok()) ++sessions_ok;
    collect(n.link.inbound(), n.orx.host("arrived"), round);
  }
  EXPECT_EQ(e2e::run_orx(n.orx, {"/Q"}).exit_code, 0);
  const binkd::Session last = binkd::call(n.hub, n.link, protected_session());
  ASSERT_TRUE(last.ok()) << last.diagnosis();
  collect(n.link.inbound(), n.orx.host("arrived"), kRounds + 1);
  std::printf("%d rounds of %d messages, %d sessions went OK, %d calls were under way while ORX ran\n", kRounds,
              kPerRound, sessions_ok, overlapped);

  std::vector<std::string> bad;
  const std::vector<std::string> texts = arrived_texts(n.orx.host("arrived"), n.orx.host("x"), &bad);
  EXPECT_EQ(bad, std::vector<std::string>{});
  size_t duplicates = 0;
  for (int i = 1; i <= number; ++i) {
    SCOPED_TRACE("TOKEN-" + std::to_string(i));
    EXPECT_TRUE(sent(n.orx, "NETMAIL/" + std::to_string(i) + ".MSG"));
    const size_t c = count(texts, "TOKEN-" + std::to_string(i) + ".");
    EXPECT_GE(c, 1u);
    if (c > 1) duplicates += c - 1;
  }
  for (int i = 1; i <= loose; ++i) {
    SCOPED_TRACE("LOOSE-" + std::to_string(i));
    const size_t c = count(texts, "LOOSE-" + std::to_string(i) + ".");
    EXPECT_GE(c, 1u);
    if (c > 1) duplicates += c - 1;
  }
  std::printf("%zu duplicates\n", duplicates);
}

}  // namespace
