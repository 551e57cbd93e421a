// The Via line and the date text of a packed message.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "clock_env.h"
#include "core/address.h"
#include "core/settings.h"
#include "packets/packed_message.h"

namespace {

Address A(int z, int n, int f, int p) {
  return Address{static_cast<uint16_t>(z), static_cast<uint16_t>(n), static_cast<uint16_t>(f), static_cast<uint16_t>(p)};
}

class PackedMessageTest : public ::testing::Test {
 protected:
  void SetUp() override { cfg = Settings{}; }
};

TEST_F(PackedMessageTest, ViaLineInUtc) {
  testutil::ScopedTz tz("EST5");
  testutil::ClockEnv env(1704067200);  // Mon 1 Jan 2024 00:00 UTC, Sunday evening in EST
  cfg.primary_address = A(1, 2, 3, 4);
  cfg.primary_domain = "fidonet";
  testutil::MemFile f;
  EXPECT_TRUE(write_via_line(&f));
  EXPECT_EQ(f.data, "\x01Via ORX 1:2/3.4@fidonet.org, Mon 01 Jan 2024  00:00 UTC\r\n");
  EXPECT_EQ(f.writes, 1);

  cfg.primary_domain.clear();
  f.data.clear();
  EXPECT_TRUE(write_via_line(&f));
  EXPECT_EQ(f.data, "\x01Via ORX 1:2/3.4@.org, Mon 01 Jan 2024  00:00 UTC\r\n");

  f.fail_write = true;
  EXPECT_FALSE(write_via_line(&f));
}

// VIA_FORM FTS4009: the address without a point of 0, the stamp in UTC
// to the second, the program and its version, CR at the end.
TEST_F(PackedMessageTest, ViaLineInTheFts4009Form) {
  testutil::ScopedTz tz("EST5");
  testutil::ClockEnv env(1797422400);  // Wed 16 Dec 2026 12:00:00 UTC
  cfg.via_fts4009 = true;
  cfg.primary_address = A(2, 250, 100, 0);
  cfg.primary_domain = "fidonet";
  testutil::MemFile f;
  EXPECT_TRUE(write_via_line(&f));
  EXPECT_EQ(f.data, "\x01Via 2:250/100 @20261216.120000.UTC ORX 1.00\r");
  cfg.primary_address = A(2, 250, 100, 7);
  f.data.clear();
  EXPECT_TRUE(write_via_line(&f));
  EXPECT_EQ(f.data, "\x01Via 2:250/100.7 @20261216.120000.UTC ORX 1.00\r");
}

TEST_F(PackedMessageTest, MessageDateInLocalTime) {
  testutil::ScopedTz tz("EST5");
  struct Case {
    time_t t;
    const char* expect;
  };
  const Case cases[] = {
      {1704067200, "31 Dec 23  19:00:00"},  // 2024-01-01 00:00:00 UTC
      {1118314205, "09 Jun 05  05:50:05"},  // 2005-06-09 10:50:05 UTC
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expect);
    testutil::ClockEnv env(c.t);
    char date[20];
    std::memset(date, 'x', sizeof date);
    msg_datetime(date);
    EXPECT_EQ(std::string(date, 20), std::string(c.expect) + std::string(1, '\0'));
  }
}

}  // namespace
