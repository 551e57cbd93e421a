// The settings files read line by line.
#include <gtest/gtest.h>

#include <string>

#include "settings/line_reader.h"
#include "test_util.h"

namespace {

// Reads one file through a single handle until it is used up, so each expected line depends on the
// reads before it; then checks that a directory and a missing name do not open.
TEST(SettingsLines, WholeLinesAnyBytes) {
  testutil::TempDir d;
  const std::string long_line(1000, 'L');
  // Without the explicit length 4 the string would end at its NUL.
  testutil::write_file(d / "f.txt", "short\r\n" + long_line + "\n" + std::string("a\0b\n", 4) +
                                        "last-without-end");
  auto f = open_settings_file(d / "f.txt");
  ASSERT_TRUE(f);
  std::string line;
  ASSERT_TRUE(read_settings_line(*f, &line));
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
