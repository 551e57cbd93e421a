// scripts/example.sh: the first call copies examples/node into
// build/example-node and runs ORX there; a later call runs ORX again on the
// node as the user left it, never copying over it or deleting from it.  The
// script runs in a copy of the scripts and the example node, with a cmake
// on PATH that puts the built program in place (under a frozen clock)
// instead of building it.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "e2e_util.h"

namespace {

namespace fs = std::filesystem;

TEST(ExampleScript, RunsAgainOnTheNodeAsTheUserLeftIt) {
  E2E_REQUIRE_FAKETIME();
  testutil::TempDir repo;
  fs::copy(ORX_SOURCE_DIR "/scripts", repo / "scripts", fs::copy_options::recursive);
  fs::copy(ORX_SOURCE_DIR "/examples", repo / "examples", fs::copy_options::recursive);
  testutil::write_file(repo / "stub/cmake",
                       "#!/bin/sh\n"
                       "mkdir -p build\n"
                       "case \" $* \" in *' --build '*)\n"
                       "  printf '#!/bin/sh\\nexec faketime -f \"%s\" \"%s\" \"$@\"\\n' '" +
                           std::string(e2e::kNow) + "' '" ORX_BINARY "' >build/orx\n"
                           "  chmod +x build/orx ;;\n"
                           "esac\n");
  ::chmod((repo / "stub/cmake").c_str(), 0755);
  const char* asan = std::getenv("ASAN_OPTIONS");
  const e2e::Options opt = {.faketime = "", .env = {"PATH=" + repo / "stub" + ":" + std::getenv("PATH"),
                                    "ASAN_OPTIONS=" + std::string(asan ? asan : "") + ":verify_asan_link_order=0",
                                    "FAKETIME_DONT_FAKE_MONOTONIC=1"}};
  const std::string node = repo / "build/example-node";

  e2e::Result r = e2e::run_program(repo.path(), {"bash", "scripts/example.sh"}, opt);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Running ORX in a fresh copy of examples/node"), std::string::npos) << r.out;
  const std::string first_log = testutil::read_file(node + "/orx.log");
  ASSERT_NE(first_log.find("Message #1 => "), std::string::npos) << first_log;

  // What the user does between the calls: a message of their own, a note.
  fs::copy_file(ORX_SOURCE_DIR "/examples/node/NETMAIL/1.MSG", node + "/NETMAIL/10.MSG");
  testutil::write_file(node + "/NOTES.TXT", "mine\n");

  r = e2e::run_program(repo.path(), {"bash", "scripts/example.sh"}, opt);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Running ORX again in build/example-node as it is"), std::string::npos) << r.out;
  EXPECT_EQ(testutil::read_file(node + "/NOTES.TXT"), "mine\n");
  const std::string log = testutil::read_file(node + "/orx.log");
  ASSERT_EQ(log.rfind(first_log, 0), 0u) << "the log of the first run is gone";
  EXPECT_NE(log.find("Message #10 => ", first_log.size()), std::string::npos) << log;
}

}  // namespace
