// The internal consistency check ends the run with code 3 and names the
// condition, the module and the line on stderr.
#include <gtest/gtest.h>

#include "orx.h"

TEST(CheckDeathTest, NamesConditionModuleAndLine) {
  EXPECT_EXIT(orx_check_failed("ppass != NULL", "/src/source/orx.cpp", 142),
              ::testing::ExitedWithCode(3), "ppass != NULL, module orx.cpp, line 142");
  const void* verbs = nullptr;
  EXPECT_EXIT(ORX_CHECK(verbs != NULL), ::testing::ExitedWithCode(3), "verbs != NULL");
}
