// Whole runs over JAM netmail entries: the entries are scanned in
// configuration order beside *.MSG folders, a missing or damaged base is
// reported and the run goes on, a base another program holds locked (as
// JAM tools lock it, with a classic record lock on byte 0 of its .JHR) is
// left for the next run, and the packets, log lines and marks of a sound
// base.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "e2e_util.h"
#include "jam_builder.h"
#include "jam_check.h"
#include "msg_builder.h"
#include "pkt_reader.h"

namespace {

using e2e::Node;
using e2e::run_orx;
using e2e::stamped;
using jamtest::Builder;
using jamtest::Msg;

const e2e::Options kFixed{.faketime = e2e::kNow, .env = {}};
constexpr uint32_t kNetmail = jamtest::kLocal | jamtest::kPrivate | jamtest::kTypeNet;

std::string config(const std::string& netmail) {
  return "ADDRESS 2:250/100@fidonet\r\n" + netmail +
         "OUTBOUND OUTBOUND\r\n"
         "ROUTEFILE ROUTE.ORX\r\n"
         "LOGFILE ORX.LOG\r\n"
         "BSY_FLAG\r\n"
         "SEMAPHORE SEM\r\n";
}
const char* const kNoRoutes = "; no routes\r\n";
// Packets stay under their destination's name, unbundled and unlogged, as
// the outbound pass leaves them.
const char* const kKeepPackets = "SENDNORM *\r\nNOBUNDLE *\r\n";

Msg to_node(int node, const std::string& subj, uint32_t attribute = kNetmail) {
  Msg m;
  m.dest = "2:250/" + std::to_string(node);
  m.subj = subj;
  m.attribute = attribute;
  m.msgid = "2:250/100 6d0000" + std::to_string(node);
  m.text = "Text of " + subj + "\r";
  return m;
}

// The base `b` as the files MSG/<name>.JHR ... of the node.
void put_base(const Node& node, const std::string& name, const Builder& b) {
  node.mkdir("MSG");
  b.write(node.host("MSG") + "/" + name);
}

std::string stats(int netmail, int out, int grunged) {
  char a[128];
  std::snprintf(a, sizeof a, "Netmail: %-5d  Net Out: %-5d  Grunged:     %-5d\r\n", netmail, out, grunged);
  return a;
}

TEST(Jam, EntriesInConfigurationOrderBesideAMsgFolder) {
  E2E_REQUIRE_FAKETIME();
  Node node(config("NETMAIL JAM MSG\\GONE\r\n"
                   "NETMAIL JAM MSG\\BROKEN\r\n"
                   "NETMAIL JAM MSG\\NETMAIL\r\n"
                   "NETMAIL NETMAIL\r\n"),
            kKeepPackets);
  node.mkdir("SEM");
  Builder broken;
  broken.add(to_node(101, "lost"));
  broken.damage(jamtest::Damage::HeaderSignature, 0);
  put_base(node, "broken", broken);
  const std::string broken_jhr = node.read("MSG/broken.jhr");

  Builder b;
  b.add(to_node(101, "crash", kNetmail | jamtest::kCrash));
  b.add(to_node(102, "kill sent", kNetmail | jamtest::kKillSent));
  b.add(to_node(103, "sent before", kNetmail | jamtest::kSent));
  put_base(node, "netmail", b);
  testutil::MsgFields f;
  f.orig_net = 250;
  f.orig_node = 100;
  f.dest_net = 250;
  f.dest_node = 104;
  f.subj = "from the folder";
  f.text = "\x01INTL 2:250/104 2:250/100\rHello\r";
  node.write("NETMAIL/5.MSG", testutil::build_msg(f));

  e2e::Result r = run_orx(node, {}, kFixed);
  ASSERT_EQ(r.exit_code, 0) << r.out;

  // Announced in order; the missing base on the screen only.
  const std::string gone = "Scanning JAM message base MSG\\GONE for netmail...\r\n"
                           "JAM message base MSG\\GONE not found, nothing to scan.\r\n"
                           "\rScanning JAM message base MSG\\BROKEN for netmail...\r\n";
  EXPECT_NE(r.out.find(gone), std::string::npos) << e2e::visible(r.out);
  const std::string damaged =
      "ERROR: JAM message base MSG\\BROKEN is damaged and left as it is: the header of message #1 at "
      "offset 1024 has no JAM signature.\r\n";
  EXPECT_NE(r.out.find(damaged + "\rScanning JAM message base MSG\\NETMAIL for netmail...\r\n"), std::string::npos)
      << e2e::visible(r.out);
  EXPECT_NE(r.out.find("\rScanning FTSC message base NETMAIL\\ for netmail...\r\n"), std::string::npos);
  EXPECT_BYTES(node.read("ORX.LOG"),
               "\r\n" + stamped('>', "ORX Netmail Processor 1.00\r\n") + stamped('!', damaged) +
                   stamped('>', "Message #1 => 2:250/101.0 (CRASH)\r\n") +
                   stamped('>', "Message #2 => 2:250/102.0 (NORMAL) (KILL/SENT)\r\n") +
                   stamped('>', "Message #5 => 2:250/104.0 (NORMAL)\r\n") + stamped('>', stats(4, 3, 0)) +
                   stamped('>', "Polls:   0      Bundles: 0      FLO Changes: 0    \r\n"));
  EXPECT_EQ(node.read("MSG/broken.jhr"), broken_jhr);

  // The packets, each message whole with its kludge lines.
  const testutil::ReadPacket crash = testutil::read_packet(node.read("OUTBOUND/00fa0065.cut"));
  ASSERT_TRUE(crash.ok) << crash.error;
  ASSERT_EQ(crash.messages.size(), 1u);
  EXPECT_EQ(crash.messages[0].subj, "crash");
  EXPECT_EQ(crash.messages[0].from, "Node Sysop");
  EXPECT_EQ(crash.messages[0].to, "John Doe");
  EXPECT_EQ(crash.messages[0].date, std::string("05 Mar 24  12:34:56") + '\0');
  EXPECT_EQ(crash.messages[0].attribute, 0x0103);
  EXPECT_EQ(crash.messages[0].text.rfind("\x01INTL 2:250/101 2:250/100\r\x01MSGID: 2:250/100 6d0000101\r"
                                         "Text of crash\r\x01Via ORX 2:250/100.0@fidonet.org, ",
                                         0),
            0u)
      << e2e::visible(crash.messages[0].text);
  const testutil::ReadPacket kill = testutil::read_packet(node.read("OUTBOUND/00fa0066.out"));
  ASSERT_TRUE(kill.ok) << kill.error;
  ASSERT_EQ(kill.messages.size(), 1u);
  EXPECT_EQ(kill.messages[0].subj, "kill sent");
  EXPECT_FALSE(node.exists("OUTBOUND/00fa0067.out"));
  EXPECT_TRUE(node.exists("OUTBOUND/00fa0068.out"));
  EXPECT_TRUE(node.list("SEM").empty());

  // The base: marked, killed, the Sent one untouched, the counters right.
  const std::string stem = node.host("MSG") + "/netmail";
  const jamtest::Report rep = jamtest::check(stem);
  EXPECT_TRUE(rep.ok()) << rep.text();
  EXPECT_EQ(rep.live, 2u);
  EXPECT_EQ(rep.mod_counter, 4u + 1u);  // 1 at creation, 3 added, 1 for this run
  const std::string jhr = node.read("MSG/netmail.jhr");
  EXPECT_EQ(jamtest::get32(jhr, b.hdr_offset(0) + 52), kNetmail | jamtest::kCrash | jamtest::kSent);
  EXPECT_EQ(jamtest::get32(jhr, b.hdr_offset(1) + 52),
            kNetmail | jamtest::kKillSent | jamtest::kSent | jamtest::kDeleted);
  EXPECT_EQ(jamtest::get32(jhr, b.hdr_offset(2) + 52), kNetmail | jamtest::kSent);
  EXPECT_EQ(jamtest::get32(jhr, b.hdr_offset(0) + 44), 0x6B2265EEu) << "DateProcessed: the run's time";

  // A second run finds nothing left to pack and leaves the base as it is.
  const std::string jdx = node.read("MSG/netmail.jdx");
  e2e::Result again = run_orx(node, {}, kFixed);
  ASSERT_EQ(again.exit_code, 0);
  EXPECT_EQ(node.read("MSG/netmail.jhr"), jhr);
  EXPECT_EQ(node.read("MSG/netmail.jdx"), jdx);
  EXPECT_EQ(again.out.find("Message #"), std::string::npos) << e2e::visible(again.out);
}

// A classic record lock on byte 0 of a .JHR, as the JAM tools take it.
class RecordLock {
 public:
  explicit RecordLock(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_CLOEXEC);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    locked_ = fd_ >= 0 && fcntl(fd_, F_SETLK, &fl) == 0;
  }
  ~RecordLock() {
    if (fd_ >= 0) close(fd_);
  }
  bool locked() const { return locked_; }

