// The dry run's Env: every change stays in memory and is seen by the later
// calls, the disk is never changed (no call that changes anything reaches
// the real Env), the bytes of a changed file are the real ones with what
// was written over them, other programs' locks are honoured, and no
// program is started.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/dry_env.h"
#include "platform/env_wrapper.h"
#include "platform/posix_env.h"
#include "test_util.h"

namespace {

using plat::DirEntry;
using plat::DryEnv;
using plat::FindAttr;
using plat::OpenMode;
using plat::Share;

// Passes every call to the real Env and notes each one that could change
// anything on the disk.
class Recorder : public plat::EnvWrapper {
 public:
  explicit Recorder(plat::Env* target) : EnvWrapper(target) {}
  std::vector<std::string> changes;

  std::unique_ptr<plat::File> open(const std::string& p, const OpenMode& m) override {
    if (m.access != plat::Access::Read || m.create || m.truncate || m.append) changes.push_back("open " + p);
    return EnvWrapper::open(p, m);
  }
  int rename(const std::string& a, const std::string& b) override { return note("rename " + a + b); }
  int replace(const std::string& a, const std::string& b) override { return note("replace " + a + b); }
  int remove(const std::string& p) override { return note("remove " + p); }
  int mkdir(const std::string& p) override { return note("mkdir " + p); }
  int mkdir_as_spelt(const std::string& p) override { return note("mkdir " + p); }
  int rmdir(const std::string& p) override { return note("rmdir " + p); }
  int sync_dir(const std::string& p) override { return note("sync_dir " + p); }
  int spawn(const std::vector<std::string>& argv, bool, int*, std::string*) override {
    return note("spawn " + argv[0]);
  }

