// Line trimming, ASCII upper case and formatting into a string.
#include <gtest/gtest.h>

#include <string>

#include "common/text.h"

namespace {

// Feeds the string helpers small tables of input and expected output. The trimming helpers edit
// their argument in place, so each case works on a copy.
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

// Only the space character counts as a blank: a leading tab stays, and ends the trimming when it
// follows a space.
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
    strip_leading_blanks(s);
    EXPECT_EQ(s, c.out);
  }
}

TEST(StrUpper, AsciiLettersOnly) {
  // The z ends the hex escape, so byte E4 stands alone; it is no ASCII letter and must come back
  // unchanged.
  std::string s = "c:\\mail\\Net-1\xe4z";
  str_upper(s);
  EXPECT_EQ(s, "C:\\MAIL\\NET-1\xe4Z");
}

TEST(Strf, FormatsAnyLength) {
  EXPECT_EQ(strf("%d:%d/%d.%d", 2, 250, 100, 0), "2:250/100.0");
  EXPECT_EQ(strf("%s", std::string(1000, 'a').c_str()).size(), 1000u);
  EXPECT_EQ(strf("%s", ""), "");
}

}  // namespace
