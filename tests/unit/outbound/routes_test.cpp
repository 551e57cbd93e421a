// Route resolution: the event in force (windows, day bits, the lowest
// letter), and resolve_route over route tables read from route-file text
// (table order, exclusions, schedules, the point fall-back, the no-bundle
// check on the target) with the three pieces it writes to the second log.
#include <gtest/gtest.h>

#include "address_pattern.h"

#include <string>

#include "clock_env.h"
#include "common/exit.h"
#include "common/log.h"
#include "common/tables.h"
#include "console_env.h"
#include "core/address.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "outbound/routes.h"
#include "settings/route_file.h"
#include "test_util.h"

namespace {

// The instant the injected clock returns, so log stamps can be compared as exact text. It must
// stay in step with `kStamp`: moving one without the other breaks each exact comparison with the
// second log. It doesn't drive schedules, which read `run.clock`.
constexpr time_t kNow = 1797416430;  // 2026-12-16 10:20:30 UTC, the log stamps
const std::string kStamp = "> 16 Dec 10:20:30 ORX1 ";
// Start value for the event argument. Events are 0 or a letter code, so -7 still being there after
// a call proves that `resolve_route` wrote no event.
constexpr int16_t kUntouched = -7;

// Each test fills the global `cfg` by parsing real route-file text, sets the hour and weekday in
// the global `run`, then calls the resolver and compares its return value, its output arguments
// and the two log files. Since both globals outlive a test, `SetUp` starts them afresh, and loops
// over cases must reset what the previous case left through `routes`, `at` and `clear_logs`.
class Route : public ::testing::Test {
 protected:
  Route() : tz_("UTC"), clock_(kNow), console_() {}

  void SetUp() override {
    cfg = Settings{};
    start_run();
    cfg.primary_address = {1, 2, 100, 0};
    cfg.portal_outbound = 0;
    ASSERT_TRUE(reserve_table(cfg.routes, kMaxRouteLines));
    cfg.main_log_on = 1;
    cfg.second_log_on = 1;
    ASSERT_EQ(open_log(0, dir_ / "main.log"), 0);
    ASSERT_EQ(open_log(1, dir_ / "second.log"), 0);
    // Wednesday 12:30, for tests that set no time themselves. It differs on purpose from the
    // 10:20:30 of the log stamps: the two clocks are independent.
    at(12, 30, 3);
  }
  // Runs before the members are destroyed, so the log files are closed while the temporary folder
  // still exists.
  void TearDown() override { close_logs(); }

  // Reads `text` as the route file (empty: no entries).
  void routes(const std::string& text) {
    // Refills the whole table with blank lines, and the count and schedules are reset too, so a
    // shorter route file can't inherit entries or events from the previous case.
    cfg.routes.assign(kMaxRouteLines, RouteLine{});
    cfg.route_count = 0;
    cfg.schedules = {};
    if (text.empty()) return;
    testutil::write_file(dir_ / "route.orx", text);
    cfg.route_file = dir_ / "route.orx";
    Fatal fatal;
    // An ASSERT in a helper returns from the helper only. The calling test goes on with whatever
    // was parsed, so look at this failure first when later checks fail as well.
    ASSERT_EQ(parse_verbs(&fatal), 0) << text;
  }
  // The run clock as current_schedule sees it.
  static void at(int hour, int min, int wday) {
    // Only these three fields are set; the rest of the run clock keeps its values. Weekdays count
    // from Sunday = 0, so 3 is Wednesday.
    run.clock.tm_hour = hour;
    run.clock.tm_min = min;
    run.clock.tm_wday = wday;
  }
  std::string log(const char* name) {
    // Buffered lines must reach the file before it is read, or a comparison would miss the latest
    // ones.
    flush_logs();
    return testutil::read_file(dir_ / name);
  }
  // Empties both logs and the captured console between the cases of one test. The files are closed
  // before they are overwritten and then opened again, log 0 being the main one and log 1 the
  // second.
  void clear_logs() {
    close_logs();
    testutil::write_file(dir_ / "main.log", "");
    testutil::write_file(dir_ / "second.log", "");
    ASSERT_EQ(open_log(0, dir_ / "main.log"), 0);
    ASSERT_EQ(open_log(1, dir_ / "second.log"), 0);
    console_.text.clear();
  }

