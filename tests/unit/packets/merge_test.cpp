// The packet merge: a loose packet's readable messages behind another's.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "outbound_pass/pass_fixture.h"
#include "packets/batch.h"
#include "packets/merge.h"
#include "pkt_reader.h"

namespace {

using packtest::le16;

class MergeTest : public passtest::PassFixture {};

// The merge: names that differ in case are the same packet; a missing
// target is a rename; a target whose last message is cut off is repaired
// first, with its warning; of a loose packet only its readable messages are
// taken, and one with anything unreadable is kept aside, not deleted.
TEST_F(MergeTest, MergeBundle) {
  std::string a = path("OUT/A.PKT"), b = path("out/a.pkt");
  testutil::write_file(path("OUT/A.PKT"), "x");
  EXPECT_EQ(merge_bundle(a, b), 0);
  EXPECT_EQ(read("OUT/A.PKT"), "x");

  std::string to = path("OUT/00FA0065.OUT"), from = path("OUT/LOOSE.PKT");
  const std::string one = packet(2, 250, 101, 0, {"One\r"});
  testutil::write_file(path("OUT/loose.pkt"), one);
  EXPECT_EQ(merge_bundle(to, from), 0);
  EXPECT_EQ(read("OUT/00fa0065.out"), one);
  EXPECT_FALSE(exists("OUT/loose.pkt"));

  // Cut-off target, loose packet with junk behind its terminator.
  const std::string cut = one.substr(0, one.size() - 2);
  testutil::write_file(path("OUT/00fa0065.out"), cut);
  testutil::write_file(path("OUT/loose.pkt"), packet(2, 250, 101, 0, {"Two\r"}) + "JUNK");
  from = path("OUT/LOOSE.PKT");
  const size_t at = main_log().size();
  EXPECT_EQ(merge_bundle(to, from), 0);
  EXPECT_TRUE(exists("OUT/loose.pkt"));  // until the batch is on the disk
  EXPECT_EQ(batch_commit(), 0);
  const testutil::ReadPacket p = testutil::read_packet(read("OUT/00fa0065.out"));
  ASSERT_TRUE(p.ok) << p.error;
  ASSERT_EQ(p.messages.size(), 2u);
  EXPECT_EQ(p.messages[1].text.substr(0, 4), "Two\r");
  EXPECT_FALSE(exists("OUT/loose.pkt"));
  EXPECT_EQ(read("OUT/loose.bad"), packet(2, 250, 101, 0, {"Two\r"}) + "JUNK");
  EXPECT_NE(log_since(at).find("WARNING: Unexpected end of packet in \"" + path("OUT/00fa0065.out") + "\""), std::string::npos)
      << log_since(at);

  // What is no packet at all is moved aside, and nothing is appended.
  testutil::write_file(path("OUT/loose.pkt"), "no packet");
  from = path("OUT/LOOSE.PKT");
  const std::string before = read("OUT/00fa0065.out");
  EXPECT_EQ(merge_bundle(to, from), 0);
  EXPECT_EQ(batch_commit(), 0);
  EXPECT_EQ(read("OUT/00fa0065.out"), before);
  EXPECT_EQ(read("OUT/loose.b00"), "no packet");

  // A damaged packet is not renamed to a name that is free: its readable
  // messages are, behind its header.
  std::filesystem::remove(path("OUT/00fa0065.out"));
  const std::string damaged = one.substr(0, one.size() - 2) + "\x02";
  testutil::write_file(path("OUT/loose.pkt"), damaged);
  from = path("OUT/LOOSE.PKT");
  EXPECT_EQ(merge_bundle(to, from), 0);
  EXPECT_EQ(batch_commit(), 0);
  EXPECT_EQ(read("OUT/00fa0065.out"), one);
  EXPECT_EQ(read("OUT/loose.b01"), damaged);
}

}  // namespace
