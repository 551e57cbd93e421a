// Busy flags: their files taken, dropped and swept when a stopped run left
// them; the claims of the writers of a run counted across writers, the
// flags that cover a destination (the semaphore folder's, a point's
// node's), what is this run's own, and the one line per busy destination.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/files.h"
#include "core/address.h"
#include "core/settings.h"
#include "fault_env.h"
#include "outbound/busy.h"
#include "pack_fixture.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;

class BusyTest : public packtest::PackFixture {
 protected:
  std::string busy_line(const std::string& who, const std::string& flag) {
    return line('>', who + " is busy (" + path(flag) + " held by another program): left for the next run\r\n");
  }
};

const Address kNode{2, 250, 101, 0};
const Address kPoint{2, 250, 101, 7};

TEST_F(BusyTest, ClaimsAreCountedAndTheLastOneRemovesTheFlag) {
  fs::create_directories(path("OUT/00fa0065.pnt"));
  std::string flag;
  ASSERT_EQ(busy_claim(kNode, &flag), Claim::Held);
  EXPECT_EQ(flag, cfg.outbound + "00FA0065.BSY");
  EXPECT_EQ(read("OUT/00fa0065.bsy"), flag_text());
  {
    // A second writer of this run: the flag is its own too, and stays
    // until both are done.
    FlagHold step;
    EXPECT_EQ(step.claim(kNode), Claim::Held);
    EXPECT_EQ(step.claim(kNode), Claim::Held);  // (one claim per flag in a hold)
    // The point's own flag; its node's, held by this run, covers it but is
    // no other program's.
    EXPECT_EQ(step.claim(kPoint), Claim::Held);
    EXPECT_EQ(read("OUT/00fa0065.pnt/00000007.bsy"), flag_text());
  }
  EXPECT_TRUE(exists("OUT/00fa0065.bsy"));
  EXPECT_FALSE(exists("OUT/00fa0065.pnt/00000007.bsy"));
  busy_release(flag);
  EXPECT_FALSE(exists("OUT/00fa0065.bsy"));
  busy_release(flag);  // (nothing held: nothing happens)
  EXPECT_TRUE(fs::is_empty(path("OUT/00fa0065.pnt")));
  EXPECT_TRUE(fs::is_empty(path("SEM")));
  EXPECT_EQ(main_log(), "");
}

// Each flag another program holds keeps the destination whole; it is said
// once per destination and run, naming the flag by its host path, however
// often and by whichever flag it is met.
TEST_F(BusyTest, FlagsOfOtherProgramsThatCoverADestination) {
  fs::create_directories(path("OUT/00fa0065.pnt"));
  struct Case {
    const char* flag;
    Address a;
  } cases[] = {
      {"OUT/00fa0065.bsy", kNode},  {"SEM/00fa0065.bsy", kNode},  {"OUT/00fa0065.pnt/00000007.bsy", kPoint},
      {"OUT/00fa0065.bsy", kPoint}, {"SEM/00FA0065.BSY", kPoint},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    testutil::write_file(path(c.flag), "1234\n");
    std::string found;
    EXPECT_EQ(busy_claim(c.a, &found), Claim::Busy);
    EXPECT_EQ(plat::env()->host_path(found), path(c.flag));
    EXPECT_EQ(read(c.flag), "1234\n");
    fs::remove(path(c.flag));
  }
  EXPECT_EQ(main_log(), busy_line("2:250/101.0", "OUT/00fa0065.bsy") +
                            busy_line("2:250/101.7", "OUT/00fa0065.pnt/00000007.bsy"));
  // A point's flag keeps neither its node nor another point back.
  testutil::write_file(path("OUT/00fa0065.pnt/00000007.bsy"), "1234\n");
  FlagHold hold;
  EXPECT_EQ(hold.claim(kNode), Claim::Held);
  EXPECT_EQ(hold.claim({2, 250, 101, 8}), Claim::Held);
  // A flag that appears in the semaphore folder while the destination's
  // own is held makes it busy from then on.
  testutil::write_file(path("SEM/00fa0065.bsy"), "1234\n");
  EXPECT_EQ(hold.claim(kNode), Claim::Busy);
  hold.release();
  EXPECT_EQ(read("SEM/00fa0065.bsy"), "1234\n");
  EXPECT_FALSE(exists("OUT/00fa0065.bsy"));
}

// The semaphore folder may be a folder of the outbound: its flag is then
// the one this run holds (the node's own in its zone folder; for another
// zone, the flag of the main zone's node of that net and node).
TEST_F(BusyTest, TheSemaphoreFolderInTheOutboundHoldsThisRunsOwnFlags) {
  cfg.semaphore = cfg.outbound;
  FlagHold hold;
  EXPECT_EQ(hold.claim(kNode), Claim::Held);
  EXPECT_EQ(hold.claim(kNode), Claim::Held);
  fs::create_directories(path("out.003"));
  EXPECT_EQ(hold.claim({3, 250, 101, 0}), Claim::Held);
  EXPECT_TRUE(exists("out.003/00fa0065.bsy"));
  hold.release();
  // Another program's flag there covers the destination of every zone.
  testutil::write_file(path("OUT/00fa0065.bsy"), "1234\n");
  EXPECT_EQ(hold.claim({3, 250, 101, 0}), Claim::Busy);
  EXPECT_EQ(main_log(), busy_line("3:250/101.0", "OUT/00fa0065.bsy"));
}

