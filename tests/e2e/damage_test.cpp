// Bad disks and bad files: writes that come up short (a file-size limit
// stands in for a full disk), damaged packets left by others, and FIFOs
// where files belong.  After the failing run and one normal run every
// message is whole in exactly one readable packet (or still unsent), and
// every flow-file line names a real file; nothing hangs.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "e2e_util.h"
#include "msg_builder.h"
#include "pkt_reader.h"

namespace {

using e2e::Node;
using e2e::run_orx;
using testutil::MsgFields;

const char* const kNoRoutes = "; no routes\r\n";

MsgFields crash_to(int node, const std::string& text) {
  MsgFields m;
  m.from = "Sysop";
  m.to = "Joe";
  m.subj = "Hi";
  m.orig_net = 250;
  m.orig_node = 100;
  m.dest_net = 250;
  m.dest_node = static_cast<uint16_t>(node);
  m.attribute = testutil::kMsgCrash;
  m.text = text;
  return m;
}

int attribute(const Node& n, const std::string& rel) {
  const std::string b = n.read(rel);
  if (b.size() < 190) return -1;
  return static_cast<unsigned char>(b[186]) | (static_cast<unsigned char>(b[187]) << 8);
}

// The texts of the messages in a packet that reads strictly.
std::vector<std::string> texts(const std::string& packet) {
  const testutil::ReadPacket p = testutil::read_packet(packet);
  EXPECT_TRUE(p.ok) << p.error;
  std::vector<std::string> out;
  for (const auto& m : p.messages) out.push_back(m.text.substr(0, m.text.find('\x01')));
  return out;
}

// Each case makes one write come up short; the run ends with 50 and
// leaves every file as it was before that write.  The next run without the
// limit packs the message once.
TEST(DamageTest, ShortWritesLoseNothingAndDuplicateNothing) {
  struct Case {
    const char* name;
    long limit;
    std::string old_packet;  // 00fa0065.cut before ("" none)
    std::string old_flow;    // 00fa0065.clo before ("" none)
    bool attach;
  };
  // A packet of one message, about 170 bytes.
  Node probe(e2e::default_config(), kNoRoutes);
  probe.write("NETMAIL/1.MSG", testutil::build_msg(crash_to(101, "Earlier\r")));
  ASSERT_EQ(run_orx(probe, {"/Q"}).exit_code, 0);
  const std::string one = probe.read("OUTBOUND/00fa0065.cut");
  ASSERT_GT(one.size(), 150u);

  const std::vector<Case> cases = {
      {"first write of a new packet", 150, "", "", false},
      {"append to an existing packet", static_cast<long>(one.size()) + 60, one, "", false},
      {"flow-file line", 0, "", std::string(350, ' '), true},  // (the limit: just past the flow file)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node n(e2e::default_config(), kNoRoutes);
    n.write("FILES/ATT.TXT", "attached");
    std::string flow_before = c.old_flow;
    if (!c.old_flow.empty()) {
      // Lines naming a real file, up to the wanted length.
      const std::string line = n.host("FILES/ATT.TXT") + "\r\n";
      flow_before.clear();
      while (flow_before.size() + line.size() <= c.old_flow.size()) flow_before += line;
      n.write("OUTBOUND/00fa0065.clo", flow_before);
    }
    if (!c.old_packet.empty()) n.write("OUTBOUND/00fa0065.cut", c.old_packet);
    MsgFields m = crash_to(101, "New message\r");
    if (c.attach) {
      m.attribute |= testutil::kMsgFileAttached | testutil::kMsgLocal;
      m.subj = n.host("FILES/ATT.TXT");
    }
    n.write("NETMAIL/2.MSG", testutil::build_msg(m));

    e2e::Options lim;
    lim.fsize_limit = c.limit ? c.limit : static_cast<long>(flow_before.size()) + 10;
    e2e::Result r = run_orx(n, {"/Q"}, lim);
    EXPECT_EQ(r.exit_code, 50) << r.out;
    EXPECT_EQ(n.read("OUTBOUND/00fa0065.cut"), c.old_packet);
    EXPECT_EQ(n.exists("OUTBOUND/00fa0065.cut"), !c.old_packet.empty());
    EXPECT_EQ(n.read("OUTBOUND/00fa0065.clo"), flow_before);
    EXPECT_EQ(attribute(n, "NETMAIL/2.MSG"), m.attribute);  // unsent

    r = run_orx(n, {"/Q"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(attribute(n, "NETMAIL/2.MSG"), m.attribute | testutil::kMsgSent);
    std::vector<std::string> want;
    if (!c.old_packet.empty()) want.push_back("Earlier\r");
    want.push_back("New message\r");
    EXPECT_EQ(texts(n.read("OUTBOUND/00fa0065.cut")), want);
    if (c.attach) {
      EXPECT_EQ(n.read("OUTBOUND/00fa0065.clo"), flow_before + n.host("FILES/ATT.TXT") + "\r\n");
    }
  }
}

// A FIFO where a flow file or the log belongs fails the open like a
// missing file: the run ends with the code of that failure instead of
// waiting for ever for a writer that never comes.
TEST(DamageTest, FifoInThePlaceOfAFileEndsTheRun) {
  {
    Node n(e2e::default_config(), kNoRoutes);
    n.write("FILES/ATT.TXT", "attached");
    ASSERT_EQ(mkfifo(n.host("OUTBOUND/00fa0065.clo").c_str(), 0666), 0);
    MsgFields m = crash_to(101, "Hi\r");
    m.attribute |= testutil::kMsgFileAttached | testutil::kMsgLocal;
    m.subj = n.host("FILES/ATT.TXT");
    n.write("NETMAIL/1.MSG", testutil::build_msg(m));
    e2e::Options o;
    o.timeout_s = 20;
    e2e::Result r = run_orx(n, {"/Q"}, o);
    EXPECT_EQ(r.exit_code, 50) << r.out;
    EXPECT_NE(r.out.find(n.shown("FATAL: Could not create OUTBOUND\\00FA0065.CLO")), std::string::npos) << r.out;
    EXPECT_EQ(attribute(n, "NETMAIL/1.MSG"), m.attribute);
    EXPECT_FALSE(n.exists("OUTBOUND/00fa0065.cut"));  // taken back: the message is in no packet
  }
  {
    Node n(e2e::default_config(), kNoRoutes);
    ASSERT_EQ(mkfifo(n.host("ORX.LOG").c_str(), 0666), 0);
    n.write("NETMAIL/1.MSG", testutil::build_msg(crash_to(101, "Hi\r")));
    e2e::Options o;
    o.timeout_s = 20;
    e2e::Result r = run_orx(n, {"/Q"}, o);
    EXPECT_EQ(r.exit_code, 11);
    EXPECT_NE(r.out.find("FATAL: Could not create " + n.host("ORX.LOG")), std::string::npos) << r.out;
    EXPECT_FALSE(n.exists("OUTBOUND/00fa0065.cut"));
  }
}

}  // namespace
