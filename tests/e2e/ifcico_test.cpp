// ifcico (Debian package ifmail, /usr/lib/ifmail/ifcico) beside a run:
// ifcico reads the first word of a busy flag as a process id and deletes
// a flag whose process is dead before it calls.  While ORX holds the flag
// of a node, or of a point (in its point folder, where ifcico looks), an
// ifcico call to that destination (over TCP/IP, to a port where nobody
// listens) finds it locked and leaves the flag alone.  The run is held in
// its archiver until ifcico is done, and ends normally afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "e2e_util.h"
#include "msg_builder.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;

const char* const kIfcico = "/usr/lib/ifmail/ifcico";

bool have(const char* program) {
  return !e2e::run_program("/", {"sh", "-c", std::string("command -v ") + program}).out.empty();
}

std::string host_name() {
  char h[256] = {};
  gethostname(h, sizeof h - 1);
  return h;
}

TEST(Ifcico, LeavesTheFlagsOrxHolds) {
  if (access(kIfcico, X_OK) != 0) GTEST_SKIP() << "ifcico is not installed (Debian package ifmail)";
  if (!have("zip")) GTEST_SKIP() << "zip is needed";
  struct Case {
    int point;
    const char* flag;    // below the outbound
    const char* ifcico;  // the address as ifcico takes it
    const char* shown;   // as ifcico's log shows it
  } cases[] = {
      {0, "00fa0065.bsy", "f101.n250.z2", "f101.n250.z2"},
      {7, "00fa0065.pnt/00000007.bsy", "p7.f101.n250.z2", "p7.f101.n250.z2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    e2e::Node n("ADDRESS 2:250/100@fidonet\r\nNETMAIL NETMAIL\r\nOUTBOUND outbound\r\nSEMAPHORE outbound\r\n"
                "BSY_FLAG\r\nROUTEFILE ROUTE.ORX\r\nLOGFILE ORX.LOG\r\nPACKER_DEF Z GATEDZIP -J -Q\r\n",
                "; the mail is bundled for its destination, the point's in its folder\r\nSENDNORM 2:250/101.7\r\n");
    fs::remove_all(n.host("OUTBOUND"));
    n.mkdir("outbound");
    // The archiver waits (at most 30 seconds) until the test lets it go.
    n.write("bin/gatedzip", "#!/bin/sh\ntouch \"$GATE/started\"\ni=0\n"
                            "while [ ! -e \"$GATE/go\" ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done\n"
                            "exec zip \"$@\"\n");
    chmod(n.host("bin/gatedzip").c_str(), 0755);
    testutil::MsgFields m;
    m.from = "Sysop";
    m.to = "Carl";
    m.subj = "Hello";
    m.orig_net = 250;
    m.orig_node = 100;
    m.dest_net = 250;
    m.dest_node = 101;
    m.text = (c.point ? "\x01TOPT " + std::to_string(c.point) + "\r" : std::string()) + "Bundled while ifcico calls.\r";
    n.write("NETMAIL/1.MSG", testutil::build_msg(m));

    const int orx = e2e::start_shell(n.path(), "PATH='" + n.host("bin") + "':\"$PATH\" GATE='" + n.path() +
                                                   "' exec " + ORX_BINARY + " /Q");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!n.exists("started") && std::chrono::steady_clock::now() < deadline) usleep(10000);
    ASSERT_TRUE(n.exists("started")) << n.read("ORX.LOG");
    const std::string flag = n.host("outbound/" + std::string(c.flag));
    const std::string held = testutil::read_file(flag);
    EXPECT_EQ(held, std::to_string(orx) + " ORX " + host_name() + "\r\n");

    n.write("ifcico.cfg", "logfile " + n.host("") + "/iflog\ndebugfile " + n.host("") +
                              "/ifdebug\nverbose 0\naddress 2:250/100\ninbound " + n.host("") +
                              "/inbound\nlistinbound " + n.host("") + "/inbound\nprotinbound " + n.host("") +
                              "/inbound\noutbound " + n.host("outbound") + "\nnodelist " + n.host("") +
                              "/nodelist\nName test\nLocation here\nSysOp me\nPhone -Unpublished-\n"
                              "Speed 9600\nFlags XA\n");
    // (Port 9 on the loopback: nobody listens, the call fails at once if made.)
    e2e::run_program(n.path(), {kIfcico, "-I", n.host("ifcico.cfg"), "-a127.0.0.1:9", "-r1", c.ifcico});
    const std::string iflog = n.read("iflog");
    EXPECT_NE(iflog.find(std::string("system ") + c.shown + " locked"), std::string::npos) << iflog;
    EXPECT_EQ(iflog.find("stale bsy"), std::string::npos) << iflog;
    EXPECT_EQ(iflog.find("calling"), std::string::npos) << iflog;
    EXPECT_EQ(testutil::read_file(flag), held);

    n.write("go", "");
    EXPECT_EQ(e2e::wait_for(orx), 0) << n.read("ORX.LOG");
    EXPECT_FALSE(fs::exists(flag));
    const std::string listed = n.read(c.point ? "outbound/00fa0065.pnt/00000007.flo" : "outbound/00fa0065.flo");
    EXPECT_EQ(listed.substr(0, 1), "#") << listed;
  }
}

}  // namespace
