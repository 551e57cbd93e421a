// ORX beside a real mailer: ORX packs, routes, bundles (with Debian's zip)
// and polls on node 2:250/100, then binkd carries what ORX left in the
// outbound to 2:250/101 and to its point 2:250/101.1 over loopback.  What
// arrives and what stays behind is the proof that the names, flow-file
// lines, bundles and busy flags are the mailer's.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "binkd_peer.h"
#include "e2e_util.h"
#include "msg_builder.h"
#include "pkt_reader.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;

bool have(const char* program) { return !e2e::run_program("/", {"sh", "-c", std::string("command -v ") + program}).out.empty(); }

testutil::MsgFields message(int node, int point, const std::string& text, uint16_t attribute = 0) {
  testutil::MsgFields m;
  m.from = "Sysop";
  m.to = "Carl";
  m.subj = "Hello";
  m.orig_net = 250;
  m.orig_node = 100;
  m.dest_net = 250;
  m.dest_node = static_cast<uint16_t>(node);
  m.attribute = attribute;
  m.text = "\x01INTL 2:250/" + std::to_string(node) + " 2:250/100\r" +
           (point ? "\x01TOPT " + std::to_string(point) + "\r" : std::string()) + text;
  return m;
}

std::vector<std::string> names(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The texts of the packed messages in the packets that a bundle (a zip
// archive) holds.
std::vector<std::string> bundle_texts(const std::string& bundle, const std::string& scratch) {
  fs::remove_all(scratch);
  fs::create_directories(scratch);
  e2e::Result r = e2e::run_program(scratch, {"unzip", "-qq", bundle});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> out;
  for (const std::string& n : names(scratch)) {
    const testutil::ReadPacket p = testutil::read_packet(testutil::read_file(scratch + "/" + n));
    EXPECT_TRUE(p.ok) << n << ": " << p.error;
    for (const auto& m : p.messages) out.push_back(m.text);
  }
  return out;
}

bool holds(const std::vector<std::string>& texts, const std::string& part) {
  return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(part) != std::string::npos; });
}

