// The order of flushes over a whole run of the small node of the proof
// (proof.h), watched by the Env of order_env.h: at each point where mail is
// given up (a message marked or killed, a packet merged or bundled away, a
// routed flow file deleted), all the run wrote into the outbound before is
// on the disk, bytes and names; then the checker walks the node, as after
// any run.  With one thread: the flush thread marks the messages of one
// batch while the next is being written, which such a watch cannot tell
// apart from a mark made too early (it goes through the same steps of the
// batch, in the same order).
#include <cctype>
#include <string>

#include "e2e_util.h"
#include "proof.h"

namespace {

TEST(FlushOrder, MailIsGivenUpOnlyOnceItsNewHomeIsOnTheDisk) {
  testutil::TempDir dir;
  proof::Plan plan = proof::small_node(dir.path());
  proof::lay_out(plan);
  sweep::Plan watch;
  watch.mode = sweep::Mode::Order;
  watch.threads = false;
  watch.report = dir / "order.txt";
  const proof::Run r = proof::run(plan, &watch);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(testutil::read_file(dir / "order.txt"), "");
  // Every kind of commit point was met: marks in a *.MSG folder, a Squish
  // and a JAM base, killed messages, packets of a bundle in place, a merged
  // loose packet, a routed flow file.
  std::string points = testutil::read_file(dir / "order.txt.points");
  for (char& c : points) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const char* kind : {".MSG\n", ".SQD\n", ".JHR\n", ".JDX\n"}) {
    bool seen = false;
    for (size_t at = 0; (at = points.find(kind, at)) != std::string::npos; ++at) {
      const size_t line = points.rfind('\n', at);
      if (points.compare(line == std::string::npos ? 0 : line + 1, 6, "WRITE ") == 0) seen = true;
    }
    EXPECT_TRUE(seen) << "no write into a " << kind << points;
  }
  EXPECT_NE(points.find("/ORXT"), std::string::npos) << points;
  EXPECT_NE(points.find(".PKT\n"), std::string::npos) << points;
  EXPECT_NE(points.find("LO\n"), std::string::npos) << points;
  const proof::Report rep = proof::check(plan);
  EXPECT_TRUE(rep.ok()) << rep.text();
}

}  // namespace
