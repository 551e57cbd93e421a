// The nodelists of a run on the disk: the index written beside the list
// and used again while the list is the same, built again when the list
// changed or the index is damaged (and said), a list whose CRC does not
// match not used (the next newest edition of its folder is), the newest
// edition chosen by the dates of the first lines, a folder that cannot be
// written (the index only in memory), and a dry run writing nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "console_env.h"
#include "core/settings.h"
#include "fixture.h"
#include "nodelist/nodelists.h"
#include "nodelist_gen.h"
#include "test_util.h"

namespace {

using testutil::read_file;
using testutil::write_file;

class NodelistFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    cfg = Settings{};
    nodelist::clear_nodelists();
  }
  void TearDown() override { nodelist::clear_nodelists(); }

  // Loads cfg.nodelists; the console's text of the load.
  std::string load(bool may_write = true) {
    testutil::ConsoleEnv console;
    nodelist::load_nodelists(may_write);
    return console.text;
  }
  static std::string edition(int year, int day) {
    nlgen::Shape s;
    s.entries = 40;
    s.year = year;
    s.day = day;
    s.seed = static_cast<uint64_t>(day);
    return nlgen::generate(s);
  }

  testutil::TempDir dir_;
};

TEST_F(NodelistFiles, IndexWrittenBesideUsedAgainRebuiltWhenTheListChanges) {
  write_file(dir_ / "nodelist.002", nltest::fixture());
  cfg.nodelists = {dir_ / "NODELIST.002"};
  std::string said = load();
  EXPECT_NE(said.find("10 listings, index"), std::string::npos) << said;
  const std::string index = read_file(dir_ / "nodelist.onx");
  ASSERT_FALSE(index.empty());
  ASSERT_EQ(nodelist::nodelists().size(), 1u);
  EXPECT_NE(nodelist::find_listing(7, 700, 102).listing, nullptr);
  EXPECT_EQ(nodelist::listing_text(nodelist::find_listing(7, 700, 102)),
            "NODELIST.002 line 10: Pvt,102,Private_Node,Town,Priv_Person,-Unpublished-,300");

  // Again: the index is used as it is, nothing said.
  said = load();
  EXPECT_EQ(said, "");
  EXPECT_EQ(nodelist::nodelists().size(), 1u);

  // The list changes (another size): indexed again.
  std::string longer = nltest::fixture();
  longer.insert(longer.size() - 1, ",105,New_Node,Town,Ned,-Unpublished-,300,CM,IBN\r\n");
  // (the stated CRC no longer fits: state none)
  longer.replace(longer.rfind(':', longer.find("\r\n")), 7, "");
  write_file(dir_ / "nodelist.002", longer);
  said = load();
  EXPECT_NE(said.find("11 listings, index"), std::string::npos) << said;
  EXPECT_NE(nodelist::find_listing(7, 700, 105).listing, nullptr);
}

TEST_F(NodelistFiles, ADamagedIndexIsNeverTrusted) {
  write_file(dir_ / "nodelist.002", nltest::fixture());
  cfg.nodelists = {dir_ / "NODELIST.002"};
  load();
  const std::string good = read_file(dir_ / "nodelist.onx");
  // One listing's hub changed on the disk, the checksum left: caught.
  std::string bad = good;
  bad[65 + 12 + 28 * 6 + 8] = 0x55;
  write_file(dir_ / "nodelist.onx", bad);
  std::string said = load();
  EXPECT_NE(said.find(": checksum wrong, not trusted: built again."), std::string::npos) << said;
  EXPECT_EQ(read_file(dir_ / "nodelist.onx"), good);
  EXPECT_EQ(nodelist::find_listing(7, 700, 101).listing->hub, 100);
  // Cut short.
  write_file(dir_ / "nodelist.onx", good.substr(0, 70));
  said = load();
  EXPECT_NE(said.find(": wrong length, not trusted: built again."), std::string::npos) << said;
  EXPECT_EQ(read_file(dir_ / "nodelist.onx"), good);
}

TEST_F(NodelistFiles, TheNewestEditionByItsFirstLineAndADamagedOneSkipped) {
  // 002 of 2027 is newer than 360 of 2026, though its number is lower.
  write_file(dir_ / "nl/nodelist.360", edition(2026, 360));
  write_file(dir_ / "nl/nodelist.002", edition(2027, 2));
  write_file(dir_ / "nl/nodelist.353", edition(2026, 353));
  write_file(dir_ / "nl/nodelist.txt", "not an edition");
  cfg.nodelists = {dir_ / "NL/NODELIST"};
  std::string said = load();
  ASSERT_EQ(nodelist::nodelists().size(), 1u);
  EXPECT_NE(nodelist::nodelists()[0].path.find("NODELIST.002"), std::string::npos);
  EXPECT_NE(said.find("NODELIST.002: 40 listings, index"), std::string::npos) << said;

  // The newest edition damaged (a download cut short): not used, the next
  // newest is, and the damage is said.
  const std::string whole = edition(2027, 2);
  write_file(dir_ / "nl/nodelist.002", whole.substr(0, whole.size() - 200));
  said = load();
  ASSERT_EQ(nodelist::nodelists().size(), 1u);
  EXPECT_NE(nodelist::nodelists()[0].path.find("NODELIST.360"), std::string::npos);
  EXPECT_NE(said.find("damaged, not used."), std::string::npos) << said;

  // Several NODELIST lines: the first that lists an address counts.
  write_file(dir_ / "other.txt", nltest::fixture());
  cfg.nodelists = {dir_ / "NL/NODELIST", dir_ / "OTHER.TXT"};
  load();
  EXPECT_EQ(nodelist::nodelists().size(), 2u);
  EXPECT_NE(nodelist::find_listing(7, 700, 101).listing, nullptr);
}

TEST_F(NodelistFiles, MissingListsAndFoldersThatCannotBeWritten) {
  cfg.nodelists = {dir_ / "NONE.002", dir_ / "EMPTY/NODELIST"};
  std::string said = load();
  EXPECT_NE(said.find("NONE.002: not found, not used."), std::string::npos) << said;
  EXPECT_NE(said.find("NODELIST: no edition NODELIST.nnn found, not used."), std::string::npos) << said;
  EXPECT_NE(said.find("No nodelist could be used"), std::string::npos) << said;
  EXPECT_TRUE(nodelist::nodelists().empty());

  // A dry run (may not write): the index only in memory.
  write_file(dir_ / "ro/nodelist.002", nltest::fixture());
  cfg.nodelists = {dir_ / "RO/NODELIST"};
  said = load(/*may_write=*/false);
  EXPECT_NE(said.find("10 listings, indexed in memory."), std::string::npos) << said;
  EXPECT_FALSE(testutil::file_exists(dir_ / "ro/nodelist.onx"));
  EXPECT_EQ(nodelist::nodelists().size(), 1u);

  // A folder that cannot be written: said, and the list used all the same.
  if (geteuid() != 0) {
    chmod((dir_ / "ro").c_str(), 0555);
    said = load();
    chmod((dir_ / "ro").c_str(), 0755);
    EXPECT_NE(said.find("could not be written"), std::string::npos) << said;
    EXPECT_EQ(nodelist::nodelists().size(), 1u);
  }
}

}  // namespace
