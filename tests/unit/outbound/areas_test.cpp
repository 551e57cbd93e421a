// The areas of the outbound: zone directories and their point directories.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/files.h"
#include "core/settings.h"
#include "outbound/areas.h"
#include "outbound/names.h"
#include "outbound_pass/pass_fixture.h"

namespace {

using packtest::le16;

class AreasTest : public passtest::PassFixture {};

// The areas: each zone directory followed by its own point directories;
// empty point directories go with DEL_EMPTY, with their line; there is no
// limit on their number.
TEST_F(AreasTest, AreasInTheOrderFound) {
  std::filesystem::create_directories(path("OUT/00fa0064.pnt"));
  std::filesystem::create_directories(path("OUT.003/00fa0065.pnt"));
  testutil::write_file(path("OUT.003/00fa0065.pnt/00000001.out"), "x");
  std::filesystem::create_directories(path("OUT.backup"));  // not a zone directory
  std::vector<OutboundArea> a = find_dirs();
  ASSERT_EQ(a.size(), 4u);
  for (const OutboundArea& d : a) {
    if (d.zone == 2) {
      EXPECT_TRUE(d.pnt == 0 || (d.net == 250 && d.node == 100));
    } else {
      EXPECT_EQ(d.zone, 3);
      EXPECT_TRUE(d.pnt == 0 || (d.net == 250 && d.node == 101));
    }
  }
  // Each zone directory comes before its point directories.
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].pnt) {
      EXPECT_TRUE(i > 0 && a[i - 1].zone == a[i].zone);
    }
  }
  EXPECT_EQ(area_path(a[0]).back(), '\\');

  cfg.delete_empty_points = 1;
  a = find_dirs();
  EXPECT_EQ(a.size(), 3u);
  EXPECT_FALSE(exists("OUT/00fa0064.pnt"));
  EXPECT_TRUE(exists("OUT.003/00fa0065.pnt/00000001.out"));
  EXPECT_NE(main_log().find(line('#', shown_path(cfg.outbound + "00FA0064.PNT") + " is not in use, removing.\r\n")),
            std::string::npos)
      << main_log();

  cfg.delete_empty_points = 0;
  for (int i = 0; i < 300; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "OUT/%08x.pnt", 0x00FA0000 + i);
    std::filesystem::create_directories(path(name));
  }
  EXPECT_EQ(find_dirs().size(), 303u);
}

}  // namespace
