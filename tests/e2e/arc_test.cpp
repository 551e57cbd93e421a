// Archiving with a real archiver (Debian's zip and unzip), driven through
// orx_arc_drive on a node folder: the bundle holds the packet under its
// bundled name and the flow file lists the bundle's host path; archivers
// that fail in the ways real ones do (killed between writes, a write that
// failed while the exit code says 0, a full disk) leave the old bundle and
// the packet as they were, and the next run bundles it; a run killed while
// the archiver works leaves nothing lost and its leftover is removed by the
// next run; a hard-linked bundle keeps its other link; a bundle of 0 bytes
// is never handed to zip; a bundle that cannot be read is left alone; zip
// under real faults (its open of the bundle failing, a full disk at one of
// its writes) exits 0 having lost mail, and ORX's own reading of the zip
// bundle, with no test command, keeps the old bundle and the packet.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e_util.h"
#include "proof.h"
#include "test_util.h"

namespace fs = std::filesystem;

namespace {

const char kZipLines[] = "PACKER_DEF Z ZIP -J -Q\r\nPACKER_TEST Z UNZIP -TQQ\r\n";

bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= p.size();) {
    size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    if (access((p.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

#define REQUIRE_ZIP()                                                   \
  if (!on_path("zip") || !on_path("unzip")) GTEST_SKIP() << "zip and unzip are not installed"

// A packet of about 1.4 KB from 2:250/100 to 2:250/0: its header, one
// packed message whose text ends with `more` (no NUL in it), the terminator.
std::string packet(int n, const std::string& more = "") {
  std::string p(58, '\0');
  p[0] = 100;
  p[18] = 2;
  p[20] = p[22] = static_cast<char>(250);
  std::string m(14, '\0');
  m[0] = 2;
  m[2] = 100;
  m[6] = m[8] = static_cast<char>(250);
  p += m + "16 Dec 26  10:20:30" + '\0' + "Joe" + '\0' + "Sysop" + '\0' + "Packet " + std::to_string(n) + '\0';
  for (int i = 0; i < 28; ++i) p += "Packet " + std::to_string(n) + " line " + std::to_string(i) + " of text here.\r\n";
  p += more + '\0';
  p += std::string(2, '\0');
  return p;
}

e2e::Options at(const char* when) {
  e2e::Options o;
  o.faketime = when;
  return o;
}

class ArcE2E : public ::testing::Test {
 protected:
  ArcE2E() : node_(e2e::default_config() + kZipLines) {}

  // A packet for the hub in the outbound: OUTBOUND/<name>.
  std::string put(const std::string& name, int n) {
    node_.write("OUTBOUND/" + name, packet(n));
    return "OUTBOUND\\" + name;
  }
  // Bundles the packets for the hub 2:250/0 (hold).
  e2e::Result drive(const std::vector<std::string>& packets, const e2e::Options& opt = {}) {
    std::vector<std::string> argv = {ARC_DRIVE_BINARY, "2:250/0", "8"};
    argv.insert(argv.end(), packets.begin(), packets.end());
    return e2e::run_program(node_.path(), argv, opt);
  }
  // The names zip holds in a bundle.
  std::vector<std::string> zip_names(const std::string& rel) {
    e2e::Result r = e2e::run_program(node_.path(), {"unzip", "-Z1", node_.host(rel)});
    std::vector<std::string> v;
    size_t at = 0;
    while (at < r.out.size()) {
      size_t end = r.out.find('\n', at);
      if (end == std::string::npos) end = r.out.size();
      if (end > at) v.push_back(r.out.substr(at, end - at));
      at = end + 1;
    }
    std::sort(v.begin(), v.end());
    return v;
  }
  bool zip_ok(const std::string& rel) {
    return e2e::run_program(node_.path(), {"unzip", "-tqq", node_.host(rel)}).exit_code == 0;
  }
  std::vector<std::string> outbound() { return node_.list("OUTBOUND"); }
  // An archiver script in bin/, started through the configuration word
  // ZIPWRAP (found along PATH ignoring case: the file is ZipWrap).
  void wrapper(const std::string& body, bool with_test = true) {
    node_.write("bin/ZipWrap", "#!/bin/sh\n# the bundle and the packet are the last two arguments\n"
                               "for a; do bundle=$pkt; pkt=$a; done\n" + body);
    fs::permissions(node_.host("bin/ZipWrap"), fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all);
    node_.write("CONFIG.ORX", e2e::default_config() + "PACKER_DEF Z ZIPWRAP -J -Q\r\n" +
                                  (with_test ? "PACKER_TEST Z UNZIP -TQQ\r\n" : ""));
  }
  void plain_zip() { node_.write("CONFIG.ORX", e2e::default_config() + kZipLines); }
  e2e::Options with_bin(e2e::Options o = {}) {
    const char* path = std::getenv("PATH");
    o.env.push_back("PATH=" + node_.host("bin") + ":" + (path ? path : "/usr/bin:/bin"));
    return o;
  }
  static bool is_bundled_name(const std::string& n) {
    return n.size() == 12 && n[0] == '1' && n.substr(8) == ".pkt" &&
           std::all_of(n.begin() + 1, n.begin() + 8, [](char c) { return std::isxdigit(c) && !std::isupper(c); });
  }

  e2e::Node node_;
};

TEST_F(ArcE2E, RealZipHoldsThePacketsUnderTheirBundledNames) {
  REQUIRE_ZIP();
  E2E_REQUIRE_FAKETIME();
  const e2e::Options at_now = at(e2e::kNow);  // a Wednesday
  e2e::Result r = drive({put("00fa0065.out", 1)}, at_now);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  r = drive({put("00fa0066.out", 2), put("00fa0067.out", 3)}, at_now);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Adding to existing bundle.\r\n"), std::string::npos);
  EXPECT_NE(r.out.find("Bundles: 2\r\n"), std::string::npos);

  // Nothing else is left: no packet, no temporary bundle, no busy flag.
  EXPECT_EQ(outbound(), (std::vector<std::string>{"00000064.we0", "00fa0000.hlo", "orxarc.num"}));
  const std::vector<std::string> names = zip_names("OUTBOUND/00000064.we0");
  ASSERT_EQ(names.size(), 3u);
  for (const std::string& n : names) EXPECT_TRUE(is_bundled_name(n)) << n;
  EXPECT_TRUE(zip_ok("OUTBOUND/00000064.we0"));
  // Each packet is in the bundle as it was, but for its header.
  e2e::Result x = e2e::run_program(node_.path(), {"unzip", "-p", node_.host("OUTBOUND/00000064.we0")});
  for (int n : {1, 2, 3}) EXPECT_NE(x.out.find(packet(n).substr(58)), std::string::npos) << n;

  // The flow file lists the bundle once, by its real host path.
  EXPECT_BYTES(node_.read("OUTBOUND/00fa0000.hlo"), "#" + node_.host("OUTBOUND/00000064.we0") + "\r\n");
  const std::string log = node_.read("ORX.LOG");
  EXPECT_NE(log.find(e2e::stamped('>', node_.shown("Added OUTBOUND\\00000064.WE0 to .?LO file.\r\n"))), std::string::npos) << log;
}

TEST_F(ArcE2E, FailingArchiversLeaveBundleAndPacketAndTheNextRunBundlesIt) {
  REQUIRE_ZIP();
  struct Case {
    const char* what;
    std::string body;  // the wrapper's script; "" = plain zip under a file size limit
    long fsize_limit;
  } cases[] = {
      {"killed between its writes", "head -c 100 \"$pkt\" >> \"$bundle\"\nkill -9 $$\n", 0},
      {"a write failed, exit code 0", "zip \"$@\" || exit $?\ntruncate -s -40 \"$bundle\"\nexit 0\n", 0},
      {"left a bundle smaller than before", "zip \"$@\" || exit $?\ntruncate -s 30 \"$bundle\"\nexit 0\n", 0},
      {"left nothing, exit code 0", "rm -f \"$bundle\"\nexit 0\n", 0},
      {"a full disk", "", 4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    node_.remove("OUTBOUND/00000064.mo0");
    for (const std::string& n : outbound()) node_.remove("OUTBOUND/" + n);
    plain_zip();
    // Bytes that zip cannot shrink, so that the second bundle does not fit
    // under the file size limit and the first does.
    std::string noise;
    uint32_t seed = 12345;
    for (int i = 0; i < 3000; ++i) {
      seed = seed * 1103515245u + 12345u;
      noise += static_cast<char>((seed >> 24) ? (seed >> 24) : 1);  // (no NUL: it is text)
    }
    node_.write("OUTBOUND/00fa0065.out", packet(1, noise));
    ASSERT_EQ(drive({"OUTBOUND\\00fa0065.out"}).exit_code, 0);
    std::vector<std::string> first = outbound();
    const std::string bundle = "OUTBOUND/" + first[0];
    const std::string old = node_.read(bundle);
    ASSERT_FALSE(old.empty());

    if (c.body.empty()) {
      plain_zip();
    } else {
      wrapper(c.body);
    }
    node_.write("OUTBOUND/00fa0066.out", packet(2, noise));
    const std::string pkt = node_.read("OUTBOUND/00fa0066.out");
    e2e::Options opt = with_bin();
    opt.fsize_limit = c.fsize_limit;
    e2e::Result r = drive({"OUTBOUND\\00fa0066.out"}, opt);
    EXPECT_EQ(r.exit_code, 124) << r.out << r.err;
    EXPECT_NE(r.out.find("Bundler execution error ("), std::string::npos) << r.out;
    EXPECT_EQ(node_.read(bundle), old);
    EXPECT_EQ(node_.read("OUTBOUND/00fa0066.out").size(), pkt.size());
    std::vector<std::string> want = first;
    want.push_back("00fa0066.out");
    std::sort(want.begin(), want.end());
    // No temporary bundle, no flag, and none of zip's own temporary files
    // (zi??????, which zip leaves when its write fails).
    EXPECT_EQ(outbound(), want);

    plain_zip();
    r = drive({"OUTBOUND\\00fa0066.out"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(zip_names(bundle).size(), 2u);
    EXPECT_TRUE(zip_ok(bundle));
  }
}

// Bytes that zip cannot shrink.
std::string noise(size_t n) {
  std::string s;
  uint32_t seed = 12345;
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    s += static_cast<char>((seed >> 24) ? (seed >> 24) : 1);  // (no NUL: it may be a message's text)
  }
  return s;
}

// A packet of `lines` lines of text that zip shrinks to about a third.
std::string text_packet(int n, int lines) {
  std::string text;
  uint32_t seed = static_cast<uint32_t>(n);
  for (int i = 0; i < lines; ++i) {
    seed = seed * 1103515245u + 12345u;
    text += "Packet " + std::to_string(n) + " line " + std::to_string(i) + " says " + std::to_string(seed >> 12) + ".\r\n";
  }
  return packet(n, text);
}

// strace puts the faults into real zip's own system calls.
bool strace_works() {
  return on_path("strace") && e2e::run_program("/", {"strace", "-f", "-qq", "-o", "/dev/null", "true"}).exit_code == 0;
}

// Zip exits 0 having lost mail: when its first open of the bundle fails it
// starts a new archive holding only the new packet (here larger than the
// old bundle, so it grew); when one of its writes meets a full disk it may
// leave a bundle that grew but is damaged.  With no test command the old
// checks pass both; ORX's reading of the zip bundle does not: the old
// bundle stays, the packet is back, and the next run bundles it.
TEST_F(ArcE2E, ZipThatExitsZeroHavingLostMailIsCaughtWithoutATest) {
  REQUIRE_ZIP();
  if (!strace_works()) GTEST_SKIP() << "strace cannot trace here";
  // Each wrapper runs zip under its fault and writes bin/harm when zip
  // exited 0 and left what the old checks accept and mail is lost in.
  const std::string open_fails =
      "strace -f -qq -o /dev/null -e trace=openat -e inject=openat:error=%s:when=1 -P \"$bundle\" zip \"$@\"\n"
      "rc=$?\n"
      "[ $rc -eq 0 ] && [ \"$(unzip -Z1 \"$bundle\" | wc -l)\" -eq 1 ] && echo lost > \"$(dirname \"$0\")/harm\"\n"
      "exit $rc\n";
  // (Which of zip's writes does harm depends on its buffers: each is tried
  // in turn on a copy until one does.)
  const std::string write_fails =
      "cp \"$bundle\" \"$bundle.orig\"\n"
      "size=$(stat -c %s \"$bundle\")\n"
      "n=1\n"
      "while [ $n -le 20 ]; do\n"
      "  cp \"$bundle.orig\" \"$bundle\"\n"
      "  strace -f -qq -o /dev/null -e trace=write -e inject=write:error=ENOSPC:when=$n zip \"$@\" >/dev/null 2>&1\n"
      "  if [ $? -eq 0 ] && [ \"$(stat -c %s \"$bundle\")\" -gt \"$size\" ] && ! unzip -tqq \"$bundle\" >/dev/null 2>&1; then\n"
      "    echo \"write $n\" > \"$(dirname \"$0\")/harm\"; exit 0\n"
      "  fi\n"
      "  rm -f \"$(dirname \"$bundle\")\"/zi*\n"
      "  n=$((n + 1))\n"
      "done\n"
      "exit 0\n";
  auto with = [](const std::string& tmpl, const char* err) {
    std::string s = tmpl;
    s.replace(s.find("%s"), 2, err);
    return s;
  };
  struct Case {
    const char* what;
    int old_packets;
    std::string packet;
    std::string body;
    std::string logged;
  } cases[] = {
      {"its first open of the bundle fails with EIO", 1, packet(100, noise(5000)), with(open_fails, "EIO"),
       "ERROR: The archiver lost "},
      {"its first open of the bundle fails with EMFILE", 1, packet(100, noise(5000)), with(open_fails, "EMFILE"),
       "ERROR: The archiver lost "},
      {"a write meets a full disk", 30, text_packet(100, 3000), write_fails, "ERROR: The archiver left "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& n : outbound()) node_.remove("OUTBOUND/" + n);
    node_.remove("bin/harm");
    node_.remove("ORX.LOG");
    plain_zip();
    std::vector<std::string> old_packets;
    for (int i = 1; i <= c.old_packets; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "00fa%04x.out", static_cast<unsigned>(i));
      old_packets.push_back(put(name, 0));
      node_.write(std::string("OUTBOUND/") + name, text_packet(i, 40));
    }
    ASSERT_EQ(drive(old_packets).exit_code, 0);
    const std::vector<std::string> first = outbound();
    ASSERT_EQ(first.size(), 3u) << testing::PrintToString(first);  // the bundle, the flow file, the number file
    const std::string bundle = "OUTBOUND/" + first[0];
    const std::string old = node_.read(bundle);
    const std::vector<std::string> old_names = zip_names(bundle);

    wrapper(c.body, /*with_test=*/false);
    node_.write("OUTBOUND/00fa1000.out", c.packet);
    e2e::Result r = drive({"OUTBOUND\\00fa1000.out"}, with_bin());
    ASSERT_TRUE(node_.exists("bin/harm")) << "zip did no harm under the fault";
    EXPECT_EQ(r.exit_code, 124) << r.out << r.err;
    const std::string log = node_.read("ORX.LOG");
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    EXPECT_NE(log.find("Bundler execution error (0)\r\n"), std::string::npos) << log;
    EXPECT_TRUE(node_.read(bundle) == old) << "the old bundle changed";
    EXPECT_EQ(node_.read("OUTBOUND/00fa1000.out").size(), c.packet.size());
    std::vector<std::string> want = first;
    want.push_back("00fa1000.out");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(outbound(), want);

    plain_zip();
    r = drive({"OUTBOUND\\00fa1000.out"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::vector<std::string> names = zip_names(bundle);
    EXPECT_EQ(names.size(), old_names.size() + 1);
    for (const std::string& n : old_names) EXPECT_TRUE(std::count(names.begin(), names.end(), n)) << n;
    EXPECT_TRUE(zip_ok(bundle));
    EXPECT_FALSE(node_.exists("OUTBOUND/00fa1000.out"));
  }
}

// The same fault in a whole run of the small node of the proof, with no
// test command: the first time zip is handed a bundle that is there, its
// first open of it fails.  The run ends as a failed archiver ends it, the
// hub's old bundle is as it was, and after the next run (the fault struck
// once) every message is whole where it belongs: nothing marked sent was
// lost.
TEST(ArcProof, ZipExitingZeroHavingLostMailLosesNoMessage) {
  REQUIRE_ZIP();
  if (!strace_works()) GTEST_SKIP() << "strace cannot trace here";
  testutil::TempDir dir;
  proof::Plan plan = proof::small_node(dir.path());
  const std::string def = "PACKER_DEF Z ZIP -J -Q\r\nPACKER_TEST Z UNZIP -TQQ\r\n";
  ASSERT_NE(plan.config.find(def), std::string::npos);
  plan.config.replace(plan.config.find(def), def.size(), "PACKER_DEF Z BIN\\ZIPWRAP -J -Q\r\n");
  proof::lay_out(plan);
  const std::string wrap = plan.dir + "/bin/ZipWrap";
  testutil::write_file(wrap,
                       "#!/bin/sh\n"
                       "for a; do bundle=$pkt; pkt=$a; done\n"
                       "if [ -s \"$bundle\" ] && mkdir \"$(dirname \"$0\")/struck\" 2>/dev/null; then\n"
                       "  exec strace -f -qq -o /dev/null -e trace=openat -e inject=openat:error=EIO:when=1 "
                       "-P \"$bundle\" zip \"$@\"\n"
                       "fi\n"
                       "exec zip \"$@\"\n");
  fs::permissions(wrap, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);

  const proof::Run first = proof::run(plan, nullptr, 30);
  EXPECT_EQ(first.exit_code, 124) << first.out;
  EXPECT_TRUE(fs::exists(plan.dir + "/bin/struck"));
  const std::string log = testutil::read_file(proof::host(plan.dir, "ORX.LOG"));
  EXPECT_NE(log.find("ERROR: The archiver "), std::string::npos) << log;
  EXPECT_NE(log.find("Bundler execution error (0)\r\n"), std::string::npos) << log;
  ASSERT_EQ(plan.old_bundles.size(), 1u);
  EXPECT_TRUE(testutil::read_file(proof::host(plan.dir, plan.old_bundles[0].path)) == plan.old_bundles[0].bytes);

  const proof::Run again = proof::run(plan, nullptr, 30);
  EXPECT_EQ(again.exit_code, 0) << again.out;
  const proof::Report rep = proof::check(plan);
  EXPECT_TRUE(rep.ok()) << rep.text();
}

TEST_F(ArcE2E, RunKilledWhileTheArchiverWorksLosesNothing) {
  REQUIRE_ZIP();
  E2E_REQUIRE_FAKETIME();
  ASSERT_EQ(drive({put("00fa0065.out", 1)}, at(e2e::kNow)).exit_code, 0);
  const std::string old = node_.read("OUTBOUND/00000064.we0");

  // The archiver finishes its work, then the run is killed (not under
  // faketime, which would report the kill as its own exit code 1).
  wrapper("zip \"$@\"\nkill -9 $PPID\n");
  e2e::Result r = drive({put("00fa0066.out", 2)}, with_bin());
  EXPECT_EQ(r.exit_code, 128 + 9);
  EXPECT_EQ(node_.read("OUTBOUND/00000064.we0"), old);
  // The packet is still there, in the run's folder beside the bundle.
  std::string folder, loose;
  for (const std::string& n : outbound())
    if (n.rfind("orxt", 0) == 0) folder = n;
  ASSERT_FALSE(folder.empty());
  for (const std::string& n : node_.tree("OUTBOUND/" + folder))
    if (is_bundled_name(fs::path(n).filename().string())) loose = fs::path(n).filename().string();
  ASSERT_FALSE(loose.empty()) << "the packet must still be there";
  // The busy flag the killed run left is the operator's to remove.
  ASSERT_TRUE(node_.exists("OUTBOUND/00fa0000.bsy"));
  node_.remove("OUTBOUND/00fa0000.bsy");

  // A later run: its first bundling clears the folder, the packet in it
  // becoming a loose packet of the outbound, which the outbound pass hands
  // over in turn.
  plain_zip();
  r = drive({put("00fa0067.out", 3), "OUTBOUND\\" + loose}, at("2027-01-06 10:20:30"));
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(outbound(), (std::vector<std::string>{"00000064.we0", "00fa0000.hlo", "orxarc.num"}));
  EXPECT_EQ(zip_names("OUTBOUND/00000064.we0").size(), 3u);
  e2e::Result x = e2e::run_program(node_.path(), {"unzip", "-p", node_.host("OUTBOUND/00000064.we0")});
  for (int n : {1, 2, 3}) EXPECT_NE(x.out.find(packet(n).substr(58)), std::string::npos) << n;
  std::string upper_folder = folder;
  for (char& ch : upper_folder) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_NE(node_.read("ORX.LOG").find(node_.shown("Removing temporary bundle folder OUTBOUND\\" + upper_folder +
                                                   " of an earlier run.\r\n")),
            std::string::npos)
      << node_.read("ORX.LOG");
}

TEST_F(ArcE2E, HardLinkedBundleKeepsItsOtherLink) {
  REQUIRE_ZIP();
  ASSERT_EQ(drive({put("00fa0065.out", 1)}).exit_code, 0);
  const std::string bundle = "OUTBOUND/" + outbound()[0];
  const std::string old = node_.read(bundle);
  fs::create_hard_link(node_.host(bundle), node_.host("copy.zip"));
  ASSERT_EQ(drive({put("00fa0066.out", 2)}).exit_code, 0);
  EXPECT_EQ(zip_names(bundle).size(), 2u);
  EXPECT_EQ(node_.read("copy.zip"), old);
  EXPECT_TRUE(zip_ok("copy.zip"));
}

TEST_F(ArcE2E, EmptyBundleIsNeverHandedToZip) {
  REQUIRE_ZIP();
  E2E_REQUIRE_FAKETIME();
  node_.write("OUTBOUND/00000064.we0", "");  // what the mailer leaves of a sent bundle
  e2e::Result r = drive({put("00fa0065.out", 1)}, at(e2e::kNow));
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(node_.shown("Deleting truncated bundle OUTBOUND\\00000064.WE0\r\n")), std::string::npos);
  EXPECT_EQ(outbound(), (std::vector<std::string>{"00000064.we1", "00fa0000.hlo", "orxarc.num"}));
  EXPECT_EQ(zip_names("OUTBOUND/00000064.we1").size(), 1u);
}

// A listed bundle that starts as a zip archive and does not open: the dry
// run tells it is passed over, the run leaves it for the mailer, says so
// and starts the next bundle.
TEST_F(ArcE2E, DamagedZipBundleIsToldByTheDryRunAndLeftByTheRun) {
  REQUIRE_ZIP();
  E2E_REQUIRE_FAKETIME();
  const std::string damaged = "PK\x03\x04" + noise(500);
  node_.write("OUTBOUND/00000064.su0", damaged);
  put("00fa0065.out", 1);
  e2e::Result r = e2e::run_orx(node_, {"-TRY"}, at(e2e::kNow));
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(node_.shown("OUTBOUND\\00FA0065.OUT: for 2:250/101.0, via 2:250/0.0 (HOLD) by ROUTE.ORX:2, bundle "
                                   "OUTBOUND\\00000064.SU0 is damaged (not a readable zip file): left for the mailer, bundled "
                                   "with zip -j -q into OUTBOUND\\00000064.WE0 (new), listed in OUTBOUND\\00FA0000.HLO\r\n")),
            std::string::npos)
      << r.out;
  EXPECT_EQ(outbound(), (std::vector<std::string>{"00000064.su0", "00fa0065.out"}));

  r = e2e::run_orx(node_, {}, at(e2e::kNow));
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(node_.read("OUTBOUND/00000064.su0"), damaged);
  EXPECT_EQ(zip_names("OUTBOUND/00000064.we0").size(), 1u);
  EXPECT_NE(node_.read("ORX.LOG").find(e2e::stamped('#', node_.shown("WARNING: Bundle OUTBOUND\\00000064.SU0 is damaged (not a "
                                                                      "readable zip file): left for the mailer, a new bundle is "
                                                                      "started.\r\n"))),
            std::string::npos)
      << node_.read("ORX.LOG");
}

TEST_F(ArcE2E, BundleThatCannotBeReadIsLeftAlone) {
  REQUIRE_ZIP();
  ASSERT_EQ(drive({put("00fa0065.out", 1)}).exit_code, 0);
  const std::string bundle = outbound()[0];
  const std::string old = node_.read("OUTBOUND/" + bundle);
  put("00fa0066.out", 2);
  // Root reads every file: the run is then made as nobody.
  std::vector<std::string> as_user;
  if (geteuid() == 0) {
    if (!on_path("setpriv")) GTEST_SKIP() << "root cannot be denied reading and setpriv is missing";
    as_user = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    for (const auto& e : fs::recursive_directory_iterator(node_.path()))
      fs::permissions(e.path(), e.is_directory() ? fs::perms::all : fs::perms::all & ~fs::perms::owner_exec &
                                                                        ~fs::perms::group_exec & ~fs::perms::others_exec);
    fs::permissions(node_.path(), fs::perms::all);
  }
  fs::permissions(node_.host("OUTBOUND/" + bundle), fs::perms::none);
  std::vector<std::string> argv = as_user;
  argv.insert(argv.end(), {ARC_DRIVE_BINARY, "2:250/0", "8", "OUTBOUND\\00fa0066.out"});
  e2e::Result r = e2e::run_program(node_.path(), argv);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  std::string upper = bundle;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_NE(r.out.find(node_.shown("ERROR: Could not read bundle OUTBOUND\\" + upper + " (error 5), packet left for the next run.\r\n")),
            std::string::npos)
      << r.out;
  fs::permissions(node_.host("OUTBOUND/" + bundle), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(node_.read("OUTBOUND/" + bundle), old);
  EXPECT_EQ(node_.read("OUTBOUND/00fa0066.out"), packet(2));
  EXPECT_FALSE(node_.exists("OUTBOUND/00fa0000.bsy"));
}

}  // namespace
