// Files deleted by a wildcard and the open last line of a text file.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/files.h"
#include "fault_env.h"
#include "platform/env.h"
#include "test_util.h"

namespace {

TEST(GlobDel, DeletesMatchingFilesInTheDirectoryAsWritten) {
  testutil::TempDir d;
  testutil::write_file(d / "OUT/00FA0065.BSY", "");
  testutil::write_file(d / "OUT/00fa0066.bsy", "");
  testutil::write_file(d / "OUT/00FA0065.OUT", "keep");
  testutil::write_file(d / "OUT/SUB.BSY/inner", "keep");  // a directory that matches
  testutil::write_file(d / "OTHER/00FA0067.BSY", "keep");
  delete_matching(d.path() + "\\OUT\\*.BSY");
  EXPECT_FALSE(testutil::file_exists(d / "OUT/00FA0065.BSY"));
  EXPECT_FALSE(testutil::file_exists(d / "OUT/00fa0066.bsy"));
  EXPECT_TRUE(testutil::file_exists(d / "OUT/00FA0065.OUT"));
  EXPECT_TRUE(testutil::file_exists(d / "OUT/SUB.BSY/inner"));
  EXPECT_TRUE(testutil::file_exists(d / "OTHER/00FA0067.BSY"));
  delete_matching(d.path() + "/OUT/*.BSY");  // nothing left to match: no harm
  delete_matching(d.path() + "/MISSING/*.BSY");
}

// A flow file's last line without its line end is told (new lines then
// begin with one), and so is one whose last byte cannot be read: an empty
// line harms nothing, a line glued to another loses its file.
TEST(LastLineOpen, EndWithoutLineEndOrUnreadable) {
  testutil::TempDir d;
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
  fe.fail_next(testutil::Fault::Read);
  std::unique_ptr<plat::File> f = plat::env()->open(d / "X.FLO", plat::OpenMode::reader(plat::Share::None, true));
  ASSERT_TRUE(f);
  EXPECT_TRUE(last_line_open(*f));
}

}  // namespace