 private:
  int note(const std::string& what) {
    changes.push_back(what);
    return plat::kAccessDenied;
  }
};

// Every name below `root` with its kind, size, time stamp and bytes.
std::string snapshot(const std::string& root) {
  std::vector<std::string> lines;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    struct stat st;
    ::stat(e.path().c_str(), &st);
    std::string line = e.path().string() + " " + std::to_string(st.st_mode) + " " + std::to_string(st.st_size) +
                       " " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    // (Two appends, not "x" + a temporary: GCC 12 at -O3 takes that for an
    // overlapping copy, its bug 105329, and -Werror would stop a release build.)
    if (e.is_regular_file()) {
      line += ' ';
      line += testutil::read_file(e.path().string());
    }
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  return all;
}

std::vector<std::string> names(plat::Env& env, const std::string& pattern, FindAttr attr) {
  std::vector<DirEntry> found;
  EXPECT_EQ(env.find(pattern, attr, &found), 0) << pattern;
  std::vector<std::string> out;
  for (const DirEntry& e : found) out.push_back(e.name);
  std::sort(out.begin(), out.end());
  return out;
}

std::string read_all(plat::File& f) {
  std::string out;
  char buf[4096];
  for (;;) {
    const long n = f.read(buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

class DryEnvTest : public ::testing::Test {
 protected:
  DryEnvTest() : recorder(&posix), dry(&recorder) {}
  std::string at(const std::string& rel) const { return tmp.path() + "/" + rel; }

  testutil::TempDir tmp;
  plat::PosixEnv posix;
  Recorder recorder;
  DryEnv dry;
};

TEST_F(DryEnvTest, ChangesStayInMemoryAndLaterCallsSeeThem) {
  testutil::write_file(at("out/a.txt"), "hello\r\n");
  testutil::write_file(at("out/b.pkt"), "0123456789");
  std::filesystem::create_directories(at("out/sub.pnt"));
  const std::string before = snapshot(tmp.path());
  const std::string out = at("OUT") + "\\";

  // An append in text mode, read back in text mode.
  {
    auto f = dry.open(out + "A.TXT", OpenMode::appender(Share::DenyWrite, /*text=*/true));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->write("more\n"), 5);
  }
  {
    auto f = dry.open(out + "A.TXT", OpenMode::reader(Share::None, /*text=*/true));
    ASSERT_TRUE(f);
    EXPECT_EQ(read_all(*f), "hello\nmore\n");
  }
  // A new file, a rename, a removal: the search and stat see them.
  ASSERT_TRUE(dry.open(out + "C.NEW", OpenMode::creator()));
  EXPECT_FALSE(dry.open(out + "C.NEW", OpenMode::creator()));
  EXPECT_EQ(dry.last_error(), plat::kFileExists);
  EXPECT_EQ(dry.rename(out + "B.PKT", out + "D.PKT"), 0);
  EXPECT_EQ(dry.rename(out + "D.PKT", out + "C.NEW"), plat::kFileExists);
  DirEntry st;
  EXPECT_NE(dry.stat(out + "B.PKT", &st), 0);
  ASSERT_EQ(dry.stat(out + "D.PKT", &st), 0);
  EXPECT_EQ(st.size, 10);
  EXPECT_EQ(names(dry, out + "*.*", FindAttr::Normal), (std::vector<std::string>{"a.txt", "c.new", "d.pkt"}));
  EXPECT_EQ(names(dry, out + "*.PKT", FindAttr::Normal), (std::vector<std::string>{"d.pkt"}));
  EXPECT_EQ(dry.remove(out + "A.TXT"), 0);
  EXPECT_FALSE(dry.open(out + "A.TXT", OpenMode::reader()));
  EXPECT_EQ(dry.replace(out + "D.PKT", out + "C.NEW"), 0);
  EXPECT_EQ(names(dry, out + "*.*", FindAttr::Normal), (std::vector<std::string>{"c.new"}));
  {
    auto f = dry.open(out + "C.NEW", OpenMode::reader());
    ASSERT_TRUE(f);
    EXPECT_EQ(read_all(*f), "0123456789");  // the bytes came along, still read from the disk
  }

  // Folders: made spelt as asked where that is asked for, a file made in
  // one, removed only when empty; a real empty folder removed and made
  // again.
  EXPECT_EQ(dry.mkdir_as_spelt(at("OUT.003")), 0);
  EXPECT_EQ(dry.host_path(at("OUT.003") + "\\00FA0065.OUT"), tmp.path() + "/OUT.003/00fa0065.out");
  ASSERT_TRUE(dry.open(at("OUT.003") + "\\00FA0065.OUT", OpenMode::appender(Share::DenyAll, false)));
  EXPECT_EQ(dry.rmdir(at("OUT.003")), plat::kAccessDenied);
  EXPECT_EQ(dry.remove(at("OUT.003") + "\\00FA0065.OUT"), 0);
  EXPECT_EQ(dry.rmdir(at("OUT.003")), 0);
  EXPECT_EQ(dry.rmdir(out + "SUB.PNT"), 0);
  EXPECT_EQ(names(dry, out + "*.*", FindAttr::Directory), std::vector<std::string>{});
  EXPECT_FALSE(dry.open(out + "SUB.PNT\\X", OpenMode::appender(Share::None, false)));
  EXPECT_EQ(dry.last_error(), plat::kPathNotFound);
  EXPECT_EQ(dry.mkdir(out + "SUB.PNT"), 0);
  EXPECT_EQ(names(dry, out + "*.*", FindAttr::Directory), std::vector<std::string>{"sub.pnt"});
  EXPECT_EQ(names(dry, at("OUT.*"), FindAttr::Directory), std::vector<std::string>{"out"});
  EXPECT_EQ(dry.sync_dir(out), 0);

  EXPECT_EQ(snapshot(tmp.path()), before);
  EXPECT_EQ(recorder.changes, std::vector<std::string>{});
}

// The bytes of a real file changed by writes, appends and truncations
// anywhere read as a plain model of the same changes says.
TEST_F(DryEnvTest, BytesOverTheRealFileMatchAModel) {
  std::string model;
  for (int i = 0; i < 70000; ++i) model.push_back(static_cast<char>('a' + i % 23));
  testutil::write_file(at("big.sqd"), model);
  const std::string before = snapshot(tmp.path());
  auto f = dry.open(at("BIG.SQD"), OpenMode::updater(Share::DenyAll));
  ASSERT_TRUE(f);
  std::mt19937 rng(13);
  for (int step = 0; step < 400; ++step) {
    const int kind = static_cast<int>(rng() % 10);
    if (kind == 0) {
      const size_t to = rng() % (model.size() + 100);
      ASSERT_TRUE(f->truncate(static_cast<int64_t>(to)));
      model.resize(to, '\0');
    } else {
      const size_t len = 1 + rng() % (kind == 1 ? 9000 : 40);
      const size_t off = kind == 2 ? model.size() : rng() % (model.size() + 50);
      std::string bytes(len, '\0');
      for (char& c : bytes) c = static_cast<char>('A' + rng() % 26);
      ASSERT_EQ(f->pwrite(bytes.data(), len, static_cast<int64_t>(off)), static_cast<long>(len));
      if (model.size() < off + len) model.resize(off + len, '\0');
      model.replace(off, len, bytes);
    }
    ASSERT_EQ(f->size(), static_cast<int64_t>(model.size())) << "step " << step;
    if (step % 25 == 0 || step == 399) {
      std::string got(model.size(), '?');
      ASSERT_EQ(f->pread(got.data(), got.size() + 10, 0), static_cast<long>(model.size()));
      ASSERT_EQ(got, model) << "step " << step;
    }
  }
  // A second open of the same file sees the same bytes.
  auto g = dry.open(at("BIG.SQD"), OpenMode::reader());
  ASSERT_TRUE(g);
  EXPECT_EQ(read_all(*g), model);
  EXPECT_EQ(snapshot(tmp.path()), before);
}

// A file another program holds with its lock is refused as it would be; a
// byte-range lock another holds is reported, and none is taken.
TEST_F(DryEnvTest, LocksOfOthersAreHonoured) {
  testutil::write_file(at("held.out"), "x");
  testutil::write_file(at("base.jhr"), "JAM");
  {
    const int fd = ::open(at("held.out").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_FALSE(dry.open(at("HELD.OUT"), OpenMode::updater(Share::DenyAll)));
    EXPECT_EQ(dry.last_error(), plat::kSharingViolation);
    EXPECT_TRUE(dry.open(at("HELD.OUT"), OpenMode::appender(Share::None, false)));
    ::close(fd);
  }
  auto f = dry.open(at("BASE.JHR"), OpenMode::updater(Share::DenyWrite));
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->try_lock(0, 1));
  const int fd = ::open(at("base.jhr").c_str(), O_RDWR | O_CLOEXEC);
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_len = 1;
  ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &fl), 0);  // (no lock of ours was in its way)
  EXPECT_FALSE(f->try_lock(0, 1));
  EXPECT_EQ(dry.last_error(), plat::kLockViolation);  // as a run's lock would say
  ::close(fd);
}

// Where no scratch folder can be made (the recorder refuses every change):
// an archiver call makes the bundle grow by the packet; no program runs.
TEST_F(DryEnvTest, ProgramsAreNotStarted) {
  testutil::write_file(at("p/pkt.pkt"), "PACKET");
  const std::string marker = at("started");
  int code = -1;
  std::string error;
  const std::string bundle = tmp.path() + "/p/0000ffff.we0";
  const std::string packet = tmp.path() + "/p/pkt.pkt";
  EXPECT_EQ(dry.spawn({"sh", "-c", "touch " + marker, bundle, packet}, false, &code, &error), 0);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(dry.spawn({"sh", "-c", "touch " + marker, bundle, packet}, false, &code, &error), 0);
  EXPECT_EQ(dry.spawn({"unzip", "-tqq", bundle}, false, &code, &error), 0);  // a test: passes
  EXPECT_EQ(code, 0);
  DirEntry st;
  ASSERT_EQ(dry.stat(bundle, &st), 0);
  EXPECT_EQ(st.size, 12);
  EXPECT_FALSE(testutil::file_exists(marker));
  EXPECT_FALSE(testutil::file_exists(bundle));
  // (Nothing but the scratch folders it asked for, and was refused.)
  std::vector<std::string> others;
  for (const std::string& c : recorder.changes)
    if (c.find("/orx-try.") == std::string::npos || c.rfind("mkdir ", 0) != 0) others.push_back(c);
  EXPECT_EQ(others, std::vector<std::string>{});
}

// A program runs on copies in a scratch folder outside the node: what it
// makes of them goes into the overlay (a bundle grown, a packet it took
// away gone), the real files stay as they are, the scratch folder goes;
// its exit code, and a program that cannot be started, are the run's.
TEST_F(DryEnvTest, ProgramsRunOnCopiesInAScratchFolder) {
  testutil::TempDir scratch;
  const char* old = std::getenv("TMPDIR");
  const std::string kept = old ? old : "";
  ::setenv("TMPDIR", scratch.path().c_str(), 1);
  DryEnv real_dry(&posix);
  testutil::write_file(at("p/pkt.pkt"), "PACKET");
  testutil::write_file(at("p/0000ffff.we1"), "OLD:");
  const std::string before = snapshot(tmp.path());
  const std::string bundle = tmp.path() + "/p/0000ffff.we0", old_bundle = tmp.path() + "/p/0000ffff.we1";
  const std::string packet = tmp.path() + "/p/pkt.pkt";
  // An archiver that moves the packet into the bundle, which it finds
  // under its own name.
  const std::string mover =
      "test \"$(basename \"$1\")\" = \"$(basename \"$3\")\" || exit 9; cat \"$2\" >> \"$1\" && rm \"$2\"";
  struct Case {
    std::string target;
    std::string script;
    int code;
    std::string bytes;  // the target afterwards
    bool packet_kept;
  };
  const Case cases[] = {
      {bundle, mover, 0, "PACKET", false},
      {old_bundle, mover, 0, "OLD:PACKET", false},
      {bundle, "exit 3", 3, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script + " on " + c.target);
    DryEnv d(&posix);
    int code = -1;
    std::string error;
    const std::string name = c.target.substr(c.target.rfind('/') + 1);
    EXPECT_EQ(d.spawn({"sh", "-c", c.script, "sh", c.target, packet, name}, false, &code, &error), 0) << error;
    EXPECT_EQ(code, c.code);
    std::unique_ptr<plat::File> f = d.open(c.target, OpenMode::reader());
    EXPECT_EQ(f ? read_all(*f) : std::string(), c.bytes);
    DirEntry st;
    EXPECT_EQ(d.stat(packet, &st) == 0, c.packet_kept);
    EXPECT_EQ(snapshot(tmp.path()), before);
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
  }
  int code = -1;
  std::string error;
  EXPECT_NE(real_dry.spawn({"no-such-archiver-here", bundle, packet}, false, &code, &error), 0);
  EXPECT_EQ(error, "No such file or directory");
  EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
  if (old) {
    ::setenv("TMPDIR", kept.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

}  // namespace