 private:
  int fd_ = -1;
  bool locked_ = false;
};

TEST(Jam, ABaseLockedByAnotherProgramIsLeftForTheNextRun) {
  E2E_REQUIRE_FAKETIME();
  Node node(config("NETMAIL JAM MSG\\NETMAIL\r\n"), kNoRoutes);
  node.mkdir("SEM");
  Builder b;
  b.add(to_node(101, "waiting"));
  put_base(node, "netmail", b);
  const std::string jhr = node.read("MSG/netmail.jhr");
  {
    RecordLock lock(node.host("MSG/netmail.jhr"));
    ASSERT_TRUE(lock.locked());
    // The dry run names the same reason.
    const e2e::Result dry = run_orx(node, {"-TRY"}, kFixed);
    EXPECT_EQ(dry.exit_code, 0);
    EXPECT_NE(dry.out.find("MSG\\NETMAIL: left for the next run (MSG\\NETMAIL.JHR is locked by another program)\r\n"),
              std::string::npos)
        << e2e::visible(dry.out);
    e2e::Result r = run_orx(node, {}, kFixed);
    ASSERT_EQ(r.exit_code, 0);
    const std::string line = "WARNING: JAM message base MSG\\NETMAIL left for the next run: MSG\\NETMAIL.JHR is "
                             "locked by another program.\r\n";
    EXPECT_NE(r.out.find(line), std::string::npos) << e2e::visible(r.out);
    EXPECT_NE(node.read("ORX.LOG").find(stamped('#', line)), std::string::npos);
    EXPECT_EQ(node.read("MSG/netmail.jhr"), jhr);
    EXPECT_EQ(node.tree("OUTBOUND"), std::vector<std::string>{});
  }
  e2e::Result r = run_orx(node, {}, kFixed);
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("Message #1 => 2:250/101.0 (NORMAL)\r\n"), std::string::npos) << e2e::visible(r.out);
  EXPECT_EQ(jamtest::get32(node.read("MSG/netmail.jhr"), b.hdr_offset(0) + 52), kNetmail | jamtest::kSent);
}

