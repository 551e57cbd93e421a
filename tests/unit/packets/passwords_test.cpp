// Packet passwords: the PacketPassword line that covers a destination.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "address_pattern.h"
#include "core/address.h"
#include "core/settings.h"
#include "packets/passwords.h"

namespace {

Address A(int z, int n, int f, int p) {
  return addr_pattern(z, n, f, p);
}

class PasswordTest : public ::testing::Test {
 protected:
  // Runs before each test, so the table and count one test puts in the global cfg do not reach the
  // next.
  void SetUp() override { cfg = Settings{}; }
};

struct PassCase {
  const char* name;
  Address dest;
  int found;
  // For a case with found 0 this is the "untouched" preset: a failed lookup must leave the
  // caller's string as it was.
  std::string password;
};

TEST_F(PasswordTest, PasswordLevels) {
  // The order of entries matters: 2:5/6.7 fits both POINT and ANYPT and must get POINT, listed
  // first, while 2:5/6.8 falls through to ANYPT.
  cfg.packet_passwords = {
      {A(-1, -1, -1, -1), "ANYZONE"},  // a wildcard zone never matches
      {A(1, -1, 3, -1), "WILDNET"},    // wildcard net before a fixed node
      {A(1, 2, -1, -1), "NET2"},       // first entry wins over the next one
      {A(1, 2, 3, 0), "NODE3"},
      {A(2, 5, 6, 7), "POINT"},
      {A(2, 5, 6, -1), "ANYPT"},
      {A(3, -1, -1, -1), "ZONE3"},
      {A(4, 1, 1, 0), "LONGPASSWORD"},
      {A(5, 1, 1, 0), "UNUSED"},  // beyond num_passes
  };
  // One less than the nine entries, so the exact entry for 5:1/1.0 must not be found.
  cfg.packet_password_count = 8;
  const std::vector<PassCase> cases = {
      {"first_entry_wins", A(1, 2, 3, 0), 1, "NET2"},
      {"node_wildcard", A(1, 2, 9, 4), 1, "NET2"},
      {"exact", A(2, 5, 6, 7), 1, "POINT"},
      {"point_wildcard", A(2, 5, 6, 8), 1, "ANYPT"},
      {"net_wildcard", A(3, 7, 7, 7), 1, "ZONE3"},
      {"cut_to_eight", A(4, 1, 1, 0), 1, "LONGPASS"},
      {"wildcard_net_fixed_node_never", A(1, 5, 3, 0), 0, "untouched"},
      {"wildcard_zone_never", A(9, 9, 9, 9), 0, "untouched"},
      {"beyond_count", A(5, 1, 1, 0), 0, "untouched"},
      {"other_node_in_zone_2", A(2, 5, 7, 0), 0, "untouched"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set anew for each case, so a password found earlier cannot hide a wrong write.
    std::string pw = "untouched";
    EXPECT_EQ(find_packet_password(c.dest, &pw), c.found);
    EXPECT_EQ(pw, c.password);
  }
}

TEST_F(PasswordTest, NoPasswordTable) {
  std::string pw;
  // The reverse of PasswordLevels: here the count exceeds the table, so the lookup must also stop
  // at the table's real size.
  cfg.packet_password_count = 3;  // a count without entries reads nothing
  EXPECT_EQ(find_packet_password(A(1, 2, 3, 0), &pw), 0);
  EXPECT_EQ(pw, "");
}

}  // namespace
