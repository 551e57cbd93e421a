// The route-file reader: verbs and their codes, exclusions, schedules and
// their error numbers, line counting and the 500-entry table.
#include <gtest/gtest.h>

#include "address_pattern.h"

#include <string>
#include <vector>

#include "common/exit.h"
#include "common/tables.h"
#include "console_env.h"
#include "common/address_text.h"
#include "core/address.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "settings/route_file.h"
#include "settings/settings_error.h"
#include "test_util.h"

namespace {

// Writes small route files, runs parse_verbs over them and compares the error number and the rows
// left in the global cfg.routes. An Entry is one expected row; its defaults suit a row from the
// first counted line with no schedule in force. Tests with a case table call SetUp() again for
// each case, then read(), then check cfg, since read() itself does not clear earlier rows.
struct Entry {
  uint16_t verb;
  Address src;
  Address dest;
  char event = 0;
  int16_t line = 1;
};

class Verbs : public ::testing::Test {
 protected:
  // Also called by hand inside the case loops. The primary address 2:250/100 is what short
  // addresses are completed from, so a bare 1 becomes 2:250/1.
  void SetUp() override {
    cfg = Settings{};
    start_run();
    ASSERT_TRUE(reserve_table(cfg.routes, kMaxRouteLines));
    cfg.primary_address = Address{2, 250, 100, 0};
  }
  // Leaves the rest of cfg alone, so a test can set route_count or the primary address first. A
  // refused line must come back as a number with the Fatal unset; only a file that can't be opened
  // is tested with it set.
  int16_t read(const std::string& text) {
    testutil::write_file(dir / "route.orx", text);
    cfg.route_file = dir / "route.orx";
    Fatal f;
    const int16_t err = parse_verbs(&f);
    EXPECT_FALSE(f);
    return err;
  }
  void expect(const std::vector<Entry>& want) {
    // ASSERT leaves the function on a wrong count, so the loop does not compare rows that the file
    // never filled.
    ASSERT_EQ(cfg.route_count, want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(cfg.routes[i].verbs, want[i].verb);
      EXPECT_EQ(cfg.routes[i].src_addr, want[i].src);
      EXPECT_EQ(cfg.routes[i].dest_addr, want[i].dest);
      EXPECT_EQ(cfg.routes[i].schedule, want[i].event);
      EXPECT_EQ(cfg.routes[i].line_num, want[i].line);
    }
  }
  testutil::TempDir dir;
};

// The destination expected in SEND, POLL and NOBUNDLE rows, which have no route target.
constexpr Address Z{0, 0, 0, 0};
// A part of -1 is a wildcard; both * and ALL give this pattern.
const Address ANY = addr_pattern(-1, -1, -1, -1);

// For a refused line, want holds the rows stored before the bad word was met.
struct Case {
  const char* text;
  int16_t err;
  std::vector<Entry> want;
};

// The codes are sums of bits: ROUTE 0x0001, SEND 0x0002 or POLL 0x0200, plus CM 0x0004, HOLD
// 0x0008, NORM 0x0010, DIRECT 0x0020 or IMM 0x0040. So POLLHOLD is 0x0208. NOBUNDLE is 0x1000
// alone, and an exclusion adds 0x2000, as in 0x2009.
TEST_F(Verbs, VerbLines) {
  // A ROUTE target is stored as a row of its own and is the destination of the patterns behind it.
  // A bare node number covers all its points (1 gives point -1), while net/node means point 0;
  // POLL needs one exact address and so refuses 101. Errors are 1 to 3 for ROUTE (verb or no
  // target, target, pattern), 4 and 5 for SEND (verb, address), 6 and 7 for POLL (verb, address);
  // NOBUNDLE shares 7, and 8 is an unknown verb.
  const Case cases[] = {
      // The codes of the verb forms.
      {"ROUTECM 2:250/0", 0, {{0x0005, {2, 250, 0, 0}, {2, 250, 0, 0}}}},
      {"ROUTEHOLD 2:250/0", 0, {{0x0009, {2, 250, 0, 0}, {2, 250, 0, 0}}}},
      {"ROUTENORM 2:250/0", 0, {{0x0011, {2, 250, 0, 0}, {2, 250, 0, 0}}}},
      {"ROUTEDIRECT 2:250/0", 0, {{0x0021, {2, 250, 0, 0}, {2, 250, 0, 0}}}},
      {"routeimm 2:250/0", 0, {{0x0041, {2, 250, 0, 0}, {2, 250, 0, 0}}}},
      {"SENDCM 1", 0, {{0x0006, addr_pattern(2, 250, 1, -1), Z}}},
      {"SENDHOLD 1", 0, {{0x000A, addr_pattern(2, 250, 1, -1), Z}}},
      {"SENDNORM 1", 0, {{0x0012, addr_pattern(2, 250, 1, -1), Z}}},
      {"SENDDIRECT 1", 0, {{0x0022, addr_pattern(2, 250, 1, -1), Z}}},
      {"SENDIMM 1", 0, {{0x0042, addr_pattern(2, 250, 1, -1), Z}}},
      {"POLLCM 2:250/1", 0, {{0x0204, {2, 250, 1, 0}, Z}}},
      {"POLLHOLD 2:250/1", 0, {{0x0208, {2, 250, 1, 0}, Z}}},
      {"POLLNORM 2:250/1", 0, {{0x0210, {2, 250, 1, 0}, Z}}},
      {"POLLDIRECT 2:250/1", 0, {{0x0220, {2, 250, 1, 0}, Z}}},
      {"POLLIMM 2:250/1", 0, {{0x0240, {2, 250, 1, 0}, Z}}},
      {"NOBUNDLE 2:250/1", 0, {{0x1000, {2, 250, 1, 0}, Z}}},
      // A route line: the target first, then its patterns; k moves along.
      {"ROUTEHOLD 2:250/0 2:250/* !251/3  3:*", 0,
       {{0x0009, {2, 250, 0, 0}, {2, 250, 0, 0}},
        {0x0009, addr_pattern(2, 250, -1, -1), {2, 250, 0, 0}},
        {0x2009, {2, 251, 3, 0}, {2, 250, 0, 0}},
        {0x0009, addr_pattern(3, -1, -1, -1), {2, 250, 0, 0}}}},
      // Abbreviations start from the primary address.
      {"SENDCM 101 7.1 * ALL", 0,
       {{0x0006, addr_pattern(2, 250, 101, -1), Z}, {0x0006, {2, 250, 7, 1}, Z},
        {0x0006, ANY, Z}, {0x0006, ANY, Z}}},
      {"ROUTECM 251/1", 0, {{0x0005, {2, 251, 1, 0}, {1, 251, 1, 0}}}},  // real_addr: zone 1
      {"NOBUNDLE !2:250/1 *", 0, {{0x3000, {2, 250, 1, 0}, Z}, {0x1000, ANY, Z}}},
      {"NOBUNDLE\t2:250/1", 0, {{0x1000, {2, 250, 1, 0}, Z}}},  // tabs separate words too
      {"SENDCM 2:*/*.* 2:250/*.*", 0, {{0x0006, addr_pattern(2, -1, -1, -1), Z}, {0x0006, addr_pattern(2, 250, -1, -1), Z}}},
      // Whole verbs, whole addresses: each of these was read as something else.
      {"NOBUNDLEX 2:250/1", 8, {}},
      {"ROUTENORMAL 2:250/0 *", 1, {}},
      {"ROUTENORM 2:5020-1 *", 2, {}},
      {"ROUTENORM 2:5020/1 2:5020-2", 3, {{0x0011, {2, 5020, 1, 0}, {2, 5020, 1, 0}}}},
      {"SENDCM 2:250/1,", 5, {}},
      {"SENDCRASH 2:250/1", 4, {}},
      {"POLLCRASH 2:250/1", 6, {}},
      {"POLLCM 2:250/1.", 7, {}},
      // Errors and lines that are ignored.
      {"ROUTE 2:250/0", 1, {}},
      {"ROUTEX 2:250/0", 1, {}},
      {"ROUTECM", 1, {}},
      {"ROUTECM !2:250/0", 2, {}},
      {"ROUTECM X", 2, {}},
      {"ROUTECM 2:250/0 2:250/1 !", 3, {{0x0005, {2, 250, 0, 0}, {2, 250, 0, 0}},
                                        {0x0005, {2, 250, 1, 0}, {2, 250, 0, 0}}}},
      {"SENDCM 1 !", 5, {{0x0006, addr_pattern(2, 250, 1, -1), Z}}},
      {"SEND 2:250/1", 4, {}},
      {"SENDCM", 5, {}},
      {"NOBUNDLE", 7, {}},
      {"POLLCM", 7, {}},
      {"NOBUNDLE !", 7, {}},
      {"POLLCM !2:250/1", 7, {}},
      {"POLLCM 101", 7, {}},
      {"POLLCM *", 7, {}},
      {"POLL 2:250/1", 6, {}},
      {" ROUTECM 2:250/0", 0, {{0x0005, {2, 250, 0, 0}, {2, 250, 0, 0}}}},  // indented: read all the same
      {"FOO BAR", 8, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // GoogleTest runs SetUp() once per test, not per case; without this call the rows of earlier
    // cases would still be counted.
    SetUp();
    EXPECT_EQ(read(std::string(c.text) + "\n"), c.err);
    // Checked after errors too: "SENDCM 1 !" returns 5 but keeps its row for 2:250/1.
    expect(c.want);
  }
}

TEST_F(Verbs, LineCountingAndSchedules) {
  // Blank and comment lines do not count towards line_num, but SCHED lines do.
  EXPECT_EQ(read(";comment\n"
                 "\n"
                 "SENDCM 1\n"                  // line 1, no event
                 "  ; indented comment\n"
                 "# hash comment\n"
                 " \t \n"
                 "SENDCM 2\n"                  // line 2
                 "sched b 22:00 06:30 mon|fri\n"  // line 3
                 "\r\n"
                 "POLLCM 2:250/9\n"            // line 4
                 "SCHED C 1:02 03:04 all\n"    // line 5
                 "\tROUTECM 2:250/0\n"         // line 6
                 "SCHED B 01:00 02:00 SAT\n"),  // line 7, B replaced
            0);
  // A row takes the letter of the last SCHED line above it, or 0 if there is none. The second
  // SCHED B changes the times behind the letter, not the rows already stored.
  expect({{0x0006, addr_pattern(2, 250, 1, -1), Z, 0, 1},
          {0x0006, addr_pattern(2, 250, 2, -1), Z, 0, 2},
          {0x0204, {2, 250, 9, 0}, Z, 'B', 4},
          {0x0005, {2, 250, 0, 0}, {2, 250, 0, 0}, 'C', 6}});
  // ROUTECM is the sixth counted line but the twelfth in the file; file_line keeps the latter for
  // messages.
  EXPECT_EQ(cfg.routes[3].file_line, 12u);  // as an editor counts
  const Schedule& b = cfg.schedules['B' - 'A'];
  EXPECT_EQ(b.letter, 'B');
  EXPECT_EQ(b.starthour, 1);
  EXPECT_EQ(b.startmin, 0);
  EXPECT_EQ(b.endhour, 2);
  EXPECT_EQ(b.endmin, 0);
  // Only SAT, bit 6, is left: the mon|fri of the first B line (0x22) is replaced, not merged.
  EXPECT_EQ(b.day_week, 0x40);
  const Schedule& c = cfg.schedules['C' - 'A'];
  EXPECT_EQ(c.letter, 'C');
  EXPECT_EQ(c.starthour, 1);
  EXPECT_EQ(c.startmin, 2);
  EXPECT_EQ(c.endhour, 3);
  EXPECT_EQ(c.endmin, 4);
  // ALL has a bit of its own and is not the seven day bits together, which would be 0x7F.
  EXPECT_EQ(c.day_week, 0x80);
  EXPECT_EQ(cfg.schedules[0].letter, 0);
}

TEST_F(Verbs, ScheduleDaysAndErrors) {
  // Days are bits from Sunday, bit 0: MON|FRI is 0x02 + 0x20 = 0x22. Error 9 is the start time, 10
  // the end time, 11 a missing, empty or bad first day, 12 an unknown later day and 14 an extra
  // word. The hour may have one digit, the minutes need two: 8:00 passes, 8:0 does not.
  struct {
    const char* line;
    int16_t err;
    uint8_t days;
  } cases[] = {
      {"SCHED A 08:00 17:00 MON|FRI", 0, 0x22},
      {"SCHED A 08:00 17:00 sun|Mon|TUE|wed|thu|fri|sat", 0, 0x7F},
      {"SCHED A 08:00 17:00 MON|ALL", 0, 0x82},
      {"SCHED A 0:00 23:59 all", 0, 0x80},
      {"SCHED A 8:00 9:30 WED", 0, 0x08},
      // Whole day names, times of the day, nothing behind.
      {"SCHED A 08:00 17:00 sun|Mon|TUESDAY", 12, 0},
      {"SCHED A 08:00 17:00 ALLDAYS", 11, 0},
      {"SCHED A 08:00 17:00 MON||FRI|", 11, 0},
      {"SCHED A 08:00 24:00 WED", 10, 0},
      {"SCHED A 08:00 17:60 WED", 10, 0},
      {"SCHED A 8:0 17:00 WED", 9, 0},
      {"SCHED A 08:00 17:00 WED FRI", 14, 0},
      {"SCHED A 08:00 17:00 MON|FOO", 12, 0},
      {"SCHED A 08:00 17:00 MON|FR", 12, 0},
      {"SCHED A 08:00 17:00 FOO|MON", 11, 0},
      {"SCHED A 08:00 17:00 |", 11, 0},
      {"SCHED A 08:00 17:00", 11, 0},
      {"SCHED A 08:00", 10, 0},
      {"SCHED A 08:00 17", 10, 0},
      {"SCHED A 08:00 17:300 ALL", 10, 0},
      {"SCHED A 08 17:00 ALL", 9, 0},
      {"SCHED A -1:00 17:00 ALL", 9, 0},
      {"SCHED A 256:00 17:00 ALL", 9, 0},
      {"SCHED A", 9, 0},
      {"SCHED A x:00 17:00 ALL", 9, 0},
      {"SCHED A 08:00X 17:00 ALL", 9, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    SetUp();
    EXPECT_EQ(read(std::string(c.line) + "\n"), c.err);
    // Holds for refused lines as well: the letter is stored even when a later word is bad.
    EXPECT_EQ(cfg.schedules[0].letter, 'A');
    if (c.err == 0) {
      EXPECT_EQ(cfg.schedules[0].day_week, c.days);
    }
  }
}

// The event letter: one letter A-Z.
TEST_F(Verbs, ScheduleLetter) {
  for (const char* line : {"SCHED", "SCHED 7 00:00 23:59 ALL", "SCHED AB 00:00 23:59 ALL", "SCHEDULE A 00:00 23:59 ALL"}) {
    SCOPED_TRACE(line);
    SetUp();
    // Verbs are compared whole, so SCHEDULE is an unknown verb (8) and not a SCHED with a bad
    // letter (13).
    EXPECT_EQ(read(std::string(line) + "\n"), std::string(line).starts_with("SCHEDULE") ? 8 : 13);
  }
}

// The refused line is named: the file, the line as an editor counts it,
// the line as written and what is wrong.
TEST_F(Verbs, RefusedLineIsNamed) {
  struct {
    std::string text;
    int16_t err;
    std::string detail;
  } cases[] = {
      {"; routes\n\nROUTENORM 2:5020-1 *\n", 2, "3: \"ROUTENORM 2:5020-1 *\": the target \"2:5020-1\" is no address"},
      {"SENDCM 2:250/1\nRoutNorm 2:250/0 *\r\n", 8, "2: \"RoutNorm 2:250/0 *\": unknown verb"},
      {"SCHED N 02:00 25:00 all\n", 10, "1: \"SCHED N 02:00 25:00 all\": the end time \"25:00\" is no time 00:00-23:59"},
      {"POLLCM 2:250/0 250/1X\n", 7, "1: \"POLLCM 2:250/0 250/1X\": \"250/1X\" is no address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    SetUp();
    EXPECT_EQ(read(c.text), c.err);
    EXPECT_EQ(settings_error_text(), cfg.route_file + ":" + c.detail + "\r\n");
  }
}

TEST_F(Verbs, ReadingStopsAtTheFirstError) {
  EXPECT_EQ(read("SENDCM 1\nROUTE 2:1/1\nSENDCM 2\n"), 1);
  EXPECT_EQ(cfg.route_count, 1);
}

TEST_F(Verbs, FiveHundredEntries) {
  // Behind command-line polls; the line that would pass the end is cut and
  // the rest of the file is ignored, errors included.
  cfg.route_count = 3;
  std::string text;
  // With the 3 rows already counted this makes 493, which leaves 7 places.
  for (int i = 0; i < 98; ++i) text += "SENDCM 1 2 3 4 5\n";  // 490 entries
  text += "NOBUNDLE 1 2 3 4 5 6 7 8 9 10 11 12\n";           // 7 of them fit
  text += "ROUTE junk\n";
  // A ROUTE junk line that was read would return 1.
  EXPECT_EQ(read(text), 0);
  EXPECT_EQ(cfg.route_count, 500);
  EXPECT_EQ(cfg.routes[499].verbs, kVerbNoBundle);
  // The last place, 499, goes to node 7 of the twelve; nodes 8 to 12 are dropped without an error.
  EXPECT_EQ(cfg.routes[499].src_addr, (addr_pattern(2, 250, 7, -1)));

  SetUp();
  // A table that is full from the start behaves the same: the bad line is not reported.
  cfg.route_count = 500;
  EXPECT_EQ(read("ROUTE junk\n"), 0);
  SetUp();
  cfg.routes.clear();  // no table: nothing is written
  EXPECT_EQ(read("SENDCM 1\n"), 0);
  EXPECT_EQ(cfg.route_count, 0);
}

TEST_F(Verbs, AnyBytesAnyLength) {
  // The texts with a NUL need their explicit lengths, or they would end there. A NUL inside a line
  // cuts only that line: the 2 is lost, but SENDCM 3 is still read, which makes two rows. A NUL at
  // the start of a line ends the whole reading, so one row is left.
  struct {
    std::string text;
    int16_t err;
    uint16_t entries;
  } cases[] = {
      {"SENDCM" + std::string(400, ' ') + "1 2\n", 0, 2},  // one long line, read whole
      {"SENDCM" + std::string(3000, ' ') + "!\n", 5, 0},
      {std::string("SENDCM 1\0 2\nSENDCM 3\n", 21), 0, 2},
      {std::string("SENDCM 1\n\0SENDCM 2\nSENDCM 3\n", 28), 0, 1},  // NUL first: the end
      {"SENDCM 1", 0, 1},  // no line end
      {"", 0, 0},
      {std::string("\xff\xfe\x01\n", 4), 8, 0},
  };
  for (const auto& c : cases) {
    SetUp();
    EXPECT_EQ(read(c.text), c.err);
    EXPECT_EQ(cfg.route_count, c.entries);
  }
}

TEST_F(Verbs, KStartsAtTheMainAddress) {
  // A different remembered address must not matter: 5 is completed from the primary address
  // 3:30/300 to 3:30/5.
  remember_address(Address{9, 9, 9, 9});
  cfg.primary_address = Address{3, 30, 300, 0};
  EXPECT_EQ(read("SENDCM 5\n"), 0);
  expect({{0x0006, addr_pattern(3, 30, 5, -1), Z}});
}

// A route file that cannot be opened (missing, or a directory) ends the
// run with exit code 100 after its line on the screen.
TEST_F(Verbs, MissingFileEndsTheRun) {
  // Calls parse_verbs directly, because read() would create the file and expects no Fatal.
  for (const std::string& name : {dir / "missing.orx", dir.path()}) {
    SCOPED_TRACE(name);
    cfg.route_file = name;
    testutil::ConsoleEnv e;
    Fatal f;
    // The 0 does not mean success here; the failure is reported through f, so a caller has to look
    // at both.
    EXPECT_EQ(parse_verbs(&f), 0);
    EXPECT_EQ(f.code, 100);
    EXPECT_EQ(e.text, "\r\nRouting configuration file missing.\r\n");
  }
}

}  // namespace
