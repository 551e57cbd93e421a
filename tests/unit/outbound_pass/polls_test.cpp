// The poll pass: a flow file for every poll entry in force.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/run_state.h"
#include "fault_env.h"
#include "outbound_pass/pass_fixture.h"
#include "outbound_pass/polls.h"

namespace {

using packtest::le16;

class PollsTest : public passtest::PassFixture {};

// Polls: a flow file of the entry's flavour for every poll in force, made
// empty or left as it is, counted and logged each time; ".ILO" also in
// BinkleyTerm mode; entries of an event not in force are passed over.
TEST_F(PollsTest, Polls) {
  routes(
      "POLLCM 2:250/100\r\nPOLLIMM 2:250/101\r\nPOLLHOLD 3:250/100.7\r\nPOLLCM 2:250/100\r\n"
      "SCHED A 00:00 00:01 all\r\nPOLLNORM 2:250/120\r\n");
  testutil::write_file(path("OUT/00fa0064.clo"), "/x/kept\r\n");
  const size_t at = main_log().size();
  EXPECT_FALSE(process_polls());
  EXPECT_EQ(read("OUT/00fa0064.clo"), "/x/kept\r\n");
  EXPECT_TRUE(exists("OUT/00fa0065.ilo"));
  EXPECT_TRUE(exists("OUT.003/00fa0064.pnt/00000007.hlo"));
  EXPECT_FALSE(exists("OUT/00fa0078.flo"));
  EXPECT_EQ(run.stats.polls, 4);
  const std::string log = log_since(at);
  EXPECT_NE(log.find(line('>', "Poll => 2:250/100.0 (CRASH)\r\n") + line('>', "Poll => 2:250/101.0 (IMMEDIATE)\r\n") +
                     line('>', "Poll => 3:250/100.7 (HOLD)\r\n") + line('>', "Poll => 2:250/100.0 (CRASH)\r\n")),
            std::string::npos)
      << log;

  // A flow file another program holds: the error line, and the pass goes on.
  testutil::FaultEnv fe;
  fe.hold_lock("00fa0065.ilo");
  run.stats.polls = 0;
  EXPECT_FALSE(process_polls());
  EXPECT_EQ(run.stats.polls, 3);
  EXPECT_NE(main_log().find(line('!', "Cannot poll 2:250/101.0\r\n")), std::string::npos);
}

}  // namespace
