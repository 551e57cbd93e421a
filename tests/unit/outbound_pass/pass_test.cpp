// The outbound pass without the archiver: loose packets filed (renamed or
// merged), packets filed unbundled, flow files routed, busy destinations
// and files gone meanwhile.  Packets are built directly.
#include <gtest/gtest.h>

#include <sys/time.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/address.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "fault_env.h"
#include "outbound/names.h"
#include "outbound_pass/flow_routing.h"
#include "outbound_pass/pass.h"
#include "outbound_pass/pass_fixture.h"
#include "outbound_pass/polls.h"
#include "pack_fixture.h"
#include "pkt_reader.h"
#include "platform/env_wrapper.h"

namespace {

using packtest::header2p;
using packtest::le16;
using packtest::msg_to;
using packtest::packed;

class BundTest : public passtest::PassFixture {};

// A loose packet goes to the normal packet name of the destination in its
// header (all three layouts), renamed, or merged behind the packet there.
TEST_F(BundTest, LoosePacketsAreFiledUnderTheirDestination) {
  routes("SENDNORM 2:*\r\nSENDNORM 3:*\r\nNOBUNDLE *\r\n");
  // Type 2.2 for 3:250/101: the zone directory is made.
  std::string h22(58, '\0');
  h22[2] = 101;
  h22[6] = 0;
  h22[16] = 2;
  h22[18] = 2;
  h22[22] = static_cast<char>(250);
  h22[36] = 3;
  testutil::write_file(path("OUT/1.PKT"), h22 + std::string(2, '\0'));
  // Type 2 for 2:250/102: its zone is at 36 (there is nothing at 48).
  std::string h2 = header2p(2, 250, 102, 0);
  h2.replace(40, 6, std::string(6, '\0'));  // no capability words
  h2.replace(46, 12, std::string(12, '\0'));
  testutil::write_file(path("OUT/2.PKT"), h2 + std::string(2, '\0'));
  // Type 2+ for 2:250/103.4, and a second one for the same point: merged.
  testutil::write_file(path("OUT/3.PKT"), packet(2, 250, 103, 4, {"First\r"}));
  testutil::write_file(path("OUT/4.PKT"), packet(2, 250, 103, 4, {"Second\r", "Third\r"}));
  EXPECT_FALSE(bundle_all());
  EXPECT_EQ(read("OUT.003/00fa0065.out"), h22 + std::string(2, '\0'));
  EXPECT_EQ(read("OUT/00fa0066.out"), h2 + std::string(2, '\0'));
  const testutil::ReadPacket p = testutil::read_packet(read("OUT/00fa0067.pnt/00000004.out"));
  ASSERT_TRUE(p.ok) << p.error;
  ASSERT_EQ(p.messages.size(), 3u);
  EXPECT_FALSE(exists("OUT/3.PKT"));
  EXPECT_FALSE(exists("OUT/4.PKT"));
}

// A loose packet is renamed as it is only when it is whole: of any other
// the readable messages go into the destination's packet (a new one) and
// the loose packet is kept aside whole, or goes when nothing of it is left
// behind (only its terminator was missing).  What is no packet is moved
// aside; what is shorter than a header stays, said at every run.
TEST_F(BundTest, DamagedLoosePacketsAreNeverRenamedAsTheyAre) {
  const std::string h = header2p(2, 250, 102, 0), end(2, '\0');
  const std::string first = packed(msg_to(102, "First\r")), last = packed(msg_to(102, "LAST LINE\r"));
  const std::string big = packed(msg_to(102, std::string(1100 * 1024, 'b') + "\r"));
  const std::string loose = path("OUT") + "/1.PKT", bad = path("OUT") + "/1.BAD";  // as shown
  struct Case {
    const char* name;
    std::string bytes;
    std::string filed;  // 00fa0066.out afterwards ("" none)
    bool kept;          // the loose packet is in 1.bad
    std::string says;
  };
  const Case cases[] = {
      {"whole", h + first + last + end, h + first + last + end, false, ""},
      {"junk behind the terminator", h + first + last + end + "JUNK", h + first + last + end, true,
       "WARNING: Bytes behind the end of packet \"" + loose + "\" moved to \"" + bad + "\"\r\n"},
      {"no terminator", h + first + last, h + first + last + end, false,
       "WARNING: Unexpected end of packet in \"" + loose + "\"\r\n"},
      {"the last message cut off", h + first + last.substr(0, last.size() - 4), h + first + end, true,
       "WARNING: Bytes behind the end of packet \"" + loose + "\" moved to \"" + bad + "\"\r\n"},
      {"too big to be read whole, junk behind", h + big + end + "JUNK", h + big + end, true,
       "WARNING: Bytes behind the end of packet \"" + loose + "\" moved to \"" + bad + "\"\r\n"},
      {"a header alone", h, "", true, "WARNING: \"" + loose + "\" is not a packet, moved to \"" + bad + "\"\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(path("OUT"));
    testutil::write_file(path("OUT/1.PKT"), c.bytes);
    const size_t at = main_log().size();
    EXPECT_FALSE(bundle_all());
    EXPECT_EQ(exists("OUT/00fa0066.out"), !c.filed.empty());
    if (!c.filed.empty()) {
      EXPECT_TRUE(read("OUT/00fa0066.out") == c.filed);
    }
    EXPECT_FALSE(exists("OUT/1.PKT"));
    EXPECT_EQ(exists("OUT/1.bad"), c.kept);
    if (c.kept) {
      EXPECT_TRUE(read("OUT/1.bad") == c.bytes);
    }
    // (A packet too big to be read whole is merged under its name upper-cased.)
    auto up = [](std::string t) {
      for (char& ch : t) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      return t;
    };
    const std::string said = up(log_since(at));
    if (c.says.empty()) {
      EXPECT_EQ(said.find("WARNING"), std::string::npos) << said;
    } else {
      EXPECT_NE(said.find(up(line('#', c.says))), std::string::npos) << said;
    }
  }
  // Shorter than a header: it names no destination.
  std::filesystem::remove_all(path("OUT"));
  testutil::write_file(path("OUT/1.PKT"), h.substr(0, 30));
  for (int n = 0; n < 2; ++n) {
    const size_t at = main_log().size();
    EXPECT_FALSE(bundle_all());
    EXPECT_EQ(log_since(at),
              line('#', "WARNING: Packet \"" + loose + "\" is shorter than a packet header, left alone.\r\n"));
    EXPECT_EQ(read("OUT/1.PKT"), h.substr(0, 30));
  }
}

// What a run that stopped left of a bundle being filled (its folder, with
// a packet under its bundled name) is swept in every area, also where
// nothing is bundled now: the packet is a loose packet again and is filed.
TEST_F(BundTest, LeftoversOfAStoppedBundlingAreSweptInEveryArea) {
  routes("SENDNORM *\r\nNOBUNDLE *\r\n");
  std::string folder = temp_folder_name(cfg.outbound, 7);
  const std::string host = dir_.path() + "/OUT/" + folder.substr(cfg.outbound.size());
  std::filesystem::create_directories(host + "/p0");
  const std::string pkt = packet(2, 250, 101, 0, {"Kept\r"});
  testutil::write_file(host + "/p0/10000007.pkt", pkt);
  testutil::write_file(host + "/0000ffff.we0", "half an archive");
  struct timeval tv[2] = {{packtest::kNow - 3600, 0}, {packtest::kNow - 3600, 0}};
  ASSERT_EQ(utimes(host.c_str(), tv), 0);  // older than the run (its clock is fixed)
  EXPECT_FALSE(bundle_all());
  EXPECT_FALSE(std::filesystem::exists(host));
  EXPECT_EQ(read("OUT/00fa0065.out"), pkt);
}

// Packets: a no-bundle send with normal flavour stays; a no-bundle route
// files the packet under the target's name with the route's flavour,
// merged behind what is there, its header rewritten for the target.
TEST_F(BundTest, PacketsFiledUnbundled) {
  routes("NOBUNDLE 2:250/101 2:250/0\r\nSENDNORM 2:250/101\r\nROUTEHOLD 2:250/0 2:250/102\r\n");
  const std::string stay = packet(2, 250, 101, 0, {"Stay\r"});
  testutil::write_file(path("OUT/00fa0065.out"), stay);
  testutil::write_file(path("OUT/00fa0066.out"), packet(2, 250, 102, 0, {"Go\r"}));
  testutil::write_file(path("OUT/00fa0000.hut"), packet(2, 250, 0, 0, {"There\r"}));
  const size_t at = main_log().size();
  EXPECT_FALSE(bundle_all());
  EXPECT_EQ(read("OUT/00fa0065.out"), stay);
  EXPECT_FALSE(exists("OUT/00fa0066.out"));
  const std::string hub = read("OUT/00fa0000.hut");
  const testutil::ReadPacket p = testutil::read_packet(hub);
  ASSERT_TRUE(p.ok) << p.error;
  ASSERT_EQ(p.messages.size(), 2u);
  EXPECT_EQ(p.messages[1].text.substr(0, 3), "Go\r");
  EXPECT_EQ(hub.substr(2, 2), le16(0));  // the header names the hub
  EXPECT_NE(log_since(at).find(line('>', "Packet is to 2:250/0.0 (HOLD)\r\n")), std::string::npos) << log_since(at);
}

// What fails in the outbound pass is said, and what it was to change stays
// for the next run (at worst a duplicate then): a loose packet whose
// target cannot be opened or written, a packet to be filed unbundled whose
// target cannot be opened or whose header cannot be rewritten, a merged
// loose packet or a routed flow file that cannot be deleted.
TEST_F(BundTest, FailuresOfThePassAreSaidAndLeaveThePacketsForTheNextRun) {
  std::string ob = cfg.outbound;  // (the names of unbundled filing are upper-cased)
  for (char& c : ob) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string loose = packet(2, 250, 102, 0, {"Loose\r"});
  const std::string normal = packet(2, 250, 101, 0, {"Normal\r"});
  struct Case {
    const char* name;
    testutil::Fault fault;
    const char* path_part;
    std::string says;
    const char* stays;  // the file that is left as it was
  };
  const std::vector<Case> cases = {
      {"a loose packet's target cannot be opened", testutil::Fault::Open, "00FA0066.OUT",
       "WARNING: Packet \"" + cfg.outbound + "1.PKT\" could not be filed as \"" + cfg.outbound +
           "00FA0066.OUT\", left for the next run.\r\n",
       "OUT/1.PKT"},
      {"a loose packet's target cannot be written", testutil::Fault::Write, "00FA0066.OUT",
       "ERROR: Could not write " + cfg.outbound + "00FA0066.OUT, what was to be merged into it is left for the next run.\r\n",
       "OUT/1.PKT"},
      {"a merged loose packet cannot be deleted", testutil::Fault::Remove, "1.PKT",
       "WARNING: Could not delete " + cfg.outbound + "1.PKT\r\n", "OUT/1.PKT"},
      {"the target of unbundled filing cannot be opened", testutil::Fault::Open, "00FA0065.CUT",
       "WARNING: Packet \"" + ob + "00FA0065.OUT\" could not be filed as \"" + ob +
           "00FA0065.CUT\", left for the next run.\r\n",
       "OUT/00fa0065.out"},
      {"a routed flow file cannot be deleted", testutil::Fault::Remove, "00FA0067.FLO",
       "WARNING: Could not delete " + cfg.outbound + "00FA0067.FLO\r\n", "OUT/00fa0067.flo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(path("OUT"));
    testutil::write_file(path("OUT/1.PKT"), loose);
    testutil::write_file(path("OUT/00fa0066.out"), packet(2, 250, 102, 0, {"There\r"}));
    testutil::write_file(path("OUT/00fa0065.out"), normal);
    testutil::write_file(path("OUT/00fa0065.cut"), packet(2, 250, 101, 0, {"Crash\r"}));
    testutil::write_file(path("OUT/00fa0067.flo"), "/x/file\r\n");
    routes("NOBUNDLE 2:250/101 2:250/102\r\nSENDCM 2:250/101 2:250/103\r\nSENDNORM 2:250/102\r\n");
    const std::string before = read(c.stays);
    testutil::FaultEnv fe;
    fe.fail_always(c.fault, plat::kAccessDenied, c.path_part);
    const size_t at = main_log().size();
    EXPECT_FALSE(bundle_all());
    EXPECT_EQ(read(c.stays), before);
    const std::string said = log_since(at);
    EXPECT_NE(said.find(shown(shown(c.says), ob)), std::string::npos) << said;
    if (c.fault == testutil::Fault::Open && std::string(c.path_part) == "00FA0065.CUT") {
      EXPECT_EQ(said.find("Packet is to 2:250/101.0"), std::string::npos) << said;
    }
  }
  // The header of a packet filed unbundled that cannot be rewritten.
  std::filesystem::remove_all(path("OUT"));
  testutil::write_file(path("OUT/00fa0065.out"), normal);
  routes("NOBUNDLE 2:250/101\r\nSENDCM 2:250/101\r\n");
  testutil::FaultEnv fe;
  fe.fail_always(testutil::Fault::Write, plat::kDiskFull, "00FA0065.CUT");
  const size_t at = main_log().size();
  EXPECT_FALSE(bundle_all());
  EXPECT_NE(log_since(at).find(shown("ERROR: Could not rewrite the header of " + ob + "00FA0065.CUT for 2:250/101.0.\r\n", ob)),
            std::string::npos)
      << log_since(at);
}

// Flow files: a route other than a normal one moves the lines into the
// target's flow file of the route's flavour; the source goes after the
// flush.  Normal routes, no route and NOROUTEFLO leave flow files alone.
TEST_F(BundTest, FlowFilesRouted) {
  routes("ROUTEHOLD 2:250/100 2:250/101\r\nROUTENORM 2:250/100 2:250/102\r\nSENDCM 2:250/103.7\r\n");
  testutil::write_file(path("OUT/00fa0065.flo"), "#/x/bundle\r\n^/x/file\r\n");
  testutil::write_file(path("OUT/00fa0066.flo"), "/x/normal\r\n");
  testutil::write_file(path("OUT/00fa0000.flo"), "/x/none\r\n");
  testutil::write_file(path("OUT/00fa0067.pnt/00000007.flo"), "");
  testutil::write_file(path("OUT/00fa0064.hlo"), "/x/before\r\n");
  const size_t at = main_log().size();
  EXPECT_FALSE(bundle_all());
  EXPECT_EQ(read("OUT/00fa0064.hlo"), "/x/before\r\n#/x/bundle\r\n^/x/file\r\n");
  EXPECT_FALSE(exists("OUT/00fa0065.flo"));
  EXPECT_EQ(read("OUT/00fa0066.flo"), "/x/normal\r\n");
  EXPECT_EQ(read("OUT/00fa0000.flo"), "/x/none\r\n");
  EXPECT_TRUE(exists("OUT/00fa0067.pnt/00000007.clo"));  // an empty one: made, the source gone
  EXPECT_FALSE(exists("OUT/00fa0067.pnt/00000007.flo"));
  EXPECT_EQ(run.stats.flow_changes, 2);
  EXPECT_NE(log_since(at).find(line('>', "Routing .?LO file via 2:250/100.0 (HOLD)\r\n")), std::string::npos)
      << log_since(at);

  testutil::write_file(path("OUT/00fa0065.flo"), "/x/again\r\n");
  cfg.no_flow_routing = 1;
  EXPECT_FALSE(bundle_all());
  EXPECT_TRUE(exists("OUT/00fa0065.flo"));
}

// A target that cannot be opened, or a flow file that cannot be read, ends
// the run with 120, the flow file and the target as they were.
TEST_F(BundTest, FlowFileTargetThatCannotBeMadeEnds120) {
  routes("ROUTEHOLD 3:250/100 2:250/101\r\n");
  testutil::write_file(path("OUT/00fa0065.flo"), "/x/file\r\n");
  const Fatal f = bundle_all();
  EXPECT_EQ(f.code, 120);
  EXPECT_EQ(read("OUT/00fa0065.flo"), "/x/file\r\n");
  EXPECT_NE(screen().find(shown("FATAL: Could not create " + cfg.outbound.substr(0, cfg.outbound.size() - 1) +
                                    ".003\\00FA0064.HLO",
                                cfg.outbound.substr(0, cfg.outbound.size() - 1))),
            std::string::npos)
      << screen();

  // A read that fails part-way is no end of the file: not one line moves.
  testutil::write_file(path("OUT/00fa0064.hlo"), "/x/before\r\n");
  {
    testutil::FaultEnv fe;
    fe.fail_nth(testutil::Fault::Read, 2, 0, "00FA0065.FLO");
    EXPECT_EQ(route_flow_file(Address{2, 250, 100, 0}, kVerbHold, cfg.outbound + "00FA0065.FLO").code, 120);
    EXPECT_EQ(batch_commit(), 0);
  }
  EXPECT_EQ(read("OUT/00fa0065.flo"), "/x/file\r\n");
  EXPECT_EQ(read("OUT/00fa0064.hlo"), "/x/before\r\n");
}

// Every writer of the pass holds the flags of the destinations it changes
// and leaves a destination whose flag another program holds (a mailer in
// a session with it) whole: the loose-packet merge (its target, a node's
// or a point's), bundling (the packet's own node and the bundle's target),
// the unbundled filing (the packet's node and the target), flow-file
// routing (the flow file's node and the target) and the polls.  The
// destination is said once; the other writers go on.  (No archiver is
// defined: a packet to be bundled stays either way, but only a busy one
// is said.)
TEST_F(BundTest, EveryWriterLeavesABusyDestinationWhole) {
  cfg.busy_flags = true;
  const std::string hub = "2:250/0.0", hub2 = "2:250/1.0";
  struct Case {
    const char* flag;
    std::vector<const char*> who;     // the destinations said busy, in order
    std::vector<const char*> stays;   // files left as they were
  };
  const Case cases[] = {
      {"OUT/00fa0069.bsy", {"2:250/105.0"}, {"OUT/1.PKT", "OUT/00fa0069.out"}},
      {"OUT/00fa0065.pnt/00000007.bsy", {"2:250/101.7"}, {"OUT/2.PKT", "OUT/00fa0065.pnt/00000007.out"}},
      // (A node's flag covers its points.)
      {"OUT/00fa0065.bsy",
       {"2:250/101.7", "2:250/101.0"},
       {"OUT/2.PKT", "OUT/00fa0065.pnt/00000007.out", "OUT/00fa0065.out"}},
      {"OUT/00fa0066.bsy", {"2:250/102.0"}, {"OUT/00fa0066.out", "OUT/00fa0001.cut"}},
      {"OUT/00fa0001.bsy", {"2:250/1.0"}, {"OUT/00fa0066.out", "OUT/00fa0001.cut"}},
      {"OUT/00fa0067.bsy", {"2:250/103.0"}, {"OUT/00fa0067.flo", "OUT/00fa0000.hlo"}},
      {"OUT/00fa0000.bsy", {"2:250/0.0"}, {"OUT/00fa0065.out", "OUT/00fa0067.flo", "OUT/00fa0000.hlo"}},
      {"SEM/00fa0068.bsy", {"2:250/104.0"}, {"OUT/00fa0068.clo"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    TearDown();
    std::filesystem::remove_all(path("OUT"));
    std::filesystem::remove_all(path("SEM"));
    SetUp();
    cfg.busy_flags = true;
    routes("ROUTEHOLD 2:250/0 2:250/101 2:250/103\r\nROUTECM 2:250/1 2:250/102\r\nNOBUNDLE 2:250/1\r\n"
           "SENDNORM 2:250/105 2:250/101.7\r\nPOLLCM 2:250/104\r\n");
    std::filesystem::create_directories(path("SEM"));
    testutil::write_file(path("OUT/1.PKT"), packet(2, 250, 105, 0, {"Loose\r"}));
    testutil::write_file(path("OUT/00fa0069.out"), packet(2, 250, 105, 0, {"There\r"}));
    testutil::write_file(path("OUT/2.PKT"), packet(2, 250, 101, 7, {"Point\r"}));
    testutil::write_file(path("OUT/00fa0065.pnt/00000007.out"), packet(2, 250, 101, 7, {"There\r"}));
    testutil::write_file(path("OUT/00fa0065.out"), packet(2, 250, 101, 0, {"To bundle\r"}));
    testutil::write_file(path("OUT/00fa0066.out"), packet(2, 250, 102, 0, {"Unbundled\r"}));
    testutil::write_file(path("OUT/00fa0001.cut"), packet(2, 250, 1, 0, {"There\r"}));
    testutil::write_file(path("OUT/00fa0067.flo"), "/x/file\r\n");
    testutil::write_file(path("OUT/00fa0000.hlo"), "/x/before\r\n");
    testutil::write_file(path(c.flag), "4321\n");
    std::map<std::string, std::string> before;
    for (const char* f : {"OUT/1.PKT", "OUT/00fa0069.out", "OUT/2.PKT", "OUT/00fa0065.pnt/00000007.out",
                          "OUT/00fa0065.out", "OUT/00fa0066.out", "OUT/00fa0001.cut", "OUT/00fa0067.flo",
                          "OUT/00fa0000.hlo"})
      before[f] = read(f);
    const size_t at = main_log().size();
    EXPECT_FALSE(bundle_all());
    EXPECT_FALSE(process_polls());
    for (const auto& kv : before) {
      const std::string& f = kv.first;
      const std::string& bytes = kv.second;
      const bool held = std::find_if(c.stays.begin(), c.stays.end(), [&](const char* s) { return f == s; }) !=
                        c.stays.end();
      // The bundling packet stays in any case (no archiver).
      if (held || f == "OUT/00fa0065.out") {
        EXPECT_EQ(read(f), bytes) << f;
      } else {
        EXPECT_NE(read(f), bytes) << f << " (its writer went on)";
      }
    }
    EXPECT_EQ(exists("OUT/00fa0068.clo"), std::string(c.who[0]) != "2:250/104.0");
    EXPECT_EQ(read(c.flag), "4321\n");
    // Each busy destination once, however many writers met it.
    std::string busy;
    for (const char* who : c.who)
      busy += line('>', std::string(who) + " is busy (" + path(c.flag) + " held by another program): left for the next run\r\n");
    std::string said;
    std::istringstream lines(log_since(at));
    for (std::string l; std::getline(lines, l);)
      if (l.find(" is busy (") != std::string::npos) said += l + "\n";
    EXPECT_EQ(said, busy);
    // No flag of this run is left.
    for (const auto& e : std::filesystem::recursive_directory_iterator(path("OUT"))) {
      std::string n = e.path().filename().string();
      for (char& ch : n) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      if (n.size() > 4 && n.substr(n.size() - 4) == ".bsy") {
        EXPECT_EQ(e.path().string(), path(c.flag));
      }
    }
  }
}

// A mailer that takes a file away between the listing of its folder and
// the pass's rename, merge or move of it: every such file is passed over
// with a line naming it, and the pass goes on to its normal end.
class Taker : public plat::EnvWrapper {
 public:
  explicit Taker(std::vector<std::string> names) : plat::EnvWrapper(plat::env()), names_(std::move(names)) {
    prev_ = plat::env();
    plat::set_env(this);
  }
  ~Taker() override { plat::set_env(prev_); }
  std::unique_ptr<plat::File> open(const std::string& p, const plat::OpenMode& m) override {
    take(p);
    return EnvWrapper::open(p, m);
  }
  int rename(const std::string& a, const std::string& b) override {
    take(a);
    return EnvWrapper::rename(a, b);
  }
  std::vector<std::string> taken;

 private:
  void take(const std::string& p) {
    std::string up = p;
    for (char& ch : up) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    for (auto it = names_.begin(); it != names_.end(); ++it) {
      if (up.size() < it->size() || up.compare(up.size() - it->size(), it->size(), *it) != 0) continue;
      std::filesystem::remove(host_path(p));
      taken.push_back(*it);
      names_.erase(it);
      return;
    }
  }
  std::vector<std::string> names_;
  plat::Env* prev_ = nullptr;
};

TEST_F(BundTest, FilesGoneUnderThePassArePassedOver) {
  routes("ROUTEHOLD 2:250/0 2:250/101 2:250/102 2:250/105\r\nNOBUNDLE 2:250/103 2:250/104\r\n"
         "SENDCM 2:250/103 2:250/104\r\n");
  cfg.archivers[0] = "zip -j -q ";  // (never started: the packet is gone first)
  testutil::write_file(path("OUT/1.PKT"), packet(2, 250, 106, 0, {"Loose\r"}));
  testutil::write_file(path("OUT/00fa0065.out"), packet(2, 250, 101, 0, {"Bundled\r"}));
  testutil::write_file(path("OUT/00fa0067.out"), packet(2, 250, 103, 0, {"Renamed\r"}));
  testutil::write_file(path("OUT/00fa0068.out"), packet(2, 250, 104, 0, {"Merged\r"}));
  testutil::write_file(path("OUT/00fa0068.cut"), packet(2, 250, 104, 0, {"There\r"}));
  testutil::write_file(path("OUT/00fa0066.flo"), "/x/gone\r\n");
  testutil::write_file(path("OUT/00fa0069.flo"), "/x/moved\r\n");
  const std::string cut = read("OUT/00fa0068.cut");
  const size_t at = main_log().size();
  Fatal f;
  {
    Taker mailer({"1.PKT", "00FA0065.OUT", "00FA0067.OUT", "00FA0068.OUT", "00FA0066.FLO"});
    f = bundle_all();
    EXPECT_EQ(mailer.taken.size(), 5u);
  }
  EXPECT_FALSE(f) << f.code;
  std::string ob = cfg.outbound;  // (the names of unbundled filing are upper-cased)
  for (char& ch : ob) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const std::string said = log_since(at);
  for (const std::string& gone : {cfg.outbound + "1.PKT", cfg.outbound + "00FA0065.OUT", ob + "00FA0067.OUT",
                                  ob + "00FA0068.OUT", cfg.outbound + "00FA0066.FLO"}) {
    EXPECT_NE(said.find(shown(shown(line('>', gone + " is gone (taken by another program meanwhile), passed over.\r\n")), ob)),
              std::string::npos)
        << gone << "\n" << said;
  }
  EXPECT_EQ(said.find("FATAL"), std::string::npos) << said;
  EXPECT_EQ(said.find("WARNING"), std::string::npos) << said;
  // The rest of the pass went on: the next flow file moved, nothing else
  // changed or made.
  EXPECT_EQ(read("OUT/00fa0000.hlo"), "/x/moved\r\n");
  EXPECT_FALSE(exists("OUT/00fa0069.flo"));
  EXPECT_EQ(run.stats.flow_changes, 1);
  EXPECT_EQ(read("OUT/00fa0068.cut"), cut);
  EXPECT_FALSE(exists("OUT/00fa0067.cut"));
  EXPECT_FALSE(exists("OUT/00fa006a.out"));
  EXPECT_EQ(run.stats.bundled, 0);
}

}  // namespace
