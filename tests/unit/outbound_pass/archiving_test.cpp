// Archiving bundles, in process, with an archiver played by the test: the
// bundle choice over the day extensions, the archiver table, the argument
// list, the fatal ends and what they leave, the busy flags, the flow-file
// listing, sessions of several packets, zip bundles read by ORX itself,
// the packet numbers and the leftovers of an earlier run.
#include <gtest/gtest.h>

#include "address_pattern.h"

#include <utime.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../e2e/stored_zip.h"
#include "common/clock.h"
#include "core/address.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "fault_env.h"
#include "outbound/names.h"
#include "outbound_pass/archiver_call.h"
#include "outbound_pass/archiving.h"
#include "outbound_pass/bundle_listing.h"
#include "outbound_pass/packet_numbers.h"
#include "outbound_pass/zip_reader.h"
#include "pack_fixture.h"
#include "test_util.h"

namespace fs = std::filesystem;

namespace {

using packtest::kNow;

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Sets the modification time of a host file.
void set_mtime(const std::string& path, time_t t) {
  struct utimbuf u{t, t};
  ASSERT_EQ(utime(path.c_str(), &u), 0) << path;
}

// How the archiver played by the test behaves.  The Zip modes write a zip
// archive of zip_state (the old bundle's members, then what was added):
// ZipAdd adds the packet; ZipForget starts a new archive of the packet
// alone (as zip does when its open of the bundle fails); ZipCut leaves it
// without its last byte; ZipOtherBytes adds other bytes under the
// packet's name; ZipExtra adds the packet and a file that was not handed
// in.
enum class Arc { Add, Fail, NoFile, Empty, Shrink, ZipAdd, ZipForget, ZipCut, ZipOtherBytes, ZipExtra };

class ArcTest : public ::testing::Test {
 protected:
  ArcTest() : clock_(kNow) {}

  void SetUp() override {
    cfg = Settings{};
    start_run();
    cfg.primary_address = {2, 250, 100, 0};
    // Upper case, as the configuration reader leaves paths; the folders
    // are found ignoring case.
    cfg.outbound = upper(dir_.path()) + "/OUT\\";
    cfg.semaphore = upper(dir_.path()) + "/SEM\\";
    cfg.busy_flags = true;
    cfg.portal_outbound = 0;
    cfg.packet_type = PacketType::Type2Plus;
    cfg.archivers[0] = "PACKER -A ";
    cfg.archiver_count = 1;
    fs::create_directories(dir_ / "Out");  // spelt so on the disk
    fs::create_directories(dir_ / "SEM");
    cfg.main_log_on = true;
    fs::remove(dir_ / "main.log");
    ASSERT_EQ(open_log(0, dir_ / "main.log"), 0);
    fault_.spawned.clear();
    seen_temps.clear();
    quiet.clear();
    mode = Arc::Add;
    modes.clear();
    zip_state.clear();
    test_code = 0;
    refresh_clock();  // Wednesday
    fault_.spawn_hook = [this](const std::vector<std::string>& argv, bool null_stdout, int* code, std::string*) {
      quiet.push_back(null_stdout);
      return archiver(argv, code);
    };
  }

  // What the next run starts with: the run state and the state of every
  // pass at their start values, the run clock read.
  void next_run() {
    start_run();
    refresh_clock();
  }

  void TearDown() override {
    finish_bundles();
    close_logs();
  }

  // The archiver played by the test: adds "<<name>>" and the packet's
  // bytes to the bundle it is given (the test program "tester" exits with
  // test_code).  It is never handed a bundle of 0 bytes.
  int archiver(const std::vector<std::string>& argv, int* code) {
    *code = 0;
    if (argv[0] == "tester") {
      *code = test_code;
      return 0;
    }
    const std::string& temp = argv[argv.size() - 2];
    const std::string& pkt = argv.back();
    if (fs::exists(temp)) {
      EXPECT_GT(fs::file_size(temp), 0u) << "a 0-byte bundle was handed over";
    }
    seen_temps.push_back(temp);
    Arc m = mode;
    if (!modes.empty()) {
      m = modes.front();
      modes.erase(modes.begin());
    }
    if (m >= Arc::ZipAdd) {
      std::string bytes = testutil::read_file(pkt);
      if (m == Arc::ZipForget) zip_state.clear();
      if (m == Arc::ZipOtherBytes) bytes += "x";
      zip_state.push_back({fs::path(pkt).filename().string(), bytes});
      if (m == Arc::ZipExtra) zip_state.push_back({"readme.txt", "extra"});
      std::string z = ziptest::stored(zip_state);
      if (m == Arc::ZipCut) z.pop_back();
      testutil::write_file(temp, z);
      return 0;
    }
    switch (m) {
      case Arc::Add:
        testutil::write_file(temp, testutil::read_file(temp) + "<<" + fs::path(pkt).filename().string() +
                                       ">>" + testutil::read_file(pkt));
        break;
      case Arc::Fail: *code = 3; break;
      case Arc::NoFile: fs::remove(temp); break;
      case Arc::Empty: testutil::write_file(temp, ""); break;
      case Arc::Shrink: testutil::write_file(temp, testutil::read_file(temp).substr(0, 3)); break;
      default: break;
    }
    return 0;
  }

  std::string out_dir() const { return dir_ / "Out"; }
  // Host path of a file in Out, found ignoring case ("" when missing).
  std::string in_out(const std::string& name) const {
    for (const auto& e : fs::directory_iterator(out_dir()))
      if (lower(e.path().filename().string()) == lower(name)) return e.path().string();
    return "";
  }
  bool has(const std::string& name) const { return !in_out(name).empty(); }
  std::string read_out(const std::string& name) const {
    const std::string p = in_out(name);
    return p.empty() ? "" : testutil::read_file(p);
  }
  // Names in Out, lower case, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(out_dir())) v.push_back(lower(e.path().filename().string()));
    std::sort(v.begin(), v.end());
    return v;
  }
  // The packet members of a bundle made by the test's archiver.
  std::vector<std::string> members(const std::string& bundle) const {
    std::vector<std::string> v;
    const std::string b = read_out(bundle);
    for (size_t at = b.find("<<"); at != std::string::npos; at = b.find("<<", at + 2))
      v.push_back(b.substr(at + 2, b.find(">>", at) - at - 2));
    return v;
  }
  // A packet for 2:250/`node` in Out under `name`, its one message naming it.
  std::string put_packet(const std::string& name, int node = 101) const {
    testutil::write_file(dir_ / ("Out/" + name), packtest::header2p(2, 250, node, 0) +
                                                     packtest::packed(packtest::msg_to(node, "msg" + name + "\r")) +
                                                     std::string(2, '\0'));
    return cfg.outbound + name;
  }
  void put_bundle(const std::string& name, size_t size, time_t mtime = 0) const {
    testutil::write_file(dir_ / ("Out/" + name), std::string(size, 'B'));
    if (mtime) set_mtime(dir_ / ("Out/" + name), mtime);
  }
  std::string main_log() const {
    flush_logs();
    return testutil::read_file(dir_ / "main.log");
  }
  std::string screen() const { return console_.text; }
  // The stamped main-log line of `kind` ('>', '#', '!') at kNow.
  static std::string line(char kind, const std::string& text) {
    return std::string(1, kind) + " 16 Dec 10:20:30 ORX1 " + text;
  }
  // Bundles one packet of `name` for `to` (hold), with the session committed.
  Fatal bundle(const std::string& name, const Address& to = {2, 250, 101, 0}, uint16_t flags = kVerbHold) {
    Fatal f = bundle_packet(to, flags, put_packet(name, to.node));
    if (f) return f;
    return finish_bundles();
  }
  std::vector<std::string> temps() const {
    std::vector<std::string> v;
    for (const std::string& n : names())
      if (n.rfind("orxt", 0) == 0) v.push_back(n);
    return v;
  }

