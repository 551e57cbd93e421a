// The dry run's bundles: the archiver works on copies outside the node, so
// the dry run tells which bundle each packet goes into, where MAXARCSIZE
// starts the next one, and how the run ends when the archiver fails or is
// missing, as the run then does it.
#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "e2e_util.h"
#include "msg_builder.h"

namespace {

using e2e::Node;
using e2e::run_orx;

e2e::Options frozen() {
  e2e::Options o;
  o.faketime = e2e::kNow;  // a Wednesday
  return o;
}

bool have_zip() {
  return e2e::run_program("/", {"sh", "-c", "command -v zip && command -v unzip"}).exit_code == 0;
}

std::string config(const std::string& packer) {
  return e2e::default_config() + "MAXARCSIZE 2\r\nPACKER_DEF Z " + packer + " -J -Q\r\nPACKER_TEST Z UNZIP -TQQ\r\n";
}

// A message of about 1.8 KB of words (zip makes some 700 bytes of it) to
// 2:250/node, the same on every call.
std::string message_to(uint16_t node, unsigned seed) {
  static const char* const kWords[] = {"alpha", "beta", "gamma", "delta", "route", "node", "mail"};
  std::string text;
  unsigned x = seed;
  for (int i = 0; i < 300; ++i) {
    x = x * 1103515245u + 12345u;
    text += (x >> 16) % 3 == 0 ? "x" + std::to_string((x >> 8) % 100000) : kWords[(x >> 16) % 7];
    text += ' ';
  }
  testutil::MsgFields m;
  m.to = "Joe";
  m.orig_net = 250;
  m.orig_node = 100;
  m.dest_net = 250;
  m.dest_node = node;
  m.text = "\x01INTL 2:250/" + std::to_string(node) + " 2:250/100\r" + text + "\r";
  return testutil::build_msg(m);
}

void fill(const Node& node, int messages) {
  for (int i = 0; i < messages; ++i)
    node.write("NETMAIL/" + std::to_string(i + 1) + ".MSG", message_to(static_cast<uint16_t>(102 + i), 5u + i));
}

// The bundle each packet line of a dry run names, in the order of the
// lines (upper case).
std::vector<std::string> dry_bundles(const Node& node, const std::string& out) {
  std::vector<std::string> got;
  const std::string marker = "bundled with zip -j -q into " + node.host("OUTBOUND") + "/";
  for (size_t at = out.find(marker); at != std::string::npos; at = out.find(marker, at + 1)) {
    std::string name = out.substr(at + marker.size(), 12);
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    got.push_back(name);
  }
  return got;
}

// Packets routed through the hub into bundles of at most 2 KB: the dry run
// names, packet by packet, the bundles the run then makes, with as many
// packets in each (sizes as zip makes them, not as the packets are).
TEST(DryBundles, TellWhereMaxArcSizeStartsTheNextBundle) {
  E2E_REQUIRE_FAKETIME();
  if (!have_zip()) GTEST_SKIP() << "zip and unzip are not installed";
  Node node(config("ZIP"));
  fill(node, 8);
  const e2e::Result dry = run_orx(node, {"/Q", "/TRY"}, frozen());
  ASSERT_EQ(dry.exit_code, 0) << dry.out << dry.err;
  const std::vector<std::string> said = dry_bundles(node, dry.out);
  ASSERT_EQ(said.size(), 8u) << dry.out;
  std::map<std::string, size_t> per_bundle;
  for (const std::string& b : said) ++per_bundle[b];
  // Packed whole, 8 packets of 1.8 KB would take four bundles.
  EXPECT_EQ(per_bundle.size(), 3u) << dry.out;
  EXPECT_EQ(said.front(), "00000064.WE0");
  EXPECT_TRUE(node.tree("OUTBOUND").empty());

  const e2e::Result r = run_orx(node, {"/Q"}, frozen());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::map<std::string, size_t> made;
  for (const std::string& name : node.list("OUTBOUND")) {
    if (name.size() != 12 || name.compare(8, 3, ".we") != 0) continue;
    const e2e::Result listing = e2e::run_program(node.path(), {"unzip", "-Z1", node.host("OUTBOUND/" + name)});
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    made[upper] = static_cast<size_t>(std::count(listing.out.begin(), listing.out.end(), '\n'));
  }
  EXPECT_EQ(made, per_bundle) << dry.out;
}

// An archiver that fails on the bundle there (not a zip file) and one that
// is not on the path: the dry run says why and ends with the run's exit
// code, 124, as the run then does; the packet stays where it is.
TEST(DryBundles, TellTheExitCodeOfAFailingOrMissingArchiver) {
  E2E_REQUIRE_FAKETIME();
  if (!have_zip()) GTEST_SKIP() << "zip and unzip are not installed";
  struct Case {
    const char* name;
    const char* packer;
    bool damaged_bundle;
    const char* reason;
  };
  const Case cases[] = {
      {"a bundle zip cannot read", "ZIP", true, "zip ends with exit code 3"},
      {"an archiver not on the path", "NO-SUCH-ZIP", false, "no-such-zip cannot be started (No such file or directory)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node node(config(c.packer));
    fill(node, 1);
    const std::string noise(1000, '\x5a');
    if (c.damaged_bundle) node.write("OUTBOUND/00000064.we0", noise);
    const e2e::Result dry = run_orx(node, {"/Q", "/TRY"}, frozen());
    EXPECT_EQ(dry.exit_code, 124) << dry.out;
    EXPECT_NE(dry.out.find(node.shown("OUTBOUND\\00FA0066.OUT") +
                           ": for 2:250/102.0, via 2:250/0.0 (HOLD) by ROUTE.ORX:2, cannot be "
                           "bundled: the archiver fails, " +
                           std::string(c.reason) + "\r\nThe run would end here with exit code 124.\r\n"),
              std::string::npos)
        << dry.out;
    const e2e::Result r = run_orx(node, {"/Q"}, frozen());
    EXPECT_EQ(r.exit_code, 124) << r.out << r.err;
    EXPECT_TRUE(node.exists("OUTBOUND/00FA0066.OUT"));
    if (c.damaged_bundle) {
      EXPECT_EQ(node.read("OUTBOUND/00000064.we0"), noise);
    }
  }
}

}  // namespace