// A run killed between its last deletions and the fixed header leaves
// ActiveMsgs too high; the next run, with nothing to send, counts the live
// messages of the index under the lock and writes the fixed header again
// (ModCounter one up, the rest as it was).  A sound base beside it is not
// written at all.
TEST(Jam, ActiveMsgsLeftTooHighIsCountedAgainByTheNextRun) {
  E2E_REQUIRE_FAKETIME();
  Node node(config("NETMAIL JAM MSG\\STALE\r\nNETMAIL JAM MSG\\SOUND\r\n"), kNoRoutes);
  node.mkdir("SEM");
  Builder stale;
  Msg gone = to_node(101, "killed, index cleared", kNetmail | jamtest::kSent | jamtest::kKillSent);
  gone.deletion = Msg::kIndexCleared;
  stale.add(gone);
  Msg half = to_node(102, "killed, index not yet cleared", kNetmail | jamtest::kSent | jamtest::kKillSent);
  half.deletion = Msg::kIndexKept;
  stale.add(half);
  stale.add(to_node(103, "sent", kNetmail | jamtest::kSent));
  stale.add(to_node(104, "for this node's editor only", kNetmail | jamtest::kTypeLocal));
  jamtest::put32(stale.jhr, 12, 4);  // as it was before the killed run's deletions
  jamtest::put32(stale.jhr, 24, 77);  // a tool's high-water mark
  put_base(node, "stale", stale);
  Builder sound;
  sound.add(to_node(101, "sent", kNetmail | jamtest::kSent));
  Msg deleted = to_node(102, "deleted", kNetmail | jamtest::kSent);
  deleted.deletion = Msg::kIndexCleared;
  sound.add(deleted);
  put_base(node, "sound", sound);
  jamtest::CheckOptions high;
  high.active_may_be_high = true;
  const jamtest::Report before = jamtest::check(node.host("MSG/stale"), high);
  ASSERT_TRUE(before.ok()) << before.text();
  ASSERT_EQ(before.active_msgs, 4u);
  ASSERT_EQ(before.live, 2u);
  struct Stamp {
    std::string bytes;
    struct timespec mtime;
  };
  auto stamp = [&](const std::string& rel) {
    struct stat st {};
    EXPECT_EQ(::stat(node.host(rel).c_str(), &st), 0) << rel;
    return Stamp{node.read(rel), st.st_mtim};
  };
  std::map<std::string, Stamp> kept;
  for (const char* f : {"MSG/sound.jhr", "MSG/sound.jdx", "MSG/sound.jdt", "MSG/stale.jdx", "MSG/stale.jdt"})
    kept[f] = stamp(f);
  const std::string jhr = node.read("MSG/stale.jhr");
  // Set back a second, so that a rewrite within the same clock tick shows.
  for (const auto& [rel, st] : kept) {
    struct timespec times[2] = {st.mtime, st.mtime};
    times[0].tv_sec -= 1;
    times[1].tv_sec -= 1;
    ASSERT_EQ(::utimensat(AT_FDCWD, node.host(rel).c_str(), times, 0), 0);
    kept[rel] = stamp(rel);
  }

  e2e::Result r = run_orx(node, {}, kFixed);
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out.find("Message #"), std::string::npos) << e2e::visible(r.out);

  const jamtest::Report after = jamtest::check(node.host("MSG/stale"));
  EXPECT_TRUE(after.ok()) << after.text();
  EXPECT_EQ(after.active_msgs, 2u);
  EXPECT_EQ(after.mod_counter, before.mod_counter + 1);
  std::string want = jhr;
  jamtest::put32(want, 8, before.mod_counter + 1);
  jamtest::put32(want, 12, 2);
  const std::string now_jhr = node.read("MSG/stale.jhr");
  EXPECT_BYTES(now_jhr.substr(0, 28), want.substr(0, 28));
  EXPECT_TRUE(now_jhr == want) << "only ModCounter and ActiveMsgs change";
  for (const auto& [rel, st] : kept) {
    SCOPED_TRACE(rel);
    const Stamp now = stamp(rel);
    EXPECT_EQ(now.bytes, st.bytes);
    EXPECT_EQ(now.mtime.tv_sec, st.mtime.tv_sec);
    EXPECT_EQ(now.mtime.tv_nsec, st.mtime.tv_nsec);
  }

  // Counted right, the base is left alone by the run after.
  const Stamp fixed = stamp("MSG/stale.jhr");
  r = run_orx(node, {}, kFixed);
  ASSERT_EQ(r.exit_code, 0) << r.out;
  const Stamp again = stamp("MSG/stale.jhr");
  EXPECT_EQ(again.bytes, fixed.bytes);
  EXPECT_EQ(again.mtime.tv_nsec, fixed.mtime.tv_nsec);
}

}  // namespace
