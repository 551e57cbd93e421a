// The internal consistency check ends the run with code 3 and names the
// condition, the module and the line on stderr.
#include <gtest/gtest.h>

#include "common/exit.h"

TEST(CheckDeathTest, NamesConditionModuleAndLine) {
  EXPECT_EXIT(orx_check_failed("ppass != NULL", "/src/source/run/sequence.cpp", 142),
              ::testing::ExitedWithCode(3), "ppass != NULL, module sequence.cpp, line 142");
  const void* verbs = nullptr;
  EXPECT_EXIT(ORX_CHECK(verbs != NULL), ::testing::ExitedWithCode(3), "verbs != NULL");
}