  Arc mode = Arc::Add;
  std::vector<Arc> modes;  // the mode of each call in turn, before `mode`
  std::vector<std::pair<std::string, std::string>> zip_state;
  int test_code = 0;
  std::vector<std::string> seen_temps;
  std::vector<bool> quiet;  // null_stdout of each start

  testutil::ScopedTz tz_{"UTC"};
  testutil::TempDir dir_;
  testutil::ClockEnv clock_;
  testutil::ConsoleEnv console_;
  testutil::FaultEnv fault_;
};

// ---- The bundle choice ---------------------------------------------------------

TEST_F(ArcTest, BundleChoiceOverTheDayExtensions) {
  const time_t day = 86400;
  struct Bundle {
    const char* name;
    size_t size;
    time_t age = 0;  // seconds before now; 0: a time stamp after now
  };
  struct Case {
    const char* what;
    std::vector<Bundle> there;
    int32_t max_arc;
    uint16_t after_days;
    uint8_t old_arc;
    const char* added_to;                 // the bundle that holds the packet afterwards
    std::vector<const char*> gone;        // bundles deleted
    std::vector<std::string> log_has;     // texts in the main log
    bool existing;                        // "Adding to existing bundle." shown
  } cases[] = {
      {"exactly the limit is not too big", {{"0000ffff.we0", 50 * 1024}}, 50, 0, 0, "0000FFFF.WE0", {}, {}, true},
      {"one byte more is", {{"0000ffff.we0", 50 * 1024 + 1}}, 50, 0, 0, "0000FFFF.WE1", {},
       {"WARNING: Bundle " + cfg.outbound + "0000FFFF.WE0 is too big.\r\n"}, false},
      {"truncated bundle of today", {{"0000ffff.we0", 0}}, 0, 0, 0, "0000FFFF.WE1", {"0000ffff.we0"},
       {"Deleting truncated bundle " + cfg.outbound + "0000FFFF.WE0\r\n"}, false},
      {"truncated bundle of another day", {{"0000ffff.mo3", 0}}, 0, 0, 0, "0000FFFF.WE0", {"0000ffff.mo3"}, {},
       false},
      {"Sunday's bundle first", {{"0000ffff.we0", 10}, {"0000ffff.su2", 10}}, 0, 0, 0, "0000FFFF.SU2", {}, {},
       true},
      {"digit wraps", {{"0000ffff.wef", 60 * 1024}}, 50, 0, 0, "0000FFFF.WE0", {}, {}, false},
      {"expired", {{"0000ffff.we4", 10, 8 * day}}, 0, 7, 0, "0000FFFF.WE5", {"0000ffff.we4"},
       {"ALERT: Bundle " + cfg.outbound + "0000FFFF.WE4 has expired, deleting.\r\n"}, false},
      {"never expired with KILLOLD 0", {{"0000ffff.we4", 10, 400 * day}}, 0, 0, 0, "0000FFFF.WE4", {}, {}, true},
      {"seven days is not expired", {{"0000ffff.we4", 10, 7 * day}}, 0, 7, 0, "0000FFFF.WE4", {}, {}, true},
      {"old naming: new bundles are Monday's", {{"0000ffff.mo3", 60 * 1024}}, 50, 0, 1, "0000FFFF.MO4", {}, {},
       false},
      {"other stems are not looked at", {{"0000fffe.we0", 10}, {"0000ffff", 10}}, 0, 0, 0, "0000FFFF.WE0", {}, {},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    fs::remove_all(out_dir());
    SetUp();
    console_.text.clear();
    cfg.max_bundle_kb = c.max_arc;
    cfg.kill_old_days = c.after_days;
    cfg.old_bundle_names = c.old_arc;
    for (const Bundle& b : c.there) put_bundle(b.name, b.size, b.age ? kNow - b.age : 0);
    ASSERT_FALSE(bundle("00FA0065.OUT"));
    ASSERT_EQ(members(c.added_to).size(), 1u);
    for (const char* g : c.gone) EXPECT_FALSE(has(g)) << g;
    const std::string log = main_log();
    for (const std::string& t : c.log_has) EXPECT_NE(log.find(shown(t)), std::string::npos) << t << "\n" << log;
    EXPECT_EQ(screen().find("Adding to existing bundle.\r\n") != std::string::npos, c.existing);
    EXPECT_EQ(temps(), std::vector<std::string>{});
  }
}

TEST_F(ArcTest, SeventeenthTooBigBundleIsUsedWithOldNaming) {
  cfg.old_bundle_names = 1;
  cfg.max_bundle_kb = 50;
  for (const char* d : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "a", "b", "c", "d", "e", "f"})
    put_bundle(std::string("0000ffff.mo") + d, 51 * 1024);
  put_bundle("0000ffff.tu0", 51 * 1024);
  ASSERT_FALSE(bundle("00FA0065.OUT"));
  EXPECT_EQ(members("0000FFFF.TU0").size(), 1u);
  const std::string log = main_log();
  EXPECT_NE(log.find(line('#', "No bundles smaller than 50K available, using current one.\r\n")), std::string::npos);
  // With new naming the limit is 112: a new bundle of today.
  TearDown();
  fs::remove(in_out("0000ffff.tu0"));
  put_bundle("0000ffff.tu0", 51 * 1024);
  SetUp();
  cfg.max_bundle_kb = 50;
  ASSERT_FALSE(bundle("00FA0066.OUT"));
  EXPECT_EQ(members("0000FFFF.WE0").size(), 1u);
}

