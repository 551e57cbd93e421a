// The mailer's control files: a call in progress (.csy) keeps its
// destination back as a busy flag does; a hold (.hld) and the counts of the
// calls (.try), as binkd leaves them, are read and told.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "clock_env.h"
#include "core/address.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "outbound/busy.h"
#include "outbound/control.h"
#include "pack_fixture.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;

class ControlTest : public packtest::PackFixture {};

const Address kNode{2, 250, 200, 0};
const Address kPoint{2, 250, 200, 7};

TEST_F(ControlTest, ACallInProgressKeepsTheDestinationBack) {
  fs::create_directories(path("OUT/00fa00c8.pnt"));
  // As binkd leaves it: the calling process's id and a line end.
  testutil::write_file(path("OUT/00fa00c8.csy"), "17058\n");
  std::string found;
  EXPECT_EQ(busy_claim(kNode, &found), Claim::Busy);
  EXPECT_EQ(busy_claim(kPoint, &found), Claim::Busy);  // the call to its node covers it
  EXPECT_EQ(busy_check(kNode, &found), Claim::Busy);
  EXPECT_EQ(read("OUT/00fa00c8.csy"), "17058\n");
  EXPECT_FALSE(exists("OUT/00fa00c8.bsy"));
  EXPECT_EQ(main_log(), line('>', "2:250/200.0 is in a call (" + path("OUT/00fa00c8.csy") +
                                       "): left for the next run\r\n") +
                            line('>', "2:250/200.7 is in a call (" + path("OUT/00fa00c8.csy") +
                                          "): left for the next run\r\n"));
  // (The mark is looked for once per destination and run.)
  fs::remove(path("OUT/00fa00c8.csy"));
  EXPECT_EQ(busy_claim(kNode, &found), Claim::Busy);
  start_run();
  // A point's own call leaves its node free.
  testutil::write_file(path("OUT/00fa00c8.pnt/00000007.csy"), "1\n");
  FlagHold hold;
  EXPECT_EQ(hold.claim(kNode), Claim::Held);
  EXPECT_EQ(hold.claim(kPoint), Claim::Busy);
}

TEST_F(ControlTest, HoldAndTriesAsTheMailerWritesThem) {
  testutil::ScopedTz tz("UTC0");
  const time_t now = 1798919030;  // 2027-01-02 19:43:50 UTC
  const std::string refused = "Connection refused";
  struct Case {
    const char* what;
    std::string hld, try_bytes;
    std::string text;
  };
  const Case cases[] = {
      {"nothing", "", "", ""},
      {"binkd after failure 2 (low byte first)", "", std::string("\0\0\2\0\x12", 5) + refused,
       ", 2 failed tries (last: Connection refused)"},
      {"the outbound standard's order (high byte first)", "", std::string("\0\0\0\1\x12", 5) + refused,
       ", 1 failed try (last: Connection refused)"},
      {"a success: nothing to tell", "", std::string("\1\0\0\0\x0b", 5) + "CONNECT/BND", ""},
      {"held at the try limit, no line end", "1798919630", std::string("\0\0\0\0\x12", 5) + refused,
       ", binkd holds 2:250/200.0 until 2027-01-02 19:53:50, 0 failed tries (last: Connection refused)"},
      {"held, with a line end", "1798919630\n", "", ", binkd holds 2:250/200.0 until 2027-01-02 19:53:50"},
      {"a hold in the past", "1798919000", "", ""},
      {"not a time", "soon", "", ""},
      {"a comment longer than the file", "", std::string("\0\0\2\0\x40", 5) + refused, ""},
      {"too short", "", std::string("\0\0\2", 3), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(path("OUT/00fa00c8.hld"));
    fs::remove(path("OUT/00fa00c8.try"));
    if (!c.hld.empty()) testutil::write_file(path("OUT/00fa00c8.hld"), c.hld);
    if (!c.try_bytes.empty()) testutil::write_file(path("OUT/00fa00c8.try"), c.try_bytes);
    EXPECT_EQ(mailer_control_text(kNode, now), c.text);
  }
}

}  // namespace