TEST_F(BusyTest, NoFlagNeededOrNoneThatCanBeMade) {
  std::string flag;
  // Busy flags not in use.
  cfg.busy_flags = false;
  testutil::write_file(path("OUT/00fa0065.bsy"), "1234\n");
  EXPECT_EQ(busy_claim(kNode, &flag), Claim::Free);
  cfg.busy_flags = true;
  // A folder that does not exist holds nothing a mailer could take.
  EXPECT_EQ(busy_claim({3, 250, 101, 0}, &flag), Claim::Free);
  EXPECT_EQ(busy_claim({2, 250, 102, 7}, &flag), Claim::Free);
  EXPECT_FALSE(exists("out.003"));
  EXPECT_FALSE(exists("OUT/00fa0066.pnt"));
  // A flag that cannot be made: said once, the destination left.
  testutil::FaultEnv fe;
  fe.fail_always(testutil::Fault::Open, plat::kDiskFull, "ORXFLAG.");
  EXPECT_EQ(busy_claim({2, 250, 102, 0}, &flag), Claim::Failed);
  EXPECT_EQ(busy_claim({2, 250, 102, 0}, &flag), Claim::Failed);
  EXPECT_EQ(flag, cfg.outbound + "00FA0066.BSY");
  EXPECT_EQ(main_log(), line('#', "WARNING: Could not create busy flag " + shown_path(cfg.outbound + "00FA0066.BSY") +
                                      ", its mail stays for the next run\r\n"));
}

TEST(BusyFlagFiles, TakingAndDroppingBusyFlags) {
  testutil::TempDir dir;
  const std::string flag = dir.path() + "/00FA0065.BSY";
  EXPECT_EQ(take_flag(flag), FlagTake::Taken);
  // The platform spells a new name in lower case on the disk.
  EXPECT_TRUE(testutil::file_exists(dir / "00fa0065.bsy"));
  // The flag names this process first (a mailer reading the first word as
  // a process id sees a live one), then the program and the machine.
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(testutil::read_file(dir / "00fa0065.bsy"), std::to_string(getpid()) + " ORX " + host + "\r\n");
  EXPECT_EQ(flag_text(), std::to_string(getpid()) + " ORX " + host + "\r\n");
  EXPECT_EQ(take_flag(flag), FlagTake::Busy);
  EXPECT_EQ(take_flag(dir.path() + "/NOSUCH/00FA0065.BSY"), FlagTake::Failed);
  EXPECT_EQ(drop_flag(flag), 0);
  EXPECT_FALSE(testutil::file_exists(dir / "00fa0065.bsy"));
  EXPECT_NE(drop_flag(flag), 0);
  // Nothing of the draft is left beside the flag.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// What a stopped run left is removed by the next one: its flags (they
// name the process, gone now), in the form this version writes and in the
// one earlier versions wrote, and a flag it was still making.  A flag of a
// running process, of another machine, of another program (binkd writes
// its process id alone), an empty one and one cut short stay.
TEST(BusyFlagFiles, FlagsOfStoppedRunsAreSwept) {
  testutil::TempDir dir;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  const std::string dead = std::to_string(child);
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  const std::string here = std::string(" ") + host + "\r\n";
  struct Case {
    std::string name;
    std::string text;
    bool stays;
  } cases[] = {
      {"00000001.bsy", dead + " ORX" + here, false},
      {"00000002.bsy", "1 ORX" + here, true},  // (process 1 runs)
      {"00000003.bsy", std::to_string(getpid()) + " ORX" + here, true},
      {"00000004.bsy", dead + " ORX elsewhere.example\r\n", true},
      {"00000005.bsy", "", true},
      {"00000006.bsy", dead + " ORX " + host, true},
      {"00000007.bsy", dead + "\n", true},
      {"00000008.bsy", dead + " BINKD" + here, true},
      {"00000009.bsy", "ORX " + dead + here, false},
      {"0000000a.bsy", "ORX 1" + here, true},
      {"0000000b.bsy", "ORX " + dead + " elsewhere.example\r\n", true},
      {"0000000c.bsy", "ORX " + dead + " " + host, true},
      {"0000000d.bsy", " 1234\n", true},
      {"orxflag." + dead, dead + " ORX" + here, false},
      {"orxflag.1", "", true},
      {"orxflag.x", "", true},
  };
  for (const Case& c : cases) testutil::write_file(dir / c.name, c.text);
  sweep_stale_flags(dir.path() + "/");
  for (const Case& c : cases) EXPECT_EQ(testutil::file_exists(dir / c.name), c.stays) << c.name;
}

}  // namespace
