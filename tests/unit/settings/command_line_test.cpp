// The command-line reader: the switches in their order of comparison, the
// markers, the poll switches, the start values and the usage screen.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/exit.h"
#include "common/tables.h"
#include "console_env.h"
#include "core/address.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "settings/command_line.h"
#include "settings/config_file.h"
#include "test_util.h"

namespace {

// A writable argument vector with "orx" as argument 0.
class Args {
 public:
  // The pointers in p_ lead into the strings held by s_, so s_ must be complete before the first
  // pointer is taken: a later push_back could move the strings and leave p_ dangling.
  Args(std::initializer_list<std::string> a) {
    s_.push_back("orx");
    s_.insert(s_.end(), a.begin(), a.end());
    for (std::string& x : s_) p_.push_back(x.data());
    // The closing null follows the convention of main, where argv[argc] is a null pointer. It goes
    // into p_ alone, so argc() does not count it.
    p_.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(s_.size()); }
  char** argv() { return p_.data(); }
  const std::string& at(size_t i) const { return s_[i]; }

 private:
  std::vector<std::string> s_;
  std::vector<char*> p_;
};

// Puts the globals back to their start state. The two tables are reserved last because assigning a
// new Settings replaces the old ones. ASSERT_TRUE leaves only this function when it fails; the
// calling test goes on.
void reset() {
  cfg = Settings{};
  start_run();
  ASSERT_TRUE(reserve_table(cfg.packet_passwords, kMaxPacketPasswords));
  ASSERT_TRUE(reserve_table(cfg.routes, kMaxRouteLines));
}

// Takes the arguments as its own object, so the changes scan_cmd makes to the words are gone on
// return. Tests that look at the changed words, or use them afterwards, call scan_cmd directly.
int scan(Args a) { return scan_cmd(a.argc(), a.argv()); }

// One command line, the expected return value and the checks to run on cfg afterwards. The
// initializer list does not own its strings: they live as long as the cases array, so a Case must
// not be copied out of it.
struct Case {
  std::initializer_list<std::string> args;
  int ret;
  std::function<void()> check;
};

// Runs one command line per row from a fresh state. A refused value returns 1 and leaves its
// on_command_line marker at 0, so that the configuration file is not locked out by a value that
// was never accepted.
TEST(ScanCmd, Switches) {
  // Numbers keep their low 16 bits here: 70000 - 65536 = 4464. SUPPRESS flips its setting, so
  // giving it twice ends at 0. A word that is no switch ends the reading with 1, but what stood
  // before it stays in effect, as /Q does before "word".
  const Case cases[] = {
      {{"-q"}, 0, [] { EXPECT_EQ(cfg.quiet, 1); }},
      {{"/quiet"}, 0, [] { EXPECT_EQ(cfg.quiet, 1); }},
      {{"/M512"}, 0, [] { EXPECT_EQ(cfg.max_bundle_kb, 512); EXPECT_EQ(cfg.on_command_line.max_bundle_kb, 1); }},
      {{"-m70000"}, 0, [] { EXPECT_EQ(cfg.max_bundle_kb, 4464); }},  // a 16-bit number
      {{"/MX"}, 1, [] { EXPECT_EQ(cfg.on_command_line.max_bundle_kb, 0); }},
      {{"/NRF"}, 0, [] { EXPECT_EQ(cfg.no_flow_routing, 1); EXPECT_EQ(cfg.netmail_count, 0); }},
      {{"/KNULL"}, 0,
       [] {
         // The word starts with KN, and /KN alone means kKillNone. Rules and marker both staying 0
         // show that the longer word is recognised before the short /K form; with the comparisons
         // the other way round, /KNULL would set a kill rule.
         EXPECT_EQ(cfg.kill_empty, 1);
         EXPECT_EQ(cfg.kill_rules, 0);
         EXPECT_FALSE(cfg.busy_flags);
         EXPECT_EQ(cfg.on_command_line.kill_rules, 0);
       }},
      {{"/BB"}, 0, [] { EXPECT_EQ(cfg.portal_outbound, 0); EXPECT_FALSE(cfg.busy_flags); }},
      {{"/bp"}, 0, [] { EXPECT_EQ(cfg.portal_outbound, 1); EXPECT_EQ(cfg.on_command_line.busy_flags, 0); }},
      {{"/BASHBSY"}, 0, [] { EXPECT_EQ(cfg.delete_busy_flags, 1); EXPECT_FALSE(cfg.busy_flags); }},
      {{"/SUPPRESS"}, 0, [] { EXPECT_EQ(cfg.suppress_archiver_output, 1); }},
      {{"/SUPPRESS", "-suppress"}, 0, [] { EXPECT_EQ(cfg.suppress_archiver_output, 0); }},
      {{"/DEBUG"}, 0, [] { EXPECT_EQ(cfg.delete_empty_points, 0); }},
      {{"/D"}, 0, [] { EXPECT_EQ(cfg.delete_empty_points, 1); }},
      {{"/DELETE"}, 0, [] { EXPECT_EQ(cfg.delete_empty_points, 1); }},
      {{"/Nc:\\mail"}, 0,
       [] {
         // The folder is upper-cased and closed with a backslash, so c:\mail becomes C:\MAIL\. The
         // next row shows that a path already ending in a backslash does not get a second one.
         EXPECT_EQ(cfg.netmail[0].path, "C:\\MAIL\\");
         EXPECT_EQ(cfg.netmail_count, 1);
         EXPECT_EQ(cfg.netmail[0].kind, NetmailKind::Ftsc);
         // This marker makes the configuration reader skip its NETMAIL lines, so the folder given
         // here remains the single one.
         EXPECT_EQ(cfg.on_command_line.netmail, 1);
       }},
      {{"/N" + std::string(300, 'n') + "\\"}, 0,
       [] { EXPECT_EQ(cfg.netmail[0].path, std::string(300, 'N') + "\\"); }},
      {{"/Rc:\\route.orx"}, 0, [] { EXPECT_EQ(cfg.route_file, "C:\\ROUTE.ORX"); EXPECT_EQ(cfg.on_command_line.route_file, 1); }},
      {{"/Oc:\\out\\"}, 0, [] { EXPECT_EQ(cfg.outbound, "C:\\OUT\\"); EXPECT_TRUE(cfg.on_command_line.outbound); }},
      {{"/S"}, 0, [] { EXPECT_EQ(cfg.packet_type, PacketType::Type2); }},
      {{"/C"}, 0, [] { EXPECT_EQ(cfg.old_bundle_names, 1); EXPECT_EQ(cfg.on_command_line.old_bundle_names, 1); }},
      {{"/X14"}, 0, [] { EXPECT_EQ(cfg.kill_old_days, 14); EXPECT_EQ(cfg.on_command_line.kill_old_days, 1); }},
      {{"/X 7"}, 0, [] { EXPECT_EQ(cfg.kill_old_days, 7); }},
      {{"/Fmy.cfg"}, 0, [] { EXPECT_EQ(cfg.config_file, "MY.CFG"); }},
      {{"/KA"}, 0, [] { EXPECT_EQ(cfg.kill_rules, kKillAll); EXPECT_EQ(cfg.on_command_line.kill_rules, 1); }},
      {{"/kn"}, 0, [] { EXPECT_EQ(cfg.kill_rules, kKillNone); EXPECT_EQ(cfg.on_command_line.kill_rules, 1); }},
      {{"/KX"}, 1, [] { EXPECT_EQ(cfg.on_command_line.kill_rules, 0); }},
      {{"/K"}, 1, [] {}},
      {{"/Ec:\\sem"}, 0, [] { EXPECT_EQ(cfg.semaphore, "C:\\SEM\\"); }},
      {{"/B"}, 0, [] { EXPECT_TRUE(cfg.busy_flags); EXPECT_EQ(cfg.on_command_line.busy_flags, 1); }},
      {{"/BX"}, 0, [] { EXPECT_TRUE(cfg.busy_flags); EXPECT_EQ(cfg.on_command_line.busy_flags, 1); }},
      {{"/B", "/KA"}, 0, [] { EXPECT_TRUE(cfg.busy_flags); EXPECT_EQ(cfg.kill_rules, kKillAll); }},
      // A value switch with nothing after its letter is refused.
      {{"/M"}, 1, [] { EXPECT_EQ(cfg.on_command_line.max_bundle_kb, 0); }},
      {{"/X"}, 1, [] { EXPECT_EQ(cfg.on_command_line.kill_old_days, 0); }},
      {{"/N"}, 1, [] { EXPECT_EQ(cfg.netmail_count, 0); EXPECT_EQ(cfg.on_command_line.netmail, 0); }},
      {{"/O"}, 1, [] { EXPECT_FALSE(cfg.on_command_line.outbound); }},
      {{"/R"}, 1, [] { EXPECT_EQ(cfg.on_command_line.route_file, 0); }},
      {{"/F"}, 1, [] { EXPECT_EQ(cfg.config_file, "CONFIG.ORX"); }},
      {{"/E"}, 1, [] { EXPECT_EQ(cfg.semaphore, ""); }},
      // Not switches: reading stops there.
      {{"/Z", "/Q"}, 1, [] { EXPECT_EQ(cfg.quiet, 0); }},
      {{"/Q", "word", "/S"}, 1, [] { EXPECT_EQ(cfg.quiet, 1); EXPECT_EQ(cfg.packet_type, PacketType::Type2Plus); }},
      {{""}, 1, [] {}},
      {{"-"}, 1, [] {}},
      {{}, 0, [] {}},
  };
  for (const Case& c : cases) {
    // The rows have no names of their own, so the joined arguments serve as the trace text when a
    // check fails.
    std::string name;
    for (const std::string& a : c.args) name += a + " ";
    SCOPED_TRACE(name);
    // Needed for each row: scan_cmd leaves kill_rules and busy_flags as it finds them, so a /KA or
    // /B from one row would otherwise still be set in the rows after it.
    reset();
    EXPECT_EQ(scan(Args(c.args)), c.ret);
    c.check();
  }
}

// scan_cmd rewrites the caller's strings: a leading dash becomes a slash and the letters become
// upper case. The strings must therefore be writable, which is why Args hands out pointers to its
// own copies and not to literals.
TEST(ScanCmd, ArgumentsChangedInPlace) {
  reset();
  Args a{"-q", "/fcfg.orx"};
  ASSERT_EQ(scan_cmd(a.argc(), a.argv()), 0);
  EXPECT_STREQ(a.argv()[1], "/Q");
  EXPECT_STREQ(a.argv()[2], "/FCFG.ORX");
}

// Gives the settings values that differ from their start values and then reads a command line
// without switches. A setting that scan_cmd forgot to put back would keep the value from here and
// fail its check below.
TEST(ScanCmd, StartValuesButNotTheBusyFlagsAndKillRules) {
  reset();
  cfg.suppress_archiver_output = true, cfg.on_command_line.outbound = true, cfg.main_log_on = true;
  cfg.delete_empty_points = true, cfg.garbled = GarbledRule::Exclude;
  cfg.packet_type = PacketType::Type22, cfg.semaphore = "S\\", cfg.main_log = "L", cfg.outbound = "O\\";
  cfg.netmail[0].path = "N\\", cfg.route_file = "R", cfg.packups[3].archiver = 2, cfg.extra_addresses[5].zone = 1;
  cfg.primary_address.zone = 2, cfg.no_forward = 1, cfg.quiet = 1, cfg.old_bundle_names = 1;
  cfg.kill_old_days = 4, cfg.packup_count = 3, cfg.archiver_count = 2, cfg.max_bundle_kb = 9, cfg.portal_outbound = 1;
  cfg.kill_empty = 1, cfg.no_flow_routing = 1, cfg.config_file = "X";
  // These two are the exception: scan_cmd must hand them on unchanged, which the last two checks
  // confirm.
  cfg.kill_rules = kKillAll, cfg.busy_flags = true;
  EXPECT_EQ(scan(Args{}), 0);
  Settings fresh;
  EXPECT_EQ(cfg.suppress_archiver_output, 0);
  EXPECT_FALSE(cfg.on_command_line.outbound);
  EXPECT_EQ(cfg.main_log_on, 0);
  EXPECT_EQ(cfg.delete_empty_points, 0);
  EXPECT_EQ(cfg.garbled, GarbledRule::Ignore);
  EXPECT_EQ(cfg.packet_type, PacketType::Type2Plus);
  // The joined text is empty only if each of the five strings is empty, so one comparison covers
  // them. The sums further down work the same way, as the values set above are positive.
  EXPECT_EQ(cfg.semaphore + cfg.main_log + cfg.outbound + cfg.netmail[0].path + cfg.route_file, "");
  EXPECT_EQ(cfg.packups[3].archiver, 0);
  EXPECT_EQ(cfg.extra_addresses[5], Address{});
  EXPECT_EQ(cfg.primary_address, Address{});
  EXPECT_EQ(cfg.no_forward + cfg.quiet + cfg.old_bundle_names, 0);
  EXPECT_EQ(cfg.kill_old_days + cfg.packup_count + cfg.archiver_count, 0);
  EXPECT_EQ(cfg.max_bundle_kb, 0);
  // -1 means that no style has been chosen yet. /BB gives 0 and /BP gives 1, and the configuration
  // reader keeps such a choice over a PORTAL line, so the start value has to differ from both.
  EXPECT_EQ(cfg.portal_outbound, -1);
  EXPECT_EQ(cfg.kill_empty + cfg.no_flow_routing, 0);
  EXPECT_EQ(cfg.config_file, "CONFIG.ORX");
  // Never cleared here.
  EXPECT_EQ(cfg.kill_rules, kKillAll);
  EXPECT_TRUE(cfg.busy_flags);
}

// The pairs in want are the expected verbs and node of each stored poll, in the order typed. Their
// number is also the expected route_count. A row can return 1 and still list polls: those accepted
// before the refused word remain.
struct PollCase {
  std::initializer_list<std::string> args;
  int ret;
  std::vector<std::pair<uint16_t, Address>> want;
};

// A poll switch takes the addresses behind it until a word is not one; that word is then read as a
// switch, so "/Q" ends a list properly while "200" is refused. The verbs share 0x200 and add one
// bit for the name: 0x04 for CM, 0x08 for HOLD, 0x10 for NORM, 0x20 for DIRECT and 0x40 for IMM.
TEST(ScanCmd, Polls) {
  const PollCase cases[] = {
      {{"/POLLCM", "2:250/100", "2:250/200", "/Q"}, 0,
       {{0x204, {2, 250, 100, 0}}, {0x204, {2, 250, 200, 0}}}},
      {{"/pollimm", "1:2/3.4"}, 0, {{0x240, {1, 2, 3, 4}}}},
      {{"/POLLHOLD", "1:2/3"}, 0, {{0x208, {1, 2, 3, 0}}}},
      {{"-POLLDIRECT", "1:2/3"}, 0, {{0x220, {1, 2, 3, 0}}}},
      {{"/POLLNORM", "1:2/3"}, 0, {{0x210, {1, 2, 3, 0}}}},
      {{"/POLLHOLD"}, 0, {}},                         // last argument: no entry
      {{"/POLLCM", "250/100"}, 1, {}},                // no zone yet: read as a switch
      {{"/POLLCM", "2:250/100", "250/200"}, 0,        // zone from the node before
       {{0x204, {2, 250, 100, 0}}, {0x204, {2, 250, 200, 0}}}},
      {{"/POLLCM", "2:250/100.1", "5.2"}, 1, {{0x204, {2, 250, 100, 1}}}},  // full form: k stays 0
      {{"/POLLCM", "1:2/3", "200"}, 1, {{0x204, {1, 2, 3, 0}}}},  // no bare node numbers
      {{"/POLLCM", "1:2/*"}, 1, {}},  // no wildcards: no address, read as a switch
      {{"/POLLCM", "2:5020-1"}, 1, {}},  // a typo is no node (2:5020/0 before)
      {{"/POLLCM2:250/1", "2:250/2"}, 0,              // a node attached to the switch
       {{0x204, {2, 250, 1, 0}}, {0x204, {2, 250, 2, 0}}}},
      {{"/POLLCMX"}, 1, {}},
      {{"/POLLX", "2:250/1", "/Q"}, 1, {}},           // unknown poll name: an unknown switch
      {{"/POLL"}, 1, {}},  // no poll name: an unknown switch
      {{"/POLLHOLD", "1:2/3", "/POLLCM", "1:2/4"}, 0,
       {{0x208, {1, 2, 3, 0}}, {0x204, {1, 2, 4, 0}}}},
  };
  for (const PollCase& c : cases) {
    std::string name;
    for (const std::string& a : c.args) name += a + " ";
    SCOPED_TRACE(name);
    reset();
    EXPECT_EQ(scan(Args(c.args)), c.ret);
    // An assertion and not an expectation, because the loop below indexes the table by the size of
    // want.
    ASSERT_EQ(cfg.route_count, c.want.size());
    for (size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(cfg.routes[i].verbs, c.want[i].first);
      EXPECT_EQ(cfg.routes[i].src_addr, c.want[i].second);
      // A poll is kept as an entry of the route table with the node in src_addr. The destination,
      // schedule and line number stay empty, as no line of a route file stands behind it.
      EXPECT_EQ(cfg.routes[i].dest_addr, Address{});
      EXPECT_EQ(cfg.routes[i].schedule, 0);
      EXPECT_EQ(cfg.routes[i].line_num, 0);
    }
  }
}

// scan_cmd does not reset route_count, so the preset 499 leaves one free place. 1:1/1 takes index
// 499; 1:1/2 and 1:1/3 are still read as nodes but dropped without an error, and the /Q behind
// them takes effect.
TEST(ScanCmd, FullPollTableDropsFurtherNodes) {
  reset();
  cfg.route_count = 499;
  EXPECT_EQ(scan(Args{"/POLLCM", "1:1/1", "1:1/2", "1:1/3", "/Q"}), 0);
  EXPECT_EQ(cfg.route_count, 500);
  EXPECT_EQ(cfg.routes[499].src_addr, (Address{1, 1, 1, 0}));
  EXPECT_EQ(cfg.quiet, 1);
  cfg.routes.clear();  // no table at all: nothing is written
  cfg.route_count = 0;
  EXPECT_EQ(scan(Args{"/POLLCM", "1:1/1"}), 0);
  EXPECT_EQ(cfg.route_count, 0);
}

// Gives nearly every setting twice, with different values, to show which side wins. Marked
// settings keep the command line's value, unmarked ones take the file's, and settings that flip
// are flipped by both.
TEST(ScanCmd, TogetherWithTheConfigurationFile) {
  testutil::TempDir dir;
  const std::string file = dir / "c.orx";
  testutil::write_file(file,
                       "QUIET\nPKTTYPE TYPE2+\nKILL NONE\nNETMAIL SQUISH X\nOUTBOUND F:\\O\n"
                       "ROUTEFILE F:\\R\nBSY_FLAG\nSUPPRESS\nKILLOLD 9\nMAXARCSIZE 9\nPORTAL\n"
                       "SEMAPHORE F:\\S\nOLDARCNAME\n");
  reset();
  Args a{"/Q", "/S", "/KA", "/Nn", "/Oo", "/Rr", "/B", "/SUPPRESS", "/X1", "/M2", "/BB", "/Ee",
         "/F" + file};
  // The command line has to be read first: it names the file and sets the markers that
  // parse_config obeys, and it would clear settings the file had already made.
  ASSERT_EQ(scan_cmd(a.argc(), a.argv()), 0);
  // The path was upper-cased with the rest of the argument; the platform
  // finds the file whatever the case.
  Fatal fatal;
  ASSERT_EQ(parse_config(&fatal), 0);
  // /Q sets quiet to 1 and the file's QUIET line flips it back to 0. The same happens below with
  // SUPPRESS.
  EXPECT_EQ(cfg.quiet, 0);
  // /S has no marker, so the file's PKTTYPE line replaces its Type2.
  EXPECT_EQ(cfg.packet_type, PacketType::Type2Plus);
  EXPECT_EQ(cfg.kill_rules, kKillAll);
  // BSY_FLAG is skipped because of the /B marker. The value also survives the end of the file,
  // where it would be inverted if no semaphore directory were set; /Ee supplies one.
  EXPECT_TRUE(cfg.busy_flags);
  EXPECT_EQ(cfg.netmail_count, 1);
  EXPECT_EQ(cfg.netmail[0].path, "N\\");
  EXPECT_EQ(cfg.outbound, "O\\");
  EXPECT_EQ(cfg.route_file, "R");
  EXPECT_EQ(cfg.suppress_archiver_output, 0);
  EXPECT_EQ(cfg.kill_old_days, 1);
  EXPECT_EQ(cfg.max_bundle_kb, 2);
  EXPECT_EQ(cfg.portal_outbound, 0);
  EXPECT_EQ(cfg.semaphore, "E\\");
  EXPECT_EQ(cfg.old_bundle_names, 1);  // no /C: the file's line applies
}

// What the command line refuses is named as typed.
TEST(ScanCmd, RefusedWordsAreNamed) {
  // An unknown poll name is reported as an unknown switch, while a bad node attached to a known
  // one is quoted beside the switch. Once a list has a valid node, a bad word after it ends the
  // list and is itself the unknown switch. Since scan_cmd upper-cases the arguments, the typed
  // spelling has to be kept for these texts.
  const struct {
    std::initializer_list<std::string> args;
    const char* error;
  } cases[] = {
      {{"-POLLXX", "2:250/1"}, "unknown switch -POLLXX"},
      {{"-q", "foo"}, "unknown switch foo"},
      {{"-Zap"}, "unknown switch -Zap"},
      {{"-WHY", "463/68"}, "-WHY needs node addresses, the first with its zone: \"463/68\" is none"},
      {{"-why"}, "-why needs node addresses, the first with its zone"},
      {{"-WHY2:5020-1"}, "-WHY2:5020-1: \"2:5020-1\" is no address"},
      {{"-POLLCM2:5020-1"}, "-POLLCM2:5020-1: \"2:5020-1\" is no address"},
      {{"-POLLCM", "2:250/1", "2:5020-1"}, "unknown switch 2:5020-1"},
      {{"-mx"}, "-mx needs a number"},
      {{"-kq"}, "-kq: -kA or -kN expected"},
      {{"-f"}, "-f needs a value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    reset();
    EXPECT_EQ(scan(Args(c.args)), 1);
    EXPECT_EQ(command_line_error(), c.error);
  }
  // A command line that is accepted must leave no message, even after the refused ones above.
  reset();
  EXPECT_EQ(scan(Args{"-q"}), 0);
  EXPECT_EQ(command_line_error(), "");
}

// The usage and the version in the forms Linux tools take; the documented
// short forms of the switches stay.
TEST(ScanCmd, HelpAndVersion) {
  for (const char* help : {"-?", "/?", "-h", "-H", "/h", "--help", "--HELP", "-help"}) {
    SCOPED_TRACE(help);
    reset();
    // The 2 asks for the usage screen. /Z alone would give 1, so this result also shows that
    // nothing behind the help word is read.
    EXPECT_EQ(scan(Args{help, "/Z"}), 2);
  }
  reset();
  EXPECT_EQ(scan(Args{"--version"}), 3);
  reset();
  // Only the complete word gives 3; another word that starts with --ver is refused like an unknown
  // switch.
  EXPECT_EQ(scan(Args{"--verbose"}), 1);
  EXPECT_EQ(command_line_error(), "unknown switch --verbose");
  reset();
  // Unlike SUPPRESS, quiet is set and not flipped here, so giving it twice leaves it at 1.
  EXPECT_EQ(scan(Args{"/QUIET", "-Q"}), 0);
  EXPECT_EQ(cfg.quiet, 1);
}

TEST(Syntax, UsageScreenWaitsAfterTheFourteenthText) {
  reset();
  // A regular expression, hence the escaped dots and question mark. <KEY> is no part of the
  // output: the check inserts it where the first key was awaited, which ties the pause to its
  // place between two lines. The .* skip the lines not spelled out, and the $ allows nothing after
  // the last one.
  const char* screen1 =
      "\r\nUSAGE: ORX -mMAXARCSIZE -q -nNETPATH -oOUTPATH -rROUTEFILE\r\n"
      ".*-BASHBSY        Delete and Ignore ALL \\.BSY flags\\.\r\n"
      "\r\nPress Any Key to Continue<KEY>\r\n\n-KNULL          Kill all null messages\\.\r\n"
      ".*-s              Use \"Stone Aged\" FSC-0001 packet format\\.\r\n"
      "-d              Delete unused point directories\\.\r\n"
      "-TRY            Dry run: tell what a run would do now, change nothing\\.\r\n"
      "-WHY node\\.\\.     Show the route table's decision for the nodes\\.\r\n"
      "-\\?              This help screen\\.\r\n"
      "-h, --help      This help screen\\.\r\n"
      "--version       Show the name and version\\.\r\n$";
  {
    testutil::ConsoleEnv e;
    syntax();
    EXPECT_TRUE(::testing::internal::RE::PartialMatch(e.text.substr(0, e.text_at_first_key) + "<KEY>" +
                                                          e.text.substr(e.text_at_first_key),
                                                      ::testing::internal::RE(screen1)))
        << e.text;
    // The screen waits once; the second half runs through to its end.
    EXPECT_EQ(e.keys, 1);
  }
  // "/?" asks for the screen and stops the reading there ("/Z" is never
  // read); the run sequence then shows it and ends with exit code 0.
  Args a{"/Q", "-?", "/Z"};
  EXPECT_EQ(scan_cmd(a.argc(), a.argv()), 2);
  // /Q stood before the help word and has therefore been applied.
  EXPECT_EQ(cfg.quiet, 1);
}

}  // namespace