TEST_F(ArcTest, NewNameMeetingAnExistingBundleKeepsItsPackets) {
  // Every digit of today is in use by a too-big bundle: the new name is one
  // of them, and the archiver must get that bundle's contents.
  cfg.max_bundle_kb = 1;
  for (const char* d : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "a", "b", "c", "d", "e", "f"})
    put_bundle(std::string("0000ffff.we") + d, 2000);
  ASSERT_FALSE(bundle("00FA0065.OUT"));
  int with_member = 0;
  for (const char* d : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "A", "B", "C", "D", "E", "F"}) {
    const std::string b = read_out(std::string("0000ffff.we") + d);
    EXPECT_EQ(b.substr(0, 2000), std::string(2000, 'B')) << d;
    with_member += members(std::string("0000ffff.we") + d).size() == 1;
  }
  EXPECT_EQ(with_member, 1);
}

// ---- The archiver: which, and how it is called ---------------------------------

TEST_F(ArcTest, FindArchiverTableOrderWinsOverExactness) {
  struct Entry {
    Address a;
    int16_t arc;
  };
  struct Case {
    std::vector<Entry> table;
    Address in;
    int16_t expect;
  } cases[] = {
      {{{addr_pattern(2, -1, -1, -1), 0}, {{2, 250, 101, 0}, 1}}, {2, 250, 101, 0}, 0},
      {{{{2, 250, 101, 0}, 1}, {addr_pattern(2, -1, -1, -1), 0}}, {2, 250, 101, 0}, 1},
      {{{addr_pattern(2, 250, -1, -1), 2}}, {2, 250, 101, 3}, 2},
      {{{addr_pattern(2, 250, 101, -1), 2}}, {2, 250, 101, 3}, 2},
      {{{{2, 250, 101, 0}, 2}}, {2, 250, 101, 3}, -1},  // point 0 is no pattern
      {{{addr_pattern(3, -1, -1, -1), 2}}, {2, 250, 101, 0}, -1},
      // A pattern for every address ("PACKUP Z *", "*:*") covers every address.
      {{{addr_pattern(-1, -1, -1, -1), 2}}, {2, 250, 101, 0}, 2},
      {{{addr_pattern(-1, -1, -1, -1), 2}}, {65535, 65535, 65535, 65535}, 2},
      {{{addr_pattern(2, 250, -1, -1), 1}, {addr_pattern(-1, -1, -1, -1), 2}}, {3, 250, 101, 0}, 2},
      {{}, {2, 250, 101, 0}, -1},
  };
  for (const Case& c : cases) {
    cfg.packup_count = 0;
    for (const Entry& e : c.table) cfg.packups[cfg.packup_count++] = {e.a, e.arc};
    EXPECT_EQ(find_archiver(c.in), c.expect) << c.in.zone << ":" << c.in.net << "/" << c.in.node << "." << c.in.point;
  }
}

TEST_F(ArcTest, ArgumentListLowerCasesTheWordsAndNotThePaths) {
  EXPECT_EQ(command_args("PACKER -A  ", {"c:\\out\\0000ffff.we0", "c:\\out\\15e3603f.pkt"}),
            (std::vector<std::string>{"packer", "-a", "c:\\out\\0000ffff.we0", "c:\\out\\15e3603f.pkt"}));
  EXPECT_EQ(command_args("ZIP -J -Q ", {"/My Out/A.WE0", "/My Out/1.pkt"}),
            (std::vector<std::string>{"zip", "-j", "-q", "/My Out/A.WE0", "/My Out/1.pkt"}));

  // The archiver gets the temporary bundle and the packet as host paths in
  // their real spelling ("Out"), the test command the temporary bundle.
  cfg.archiver_tests[0] = "TESTER -T ";
  ASSERT_FALSE(bundle_packet({2, 250, 101, 0}, kVerbHold, put_packet("00FA0065.OUT")));
  ASSERT_EQ(fault_.spawned.size(), 2u);
  const std::vector<std::string>& a = fault_.spawned[0];
  ASSERT_EQ(a.size(), 4u);
  EXPECT_EQ(a[0], "packer");
  EXPECT_EQ(a[1], "-a");
  // (The temporary bundle has the bundle's name, in a folder of its own.)
  EXPECT_EQ(fs::path(a[2]).parent_path().parent_path().string(), out_dir());
  EXPECT_TRUE(is_temp_folder(fs::path(a[2]).parent_path().filename().string())) << a[2];
  EXPECT_EQ(fs::path(a[2]).filename().string(), "0000ffff.we0");
  EXPECT_EQ(fs::path(a[3]).parent_path().parent_path(), fs::path(a[2]).parent_path());
  EXPECT_EQ(fault_.spawned[1], (std::vector<std::string>{"tester", "-t", a[2]}));
  // Until the session is committed the packet is kept and the bundle is
  // not there yet.
  EXPECT_TRUE(fs::exists(a[3]));
  EXPECT_FALSE(has("0000FFFF.WE0"));
  ASSERT_FALSE(finish_bundles());
  EXPECT_FALSE(fs::exists(a[3]));
  EXPECT_EQ(members("0000FFFF.WE0"), std::vector<std::string>{fs::path(a[3]).filename().string()});
}

// ---- Fatal ends: what they show and what they leave ------------------------------