  testutil::TempDir dir_;
  testutil::ScopedTz tz_;
  testutil::ClockEnv clock_;
  testutil::ConsoleEnv console_;
};

TEST_F(Route, EventInForce) {
  struct Case {
    const char* sched;
    int hour, min, wday;
    // The letter's character code, or 0 when no event is in force.
    int16_t want;
  } cases[] = {
      {"", 12, 0, 3, 0},
      // Both ends of the window belong to it.
      {"SCHED A 08:00 17:00 all", 8, 0, 3, 'A'},
      {"SCHED A 08:00 17:00 all", 17, 0, 3, 'A'},
      {"SCHED A 08:00 17:00 all", 7, 59, 3, 0},
      {"SCHED A 08:00 17:00 all", 17, 1, 3, 0},
      // Minutes count: 08:30 is not 08:00.
      {"SCHED A 08:30 08:45 all", 8, 29, 3, 0},
      {"SCHED A 08:30 08:45 all", 8, 45, 3, 'A'},
      // A window across midnight never holds.
      {"SCHED A 22:00 02:00 all", 23, 0, 3, 0},
      {"SCHED A 22:00 02:00 all", 1, 0, 3, 0},
      // "all" holds on every day.
      {"SCHED A 00:00 23:59 all", 12, 0, 0, 'A'},
      {"SCHED A 00:00 23:59 all", 12, 0, 6, 'A'},
      // Day bits: Sunday is bit 0, Saturday bit 6.
      {"SCHED A 00:00 23:59 sun|sat", 12, 0, 0, 'A'},
      {"SCHED A 00:00 23:59 sun|sat", 12, 0, 6, 'A'},
      {"SCHED A 00:00 23:59 sun|sat", 12, 0, 1, 0},
      {"SCHED A 00:00 23:59 mon|fri", 12, 0, 1, 'A'},
      {"SCHED A 00:00 23:59 mon|fri", 12, 0, 5, 'A'},
      {"SCHED A 00:00 23:59 mon|fri", 12, 0, 3, 0},
      // Several in force: the lowest letter, whatever the file order.
      {"SCHED B 12:00 13:00 all\nSCHED A 08:00 17:00 all", 12, 30, 3, 'A'},
      {"SCHED B 12:00 13:00 all\nSCHED A 08:00 17:00 all", 16, 0, 3, 'A'},
      {"SCHED B 12:00 13:00 all\nSCHED A 08:00 09:00 all", 12, 30, 3, 'B'},
      {"SCHED Z 00:00 23:59 all\nSCHED Y 00:00 23:59 tue", 12, 0, 3, 'Z'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sched) + " at " + std::to_string(c.hour) + ":" +
                 std::to_string(c.min) + " day " + std::to_string(c.wday));
    routes(c.sched);
    at(c.hour, c.min, c.wday);
    EXPECT_EQ(current_schedule(), c.want);
  }
}