TEST(Mailer, BinkdCarriesWhatOrxLeaves) {
  BINKD_REQUIRE();
  E2E_REQUIRE_FAKETIME();
  if (!have("zip") || !have("unzip")) GTEST_SKIP() << "zip and unzip are needed (scripts/test.sh installs them)";

  // The ORX node; binkd's outbound is ORX's, and the semaphore folder is the
  // outbound, so that each sees the other's busy flags.
  e2e::Node orx("ADDRESS 2:250/100@fidonet\r\n"
                "NETMAIL NETMAIL\r\n"
                "OUTBOUND outbound\r\n"
                "SEMAPHORE outbound\r\n"
                "BSY_FLAG\r\n"
                "ROUTEFILE ROUTE.ORX\r\n"
                "LOGFILE ORX.LOG\r\n"
                "PACKER_DEF Z ZIP -J -Q\r\n"
                "PACKER_TEST Z UNZIP -TQQ\r\n",
                "; the link and its point get their mail bundled; the link is polled\r\n"
                "ROUTENORM 2:250/101\r\n"
                "SENDNORM 2:250/101.1\r\n"
                "POLLCM 2:250/101\r\n");
  fs::remove_all(orx.host("OUTBOUND"));
  orx.mkdir("outbound");
  orx.write("FILES/nodediff.txt", "the week's nodelist changes");
  orx.write("NETMAIL/1.MSG", testutil::build_msg(message(101, 0, "bundled normal mail\r")));
  orx.write("NETMAIL/2.MSG", testutil::build_msg(message(101, 0, "crash mail\r", testutil::kMsgCrash)));
  testutil::MsgFields att = message(101, 0, "a file for you\r", testutil::kMsgFileAttached | testutil::kMsgLocal);
  att.subj = orx.host("FILES/nodediff.txt");
  orx.write("NETMAIL/3.MSG", testutil::build_msg(att));
  orx.write("NETMAIL/4.MSG", testutil::build_msg(message(101, 1, "mail for the point\r")));

  e2e::Result r = e2e::run_orx(orx, {"/Q"}, {.faketime = e2e::kNow, .env = {}});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  const std::string out = orx.host("outbound");
  // What ORX left: the bundle of the link listed in its flow file with the
  // attach, the crash packet, the poll; the point's bundle in its folder.
  EXPECT_EQ(names(out), (std::vector<std::string>{"0000ffff.we0", "00fa0065.clo", "00fa0065.cut", "00fa0065.flo",
                                                  "00fa0065.pnt", "orxarc.num"}))
      << r.out;
  EXPECT_EQ(orx.read("outbound/00fa0065.flo"),
            orx.host("FILES/nodediff.txt") + "\r\n#" + out + "/0000ffff.we0\r\n");
  EXPECT_EQ(names(out + "/00fa0065.pnt"), (std::vector<std::string>{"00000001.flo", "0000fffe.we0"}));
  EXPECT_TRUE(holds(bundle_texts(out + "/0000ffff.we0", orx.host("x1")), "bundled normal mail"));

  // binkd: the ORX node calls the link, then the point.
  binkd::Node hub(orx.host("binkd"), {{2, 250, 100}}, out);
  binkd::Node link(orx.host("link"), {{2, 250, 101}});
  binkd::Session s = binkd::call(hub, link, {.password = "secret"});
  ASSERT_TRUE(s.ok()) << s.diagnosis();
  const std::vector<std::string> got = names(link.inbound());
  EXPECT_NE(std::find(got.begin(), got.end(), "0000ffff.we0"), got.end()) << s.diagnosis();
  EXPECT_NE(std::find(got.begin(), got.end(), "nodediff.txt"), got.end());
  EXPECT_TRUE(holds(bundle_texts(link.inbound() + "/0000ffff.we0", orx.host("x2")), "bundled normal mail"));
  std::vector<std::string> crash;
  for (const std::string& n : got) {
    if (n.size() == 12 && n.substr(8) == ".pkt") {
      const testutil::ReadPacket p = testutil::read_packet(testutil::read_file(link.inbound() + "/" + n));
      ASSERT_TRUE(p.ok) << p.error;
      for (const auto& m : p.messages) crash.push_back(m.text);
    }
  }
  EXPECT_TRUE(holds(crash, "crash mail"));
  // Behind: the bundle truncated, the flow files, the poll and the crash
  // packet gone, no busy flag left.
  EXPECT_EQ(fs::file_size(out + "/0000ffff.we0"), 0u);
  for (const char* gone : {"00fa0065.flo", "00fa0065.clo", "00fa0065.cut", "00fa0065.bsy", "00fa0064.bsy"}) {
    EXPECT_FALSE(fs::exists(out + "/" + gone)) << gone;
  }

  binkd::Node point(orx.host("point"), {{2, 250, 101, 1}});
  s = binkd::call(hub, point, {.password = "secret"});
  ASSERT_TRUE(s.ok()) << s.diagnosis();
  EXPECT_TRUE(holds(bundle_texts(point.inbound() + "/0000fffe.we0", orx.host("x3")), "mail for the point"));
  EXPECT_EQ(fs::file_size(out + "/00fa0065.pnt/0000fffe.we0"), 0u);
  EXPECT_FALSE(fs::exists(out + "/00fa0065.pnt/00000001.flo"));

  // The next run of ORX deletes the truncated bundles and starts new ones.
  orx.write("NETMAIL/5.MSG", testutil::build_msg(message(101, 0, "the next day\r")));
  r = e2e::run_orx(orx, {"/Q"}, {.faketime = e2e::kNow, .env = {}});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(orx.read("ORX.LOG").find(orx.shown("Deleting truncated bundle OUTBOUND\\0000FFFF.WE0\r\n")), std::string::npos)
      << orx.read("ORX.LOG");
  EXPECT_TRUE(holds(bundle_texts(out + "/0000ffff.we1", orx.host("x4")), "the next day"));
}

}  // namespace