TEST_F(ArcTest, FailedArchiverRunsLeaveBundleAndPacketAsTheyWere) {
  struct Case {
    const char* what;
    Arc mode;
    int test_code;
    bool cannot_start;
    std::string log_has;
    std::string screen_has;
  } cases[] = {
      {"cannot be started", Arc::Add, 0, true, "", "FATAL: No such file or directory (packer).\r\n"},
      {"exit code", Arc::Fail, 0, false, "Bundler execution error (3)\r\n", ""},
      {"no bundle left", Arc::NoFile, 0, false, "ERROR: The archiver left no bundle in ", ""},
      {"empty bundle", Arc::Empty, 0, false, "ERROR: The archiver left ", ""},
      {"bundle not grown", Arc::Shrink, 0, false, "ERROR: The archiver did not add to ", ""},
      {"test rejects it", Arc::Add, 2, false, "ERROR: The bundle test rejected ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    fs::remove_all(out_dir());
    SetUp();
    console_.text.clear();
    put_bundle("0000ffff.we0", 100);
    const std::string old = read_out("0000ffff.we0");
    cfg.archiver_tests[0] = "TESTER ";
    mode = c.mode;
    test_code = c.test_code;
    if (c.cannot_start) fault_.fail_next(testutil::Fault::Spawn);
    const std::string pkt = put_packet("00FA0065.OUT");
    const std::string bytes = read_out("00FA0065.OUT");
    EXPECT_EQ(bundle_packet({2, 250, 101, 0}, kVerbHold, pkt).code, 124);
    EXPECT_EQ(read_out("0000ffff.we0"), old);
    EXPECT_EQ(names(), (std::vector<std::string>{"0000ffff.we0", "00fa0065.out", "orxarc.num"}));
    if (!c.log_has.empty()) {
      EXPECT_NE(main_log().find(c.log_has), std::string::npos) << main_log();
    }
    if (!c.cannot_start) {
      EXPECT_NE(main_log().find("Bundler execution error ("), std::string::npos);
    }
    if (!c.screen_has.empty()) {
      EXPECT_NE(screen().find(c.screen_has), std::string::npos) << screen();
    }
    // The packet is back, re-addressed but otherwise whole.
    EXPECT_EQ(read_out("00FA0065.OUT").size(), bytes.size());
  }
}

TEST_F(ArcTest, PacketThatCannotBeRenamedEndsTheRunWith54) {
  fault_.fail_next(testutil::Fault::Rename, 0, ".PKT");
  const Fatal f = bundle_packet({2, 250, 101, 0}, kVerbHold, put_packet("00FA0065.OUT"));
  EXPECT_EQ(f.code, 54);
  const std::string log = main_log();
  const size_t at = log.find(shown("! 16 Dec 10:20:30 ORX1 FATAL: Could not create " + cfg.outbound + "ORXT"));
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_NE(log.find(".pkt\r\n", at), std::string::npos);
  EXPECT_EQ(names(), (std::vector<std::string>{"00fa0065.out", "orxarc.num"}));  // no flag, no temporary
}

TEST_F(ArcTest, FailureInASessionPutsEveryPacketBack) {
  put_bundle("0000ffff.we0", 100);
  ASSERT_FALSE(bundle_packet({2, 250, 101, 0}, kVerbHold, put_packet("1.OUT")));
  ASSERT_FALSE(bundle_packet({2, 250, 101, 0}, kVerbHold, put_packet("2.OUT")));
  mode = Arc::Fail;
  EXPECT_EQ(bundle_packet({2, 250, 101, 0}, kVerbHold, put_packet("3.OUT")).code, 124);
  EXPECT_EQ(names(), (std::vector<std::string>{"0000ffff.we0", "1.out", "2.out", "3.out", "orxarc.num"}));
  EXPECT_EQ(read_out("0000ffff.we0"), std::string(100, 'B'));

  // The same when the finished bundle cannot take the old one's place.
  mode = Arc::Add;
  for (const char* p : {"1.OUT", "2.OUT"}) ASSERT_FALSE(bundle_packet({2, 250, 101, 0}, kVerbHold, cfg.outbound + p));
  fault_.fail_next(testutil::Fault::Replace);
  EXPECT_EQ(finish_bundles().code, 124);
  EXPECT_EQ(names(), (std::vector<std::string>{"0000ffff.we0", "1.out", "2.out", "3.out", "orxarc.num"}));
  EXPECT_EQ(read_out("0000ffff.we0"), std::string(100, 'B'));
}

// ---- Giving up: the packet waits ------------------------------------------------------

TEST_F(ArcTest, GivingUpLeavesThePacketForTheNextRun) {
  struct Case {
    const char* what;
    std::function<void()> setup;
    std::vector<std::string> left;  // names in Out afterwards, beside the packet
    std::string log_has;
  } cases[] = {
      {"busy flag in the semaphore folder",
       [this] { testutil::write_file(dir_ / "SEM/00fa0065.bsy", ""); }, {}, ""},
      {"busy flag in the bundle folder", [this] { testutil::write_file(dir_ / "Out/00fa0065.bsy", ""); },
       {"00fa0065.bsy"}, ""},
      {"no archiver", [] { cfg.archivers[0].clear(); }, {}, ""},
      {"bundle cannot be read",
       [this] {
         put_bundle("0000ffff.we0", 10);
         fault_.fail_always(testutil::Fault::Open, plat::kAccessDenied, "0000FFFF.WE0");
       },
       {"0000ffff.we0", "orxarc.num"}, "ERROR: Could not read bundle " + cfg.outbound + "0000FFFF.WE0 (error 5)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    fs::remove_all(dir_ / "Out");
    fs::remove_all(dir_ / "SEM");
    SetUp();
    c.setup();
    EXPECT_FALSE(bundle("00FA0065.OUT"));
    std::vector<std::string> want = c.left;
    want.push_back("00fa0065.out");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names(), want);
    EXPECT_TRUE(fault_.spawned.empty());
    if (!c.log_has.empty()) {
      EXPECT_NE(main_log().find(shown(c.log_has)), std::string::npos) << main_log();
    }
    fault_.clear();
  }
}

TEST_F(ArcTest, ForeignFlagInTheSemaphoreFolderIsLeftAlone) {
  testutil::write_file(dir_ / "SEM/00fa0065.bsy", "");
  EXPECT_FALSE(bundle("00FA0065.OUT"));
  EXPECT_TRUE(fs::exists(dir_ / "SEM/00fa0065.bsy"));
  EXPECT_TRUE(has("00FA0065.OUT"));
}

// A packet whose header cannot be rewritten goes back under its name, as
// it was, for the next run.
TEST_F(ArcTest, HeaderThatCannotBeRewrittenPutsThePacketBack) {
  fault_.hold_lock(".PKT");
  EXPECT_FALSE(bundle("00FA0065.OUT"));
  EXPECT_TRUE(fault_.spawned.empty());
  EXPECT_EQ(names(), (std::vector<std::string>{"00fa0065.out", "orxarc.num"}));
  const std::string before = read_out("00fa0065.out");
  EXPECT_EQ(before.substr(0, 58), packtest::header2p(2, 250, 101, 0));
  EXPECT_NE(main_log().find("ERROR: Could not rewrite the header of "), std::string::npos) << main_log();
  EXPECT_NE(main_log().find(".pkt for 2:250/101.0.\r\n"), std::string::npos) << main_log();
}

// A damaged packet is never bundled as it is.  What is no packet (cut
// inside its header, say) is set aside under its own stem, said once, and
// nothing is bundled; a packet whose terminator is missing gets it; what
// cannot be read behind its messages (a message cut off among it) is moved
// beside it and the rest is bundled.  No byte of a message is written over.
TEST_F(ArcTest, DamagedPacketsAreNeverBundledAsTheyAre) {
  const std::string h = packtest::header2p(2, 250, 101, 0);
  const std::string last = packtest::packed(packtest::msg_to(101, "LAST LINE\r"));
  const std::string end(2, '\0');
  const std::string pkt = cfg.outbound + "00FA0065.OUT", bad = cfg.outbound + "00FA0065.BAD";
  const std::string no_packet = "WARNING: \"" + pkt + "\" is not a packet, moved to \"" + bad + "\"\r\n";
  const std::string junk = "WARNING: Bytes behind the end of packet \"" + pkt + "\" moved to \"" + bad + "\"\r\n";
  struct Case {
    const char* what;
    std::string bytes;
    std::string bundled;  // the messages and terminator bundled ("" nothing is)
    std::string aside;    // what 00FA0065.BAD holds
    std::string says;
  };
  const Case cases[] = {
      {"empty", "", "", "", no_packet},
      {"cut inside its header", h.substr(0, 30), "", h.substr(0, 30), no_packet},
      {"a header alone", h, "", h, no_packet},
      {"no packet header", std::string(90, 'x'), "", std::string(90, 'x'), no_packet},
      {"the last message whole, no terminator", h + last, last + end, "",
       "WARNING: Unexpected end of packet in \"" + pkt + "\"\r\n"},
      {"half a terminator", h + last + '\0', last + end, "", "WARNING: Unexpected end of packet in \"" + pkt + "\"\r\n"},
      {"the last message cut off in its text", h + last + last.substr(0, last.size() - 3), last + end,
       last.substr(0, last.size() - 3), junk},
      {"junk behind the terminator", h + last + end + "JUNK", last + end, "JUNK", junk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    fs::remove_all(out_dir());
    SetUp();
    testutil::write_file(dir_ / "Out/00fa0065.out", c.bytes);
    EXPECT_FALSE(bundle_packet({2, 250, 101, 0}, kVerbHold, pkt));
    EXPECT_FALSE(finish_bundles());
    EXPECT_FALSE(has("00fa0065.out"));
    EXPECT_EQ(read_out("00fa0065.bad"), c.aside);
    EXPECT_EQ(has("00fa0065.bad"), c.bundled.empty() || !c.aside.empty());
    const std::string log = main_log();
    EXPECT_NE(log.find(line('#', shown(c.says))), std::string::npos) << log;
    EXPECT_EQ(log.find("WARNING", log.find("WARNING") + 1), std::string::npos) << log;  // said once
    if (c.bundled.empty()) {
      EXPECT_TRUE(fault_.spawned.empty());
      EXPECT_FALSE(has("0000ffff.we0"));
      continue;
    }
    const std::string b = read_out("0000ffff.we0");
    const size_t at = b.find(">>");
    ASSERT_NE(at, std::string::npos) << b;
    EXPECT_EQ(b.substr(at + 2 + 58), c.bundled);
  }
  // What cannot be moved aside now leaves the packet as it was, said.
  TearDown();
  fs::remove_all(out_dir());
  SetUp();
  const std::string damaged = h + last + end + "JUNK";
  testutil::write_file(dir_ / "Out/00fa0065.out", damaged);
  fault_.fail_always(testutil::Fault::Open, plat::kAccessDenied, "00FA0065.BAD");
  EXPECT_FALSE(bundle_packet({2, 250, 101, 0}, kVerbHold, pkt));
  EXPECT_FALSE(finish_bundles());
  fault_.clear();
  EXPECT_EQ(read_out("00fa0065.out"), damaged);
  EXPECT_TRUE(fault_.spawned.empty());
  EXPECT_NE(main_log().find(line('!', shown("ERROR: Could not repair damaged packet \"" + pkt + "\", left for the next run.\r\n"))),
            std::string::npos)
      << main_log();
}

// ---- The flow file -------------------------------------------------------------------

TEST_F(ArcTest, FlowFileListing) {
  const std::string host = dir_.path() + "/Out/0000ffff.we0";
  struct Case {
    const char* what;
    std::string before;  // "" = no flow file
    bool added;
    std::string after;
  } cases[] = {
      {"new flow file", "", true, "#" + host + "\r\n"},
      {"listed with #", "x\r\n#" + host + "\r\n", false, ""},
      {"listed as sent by the mailer", "~" + host + "\r\n", false, ""},
      {"listed plainly", host + "\r\n", false, ""},
      {"listed in another case", "^" + upper(host) + "\r\n", false, ""},
      {"two leading characters are not", "##" + host + "\r\n", true, "##" + host + "\r\n#" + host + "\r\n"},
      {"a last line without its end", "/tmp/a.txt", true, "/tmp/a.txt\r\n#" + host + "\r\n"},
      {"a longer path that contains it", "#/x" + host + "\r\n", true, "#/x" + host + "\r\n#" + host + "\r\n"},
  };
  const std::string flow = dir_ / "Out/00fa0065.hlo";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    fs::remove_all(out_dir());
    SetUp();
    if (!c.before.empty()) testutil::write_file(flow, c.before);
    ASSERT_FALSE(bundle("00FA0065.OUT"));
    EXPECT_EQ(testutil::read_file(flow), c.added ? c.after : c.before);
    const std::string log = main_log();
    EXPECT_EQ(log.find(shown("Added " + cfg.outbound + "0000FFFF.WE0 to .?LO file.\r\n")) != std::string::npos, c.added);
    EXPECT_EQ(log.find("File already in queue for transmission.\r\n") != std::string::npos, !c.added);
    EXPECT_EQ(log.find(shown("New .?LO file created (" + cfg.outbound + "00FA0065.HLO)\r\n")) != std::string::npos,
              c.before.empty());
    EXPECT_EQ(run.stats.bundled, 1);
  }
  EXPECT_TRUE(lists_path("~" + host, host));
  EXPECT_FALSE(lists_path("", host));
}

// A bundle whose flow file cannot be opened (held by the mailer) is put
// in place, but its packets are kept: the next run adds them again and
// lists the bundle then, rather than leaving a bundle no flow file lists.
TEST_F(ArcTest, BundleThatCannotBeListedKeepsItsPackets) {
  fault_.hold_lock("00FA0065.HLO");
  ASSERT_FALSE(bundle("00FA0065.OUT"));
  EXPECT_TRUE(has("00fa0065.out"));
  EXPECT_FALSE(has("00fa0065.hlo"));
  EXPECT_EQ(members("0000ffff.we0").size(), 1u);
  fault_.clear();
  ASSERT_FALSE(bundle_packet({2, 250, 101, 0}, kVerbHold, cfg.outbound + "00FA0065.OUT"));
  ASSERT_FALSE(finish_bundles());
  EXPECT_FALSE(has("00fa0065.out"));
  EXPECT_EQ(read_out("00fa0065.hlo"), "#" + dir_.path() + "/Out/0000ffff.we0\r\n");
  EXPECT_EQ(members("0000ffff.we0").size(), 2u);  // a duplicate, never a loss
}

// A packet that cannot be deleted once its bundle is in place and listed is
// said, and comes back as a loose packet (bundled again by the next run: a
// duplicate, never a loss).
TEST_F(ArcTest, PacketThatCannotBeDeletedAfterListingIsSaid) {
  fault_.fail_always(testutil::Fault::Remove, plat::kAccessDenied, ".PKT");
  ASSERT_FALSE(bundle("00FA0065.OUT"));
  EXPECT_EQ(members("0000ffff.we0").size(), 1u);
  EXPECT_EQ(read_out("00fa0065.hlo"), "#" + dir_.path() + "/Out/0000ffff.we0\r\n");
  EXPECT_NE(main_log().find("WARNING: Could not delete "), std::string::npos) << main_log();
  fault_.clear();
  std::vector<std::string> loose;
  for (const std::string& n : names())
    if (n.size() == 12 && n.substr(8) == ".pkt") loose.push_back(n);
  ASSERT_EQ(loose.size(), 1u);
  // The next run files it into the bundle once more: a duplicate.
  next_run();
  ASSERT_FALSE(bundle_packet({2, 250, 101, 0}, kVerbHold, cfg.outbound + upper(loose[0])));
  ASSERT_FALSE(finish_bundles());
  EXPECT_EQ(members("0000ffff.we0").size(), 2u);
  EXPECT_FALSE(has(loose[0]));
  EXPECT_EQ(read_out("00fa0065.hlo"), "#" + dir_.path() + "/Out/0000ffff.we0\r\n");
}

TEST_F(ArcTest, FlowFileOfTheFlavour) {
  struct Case {
    uint16_t flags;
    int16_t pop;
    Address to;
    const char* flow;
  } cases[] = {
      {kVerbImmediate, 0, {2, 250, 101, 0}, "Out/00fa0065.clo"},
      {kVerbImmediate, 1, {2, 250, 101, 0}, "Out/00fa0065.ilo"},
      {kVerbNormal | kVerbSend, 0, {2, 250, 101, 0}, "Out/00fa0065.flo"},
      {kVerbDirect, 0, {2, 250, 101, 0}, "Out/00fa0065.dlo"},
      {kVerbCrash, 0, {2, 250, 101, 0}, "Out/00fa0065.clo"},
      {kVerbHold, 0, {2, 250, 101, 7}, "Out/00fa0065.pnt/00000007.hlo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flow);
    TearDown();
    fs::remove_all(out_dir());
    SetUp();
    cfg.portal_outbound = c.pop;
    if (c.to.point) fs::create_directories(dir_ / "Out/00fa0065.pnt");
    ASSERT_FALSE(bundle_packet(c.to, c.flags, put_packet("00FA0065.OUT")));
    // The flag held is the one the mailers take: a point's own.
    EXPECT_TRUE(fs::exists(dir_ / (c.to.point ? "Out/00fa0065.pnt/00000007.bsy" : "Out/00fa0065.bsy")));
    EXPECT_FALSE(c.to.point && fs::exists(dir_ / "Out/00fa0065.pnt/00fa0065.bsy"));
    ASSERT_FALSE(finish_bundles());
    EXPECT_TRUE(fs::exists(dir_ / c.flow));
  }
  // The point's bundle and flag are in the point folder: 0000FFF8 for point 7.
  const std::string flow = testutil::read_file(dir_ / "Out/00fa0065.pnt/00000007.hlo");
  EXPECT_EQ(flow, "#" + dir_.path() + "/Out/00fa0065.pnt/0000fff8.we0\r\n");
}

// ---- Sessions ----------------------------------------------------------------------------

TEST_F(ArcTest, PacketsForOneBundleShareOneTemporaryBundle) {
  put_bundle("0000ffff.we0", 100);
  for (const char* p : {"1.OUT", "2.OUT", "3.OUT"})
    ASSERT_FALSE(bundle_packet({2, 250, 101, 0}, kVerbHold, put_packet(p)));
  ASSERT_EQ(seen_temps.size(), 3u);
  EXPECT_EQ(seen_temps[0], seen_temps[2]);
  // Until the commit: the old bundle, the packets, our flag, no listing.
  EXPECT_EQ(read_out("0000ffff.we0"), std::string(100, 'B'));
  EXPECT_TRUE(has("00fa0065.bsy"));
  EXPECT_FALSE(has("00fa0065.hlo"));
  EXPECT_EQ(run.stats.bundled, 0);

  // A packet for another node commits the session first.
  ASSERT_FALSE(bundle_packet({2, 250, 102, 0}, kVerbHold, put_packet("4.OUT", 102)));
  EXPECT_EQ(members("0000ffff.we0").size(), 3u);
  EXPECT_EQ(read_out("0000ffff.we0").substr(0, 100), std::string(100, 'B'));
  EXPECT_FALSE(has("00fa0065.bsy"));
  EXPECT_TRUE(has("00fa0066.bsy"));
  EXPECT_EQ(run.stats.bundled, 3);
  ASSERT_FALSE(finish_bundles());
  EXPECT_EQ(names(), (std::vector<std::string>{"0000fffe.we0", "0000ffff.we0", "00fa0065.hlo", "00fa0066.hlo",
                                               "orxarc.num"}));
  const std::string log = main_log();
  const size_t added = log.find(shown("Added " + cfg.outbound + "0000FFFF.WE0 to .?LO file.\r\n"));
  ASSERT_NE(added, std::string::npos);
  size_t queued = 0;
  for (size_t at = log.find("File already in queue"); at != std::string::npos; at = log.find("File already in queue", at + 1))
    ++queued;
  EXPECT_EQ(queued, 2u);
  EXPECT_EQ(run.stats.bundled, 4);
}

TEST_F(ArcTest, EveryPacketOfASessionIsToldWhatItsChoiceMet) {
  // Each packet's choice logs the too-big bundle it passes over, as a
  // choice made afresh would; the archiver's screen is silenced by SUPPRESS.
  cfg.max_bundle_kb = 1;
  cfg.suppress_archiver_output = 1;
  // The semaphore folder is the bundle directory: the flag found there is
  // the session's own, not a reason to give up.
  cfg.semaphore = cfg.outbound;
  put_bundle("0000ffff.su0", 2000);
  for (const char* p : {"1.OUT", "2.OUT"}) ASSERT_FALSE(bundle_packet({2, 250, 101, 0}, kVerbHold, put_packet(p)));
  ASSERT_FALSE(finish_bundles());
  EXPECT_EQ(members("0000ffff.we0").size(), 2u);
  const std::string log = main_log();
  const std::string warn = shown("WARNING: Bundle " + cfg.outbound + "0000FFFF.SU0 is too big.");
  const size_t first = log.find(warn);
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(log.find(warn, first + 1), std::string::npos);
  EXPECT_EQ(quiet, (std::vector<bool>{true, true}));
  EXPECT_FALSE(has("00fa0065.bsy"));
}

TEST_F(ArcTest, SessionBundleGrowingTooBigMovesOnToTheNextDigit) {
  cfg.max_bundle_kb = 1;
  put_bundle("0000ffff.we0", 1000);
  ASSERT_FALSE(bundle_packet({2, 250, 101, 0}, kVerbHold, put_packet("1.OUT")));  // now over 1 KB
  ASSERT_FALSE(bundle_packet({2, 250, 101, 0}, kVerbHold, put_packet("2.OUT")));
  ASSERT_FALSE(finish_bundles());
  EXPECT_EQ(members("0000ffff.we0").size(), 1u);
  EXPECT_EQ(members("0000ffff.we1").size(), 1u);
  EXPECT_NE(main_log().find(shown("WARNING: Bundle " + cfg.outbound + "0000FFFF.WE0 is too big.")), std::string::npos);
}

TEST_F(ArcTest, HardLinkedBundleKeepsItsOtherLink) {
  put_bundle("0000ffff.we0", 100);
  fs::create_hard_link(in_out("0000ffff.we0"), dir_ / "other");
  ASSERT_FALSE(bundle("00FA0065.OUT"));
  EXPECT_EQ(members("0000ffff.we0").size(), 1u);
  EXPECT_EQ(testutil::read_file(dir_ / "other"), std::string(100, 'B'));
}

// ---- Zip bundles, read by ORX itself ---------------------------------------------

// Three packets in one session with no test command: a zip result must
// hold every member of the old bundle and every packet as it was handed
// in, a new one nothing else; else the session fails at its commit and
// every packet goes back.
TEST_F(ArcTest, ZipResultsAreCheckedAgainstTheOldBundleAndThePackets) {
  const std::vector<std::pair<std::string, std::string>> old = {{"1a0b0c0d.pkt", "old"}};
  const std::string in_temp = ": it is missing or changed in " + cfg.outbound + "ORXT";
  struct Case {
    const char* what;
    bool had;  // an old bundle of `old`
    std::vector<Arc> modes;
    std::string log_has;  // "" = the session goes through
  } cases[] = {
      {"added to", true, {Arc::ZipAdd, Arc::ZipAdd, Arc::ZipAdd}, ""},
      {"new", false, {Arc::ZipAdd, Arc::ZipAdd, Arc::ZipAdd}, ""},
      {"the first call lost the old member", true, {Arc::ZipForget, Arc::ZipAdd, Arc::ZipAdd},
       "ERROR: The archiver lost 1a0b0c0d.pkt of bundle " + cfg.outbound + "0000FFFF.WE0" + in_temp},
      {"the last call left it damaged", true, {Arc::ZipAdd, Arc::ZipAdd, Arc::ZipCut},
       "ERROR: The archiver left " + cfg.outbound + "ORXT"},
      {"a packet was not stored as it was", true, {Arc::ZipAdd, Arc::ZipOtherBytes, Arc::ZipAdd},
       ".pkt to " + cfg.outbound + "ORXT"},
      {"a new bundle holds what was not handed in", false, {Arc::ZipAdd, Arc::ZipExtra, Arc::ZipAdd},
       ", which was not handed in.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    fs::remove_all(out_dir());
    SetUp();
    if (c.had) testutil::write_file(dir_ / "Out/0000ffff.we0", ziptest::stored(old));
    const std::string before = read_out("0000ffff.we0");
    zip_state = c.had ? old : decltype(zip_state){};
    modes = c.modes;
    for (const char* p : {"1.OUT", "2.OUT", "3.OUT"}) ASSERT_FALSE(bundle_packet({2, 250, 101, 0}, kVerbHold, put_packet(p)));
    const Fatal f = finish_bundles();
    const std::string log = main_log();
    if (c.log_has.empty()) {
      ASSERT_FALSE(f) << log;
      std::vector<ZipMember> got;
      int err = 0;
      ASSERT_EQ(read_zip(in_out("0000ffff.we0"), &got, &err), ZipRead::Sound);
      EXPECT_EQ(got.size(), c.had ? 4u : 3u);
      EXPECT_EQ(names(), (std::vector<std::string>{"0000ffff.we0", "00fa0065.hlo", "orxarc.num"}));
      continue;
    }
    EXPECT_EQ(f.code, 124);
    EXPECT_NE(log.find(shown(c.log_has)), std::string::npos) << log;
    EXPECT_NE(log.find(line('!', "Bundler execution error (0)\r\n")), std::string::npos) << log;
    EXPECT_EQ(read_out("0000ffff.we0"), before);
    std::vector<std::string> want = {"1.out", "2.out", "3.out", "orxarc.num"};
    if (c.had) want.insert(want.begin(), "0000ffff.we0");
    EXPECT_EQ(names(), want);
  }
}

// A listed bundle that starts as a zip archive and does not open is never
// handed to an archiver: it is left for the mailer, said once a run, and
// the next free name is used; where none is free the packet waits.
TEST_F(ArcTest, DamagedZipBundleIsPassedOverAndSaidOncePerRun) {
  const std::string damaged = "PK\x03\x04" + std::string(100, 'B');
  // (Sunday's: every choice meets it first.)
  put_bundle("0000ffff.su0", 0);
  testutil::write_file(in_out("0000ffff.su0"), damaged);
  const std::string warn = shown("WARNING: Bundle " + cfg.outbound +
                                 "0000FFFF.SU0 is damaged (not a readable zip file): left for the mailer, a new bundle "
                                 "is started.\r\n");
  auto count = [](const std::string& hay, const std::string& needle) {
    size_t n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
  };
  // Two sessions for 2:250/101 in one run, another destination between them.
  ASSERT_FALSE(bundle_packet({2, 250, 101, 0}, kVerbHold, put_packet("1.OUT")));
  EXPECT_EQ(screen().find("Adding to existing bundle."), std::string::npos);
  ASSERT_FALSE(bundle_packet({2, 250, 102, 0}, kVerbHold, put_packet("2.OUT", 102)));
  ASSERT_FALSE(bundle_packet({2, 250, 101, 0}, kVerbHold, put_packet("3.OUT")));
  ASSERT_FALSE(finish_bundles());
  EXPECT_EQ(read_out("0000ffff.su0"), damaged);
  EXPECT_EQ(members("0000ffff.we0").size(), 2u);
  EXPECT_EQ(count(main_log(), line('#', warn)), 1u) << main_log();
  for (const std::string& t : seen_temps) EXPECT_NE(fs::path(t).filename().string(), "0000ffff.su0");
  // The next run says it again.
  next_run();
  ASSERT_FALSE(bundle("4.OUT"));
  EXPECT_EQ(count(main_log(), warn), 2u);
  EXPECT_EQ(members("0000ffff.we0").size(), 3u);
  EXPECT_EQ(read_out("0000ffff.su0"), damaged);

  // Every digit of today taken by a damaged bundle: the new name is one of
  // them, which is left as it is, and the packet waits.
  TearDown();
  fs::remove_all(out_dir());
  SetUp();
  for (const char* d : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "a", "b", "c", "d", "e", "f"}) {
    put_bundle(std::string("0000ffff.we") + d, 0);
    testutil::write_file(in_out(std::string("0000ffff.we") + d), damaged);
  }
  ASSERT_FALSE(bundle("5.OUT"));
  EXPECT_TRUE(fault_.spawned.empty());
  EXPECT_TRUE(has("5.OUT"));
  for (const char* d : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "a", "b", "c", "d", "e", "f"})
    EXPECT_EQ(read_out(std::string("0000ffff.we") + d), damaged) << d;
  // (Which one the directory order decides.)
  const std::string log = main_log();
  const size_t at = log.find(line('!', shown("ERROR: Bundle " + cfg.outbound + "0000FFFF.WE")));
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.substr(at + 1 + line('!', "ERROR: Bundle " + cfg.outbound + "0000FFFF.WE").size(), 73),
            " is damaged (not a readable zip file), packet left for the next run.\r\n")
      << log;
}

