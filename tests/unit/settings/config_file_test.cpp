// The configuration file reader: every keyword with its prefix rule and
// error numbers, the markers of the command line, the end-of-file rules.
#include <gtest/gtest.h>

#include "address_pattern.h"

#include <functional>
#include <string>

#include "common/exit.h"
#include "common/tables.h"
#include "console_env.h"
#include "core/address.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "settings/config_file.h"
#include "settings/settings_error.h"
#include "test_util.h"

namespace {

// The three settings every accepted file needs.
const std::string B = "OUTBOUND C:\\OUT\nNETMAIL C:\\NET\nROUTEFILE C:\\ROUTE.ORX\n";

// Makes the long inputs that overfill a table by one, such as 501 PKT_PASS lines for 500 places or
// 21 PACKER_DEF lines for 20.
std::string repeat(const std::string& line, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += line;
  return s;
}

class Cfg : public ::testing::Test {
 protected:
  // gtest calls this once before each test, and the tests call it again before each row, because
  // many files are read within one test body. The tables are reserved after the assignment, which
  // would otherwise replace them.
  void SetUp() override {
    cfg = Settings{};
    start_run();
    ASSERT_TRUE(reserve_table(cfg.packet_passwords, kMaxPacketPasswords));
    ASSERT_TRUE(reserve_table(cfg.routes, kMaxRouteLines));
  }
  // Writes the text as the configuration file, reads it and returns the reader's error number, 0
  // for an accepted file. What a test puts into cfg beforehand is kept, apart from config_file,
  // which is pointed at the file just written.
  int16_t read(const std::string& text) {
    testutil::write_file(dir / "config.orx", text);
    cfg.config_file = dir / "config.orx";
    Fatal f;
    const int16_t err = parse_config(&f);
    // A bad line is reported through the return value alone. Fatal is kept for a file that cannot
    // be opened, which these tests do not expect.
    EXPECT_FALSE(f);
    return err;
  }
  // Lives as long as the test, so the rows of one test write to the same path one after the other.
  testutil::TempDir dir;
};

// One file text with its expected error number and the checks on cfg. The optional before step
// plays the part of the command line by setting values and markers ahead of the reading; rows that
// leave it out get an empty function.
struct Case {
  const char* what;
  std::string text;
  int16_t err;
  std::function<void()> check;
  std::function<void()> before = [] {};
};

// Checks each keyword through a complete file. B supplies the three required settings, without
// which an otherwise good file would end in error 9, 10 or 11. It usually comes last; rows that
// test a replaced OUTBOUND or ROUTEFILE put it first.
TEST_F(Cfg, Keywords) {
  // Repeated lines follow different rules. QUIET, NOROUTEFLO and KILLNULL flip their setting, so
  // two of them give 0; the first SEMAPHORE and the first of PORTAL and BINKLEY win; OUTBOUND
  // takes the last. Numbers above 65535 are refused here, while the command line cuts them to 16
  // bits. A full table drops further entries without an error.
  const Case cases[] = {
      // ADDRESS.
      {"primary with domain", "ADDRESS 2:250/100@FidoNet.Org\n" + B, 0,
       [] {
         EXPECT_EQ(cfg.primary_address, (Address{2, 250, 100, 0}));
         // The domain is put into lower case and cut at its first dot. In the next row 14
         // characters are kept, which ends ABCDEFGHIJKLMNOP at n.
         EXPECT_EQ(cfg.primary_domain, "fidonet");
         EXPECT_EQ(cfg.address_count, 1);
       }},
      {"primary domain: 14 read, then the cut", "ADDRESS 2:250/100@ABCDEFGHIJKLMNOP.ORG\n" + B, 0,
       [] { EXPECT_EQ(cfg.primary_domain, "abcdefghijklmn"); }},
      {"aka", "ADDRESS 2:250/100\nADDRESS 2:250/101.5@OTHER\n" + B, 0,
       [] {
         // The first ADDRESS line fills primary_address and later ones go to extra_addresses from
         // index 0, so the extra index runs two behind address_count.
         EXPECT_EQ(cfg.extra_addresses[0], (Address{2, 250, 101, 5}));
         // The domain of a further address is accepted but must not end up as the primary domain.
         EXPECT_EQ(cfg.primary_domain, "");
         EXPECT_EQ(cfg.address_count, 2);
       }},
      {"primary unreadable", "ADDRESS X\n" + B, 1, [] {}},
      {"no separator after the keyword: no keyword", "ADDRESS2:250/100\n" + B, 8, [] {}},
      {"primary a typo", "ADDRESS 2:5020-999\n" + B, 1, [] { EXPECT_EQ(cfg.address_count, 0); }},
      {"primary with text after it", "ADDRESS 2:5020/999 2:5020/998\n" + B, 1, [] {}},
      {"aka a typo", "ADDRESS 2:250/100\nADDRESS 2:250/100,1\n" + B, 2, [] {}},
      {"keyword alone", "ADDRESS\n" + B, 1, [] {}},
      {"aka unreadable", "ADDRESS 2:250/100\nADDRESS junk\n" + B, 2, [] {}},
      {"101 addresses", repeat("ADDRESS 2:250/1\n", 100) + "ADDRESS 3:1/2\n" + B, 0,
       [] {
         // The count includes the primary address, so 100 addresses use extra_addresses 0 to 98.
         // The 101st line, 3:1/2, is dropped without an error and index 99 stays empty.
         EXPECT_EQ(cfg.address_count, 100);
         EXPECT_EQ(cfg.extra_addresses[98], (Address{2, 250, 1, 0}));
         EXPECT_EQ(cfg.extra_addresses[99], Address{});
       }},
      // PORTAL, BINKLEY.
      {"portal first", "PORTAL\nBINKLEY\n" + B, 0, [] { EXPECT_EQ(cfg.portal_outbound, 1); }},
      {"binkley first", "BINKLEY\nPORTAL\n" + B, 0, [] { EXPECT_EQ(cfg.portal_outbound, 0); }},
      {"neither", B, 0, [] { EXPECT_EQ(cfg.portal_outbound, 0); }},
      {"style from the command line", "PORTAL\n" + B, 0, [] { EXPECT_EQ(cfg.portal_outbound, 0); },
       [] { cfg.portal_outbound = 0; }},
      // SEMAPHORE.
      {"semaphore", "SEMAPHORE C:\\SEM\nSEMAPHORE D:\\X\\\n" + B, 0,
       [] { EXPECT_EQ(cfg.semaphore, "C:\\SEM\\"); }},
      {"semaphore without directory", "SEMAPHORE\n" + B, 0, [] { EXPECT_EQ(cfg.semaphore, ""); }},
      {"semaphore from the command line", "SEMAPHORE C:\\SEM\n" + B, 0,
       [] { EXPECT_EQ(cfg.semaphore, "E:\\"); }, [] { cfg.semaphore = "E:\\"; }},
      // PacketPassword.
      {"password", "PKT_PASS 2:250/* secretpa\n" + B, 0,
       [] {
         ASSERT_EQ(cfg.packet_password_count, 1);
         EXPECT_EQ(cfg.packet_passwords[0].address, (addr_pattern(2, 250, -1, -1)));
         // Passwords are stored in upper case. This one has exactly 8 characters, the longest
         // accepted; the row below is refused with 9.
         EXPECT_EQ(cfg.packet_passwords[0].password, "SECRETPA");
       }},
      {"password of 9: the packet holds 8", "PKT_PASS 2:250/* secretpas\n" + B, 1,
       [] { EXPECT_EQ(cfg.packet_password_count, 0); }},
      {"password for a typo", "PKT_PASS 2:250-1 PW\n" + B, 1, [] {}},
      {"password and more", "PKT_PASS 2:250/1 PW X\n" + B, 1, [] {}},
      {"password with tab", "PKT_PASS\t2:250/1\tpw\n" + B, 0,
       [] { EXPECT_EQ(cfg.packet_passwords[0].password, "PW"); }},
      {"password missing", "PKT_PASS 2:250/1\n" + B, 1, [] {}},
      {"password: keyword alone", "PKT_PASS\n" + B, 1, [] {}},
      {"500 passwords", repeat("PKT_PASS 2:250/1 PW\n", 501) + B, 0,
       [] { EXPECT_EQ(cfg.packet_password_count, 500); }},
      // NOROUTEFLO: the whole line.
      {"noroutefl", "noroutEflo\n" + B, 0, [] { EXPECT_EQ(cfg.no_flow_routing, 1); }},
      {"noroutefl twice", "NOROUTEFLO\nNOROUTEFLO\n" + B, 0, [] { EXPECT_EQ(cfg.no_flow_routing, 0); }},
      {"noroutefl and a blank", "NOROUTEFLO \n" + B, 0, [] { EXPECT_EQ(cfg.no_flow_routing, 1); }},
      {"noroutefl and a word", "NOROUTEFLO X\n" + B, 17, [] {}},
      {"norouteflow", "NOROUTEFLOW\n" + B, 8, [] {}},
      {"noroutefl from the command line", "NOROUTEFLO\n" + B, 0, [] { EXPECT_EQ(cfg.no_flow_routing, 0); },
       [] { cfg.no_flow_routing = 1; }},
      // KILLNULL.
      {"killnull dwarz", "KILLNULL dwarz\n" + B, 0,
       [] {
         // One line sets both: KILLNULL alone handles kill_empty, and the word DWARZ adds
         // blank_is_empty.
         EXPECT_EQ(cfg.kill_empty, 1);
         EXPECT_EQ(cfg.blank_is_empty, 1);
       }},
      {"killnull twice", "KILLNULL DWARZ\nKILLNULL\n" + B, 0,
       [] {
         EXPECT_EQ(cfg.kill_empty, 0);
         // The second KILLNULL flips kill_empty back to 0 but does not touch what DWARZ had set.
         EXPECT_EQ(cfg.blank_is_empty, 1);
       }},
      {"killnull no blank before dwarz", "KILLNULLDWARZ\n" + B, 8, [] {}},
      {"killnull another word", "KILLNULL DWARF\n" + B, 17, [] {}},
      // MAXSIZE.
      {"maxsize", "MAXSIZE 8192\n" + B, 0, [] { EXPECT_EQ(cfg.max_text_size, 8192); }},
      {"maxsize missing", "MAXSIZE\n" + B, 18, [] {}},
      {"maxsize not a number", "MAXSIZE 16K\n" + B, 18, [] {}},
      {"maxsize no line", B, 0, [] { EXPECT_EQ(cfg.max_text_size, 16384); }},
      {"maxsize beyond 16 bits", "MAXSIZE 70000\n" + B, 18, [] {}},
      {"maxsize 65535", "MAXSIZE 65535\n" + B, 0, [] { EXPECT_EQ(cfg.max_text_size, 65535); }},
      // SUPPRESS, QUIET, DEL_EMPTY, NOFORWARD, WORKDIR.
      {"suppress", "SUPPRESS\n" + B, 0, [] { EXPECT_EQ(cfg.suppress_archiver_output, 1); }},
      {"quiet twice", "QUIET\nquiet\n" + B, 0, [] { EXPECT_EQ(cfg.quiet, 0); }},
      {"quietly", "QUIETLY\n" + B, 8, [] {}},
      {"quiet and a word", "QUIET PLEASE\n" + B, 17, [] {}},
      {"del_empty", "DEL_EMPTY\n" + B, 0, [] { EXPECT_EQ(cfg.delete_empty_points, 1); }},
      {"del_emp", "DEL_EMP\n" + B, 8, [] {}},
      {"noforward", "NOFORWARD\n" + B, 0, [] { EXPECT_EQ(cfg.no_forward, 1); }},
      {"workdir", "WORKDIR C:\\TMP\nWORKDIR\n" + B, 0, [] {}},
      // OUTBOUND.
      {"outbound replaced", B + "OUTBOUND D:\\OUT2\\\n", 0,
       [] { EXPECT_EQ(cfg.outbound, "D:\\OUT2\\"); }},
      {"outbound held whole", B + "OUTBOUND C:\\" + std::string(300, 'O') + "\n", 0,
       [] { EXPECT_EQ(cfg.outbound, "C:\\" + std::string(300, 'O') + "\\"); }},
      {"outbound missing", "OUTBOUND\n" + B, 3, [] {}},
      {"outbound from the command line", "OUTBOUND\n" + B, 0,
       [] { EXPECT_EQ(cfg.outbound, "X:\\"); }, [] { cfg.on_command_line.outbound = true; cfg.outbound = "X:\\"; }},
      // ROUTEFILE.
      {"routefile", B + "ROUTEFILE D:\\R.ORX\\\n", 0, [] { EXPECT_EQ(cfg.route_file, "D:\\R.ORX"); }},
      {"routefile missing", "ROUTEFILE\n" + B, 5, [] {}},
      {"routefile from the command line", "ROUTEFILE\n" + B, 0,
       [] { EXPECT_EQ(cfg.route_file, "D:\\R"); }, [] { cfg.on_command_line.route_file = 1; cfg.route_file = "D:\\R"; }},
      // KILLOLD.
      {"killold", "KILLOLD 14\n" + B, 0, [] { EXPECT_EQ(cfg.kill_old_days, 14); }},
      {"killold not a number", "KILLOLD X\n" + B, 6, [] {}},
      {"killold missing", "KILLOLD\n" + B, 6, [] {}},
      {"killold from the command line", "KILLOLD X\n" + B, 0, [] { EXPECT_EQ(cfg.kill_old_days, 3); },
       [] { cfg.on_command_line.kill_old_days = 1; cfg.kill_old_days = 3; }},
      // MAXARCSIZE.
      {"maxarcsize", "MAXARCSIZE 512\n" + B, 0, [] { EXPECT_EQ(cfg.max_bundle_kb, 512); }},
      {"maxarcsize beyond 16 bits", "MAXARCSIZE 65537\n" + B, 7, [] {}},
      {"maxarcsize and more", "MAXARCSIZE 512 KB\n" + B, 7, [] {}},
      {"killold beyond 16 bits", "KILLOLD 65536\n" + B, 6, [] {}},
      {"maxarcsize not a number", "MAXARCSIZE K\n" + B, 7, [] {}},
      {"maxarcsize from the command line", "MAXARCSIZE K\n" + B, 0, [] { EXPECT_EQ(cfg.max_bundle_kb, 9); },
       [] { cfg.on_command_line.max_bundle_kb = 1; cfg.max_bundle_kb = 9; }},
      // GRUNGY.
      {"grungy ignore", "GRUNGY DELETE\nGRUNGY IGNORE\n" + B, 0, [] { EXPECT_EQ(cfg.garbled, GarbledRule::Ignore); }},
      {"grungy delete", "GRUNGY delete\n" + B, 0, [] { EXPECT_EQ(cfg.garbled, GarbledRule::Delete); }},
      {"grungy deleted", "GRUNGY DELETED\n" + B, 1, [] {}},
      {"grungy exclude", "GRUNGY EXCLUDE\n" + B, 0, [] { EXPECT_EQ(cfg.garbled, GarbledRule::Exclude); }},
      {"grungy prefix too short", "GRUNGY DEL\n" + B, 1, [] {}},
      {"grungy missing", "GRUNGY\n" + B, 1, [] {}},
      {"grungyx: no keyword", "GRUNGYX EXCLUDE\n" + B, 8, [] {}},
      // OLDARCNAME.
      {"oldarcname", "OLDARCNAME\n" + B, 0, [] { EXPECT_EQ(cfg.old_bundle_names, 1); }},
      {"oldarcname from the command line", "OLDARCNAME\n" + B, 0, [] { EXPECT_EQ(cfg.old_bundle_names, 0); },
       [] { cfg.on_command_line.old_bundle_names = 1; }},
      // LOGFILE, VLOGFILE.
      {"logfiles", "LOGFILE c:\\orx.log\nVLOGFILE C:\\V.LOG\n" + B, 0,
       [] {
         EXPECT_EQ(cfg.main_log, "C:\\ORX.LOG");
         EXPECT_EQ(cfg.main_log_on, 1);
         EXPECT_EQ(cfg.second_log, "C:\\V.LOG");
         EXPECT_EQ(cfg.second_log_on, 1);
       }},
      {"logfile without a name", "LOGFILE A.LOG\nLOGFILE\nVLOGFILE\n" + B, 0,
       [] {
         // LOGFILE without a name is no error: it switches the log off, even when an earlier line
         // had named one.
         EXPECT_EQ(cfg.main_log_on, 0);
         EXPECT_EQ(cfg.second_log_on, 0);
       }},
      // PKTTYPE.
      {"type 2.2 with domains", "PKTTYPE TYPE2.2 DOMAIN\n" + B, 0,
       [] {
         EXPECT_EQ(cfg.packet_type, PacketType::Type22);
         // DOMAIN is accepted behind TYPE2.2 only; the row with TYPE2+ DOMAIN ends in error 1.
         EXPECT_EQ(cfg.domain_support, 1);
       }},
      {"type 2.2", "PKTTYPE TYPE2.2\n" + B, 0,
       [] {
         EXPECT_EQ(cfg.packet_type, PacketType::Type22);
         EXPECT_EQ(cfg.domain_support, 0);
       }},
      {"type 2+", "PKTTYPE TYPE2\nPKTTYPE TYPE2+\n" + B, 0, [] { EXPECT_EQ(cfg.packet_type, PacketType::Type2Plus); }},
      {"type2x", "PKTTYPE TYPE2X\n" + B, 1, [] {}},
      {"type 2+ with domains", "PKTTYPE TYPE2+ DOMAIN\n" + B, 1, [] {}},
      {"type unknown", "PKTTYPE TYPE3\n" + B, 1, [] {}},
      {"type missing", "PKTTYPE\n" + B, 1, [] {}},
      // PACKER_DEF and PACKUP.
      {"packer", "PACKER_DEF Z pkzip   -a\n" + B, 0,
       [] {
         EXPECT_EQ(cfg.archiver_count, 1);
         // The command is rebuilt word by word: upper case, a single blank between words however
         // many were written, and one blank at the end.
         EXPECT_EQ(cfg.archivers[0], "PKZIP -A ");
       }},
      {"packer alone", "PACKER_DEF\n" + B, 12, [] {}},
      {"packer without command", "PACKER_DEF Z\n" + B, 13, [] {}},
      {"packer: words split at spaces only", "PACKER_DEF Z\tPKZIP\n" + B, 12, [] {}},
      {"packer: the identifier is one character", "PACKER_DEF ZIP ZIP -J\n" + B, 12, [] {}},
      {"21 packers", repeat("PACKER_DEF Z ZIP\n", 21) + B, 0, [] { EXPECT_EQ(cfg.archiver_count, 20); }},
      {"long archiver command held whole",
       "PACKER_DEF Z " + std::string(200, 'C') + " -A\n" + B, 0,
       [] { EXPECT_EQ(cfg.archivers[0], std::string(200, 'C') + " -A "); }},
      {"packup", "PACKER_DEF Z ZIP\nPACKER_DEF A ARC A\nPACKUP A 2:250/* 251/3\n" + B, 0,
       [] {
         // One PACKUP line makes an entry for each address on it, so a single line gives two here.
         ASSERT_EQ(cfg.packup_count, 2);
         EXPECT_EQ(cfg.packups[0].address, (addr_pattern(2, 250, -1, -1)));
         // The entry holds the index of the packer and not its letter: A was defined second, which
         // gives 1. That is why PACKER_DEF must come before the PACKUP that uses it; the other
         // order ends in error 14.
         EXPECT_EQ(cfg.packups[0].archiver, 1);
         // 251/3 has no zone of its own and takes zone 2 from the address before it.
         EXPECT_EQ(cfg.packups[1].address, (Address{2, 251, 3, 0}));
       }},
      {"packup before packer", "PACKUP Z 2:250/1\nPACKER_DEF Z ZIP\n" + B, 14, [] {}},
      {"packup alone", "PACKER_DEF Z ZIP\nPACKUP\n" + B, 12, [] {}},
      {"packup without address", "PACKER_DEF Z ZIP\nPACKUP Z\n" + B, 16, [] {}},
      {"packup unreadable address", "PACKER_DEF Z ZIP\nPACKUP Z 2/3\n" + B, 15, [] {}},
      {"packup a typo", "PACKER_DEF Z ZIP\nPACKUP Z 2:5020-1\n" + B, 15, [] { EXPECT_EQ(cfg.packup_count, 0); }},
      {"packup by a word", "PACKER_DEF Z ZIP\nPACKUP ZIP 2:*\n" + B, 14, [] {}},
      {"packup for every address", "PACKER_DEF Z ZIP\nPACKUP Z * *:* ALL 2:*/*.*\n" + B, 0,
       [] {
         ASSERT_EQ(cfg.packup_count, 4);
         for (int i = 0; i < 3; ++i) EXPECT_EQ(cfg.packups[i].address, addr_pattern(-1, -1, -1, -1));
         EXPECT_EQ(cfg.packups[3].address, addr_pattern(2, -1, -1, -1));
       }},
      // PACKER_TEST: the identifier of an earlier PACKER_DEF, then the command.
      {"packer test", "PACKER_DEF Z ZIP -J\nPACKER_DEF A ARJ A\nPACKER_TEST a arj  t\n" + B, 0,
       [] {
         // archiver_tests runs parallel to archivers. The lower-case a finds packer A at index 1,
         // and Z at index 0, which has no PACKER_TEST line, keeps an empty command.
         EXPECT_EQ(cfg.archiver_tests[0], "");
         EXPECT_EQ(cfg.archiver_tests[1], "ARJ T ");
         EXPECT_EQ(cfg.archivers[1], "ARJ A ");
       }},
      {"packer test alone", "PACKER_DEF Z ZIP\nPACKER_TEST\n" + B, 12, [] {}},
      {"packer test without command", "PACKER_DEF Z ZIP\nPACKER_TEST Z\n" + B, 13, [] {}},
      {"packer test before packer", "PACKER_TEST Z UNZIP -T\nPACKER_DEF Z ZIP\n" + B, 14, [] {}},
      {"packup 500", "PACKER_DEF Z ZIP\nPACKUP Z" + repeat(" 2:1/1", 501) + "\nPACKUP Z X\n" + B, 0,
       [] { EXPECT_EQ(cfg.packup_count, 500); }},
      // KILL.
      {"kill all", "KILL all\n" + B, 0, [] { EXPECT_EQ(cfg.kill_rules, kKillAll); }},
      {"kill none intransit", "KILL NONE\nKILL INTRANSIT\n" + B, 0,
       [] { EXPECT_EQ(cfg.kill_rules, kKillNone | kKillInTransit); }},
      {"kill normal keeps busy flags", "BSY_FLAG\nKILL ALL\nKILL NORMAL\nSEMAPHORE C:\\S\n" + B, 0,
       [] {
         // KILL NORMAL clears the rules that KILL ALL had set. The busy flags are held apart from
         // them and stay on; the SEMAPHORE line is there because without a directory busy_flags
         // would be inverted at the end of the file.
         EXPECT_EQ(cfg.kill_rules, 0);
         EXPECT_TRUE(cfg.busy_flags);
       }},
      {"kill intrans is too short", "KILL INTRANS\n" + B, 21, [] {}},
      {"kill non", "KILL NON\n" + B, 21, [] {}},
      {"kill north", "KILL NORTH\n" + B, 21, [] {}},
      {"kill without a word", "KILL\n" + B, 21, [] {}},
      {"kill and a blank", "KILL \n" + B, 21, [] {}},
      {"kill from the command line", "KILL NONE\n" + B, 0,
       [] { EXPECT_EQ(cfg.kill_rules, kKillAll); },
       [] { cfg.on_command_line.kill_rules = true; cfg.kill_rules = kKillAll; }},
      // BSY_FLAG and the semaphore directory.
      {"no flags, no semaphore", B, 0, [] { EXPECT_TRUE(cfg.busy_flags); }},
      {"flags, no semaphore", "BSY_FLAG\n" + B, 0, [] { EXPECT_FALSE(cfg.busy_flags); }},
      {"no flags, semaphore", "SEMAPHORE C:\\S\n" + B, 0, [] { EXPECT_FALSE(cfg.busy_flags); }},
      {"flags, semaphore", "SEMAPHORE C:\\S\nBSY_FLAG\n" + B, 0,
       [] { EXPECT_TRUE(cfg.busy_flags); }},
      {"flags from the command line", "BSY_FLAG\n" + B, 0, [] { EXPECT_FALSE(cfg.busy_flags); },
       [] { cfg.on_command_line.busy_flags = true; cfg.busy_flags = true; }},
      {"bsy_flag with marker only", "BSY_FLAG\n" + B, 0, [] { EXPECT_TRUE(cfg.busy_flags); },
       [] { cfg.on_command_line.busy_flags = true; }},
      // NODELIST (several, in order) and VIA_FORM.
      {"nodelists", "NODELIST C:\\NL\\NODELIST\nnodelist net250.txt extra\n" + B, 0,
       [] {
         // Each NODELIST line adds one file, in the order of the lines. The first word behind the
         // keyword is the name and the rest, here "extra", is ignored.
         EXPECT_EQ(cfg.nodelists, (std::vector<std::string>{"C:\\NL\\NODELIST", "NET250.TXT"}));
         EXPECT_FALSE(cfg.via_fts4009);
       }},
      {"nodelist without a file", "NODELIST \n" + B, 22, [] {}},
      {"via form", "VIA_FORM fts4009\n" + B, 0, [] { EXPECT_TRUE(cfg.via_fts4009); }},
      {"via form unknown", "VIA_FORM FTS0001\n" + B, 23, [] {}},
      // UNDELIVERABLE (in order), BADMAIL, BOUNCE_LINES.
      {"undeliverable", "UNDELIVERABLE 2:250/* bounce\nUNDELIVERABLE * BAD\nBADMAIL c:\\bad\nBOUNCE_LINES 4\n" + B, 0,
       [] {
         // The rules keep the order of their lines, and the checks below index both of them, hence
         // the assertion.
         ASSERT_EQ(cfg.undeliverable.size(), 2u);
         EXPECT_EQ(cfg.undeliverable[0].end, UndeliverableEnd::Bounce);
         // The whole line is kept beside the parsed rule, in upper case, so bounce appears as
         // BOUNCE.
         EXPECT_EQ(cfg.undeliverable[0].text, "UNDELIVERABLE 2:250/* BOUNCE");
         EXPECT_EQ(cfg.undeliverable[0].pattern.net, 250);
         // An open part of the pattern is recorded as a bit in any, so the node number itself says
         // nothing when kAnyNode is set.
         EXPECT_TRUE(cfg.undeliverable[0].pattern.any & kAnyNode);
         EXPECT_EQ(cfg.undeliverable[1].end, UndeliverableEnd::Bad);
         EXPECT_EQ(cfg.badmail, "C:\\BAD\\");
         EXPECT_EQ(cfg.bounce_lines, 4);
       }},
      {"undeliverable defaults", B, 0, [] {
         // Values that hold when the file has none of these lines: no rules, 10 bounce lines and a
         // via limit of 0.
         EXPECT_TRUE(cfg.undeliverable.empty());
         EXPECT_EQ(cfg.bounce_lines, 10);
         EXPECT_EQ(cfg.via_limit, 0);
       }},
      {"via limit", "VIA_LIMIT 3\n" + B, 0, [] { EXPECT_EQ(cfg.via_limit, 3); }},
      {"via limit without a number", "VIA_LIMIT many\n" + B, 31, [] {}},
      {"undeliverable without an end", "UNDELIVERABLE 2:*\n" + B, 28, [] {}},
      {"undeliverable unknown end", "UNDELIVERABLE 2:* DROP\n" + B, 28, [] {}},
      {"badmail without a folder", "BADMAIL \n" + B, 29, [] {}},
      {"bounce lines without a number", "BOUNCE_LINES x\n" + B, 30, [] {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts each row afresh. Without it a setting that flips, such as QUIET, would depend on the
    // rows before it, and a filled table would stay full.
    SetUp();
    // Has to run after SetUp, which would wipe its values, and before the file is read, since the
    // reader looks at the markers while it goes through the lines.
    c.before();
    EXPECT_EQ(read(c.text), c.err);
    // Runs for refused files too, so a row can check that a bad line left no half-made entry, as
    // with the password of 9 characters.
    c.check();
  }
}

// Covers the forms of the NETMAIL line, the limit of ten folders, the refused lines and the
// precedence of a folder from the command line.
TEST_F(Cfg, Netmail) {
  struct {
    const char* line;
    const char* path;
    NetmailKind kind;
  } cases[] = {
      {"NETMAIL C:\\MAIL", "C:\\MAIL\\", NetmailKind::Ftsc},
      {"NETMAIL SQUISH C:\\MAIL\\NET\\", "C:\\MAIL\\NET", NetmailKind::Squish},
      {"NETMAIL JAM C:\\J\\", "C:\\J", NetmailKind::Jam},
      {"NETMAIL HUDSON C:\\H", "C:\\H\\", NetmailKind::Hudson},
      {"NETMAIL FTSC C:\\F\\ C:\\OFFLINE EXTRA", "C:\\F\\", NetmailKind::Ftsc},
      {"NETMAIL FTSCMAIL", "FTSCMAIL\\", NetmailKind::Ftsc},
      {"NETMAIL C:\\MAIL C:\\OFFLINE", "C:\\MAIL\\", NetmailKind::Ftsc},
      {"NETMAIL\tc:\\tab", "C:\\TAB\\", NetmailKind::Ftsc},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    SetUp();
    // B is not used here because its own NETMAIL line would add a second folder and break the
    // count of 1.
    EXPECT_EQ(read(std::string(c.line) + "\nOUTBOUND O\nROUTEFILE R\n"), 0);
    EXPECT_EQ(cfg.netmail_count, 1);
    EXPECT_EQ(cfg.netmail[0].path, c.path);
    EXPECT_EQ(cfg.netmail[0].kind, c.kind);
  }

  SetUp();
  std::string eleven;
  // Makes folders B0 to B10. The table ends at ten, so B9 is the last one stored and B10 is
  // dropped without an error.
  for (int i = 0; i < 11; ++i) eleven += "NETMAIL SQUISH C:\\B" + std::to_string(i) + "\n";
  EXPECT_EQ(read(eleven + "OUTBOUND O\nROUTEFILE R\n"), 0);
  EXPECT_EQ(cfg.netmail_count, 10);
  EXPECT_EQ(cfg.netmail[9].path, "C:\\B9");

  // No path: error 4 (an entry without a path would scan nothing sensible).
  SetUp();
  EXPECT_EQ(read("NETMAIL\n" + B), 4);
  SetUp();
  EXPECT_EQ(read("NETMAIL SQUISH\n" + B), 4);
  SetUp();
  // The path of a SQUISH area loses its closing backslash; a lone backslash leaves nothing, so it
  // counts as a missing path.
  EXPECT_EQ(read("NETMAIL SQUISH \\\n" + B), 4);
  // A kind written wrong is no folder with an offline path behind it.
  for (const char* line : {"NETMAIL SQUISHY NETMAIL\n", "NETMAIL JAMS C:\\J\n", "NETMAIL FTSCMAIL C:\\X\n"}) {
    SCOPED_TRACE(line);
    SetUp();
    // Each of these has a second word behind the misspelt kind. FTSCMAIL standing alone is a valid
    // folder in the table above, but with C:\X after it the line is refused.
    EXPECT_EQ(read(line + B), 4);
    // B holds a valid NETMAIL line, so a count of 0 also shows that reading stopped at the refused
    // line.
    EXPECT_EQ(cfg.netmail_count, 0);
  }

  // A folder from the command line: NETMAIL lines are ignored.
  SetUp();
  // The marker, the count and the path together are what /N leaves behind. With the marker set,
  // even the bare NETMAIL line passes, which would otherwise be error 4.
  cfg.on_command_line.netmail = 1;
  cfg.netmail_count = 1;
  cfg.netmail[0].path = "D:\\CMD\\";
  EXPECT_EQ(read("NETMAIL SQUISH X\nNETMAIL\nOUTBOUND O\nROUTEFILE R\n"), 0);
  EXPECT_EQ(cfg.netmail_count, 1);
  EXPECT_EQ(cfg.netmail[0].path, "D:\\CMD\\");
}

// Covers how lines are cut and skipped, and what is demanded once the file has been read. A
// missing OUTBOUND gives 9, NETMAIL 10 and ROUTEFILE 11. When several are missing the route file's
// number is returned, so an empty file gives 11.
TEST_F(Cfg, LinesAndEndOfFile) {
  struct {
    const char* what;
    // Texts with a NUL inside are built with an explicit length, because a plain literal would end
    // at the NUL. The length has to count it and the line end: QUIET, NUL, FOO BAR and the line
    // end make 5 + 1 + 7 + 1 = 14.
    std::string text;
    int16_t err;
  } cases[] = {
      {"comments and empty lines only", ";one\n\n;two\r\n\r\n", 11},
      {"no outbound", "NETMAIL N\nROUTEFILE R\n", 9},
      {"no netmail", "OUTBOUND O\nROUTEFILE R\n", 10},
      {"no route file", "OUTBOUND O\nNETMAIL N\n", 11},
      {"no netmail, no route file", "OUTBOUND O\n", 11},
      {"indented comment", " ;comment\n" + B, 0},
      {"hash comment", "# comment\n\t# indented\n" + B, 0},
      {"blanks only", "   \n \t \r\n" + B, 0},
      {"a tab only", "\t\n" + B, 0},
      {"leading tab", "\tQUIET\n" + B, 0},
      {"keyword and a tab", "QUIET\t\n" + B, 0},
      {"an unknown keyword after blank lines", "\n \nOUTBUOND O\n" + B, 8},
      {"indented keyword", "   quiet\n" + B, 0},
      {"unknown keyword", "FOO\n" + B, 8},
      {"the first failure stops", "FOO\nADDRESS X\n", 8},
      {"no line end at the end", B + "QUIET", 0},
      {"CR LF line ends", "OUTBOUND O\r\nNETMAIL N\r\nROUTEFILE R\r\n", 0},
      {"long comment read whole", ";" + std::string(1000, 'x') + "\n" + B, 0},
      {"long unknown line", std::string(1000, 'x') + "\n" + B, 8},
      {"NUL inside a line", std::string("QUIET\0FOO BAR\n", 14) + B, 0},
      {"NUL first: an empty line", std::string("\0QUIET\n", 7) + B, 0},
      {"binary rubbish", std::string("\x01\xff\x80\x7f\n", 5) + B, 8},
      {"empty file", "", 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    EXPECT_EQ(read(c.text), c.err);
  }
  SetUp();
  // Comment lines between the settings must not disturb the values of the lines around them.
  EXPECT_EQ(read(";x\nOUTBOUND O\n;y\nNETMAIL N\nROUTEFILE R\n"), 0);
  EXPECT_EQ(cfg.outbound, "O\\");
  EXPECT_EQ(cfg.netmail[0].path, "N\\");
  EXPECT_EQ(cfg.route_file, "R");
  SetUp();
  // A line ends at its NUL. QUIET is carried out and FOO is never seen; read as a further word it
  // would give error 17.
  EXPECT_EQ(read(std::string("QUIET\0FOO\n", 10) + B), 0);
  EXPECT_EQ(cfg.quiet, 1);
}

// The refused line is named beside its number: the file as named, the
// line as an editor counts it, the line as written and what is wrong.
TEST_F(Cfg, RefusedLineIsNamed) {
  struct {
    std::string text;
    int16_t err;
    std::string detail;  // behind "FILE:"
  } cases[] = {
      {"; node\n\nADDRESS 2:250/100\n\tOUTBUOND /srv/ftn/out\n", 8, "4: \"\\tOUTBUOND /srv/ftn/out\": unknown keyword"},
      {"ADRESS 2:250/100\r\n", 8, "1: \"ADRESS 2:250/100\": unknown keyword"},
      {"ADDRESS 2:5020-999\n", 1, "1: \"ADDRESS 2:5020-999\": \"2:5020-999\" is no address (zone:net/node[.point][@domain])"},
      {"PKT_PASS 2:250/1 Secret123\n", 1,
       "1: \"PKT_PASS 2:250/1 Secret123\": the password has 9 characters, a packet holds at most 8"},
      {"NETMAIL SQUISHY netmail\n", 4,
       "1: \"NETMAIL SQUISHY netmail\": unknown kind \"SQUISHY\" (FTSC, SQUISH, JAM or HUDSON)"},
      {"KILL NORTH\n", 21, "1: \"KILL NORTH\": KILL takes ALL, NONE, INTRANSIT or NORMAL, not \"NORTH\""},
      {"QUIETLY\n", 8, "1: \"QUIETLY\": unknown keyword"},
      {"BSY_FLAG yes\n", 17, "1: \"BSY_FLAG yes\": BSY_FLAG takes no value, not \"YES\""},
      {"PACKER_DEF Z ZIP\nPACKUP Z 2:* 2:5020-1\n", 15, "2: \"PACKUP Z 2:* 2:5020-1\": \"2:5020-1\" is no address or pattern"},
      {"MAXSIZE 99999\n", 18, "1: \"MAXSIZE 99999\": MAXSIZE needs one number 0-65535, not \"99999\""},
      {std::string("QUIET\x1b[2J X\n"), 8, "1: \"QUIET\\x1B[2J X\": unknown keyword"},
      {"OUTBOUND O\nNETMAIL N\n", 11, " no ROUTEFILE line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    SetUp();
    EXPECT_EQ(read(c.text), c.err);
    // The text starts with the name in config_file, which here is the path in the temporary
    // directory, and ends with CR LF.
    EXPECT_EQ(settings_error_text(), cfg.config_file + ":" + c.detail + "\r\n");
  }
  SetUp();
  // An accepted file must leave no text, although the row before it was refused.
  EXPECT_EQ(read(B), 0);
  EXPECT_EQ(settings_error_text(), "");
}

// A configuration file that cannot be opened (missing, or a directory)
// ends the run with exit code 10 after its line on the screen.
TEST_F(Cfg, MissingFileEndsTheRun) {
  // Does not go through read(), which would create the file and expects no fatal end. The second
  // name is the temporary directory itself, which exists but is no file to read.
  for (const std::string& name : {dir / "nothere.orx", dir.path()}) {
    SCOPED_TRACE(name);
    cfg.config_file = name;
    testutil::ConsoleEnv e;
    Fatal f;
    // The return value is 0 even though nothing was read, so a caller has to look at the Fatal
    // object before it takes 0 for success.
    EXPECT_EQ(parse_config(&f), 0);
    EXPECT_EQ(f.code, 10);
    EXPECT_EQ(e.text, "\r\nConfiguration file read error.\r\n");
  }
}

}  // namespace
