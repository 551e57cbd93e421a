// The internal consistency check ends the run with code 3 and names the
// condition, the module and the line on stderr.
#include <gtest/gtest.h>

#include "orx_addr.h"
#include "orx_data.h"
#include "orx_exit.h"
#include "orx_log.h"
#include "orx_util.h"

TEST(CheckDeathTest, NamesConditionModuleAndLine) {
  EXPECT_EXIT(orx_check_failed("ppass != NULL", "/src/source/orx.cpp", 142),
              ::testing::ExitedWithCode(3), "ppass != NULL, module orx.cpp, line 142");
  const void* verbs = nullptr;
  EXPECT_EXIT(ORX_CHECK(verbs != NULL), ::testing::ExitedWithCode(3), "verbs != NULL");
}