// Runs one table line per case and checks the result and all three output arguments. The verb
// fixes the result: ROUTECM gives 0x0005, SENDCM 0x0006, ROUTEHOLD 0x0009, SENDHOLD 0x000A, and a
// NOBUNDLE entry covering the target adds 0x1000, so 0x0005 becomes 0x1005. A ROUTE verb yields
// its first address as target, a SEND verb the destination itself.
TEST_F(Route, Decisions) {
  struct Case {
    const char* what;
    const char* route;
    Address dest;
    uint16_t result;
    // Also written when nothing decides: it is then the destination as passed in, point included.
    Address target;
    // Differs from `dest` only after the point fall-back. With "ROUTECM 1:2/0 1:2/3", 1:2/3.4
    // matches no line, is tried again as 1:2/3.0 and stays that way in the caller's record.
    Address dest_after;  // the caller's record afterwards
    // 0 when the deciding entry stands under no SCHED line, the event's letter when it does, and
    // `kUntouched` when nothing decides.
    int16_t event;
    int hour = 12, min = 30;
  } cases[] = {
      {"empty table", "", {1, 2, 3, 0}, 0, {1, 2, 3, 0}, {1, 2, 3, 0}, kUntouched},
      {"pattern of the line", "ROUTECM 1:2/0 1:2/*", {1, 2, 3, 0}, 0x0005, {1, 2, 0, 0}, {1, 2, 3, 0}, 0},
      {"the target's own entry", "ROUTECM 1:2/0 1:2/*", {1, 2, 0, 0}, 0x0005, {1, 2, 0, 0}, {1, 2, 0, 0}, 0},
      {"every address", "ROUTEHOLD 1:2/0 *", {3, 4, 5, 6}, 0x0009, {1, 2, 0, 0}, {3, 4, 5, 6}, 0},
      {"an earlier, more general line wins", "ROUTEHOLD 1:9/0 1:*\nSENDCM 1:2/3", {1, 2, 3, 0}, 0x0009,
       {1, 9, 0, 0}, {1, 2, 3, 0}, 0},
      {"other zone not covered", "ROUTEHOLD 1:9/0 1:*", {2, 2, 3, 0}, 0, {2, 2, 3, 0}, {2, 2, 3, 0}, kUntouched},
      {"exclusion ends its line, a later line decides", "ROUTECM 1:2/0 !1:2/3 1:2/*\nSENDHOLD 1:2/3",
       {1, 2, 3, 0}, 0x000A, {1, 2, 3, 0}, {1, 2, 3, 0}, 0},
      {"exclusion ends its line, nothing else", "ROUTECM 1:2/0 !1:2/3 1:2/*", {1, 2, 3, 0}, 0, {1, 2, 3, 0},
       {1, 2, 3, 0}, kUntouched},
      {"exclusion does not touch others", "ROUTECM 1:2/0 !1:2/3 1:2/*", {1, 2, 4, 0}, 0x0005, {1, 2, 0, 0},
       {1, 2, 4, 0}, 0},
      {"exclusion written after the pattern", "ROUTECM 1:2/0 1:2/* !1:2/3", {1, 2, 3, 0}, 0x0005,
       {1, 2, 0, 0}, {1, 2, 3, 0}, 0},
      {"the next line right behind an exclusion", "SENDCM !1:2/3\nSENDHOLD 1:2/3", {1, 2, 3, 0}, 0x000A,
       {1, 2, 3, 0}, {1, 2, 3, 0}, 0},
      {"point falls back to its node: send", "SENDDIRECT 1:2/3", {1, 2, 3, 4}, 0x0022, {1, 2, 3, 4},
       {1, 2, 3, 0}, 0},
      {"point falls back to its node: route", "ROUTECM 1:2/0 1:2/3", {1, 2, 3, 4}, 0x0005, {1, 2, 0, 0},
       {1, 2, 3, 0}, 0},
      {"point pattern first, no fall-back", "SENDHOLD 1:2/3.*\nROUTECM 1:2/0 1:2/3", {1, 2, 3, 4},
       0x000A, {1, 2, 3, 4}, {1, 2, 3, 4}, 0},
      {"point without any route: point cleared", "SENDCM 1:5/5", {1, 2, 3, 4}, 0, {1, 2, 3, 4},
       {1, 2, 3, 0}, kUntouched},
      {"a poll never decides", "POLLCM 1:2/3", {1, 2, 3, 0}, 0, {1, 2, 3, 0}, {1, 2, 3, 0}, kUntouched},
      {"a no-bundle entry never decides", "NOBUNDLE 1:2/3", {1, 2, 3, 0}, 0, {1, 2, 3, 0}, {1, 2, 3, 0},
       kUntouched},
      {"event not in force: the next entries decide",
       "SCHED A 08:00 09:00 all\nROUTECM 1:2/0 1:2/*\nSCHED B 00:00 23:59 all\nROUTEHOLD 1:9/0 1:2/*",
       {1, 2, 3, 0}, 0x0009, {1, 9, 0, 0}, {1, 2, 3, 0}, 'B'},
      {"event in force",
       "SCHED A 08:00 09:00 all\nROUTECM 1:2/0 1:2/*\nSCHED B 00:00 23:59 all\nROUTEHOLD 1:9/0 1:2/*",
       {1, 2, 3, 0}, 0x0005, {1, 2, 0, 0}, {1, 2, 3, 0}, 'A', 8, 30},
      {"only the lowest letter in force counts",
       "SCHED B 12:00 13:00 all\nROUTEHOLD 1:9/0 1:2/*\nSCHED A 08:00 17:00 all\nROUTECM 1:2/0 1:2/*",
       {1, 2, 3, 0}, 0x0005, {1, 2, 0, 0}, {1, 2, 3, 0}, 'A'},
      {"no-bundle entry on the target", "ROUTECM 1:2/0 1:2/*\nNOBUNDLE 1:2/0", {1, 2, 3, 0}, 0x1005,
       {1, 2, 0, 0}, {1, 2, 3, 0}, 0},
      {"no-bundle entry on the destination is not on the target", "ROUTECM 1:2/0 1:2/*\nNOBUNDLE 1:2/3",
       {1, 2, 3, 0}, 0x0005, {1, 2, 0, 0}, {1, 2, 3, 0}, 0},
      {"no-bundle entry before the route", "NOBUNDLE 1:2/*\nSENDNORM 1:2/3", {1, 2, 3, 0}, 0x1012,
       {1, 2, 3, 0}, {1, 2, 3, 0}, 0},
      {"no-bundle entry under an event not in force",
       "ROUTECM 1:2/0 1:2/*\nSCHED A 08:00 09:00 all\nNOBUNDLE 1:2/0", {1, 2, 3, 0}, 0x0005, {1, 2, 0, 0},
       {1, 2, 3, 0}, 0},
      {"no-bundle exclusion ends its line", "SENDNORM 1:2/*\nNOBUNDLE !1:2/3 1:2/*", {1, 2, 3, 0}, 0x0012,
       {1, 2, 3, 0}, {1, 2, 3, 0}, 0},
      {"no-bundle exclusion, other addresses", "SENDNORM 1:2/*\nNOBUNDLE !1:2/3 1:2/*", {1, 2, 4, 0},
       0x1012, {1, 2, 4, 0}, {1, 2, 4, 0}, 0},
      {"no-bundle check on a point target keeps its point", "SENDNORM 1:2/3\nNOBUNDLE 1:2/3.4",
       {1, 2, 3, 4}, 0x1012, {1, 2, 3, 4}, {1, 2, 3, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    routes(c.route);
    // The weekday can stay fixed because each SCHED line in this table says "all".
    at(c.hour, c.min, 3);
    // 9:9/9.9 occurs in no case, so a target that was never written shows up as a mismatch.
    Address d = c.dest, t{9, 9, 9, 9};
    int16_t event = kUntouched;
    EXPECT_EQ(resolve_route(&d, &t, &event), c.result);
    EXPECT_EQ(t, c.target);
    EXPECT_EQ(d, c.dest_after);
    EXPECT_EQ(event, c.event);
  }
}

TEST_F(Route, PatternsMatchWholeFormsOnly) {
  // A wildcard before a concrete field is no match form of any address.
  routes("");
  cfg.routes[0] = RouteLine{0x0006, {}, addr_pattern(1, -1, 3, -1), 0, 1};
  cfg.routes[1] = RouteLine{0x0006, {}, addr_pattern(-1, 2, 3, 0), 0, 2};
  cfg.route_count = 2;
  Address d{1, 2, 3, 0}, t;
  int16_t event = kUntouched;
  EXPECT_EQ(resolve_route(&d, &t, &event), 0);
  // Command-line polls come first in the table and are passed over.
  cfg.routes[0] = RouteLine{0x0204, {}, {1, 2, 3, 0}, 0, 0};
  cfg.routes[1] = RouteLine{0x0012, {}, {1, 2, 3, 0}, 0, 1};
  // `d` can be reused because its point was 0 from the start, so a fall-back in the first call
  // changes nothing. Both entries name the same address, so 0x0012 can only come from the second.
  EXPECT_EQ(resolve_route(&d, &t, &event), 0x0012);
}

TEST_F(Route, LogsTheDecisionToTheSecondLog) {
  struct Case {
    const char* route;
    // Value for `cfg.portal_outbound`. The two ROUTEIMM cases differ in it alone: the result is
    // 0x0041 both times, while the logged word is CRASH for 0 and IMMEDIATE for 1.
    int16_t pop;
    Address dest;
    uint16_t result;
    const char* line;
  } cases[] = {
      {"ROUTECM 1:2/0 1:2/3", 0, {1, 2, 3, 4}, 0x0005, "Routing packet to 1:2/3.0 via 1:2/0.0 (CRASH)\r\n"},
      {"SENDHOLD 1:2/3", 0, {1, 2, 3, 0}, 0x000A, "Routing packet to 1:2/3.0 via 1:2/3.0 (HOLD)\r\n"},
      {"SENDDIRECT 1:2/3", 0, {1, 2, 3, 0}, 0x0022, "Routing packet to 1:2/3.0 via 1:2/3.0 (DIRECT)\r\n"},
      {"SENDNORM 1:2/3", 0, {1, 2, 3, 0}, 0x0012, "Routing packet to 1:2/3.0 via 1:2/3.0 (NORMAL)\r\n"},
      // Immediate is crash in BinkleyTerm mode, in the log only.
      {"ROUTEIMM 1:2/0 1:2/*", 0, {1, 2, 3, 0}, 0x0041, "Routing packet to 1:2/3.0 via 1:2/0.0 (CRASH)\r\n"},
      {"ROUTEIMM 1:2/0 1:2/*", 1, {1, 2, 3, 0}, 0x0041,
       "Routing packet to 1:2/3.0 via 1:2/0.0 (IMMEDIATE)\r\n"},
      // A send found for the node keeps the point in the target.
      {"SENDCM 1:2/3", 0, {1, 2, 3, 4}, 0x0006, "Routing packet to 1:2/3.0 via 1:2/3.4 (CRASH)\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.route);
    routes(c.route);
    // Comes after `routes`, so that nothing logged while parsing can count towards the exact
    // comparison below.
    clear_logs();
    cfg.portal_outbound = c.pop;
    Address d = c.dest, t;
    int16_t event = kUntouched;
    ASSERT_EQ(resolve_route(&d, &t, &event), c.result);
    EXPECT_EQ(log("second.log"), kStamp + c.line + kStamp + "Packet was bundled.\r\n");
    // The main log is switched on and open, so an empty file means the decision was really kept
    // out of it.
    EXPECT_EQ(log("main.log"), "");
    EXPECT_EQ(console_.text, "");
  }

  // The loop's last case left `cfg.portal_outbound` at 0, which this part relies on without
  // setting it.
  routes("ROUTECM 1:2/0 1:2/*\nNOBUNDLE 1:2/0");
  clear_logs();
  Address d{1, 2, 3, 0}, t;
  int16_t event = kUntouched;
  ASSERT_EQ(resolve_route(&d, &t, &event), 0x1005);
  EXPECT_EQ(log("second.log"), kStamp + "Routing packet to 1:2/3.0 via 1:2/0.0 (CRASH)\r\n" + kStamp +
                                   "Packet was NOT bundled.\r\n");

  // No decision, no line.
  routes("POLLCM 1:2/3");
  clear_logs();
  // With point 4 the POLLCM line doesn't match at first; the fall-back to 1:2/3.0 reaches it, and
  // it must still be passed over. `t` and `event` hold values from the call before, so only the
  // result and the log are checked.
  d = {1, 2, 3, 4};
  ASSERT_EQ(resolve_route(&d, &t, &event), 0);
  EXPECT_EQ(log("second.log"), "");
}

}  // namespace
