// Line trimming, upper-casing, formatting, the table allocation, wildcard
// deletion, the run clock and the open last line of a text file.
#include <gtest/gtest.h>

#include <string>

#include "common/address_text.h"
#include "common/exit.h"
#include "common/log.h"
#include "common/util.h"
#include "core/records.h"
#include "fault_env.h"
#include "platform/env.h"
#include "settings/line_reader.h"
#include "test_util.h"

namespace {

// Runs the string helpers against literals first, then drives the file helpers on real files, each
// such test in its own TempDir. The string helpers that edit in place get a copy of their input,
// and the whole result is compared. Two pieces of shared state matter: tb_time fills the global
// run.ti, and FaultEnv stands in for the program's Env until it goes out of scope.
TEST(StripCrlf, CutsAtTheFirstLineEnd) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"OUTBOUND C:\\OUT\r\n", "OUTBOUND C:\\OUT"},
      {"\nrest", ""},
      {"ab\rcd\n", "ab"},
      {"ab\ncd\r", "ab"},
      {"plain", "plain"},
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string s = c.in;
    strip_crlf(s);
    EXPECT_EQ(s, c.out) << c.in;
  }
}

TEST(NoLead, RemovesLeadingSpacesOnly) {
  struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"   KEY value  ", "KEY value  "},
      {"    ", ""},
      {"\tKEY", "\tKEY"},
      {" \tKEY", "\tKEY"},
      {"", ""},
      {std::string(300, ' ') + std::string(500, 'x'), std::string(500, 'x')},  // whole
  };
  for (const auto& c : cases) {
    std::string s = c.in;
    no_lead(s);
    EXPECT_EQ(s, c.out);
  }
}

TEST(StrUpper, AsciiLettersOnly) {
  std::string s = "c:\\mail\\Net-1\xe4z";
  str_upper(s);
  EXPECT_EQ(s, "C:\\MAIL\\NET-1\xe4Z");
}

TEST(Strf, FormatsAnyLength) {
  EXPECT_EQ(strf("%d:%d/%d.%d", 2, 250, 100, 0), "2:250/100.0");
  EXPECT_EQ(strf("%s", std::string(1000, 'a').c_str()).size(), 1000u);
  EXPECT_EQ(strf("%s", ""), "");
}

TEST(Farsalloc, ZeroedRecords) {
  std::vector<VERB_S> t(3);
  // This record keeps its place when the table grows from 3 to 500, so old data left behind would
  // show up as 7.
  t[1].VERB = 7;
  ASSERT_TRUE(farsalloc(t, 500));
  ASSERT_EQ(t.size(), 500u);
  EXPECT_EQ(t[1].VERB, 0);
  EXPECT_EQ(t[499].src_addr, ADDR{});
  ASSERT_TRUE(farsalloc(t, 0));
  EXPECT_TRUE(t.empty());
}

TEST(GlobDel, DeletesMatchingFilesInTheDirectoryAsWritten) {
  testutil::TempDir d;
  testutil::write_file(d / "OUT/00FA0065.BSY", "");
  testutil::write_file(d / "OUT/00fa0066.bsy", "");
  testutil::write_file(d / "OUT/00FA0065.OUT", "keep");
  // Deleting the matching directory, or descending into it, would lose inner.
  testutil::write_file(d / "OUT/SUB.BSY/inner", "keep");  // a directory that matches
  testutil::write_file(d / "OTHER/00FA0067.BSY", "keep");
  // Backslashes reach the same files as the slashes used above, and the pattern takes the
  // lower-case .bsy as well.
  glob_del(d.path() + "\\OUT\\*.BSY");
  EXPECT_FALSE(testutil::file_exists(d / "OUT/00FA0065.BSY"));
  EXPECT_FALSE(testutil::file_exists(d / "OUT/00fa0066.bsy"));
  EXPECT_TRUE(testutil::file_exists(d / "OUT/00FA0065.OUT"));
  EXPECT_TRUE(testutil::file_exists(d / "OUT/SUB.BSY/inner"));
  EXPECT_TRUE(testutil::file_exists(d / "OTHER/00FA0067.BSY"));
  glob_del(d.path() + "/OUT/*.BSY");  // nothing left to match: no harm
  glob_del(d.path() + "/MISSING/*.BSY");
}

// A flow file's last line without its line end is told (new lines then
// begin with one), and so is one whose last byte cannot be read: an empty
// line harms nothing, a line glued to another loses its file.
TEST(LastLineOpen, EndWithoutLineEndOrUnreadable) {
  testutil::TempDir d;
  // Only a final LF closes a line: a lone CR leaves it open, while an empty file has no line to
  // leave open.
  const struct {
    const char* bytes;
    bool open;
  } cases[] = {{"", false}, {"A.TXT\r\n", false}, {"A.TXT", true}, {"A.TXT\r", true}, {"\n", false}};
  for (const auto& c : cases) {
    testutil::write_file(d / "X.FLO", c.bytes);
    std::unique_ptr<plat::File> f = plat::env()->open(d / "X.FLO", plat::OpenMode::reader(plat::Share::None, true));
    ASSERT_TRUE(f);
    EXPECT_EQ(last_line_open(*f), c.open) << "bytes: " << c.bytes;
  }
  testutil::write_file(d / "X.FLO", "A.TXT\r\n");
  testutil::FaultEnv fe;
  // FaultEnv must be in place before the open, since only files opened through it can fail a read.
  // The bytes end in CR LF, so true can come only from the failed read.
  fe.fail_next(testutil::Fault::Read);
  std::unique_ptr<plat::File> f = plat::env()->open(d / "X.FLO", plat::OpenMode::reader(plat::Share::None, true));
  ASSERT_TRUE(f);
  EXPECT_TRUE(last_line_open(*f));
}

TEST(TbTime, SetsTheRunClockFromNow) {
  // Cleared first, so that a tb_time that wrote nothing would leave year 0. tm_year counts from
  // 1900, so the bound of 100 below demands 2001 or later.
  run.ti = {};
  tb_time();
  const struct tm want = plat::local_time(plat::env()->now());
  EXPECT_EQ(run.ti.tm_year, want.tm_year);
  EXPECT_EQ(run.ti.tm_yday, want.tm_yday);
  EXPECT_GT(run.ti.tm_year, 100);
}

TEST(SettingsLines, WholeLinesAnyBytes) {
  testutil::TempDir d;
  const std::string long_line(1000, 'L');
  // The explicit length 4 carries the NUL into the file. The reader drops the b behind it and goes
  // on after the LF.
  testutil::write_file(d / "f.txt", "short\r\n" + long_line + "\n" + std::string("a\0b\n", 4) +
                                        "last-without-end");
  auto f = open_settings_file(d / "f.txt");
  ASSERT_TRUE(f);
  std::string line;
  ASSERT_TRUE(read_settings_line(*f, &line));
  // CR LF comes back as a bare LF; the last line, which has no end, gets none added.
  EXPECT_EQ(line, "short\n");
  ASSERT_TRUE(read_settings_line(*f, &line));
  EXPECT_EQ(line, long_line + "\n");
  ASSERT_TRUE(read_settings_line(*f, &line));
  EXPECT_EQ(line, "a");  // ends at the NUL byte
  ASSERT_TRUE(read_settings_line(*f, &line));
  EXPECT_EQ(line, "last-without-end");
  EXPECT_FALSE(read_settings_line(*f, &line));
  EXPECT_FALSE(open_settings_file(d.path()));  // a directory
  EXPECT_FALSE(open_settings_file(d / "missing"));
}

}  // namespace