// ---- Packet numbers and leftovers -----------------------------------------------------------

TEST_F(ArcTest, PacketNumbersNeverRepeatAcrossRunsCrashesAndALostFile) {
  uint64_t a = 0, b = 0;
  ASSERT_EQ(next_packet_number(&a), 0);
  // A fresh file starts ahead of the clock by the margin.
  EXPECT_EQ(a, clock_number(kNow) + kNumberMargin);
  ASSERT_EQ(next_packet_number(&b), 0);
  EXPECT_EQ(b, a + 1);
  // A run that ends (or crashes) after one number: the next run starts
  // behind the block the first one reserved.
  start_run();
  ASSERT_EQ(next_packet_number(&b), 0);
  EXPECT_EQ(b, a + kNumberBlock);
  // Blocks follow one another within a run.
  for (uint64_t i = 0; i < kNumberBlock; ++i) ASSERT_EQ(next_packet_number(&b), 0);
  EXPECT_EQ(b, a + 2 * kNumberBlock);
  // A file lost or damaged an hour later, after those 512 numbers (far
  // more than the clock gave): the numbers still go on above them.
  fault_.clock = kNow + 3600;
  for (const char* damage : {"lost", "damaged"}) {
    SCOPED_TRACE(damage);
    start_run();
    if (std::string(damage) == "lost")
      fs::remove(in_out("orxarc.num"));
    else
      testutil::write_file(in_out("orxarc.num"), std::string(16, 'x'));
    ASSERT_EQ(next_packet_number(&b), 0);
    EXPECT_GT(b, a + 2 * kNumberBlock);
    EXPECT_EQ(b, clock_number(kNow + 3600) + kNumberMargin);
  }
  EXPECT_NE(main_log().find("is damaged, packet numbers go on from the clock."), std::string::npos);
  // The clock moves the numbers on even when the file is behind it.
  start_run();
  fault_.clock = kNow + 100000000;
  ASSERT_EQ(next_packet_number(&b), 0);
  EXPECT_EQ(b, clock_number(kNow + 100000000));
  fault_.clock = 0;
  // A number file that cannot be written: nothing is named, the packet waits.
  start_run();
  fault_.fail_next(testutil::Fault::Sync, 0, "ORXARC.NUM");
  EXPECT_FALSE(bundle("00FA0065.OUT"));
  EXPECT_TRUE(has("00FA0065.OUT"));
  EXPECT_NE(main_log().find(shown("ERROR: Could not update " + cfg.outbound + "ORXARC.NUM (error 29)")), std::string::npos);
}

