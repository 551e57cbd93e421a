// CrashMail II's crashlist and crashgetnode as a second reading of a
// generated nodelist: for every listing and the address after each, the
// same region, hub and listing as ORX's index.  (crashlist leaves Down
// nodes out of its index, so a node ORX reads as Down must be unknown to
// crashgetnode.)
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "crashmail_peer.h"
#include "e2e_util.h"
#include "nodelist/index_file.h"
#include "nodelist/nodelist_gen.h"
#include "nodelist/reader.h"
#include "test_util.h"

namespace {

TEST(NodelistCrashMail, CrashgetnodeReadsTheListAsOrxDoes) {
  if (crashmail::find_program().empty()) GTEST_SKIP() << "crashmail is not installed";
  testutil::TempDir dir;
  nlgen::Shape s;
  s.entries = 300;
  s.seed = 5;
  const std::string text = nlgen::generate(s);
  testutil::write_file(dir / "NODELIST.002", text);
  testutil::write_file(dir / "cmnodelist.prefs", "NODELIST.002\n");
  ASSERT_EQ(e2e::run_program(dir.path(), {"crashlist", dir.path()}).exit_code, 0);

  nodelist::ReadList r;
  nodelist::read_list(text, &r);
  nodelist::Index ix;
  nodelist::build_index(std::move(r), &ix);
  unsigned compared = 0, unknown = 0, down = 0;
  for (const nodelist::Listing& l : ix.listings) {
    for (uint16_t node : {l.node, static_cast<uint16_t>(l.node + 1)}) {
      const std::string a = std::to_string(l.zone) + ":" + std::to_string(l.net) + "/" + std::to_string(node);
      const nodelist::Listing* ours = ix.find(l.zone, l.net, node);
      const e2e::Result got = e2e::run_program(dir.path(), {"crashgetnode", a, dir.path()});
      ++compared;
      if (!ours || ours->kind == nodelist::Kind::Down) {
        EXPECT_NE(got.exit_code, 0) << a << "\n" << got.out;
        ++(ours ? down : unknown);
        continue;
      }
      ASSERT_EQ(got.exit_code, 0) << a << "\n" << got.out;
      int region = -1, hub = -1;
      const size_t at = got.out.find("Region ");
      ASSERT_NE(at, std::string::npos) << got.out;
      ASSERT_EQ(std::sscanf(got.out.c_str() + at, "Region %d, Hub %d", &region, &hub), 2) << got.out;
      EXPECT_EQ(region, ours->region) << a;
      EXPECT_EQ(hub, ours->hub) << a;
    }
  }
  EXPECT_GT(unknown, 10u);
  EXPECT_GT(down, 3u);
  EXPECT_GT(compared, 500u);
}

}  // namespace
