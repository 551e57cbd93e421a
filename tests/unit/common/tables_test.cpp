// The checked table allocation.
#include <gtest/gtest.h>

#include <vector>

#include "common/tables.h"
#include "core/address.h"
#include "core/settings.h"

namespace {

// Checks that resizing through reserve_table drops old contents: record 1, set to 7 beforehand,
// reads 0 afterwards, and size 0 empties the table.
TEST(Farsalloc, ZeroedRecords) {
  std::vector<RouteLine> t(3);
  t[1].verbs = 7;
  ASSERT_TRUE(reserve_table(t, 500));
  ASSERT_EQ(t.size(), 500u);
  EXPECT_EQ(t[1].verbs, 0);
  EXPECT_EQ(t[499].src_addr, Address{});
  ASSERT_TRUE(reserve_table(t, 0));
  EXPECT_TRUE(t.empty());
}

}  // namespace
