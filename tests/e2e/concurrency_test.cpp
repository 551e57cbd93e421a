// Other processes at work beside a run: a second run started while one is
// going stops at the main log and changes nothing; a message editor that
// holds the file it is writing locked (as every program that locks the
// same way does) gets its message packed whole once it is done, never a
// part of it while it writes.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "e2e_util.h"
#include "proof.h"

namespace {

using Clock = std::chrono::steady_clock;

// build/orx in the node folder with few descriptors (a longer run, in
// batches), its screen kept in `screen` (a host path).
pid_t start(const proof::Plan& plan, const std::string& screen) {
  return e2e::start_shell(plan.dir, std::string("ulimit -n 64 && exec ") + ORX_BINARY + " /Q >" + screen + " 2>&1");
}

bool contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

TEST(Concurrency, SecondRunStopsAtTheLogAndChangesNothing) {
  testutil::TempDir dir;
  proof::Plan plan = proof::large_node(dir.path(), 300);
  proof::lay_out(plan);
  const pid_t first = start(plan, dir / "first.txt");
  // Once the first run holds its log, the second is started.
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (!testutil::file_exists(proof::host(plan.dir, "ORX.LOG")) && Clock::now() < deadline) usleep(200);
  const pid_t second = start(plan, dir / "second.txt");
  const int second_code = e2e::wait_for(second);
  const bool first_still_running = waitpid(first, nullptr, WNOHANG) == 0;
  EXPECT_EQ(e2e::wait_for(first), 0);
  ASSERT_TRUE(first_still_running) << "the first run ended before the second could meet it";
  const std::string said = testutil::read_file(dir / "second.txt");
  EXPECT_EQ(second_code, 0);
  EXPECT_TRUE(contains(said, "WARNING: " + proof::host(plan.dir, "ORX.LOG") + " is in use by another run; this run does nothing\r\n")) << said;
  EXPECT_FALSE(contains(said, "Message #")) << said;
  const proof::Report rep = proof::check(plan);
  EXPECT_TRUE(rep.ok()) << rep.text();
  EXPECT_EQ(rep.duplicates, 0u);
}

// Started at the same moment, one run does the work and the other stops at
// the log, or finds nothing left: never a message twice.
TEST(Concurrency, TwoRunsStartedTogetherPackEachMessageOnce) {
  for (int round = 0; round < 5; ++round) {
    testutil::TempDir dir;
    proof::Plan plan = proof::large_node(dir.path(), 120);
    proof::lay_out(plan);
    const pid_t a = start(plan, dir / "a.txt");
    const pid_t b = start(plan, dir / "b.txt");
    EXPECT_EQ(e2e::wait_for(a), 0);
    EXPECT_EQ(e2e::wait_for(b), 0);
    const proof::Report rep = proof::check(plan);
    EXPECT_TRUE(rep.ok()) << rep.text();
    EXPECT_EQ(rep.duplicates, 0u);
  }
}

// The editor writes the header and the start of the text, holding the file
// locked, while the run scans the folder; it finishes after the run.  The
// message is left for the next run, which packs it whole.  (An editor that
// writes in place without any lock cannot be told from a finished message;
// one that writes under another name and renames is whole either way.)
TEST(Concurrency, MessageBeingWrittenIsLeftForTheNextRun) {
  testutil::TempDir dir;
  proof::Plan plan = proof::large_node(dir.path(), 200);
  proof::lay_out(plan);
  proof::Mail ed = plan.mail[0];
  ed.token = "EDITOR-1";
  ed.name = "9999.MSG";
  ed.attribute = 0;
  ed.may_delete = false;
  ed.list.clear();
  ed.lines.clear();
  ed.subj = "Being written";
  ed.where = proof::Where{{2, 250, 101, 0}, 'o', true};
  ed.text = "Hello, this is EDITOR-1.\r" + std::string(3000, 'x') + "\rThe end.\r";
  proof::encode(ed);
  plan.mail.push_back(ed);

  const std::string path = proof::host(plan.dir, ed.store) + "/" + ed.name;
  const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  const size_t first_part = 190 + 200;
  ASSERT_EQ(write(fd, ed.bytes.data(), first_part), static_cast<ssize_t>(first_part));
  // The editor is slower than the run: the rest comes when the run is over.
  const int run_code = e2e::wait_for(start(plan, dir / "run.txt"));
  ASSERT_EQ(write(fd, ed.bytes.data() + first_part, ed.bytes.size() - first_part),
            static_cast<ssize_t>(ed.bytes.size() - first_part));
  close(fd);
  EXPECT_EQ(run_code, 0);
  {
    const proof::Report rep = proof::check(plan, /*all_sent=*/false);
    EXPECT_TRUE(rep.ok()) << rep.text();
  }
  const proof::Run again = proof::run(plan);
  EXPECT_EQ(again.exit_code, 0);
  const proof::Report rep = proof::check(plan);
  EXPECT_TRUE(rep.ok()) << rep.text();
}

}  // namespace