// A temporary folder that cannot be removed is said, and the next run
// removes it.
TEST_F(ArcTest, TemporaryFolderThatCannotBeRemovedIsSaidAndSweptNextRun) {
  fault_.fail_always(testutil::Fault::Rmdir, plat::kAccessDenied, "ORXT");
  ASSERT_FALSE(bundle("00FA0065.OUT"));
  EXPECT_EQ(members("0000ffff.we0").size(), 1u);
  EXPECT_NE(main_log().find("WARNING: Could not remove temporary bundle folder "), std::string::npos) << main_log();
  fault_.clear();
  std::vector<std::string> temps;
  for (const std::string& n : names())
    if (n.rfind("orxt", 0) == 0) temps.push_back(n);
  ASSERT_EQ(temps.size(), 1u);
  next_run();
  ASSERT_FALSE(bundle("00FA0066.OUT"));
  EXPECT_FALSE(has(temps[0]));
  EXPECT_NE(main_log().find("Removing temporary bundle folder "), std::string::npos) << main_log();
}

// An earlier run's folder that cannot be removed is said and left (emptied)
// for the next run; the bundle is made all the same.
TEST_F(ArcTest, EarlierRunsFolderThatCannotBeRemovedIsSaid) {
  put_bundle("orxt0000001/0000ffff.we0", 10);
  fault_.fail_always(testutil::Fault::Rmdir, plat::kAccessDenied, "ORXT0000001");
  ASSERT_FALSE(bundle("00FA0065.OUT"));
  EXPECT_EQ(members("0000ffff.we0").size(), 1u);
  EXPECT_TRUE(has("orxt0000001"));
  EXPECT_NE(main_log().find(line('#', shown("WARNING: Could not remove temporary bundle folder " + cfg.outbound +
                                          "ORXT0000001, left for the next run.\r\n"))),
            std::string::npos)
      << main_log();
  fault_.clear();
  next_run();
  ASSERT_FALSE(bundle("00FA0066.OUT"));
  EXPECT_FALSE(has("orxt0000001"));
}

TEST_F(ArcTest, TemporaryFoldersOfAnEarlierRunAreRemoved) {
  // Earlier runs', with what their archiver left: one a minute old, one of
  // a run stopped in the very second this one begins (told by its name, not
  // its time); one not of this naming.
  for (const char* f : {"orxt0000001", "orxt0000002", "orxt000000x"}) {
    put_bundle(std::string(f) + "/0000ffff.we0", 10);
    put_bundle(std::string(f) + "/zi123456", 10);
  }
  set_mtime(dir_ / "Out/orxt0000001", kNow - 60);
  set_mtime(dir_ / "Out/orxt0000002", kNow);
  set_mtime(dir_ / "Out/orxt000000x", kNow - 60);
  ASSERT_FALSE(bundle("00FA0065.OUT"));
  EXPECT_FALSE(has("orxt0000001"));
  EXPECT_FALSE(has("orxt0000002"));
  EXPECT_TRUE(has("orxt000000x"));
  for (const char* f : {"ORXT0000001", "ORXT0000002"}) {
    EXPECT_NE(main_log().find(line('#', shown("Removing temporary bundle folder " + cfg.outbound + f + " of an earlier run.\r\n"))),
              std::string::npos)
        << main_log();
  }
}

}  // namespace
