// The POSIX platform layer: path mapping, listing cache, search, files,
// names, programs, console and clock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "fault_env.h"
#include "platform/env.h"
#include "platform/kernel_time.h"
#include "platform/posix_env.h"
#include "platform/wildcard.h"
#include "test_util.h"

namespace {

using plat::Access;
using plat::DirEntry;
using plat::FindAttr;
using plat::OpenMode;
using plat::PosixEnv;
using plat::Share;
using testutil::file_exists;
using testutil::read_file;
using testutil::write_file;

// A temporary drive X: and a fresh PosixEnv.
class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char buf[PATH_MAX];
    ASSERT_NE(realpath(tmp.path().c_str(), buf), nullptr);
    root = buf;
    const char* old = getenv("ORX_DRIVE_X");
    had_drive = old != nullptr;
    if (had_drive) old_drive = old;
    setenv("ORX_DRIVE_X", root.c_str(), 1);
  }
  void TearDown() override {
    if (had_drive)
      setenv("ORX_DRIVE_X", old_drive.c_str(), 1);
    else
      unsetenv("ORX_DRIVE_X");
  }
  std::string host(const std::string& rel) const { return rel.empty() ? root : root + "/" + rel; }
  void mkdirs(const std::string& rel) const { ASSERT_EQ(system(("mkdir -p '" + host(rel) + "'").c_str()), 0); }

  static OpenMode reader(Share share = Share::None) {
    OpenMode m;
    m.share = share;
    return m;
  }
  static OpenMode writer(Share share = Share::None, bool create = true) {
    OpenMode m;
    m.access = Access::Write;
    m.create = create;
    m.share = share;
    return m;
  }

  testutil::TempDir tmp;
  std::string root;
  bool had_drive = false;
  std::string old_drive;
  PosixEnv env;
};

// A time stamp `seconds` from now on the kernel's clock, the one that
// stamps the files (whatever clock the test process is shown).
struct timespec from_now(int seconds) { return testutil::kernel_plus(seconds); }

void set_dir_mtime(const std::string& dir, const struct timespec& t) {
  ASSERT_TRUE(testutil::set_kernel_stamps(dir, t, t)) << dir;
}

// The modification time of a host file as the kernel keeps it.
struct timespec mtime_of(const std::string& path) {
  testutil::Stamps s{};
  EXPECT_TRUE(testutil::kernel_stamps(path, &s)) << path;
  return s.mtime;
}

// Runs `body` with the standard output stream going to a file, returns what
// was written there.
template <class F>
std::string capture_stdout(const std::string& file, F body) {
  fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  dup2(fd, STDOUT_FILENO);
  close(fd);
  body();
  fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  return read_file(file);
}

// ---- Paths --------------------------------------------------------------------

TEST_F(PlatformTest, HostPathMapsDosPaths) {
  mkdirs("out");
  mkdirs("Mixed");
  mkdirs("dup");
  mkdirs("DUP");
  write_file(host("Mixed/File.TXT"), "x");
  std::string dos_root = root;
  for (char& c : dos_root)
    if (c == '/') c = '\\';
  struct {
    std::string dos;
    std::string host;
  } cases[] = {
      {"X:\\OUT\\00FA0065.OUT", "out/00fa0065.out"},  // existing dir, absent file
      {"x:/out//NEW.TXT", "out/new.txt"},             // either separator, repeated
      {"X:\\\\OUT\\\\", "out"},
      {"X:\\MIXED\\FILE.TXT", "Mixed/File.TXT"},      // real spelling kept
      {"X:\\mixed\\file.txt", "Mixed/File.TXT"},
      {"X:\\DUP", "DUP"},                             // exact match first
      {"X:\\dup", "dup"},
      {"X:\\MIXED\\.\\..\\OUT", "out"},
      {"X:\\..\\OUT", "out"},                         // stays at the drive's root
      {"X:", ""},
      {"X:\\", ""},
      {"X:\\ABSENT\\SUB\\F.TXT", "absent/sub/f.txt"},
      {dos_root + "\\OUT\\A.PKT", "out/a.pkt"},       // no drive: absolute
  };
  for (const auto& c : cases) EXPECT_EQ(env.host_path(c.dos), host(c.host)) << c.dos;
}

TEST_F(PlatformTest, DriveWithoutVariableIsTheRoot) {
  unsetenv("ORX_DRIVE_Q");
  EXPECT_EQ(env.host_path("Q:\\TMP"), "/tmp");
  EXPECT_EQ(env.host_path("Q:\\"), "/");
}

TEST_F(PlatformTest, RelativePathsStartAtTheCurrentDirectory) {
  mkdirs("Work/out");
  char old[PATH_MAX];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(host("Work").c_str()), 0);
  std::string a = env.host_path("OUT\\X.TXT");
  std::string b = env.host_path(".\\OUT");
  std::string c = env.host_path("..\\WORK\\OUT");
  std::string d = env.host_path("");
  ASSERT_EQ(chdir(old), 0);
  EXPECT_EQ(a, host("Work/out/x.txt"));
  EXPECT_EQ(b, host("Work/out"));
  EXPECT_EQ(c, host("Work/out"));
  EXPECT_EQ(d, host("Work"));
}

TEST_F(PlatformTest, UpperCasePathsReachLowerCaseHostNamesAndCreateLowerCase) {
  mkdirs("out");
  auto f = env.open("X:\\OUT\\00FA0065.OUT", writer());
  ASSERT_TRUE(f);
  EXPECT_EQ(f->write("pkt"), 3);
  f.reset();
  EXPECT_EQ(read_file(host("out/00fa0065.out")), "pkt");
  EXPECT_EQ(env.mkdir("X:\\OUT\\OUT.003"), 0);
  EXPECT_EQ(env.mkdir("X:\\OUT\\OUT.003\\00FA0065.PNT"), 0);
  struct stat st;
  EXPECT_EQ(::stat(host("out/out.003/00fa0065.pnt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));

  // An existing file of any spelling is the one opened, not a second one.
  write_file(host("out/Other.Flo"), "old");
  f = env.open("X:\\OUT\\OTHER.FLO", writer());
  ASSERT_TRUE(f);
  f.reset();
  EXPECT_FALSE(file_exists(host("out/other.flo")));
  DirEntry de;
  ASSERT_EQ(env.stat("X:\\OUT\\OTHER.FLO", &de), 0);
  EXPECT_EQ(de.name, "Other.Flo");
  EXPECT_EQ(de.size, 3);
  EXPECT_FALSE(de.is_dir);
}

// ---- The listing cache ----------------------------------------------------------

TEST_F(PlatformTest, AbsentNamesInALargeDirectoryCostNoScan) {
  mkdirs("big");
  char name[32];
  for (int i = 0; i < 10000; ++i) {
    snprintf(name, sizeof name, "/big/%08x.msg", i);
    int fd = ::open((root + name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  set_dir_mtime(host("big"), from_now(-10));  // no change in the last tick
  long before = env.listings_read();
  DirEntry de;
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(env.stat("X:\\BIG\\00FA0065.BSY", &de), plat::kFileNotFound);
  ASSERT_EQ(env.stat("X:\\BIG\\000000FF.MSG", &de), 0);
  EXPECT_EQ(de.name, "000000ff.msg");
  EXPECT_LE(env.listings_read() - before, 2);

  // Our own creations and deletions keep the listing.
  long kept = env.listings_read();
  for (int i = 0; i < 50; ++i) {
    auto f = env.open("X:\\BIG\\00FA0065.BSY", [] {
      OpenMode m;
      m.access = Access::Write;
      m.create = m.exclusive = true;
      return m;
    }());
    ASSERT_TRUE(f);
    f.reset();
    ASSERT_EQ(env.stat("X:\\BIG\\00FA0065.BSY", &de), 0);
    ASSERT_EQ(env.remove("X:\\BIG\\00FA0065.BSY"), 0);
    ASSERT_EQ(env.stat("X:\\BIG\\00FA0065.BSY", &de), plat::kFileNotFound);
  }
  // (One more read per pause of 20 ms after our last change, to settle.)
  EXPECT_LE(env.listings_read() - kept, 3);

  // A change by someone else is seen.
  write_file(host("big/Foreign.TXT"), "f");
  ASSERT_EQ(env.stat("X:\\BIG\\FOREIGN.TXT", &de), 0);
  EXPECT_EQ(de.name, "Foreign.TXT");
}

TEST_F(PlatformTest, ListingTakenInTheTickOfAChangeIsReadAgain) {
  mkdirs("racy");
  // A time stamp in the future: every listing is taken "in the same tick".
  struct timespec stamp = from_now(10);
  set_dir_mtime(host("racy"), stamp);
  DirEntry de;
  EXPECT_EQ(env.stat("X:\\RACY\\LATE.TXT", &de), plat::kFileNotFound);
  // Another process adds a name and the time stamp does not move.
  write_file(host("racy/Late.Txt"), "x");
  set_dir_mtime(host("racy"), stamp);
  ASSERT_EQ(env.stat("X:\\RACY\\LATE.TXT", &de), 0);
  EXPECT_EQ(de.name, "Late.Txt");
}

TEST_F(PlatformTest, ListingUpdatedInPlaceIsReadOnceMoreLater) {
  mkdirs("own");
  set_dir_mtime(host("own"), from_now(-10));
  DirEntry de;
  EXPECT_EQ(env.stat("X:\\OWN\\SNEAK.TXT", &de), plat::kFileNotFound);  // trusted listing
  ASSERT_TRUE(env.open("X:\\OWN\\MINE.TXT", writer()));
  // Another process adds a name in the same tick as our creation.
  const struct timespec stamp = mtime_of(host("own"));
  write_file(host("own/Sneak.Txt"), "x");
  set_dir_mtime(host("own"), stamp);
  usleep(30 * 1000);  // past the tick window
  ASSERT_EQ(env.stat("X:\\OWN\\SNEAK.TXT", &de), 0);
  EXPECT_EQ(de.name, "Sneak.Txt");
}

TEST_F(PlatformTest, RenamedOrReplacedDirectoriesAreResolvedAgain) {
  mkdirs("out");
  write_file(host("out/a.pkt"), "a");
  DirEntry de;
  ASSERT_EQ(env.stat("X:\\OUT\\A.PKT", &de), 0);
  ASSERT_EQ(env.rename("X:\\OUT", "X:\\OLD"), 0);
  EXPECT_EQ(env.stat("X:\\OUT\\A.PKT", &de), plat::kPathNotFound);
  EXPECT_EQ(env.stat("X:\\OLD\\A.PKT", &de), 0);
  // Replaced behind our back, with another spelling.
  ASSERT_EQ(system(("rm -r '" + host("old") + "'").c_str()), 0);
  write_file(host("OLD/A.Pkt"), "b");
  ASSERT_EQ(env.stat("X:\\OLD\\A.PKT", &de), 0);
  EXPECT_EQ(de.name, "A.Pkt");
  EXPECT_EQ(env.host_path("X:\\OLD\\A.PKT"), host("OLD/A.Pkt"));
}

TEST_F(PlatformTest, ExistingNamesAreTriedInTheirLikelySpellingFirst) {
  mkdirs("out");
  mkdirs("upper");
  set_dir_mtime(host("out"), from_now(-10));
  DirEntry de;
  ASSERT_EQ(env.stat("X:\\OUT\\NONE.BSY", &de), plat::kFileNotFound);  // prefix and listing cached
  long reads = env.listings_read();

  // Names another program created meanwhile are found: the changed
  // directory is read again once, and a later use of the name costs no
  // further listing ...
  write_file(host("out/00fa0065.bsy"), "b");
  set_dir_mtime(host("out"), from_now(-5));
  ASSERT_EQ(env.stat("X:\\OUT\\00FA0065.BSY", &de), 0);
  EXPECT_EQ(de.name, "00fa0065.bsy");
  reads = env.listings_read();
  auto f = env.open("X:\\OUT\\00FA0065.BSY", reader());
  ASSERT_TRUE(f);
  f.reset();
  EXPECT_EQ(env.listings_read(), reads);
  // ... also one in another spelling.
  write_file(host("out/Mixed.Flo"), "m");
  set_dir_mtime(host("out"), from_now(-4));
  ASSERT_EQ(env.stat("X:\\OUT\\MIXED.FLO", &de), 0);
  EXPECT_EQ(de.name, "Mixed.Flo");
  EXPECT_GT(env.listings_read(), reads);

  // A cached spelling that is gone: the name in its new spelling is found.
  ASSERT_EQ(::unlink(host("out/Mixed.Flo").c_str()), 0);
  write_file(host("out/MIXED.flo"), "n");
  f = env.open("X:\\OUT\\MIXED.FLO", reader());
  ASSERT_TRUE(f);
  f.reset();
  EXPECT_EQ(env.host_path("X:\\OUT\\MIXED.FLO"), host("out/MIXED.flo"));
  EXPECT_EQ(env.remove("X:\\OUT\\MIXED.FLO"), 0);
  EXPECT_FALSE(file_exists(host("out/MIXED.flo")));
  EXPECT_EQ(env.stat("X:\\OUT\\MIXED.FLO", &de), plat::kFileNotFound);

  // A directory of names spelt as the program spells them.
  for (const char* n : {"17.MSG", "18.MSG", "19.MSG"}) write_file(host(std::string("upper/") + n), n);
  for (const char* n : {"X:\\UPPER\\17.MSG", "X:\\UPPER\\18.MSG", "X:\\UPPER\\19.MSG"}) {
    f = env.open(n, reader());
    ASSERT_TRUE(f) << n;
  }
  EXPECT_EQ(env.rename("X:\\UPPER\\19.MSG", "X:\\UPPER\\20.MSG"), 0);
  EXPECT_EQ(read_file(host("upper/20.msg")), "19.MSG");  // created in lower case
  EXPECT_EQ(env.stat("X:\\UPPER\\19.MSG", &de), plat::kFileNotFound);
  EXPECT_EQ(env.rmdir("X:\\UPPER"), plat::kAccessDenied);  // not empty

  // A cached directory replaced by a file: the path no longer exists.
  ASSERT_EQ(system(("rm -r '" + host("out") + "' && touch '" + host("out") + "'").c_str()), 0);
  EXPECT_EQ(env.stat("X:\\OUT\\00FA0065.BSY", &de), plat::kPathNotFound);
  EXPECT_FALSE(env.open("X:\\OUT\\00FA0065.BSY", reader()));
}

TEST_F(PlatformTest, OwnChangesKeepTheListingAndForeignOnesAreSeen) {
  mkdirs("sem");
  set_dir_mtime(host("sem"), from_now(-10));
  DirEntry de;
  ASSERT_EQ(env.stat("X:\\SEM\\NONE", &de), plat::kFileNotFound);
  OpenMode excl = writer();
  excl.exclusive = true;
  long reads = env.listings_read();
  for (int i = 0; i < 20; ++i) {
    auto f = env.open("X:\\SEM\\00FA0065.BSY", excl);
    ASSERT_TRUE(f);
    f.reset();
    ASSERT_EQ(env.stat("X:\\SEM\\00FA0065.BSY", &de), 0);  // created, found later
    EXPECT_EQ(de.name, "00fa0065.bsy");
    ASSERT_EQ(env.remove("X:\\SEM\\00FA0065.BSY"), 0);
    ASSERT_EQ(env.stat("X:\\SEM\\00FA0065.BSY", &de), plat::kFileNotFound);
  }
  EXPECT_LE(env.listings_read() - reads, 2);

  // Right after a deletion of ours another program creates a name in a
  // spelling the direct try misses: the listing is read again.
  auto f = env.open("X:\\SEM\\00FA0066.BSY", excl);
  ASSERT_TRUE(f);
  f.reset();
  ASSERT_EQ(env.remove("X:\\SEM\\00FA0066.BSY"), 0);
  usleep(25 * 1000);  // a later tick than our deletion
  write_file(host("sem/00FA0067.Bsy"), "x");
  ASSERT_EQ(env.stat("X:\\SEM\\00FA0067.BSY", &de), 0);
  EXPECT_EQ(de.name, "00FA0067.Bsy");
  // A creation finds the other spelling and opens that file.
  f = env.open("X:\\SEM\\00FA0067.BSY", excl);
  EXPECT_FALSE(f);
  EXPECT_EQ(env.last_error(), plat::kFileExists);
  // So does the target of a rename.
  write_file(host("sem/src.tmp"), "s");
  usleep(25 * 1000);
  write_file(host("sem/Target.Pkt"), "t");
  EXPECT_EQ(env.rename("X:\\SEM\\SRC.TMP", "X:\\SEM\\TARGET.PKT"), plat::kFileExists);
  EXPECT_EQ(read_file(host("sem/Target.Pkt")), "t");
}

// The probe of a directory (busy flags): a foreign change seen at once,
// names compared ignoring case, and a directory stamped ahead of the clock
// asked every time rather than trusted.
TEST_F(PlatformTest, DirectoryProbeSeesEveryChange) {
  mkdirs("sem");
  set_dir_mtime(host("sem"), from_now(-10));
  std::unique_ptr<plat::DirProbe> probe = env.probe_dir("X:\\SEM\\");
  ASSERT_TRUE(probe);
  EXPECT_FALSE(probe->has("00FA0065.BSY"));
  write_file(host("sem/00FA0065.Bsy"), "b");
  set_dir_mtime(host("sem"), from_now(-5));
  EXPECT_TRUE(probe->has("00fa0065.bsy"));
  EXPECT_TRUE(probe->has("00FA0065.BSY"));

  const struct timespec ahead = from_now(10);
  set_dir_mtime(host("sem"), ahead);
  EXPECT_FALSE(probe->has("00FA0067.BSY"));
  ASSERT_EQ(::unlink(host("sem/00FA0065.Bsy").c_str()), 0);
  write_file(host("sem/00fa0066.bsy"), "b");
  set_dir_mtime(host("sem"), ahead);  // the stamp does not move
  EXPECT_FALSE(probe->has("00FA0065.BSY"));
  EXPECT_TRUE(probe->has("00FA0066.BSY"));
}

// The caches above under a process clock days away from the kernel's, on
// either side, with stat() left showing the kernel's times (a clock put
// back, or a faketime that leaves file times alone): this binary's
// platform tests run again under faketime and hold all the same.
TEST(PlatformClockSkew, CachesHoldUnderAProcessClockDaysOff) {
  if (system("command -v faketime >/dev/null 2>&1") != 0) GTEST_SKIP() << "faketime is not installed";
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  testutil::TempDir tmp;
  for (const char* offset : {"+3d", "-3d"}) {
    SCOPED_TRACE(offset);
    const std::string log = tmp / "log";
    // A faketime this test may itself run under is taken off first.
    const std::string cmd = std::string("env -u LD_PRELOAD -u FAKETIME -u FAKETIME_SHARED NO_FAKE_STAT=1 "
                                        "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 "
                                        "faketime -f ") +
                            offset + " '" + self + "' --gtest_filter='PlatformTest.*' >'" + log + "' 2>&1";
    EXPECT_EQ(system(cmd.c_str()), 0) << read_file(log);
  }
}

// ---- Search -------------------------------------------------------------------

TEST(PlatformWildcard, DosMatchTable) {
  struct {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "00fa0065.out", true},
      {"*.*", "README", true},
      {"*.OUT", "00fa0065.out", true},
      {"*.OUT", "00fa0065.cut", false},
      {"*.?UT", "00fa0065.cut", true},
      {"*.?UT", "00fa0065.ut", false},
      {"00FA0065.*", "00fa0065.hlo", true},
      {"OUT.*", "OUT", true},  // NAME.* also matches NAME
      {"OUT.*", "out.003", true},
      {"OUT.*", "outbound", false},
      {"*.MO?", "00000064.mo1", true},
      {"*.MO?", "00000064.mo", true},  // "?" matches nothing at the end
      {"*.MO?", "00000064.mo12", false},
      {"????????.PKT", "1234abcd.pkt", true},
      {"????????.PKT", "123.pkt", true},
      {"????????.PKT", "123456789.pkt", false},
      {"A?C", "ABC", true},
      {"A?C", "AC", false},  // "?" inside a part needs a character
      {"AB*XYZ", "ABCDEF", true},  // after "*" nothing counts
      {"*", "NOEXT", true},
      {"*", "has.ext", false},  // no dot: no extension
      {"*.", "NOEXT", true},
      {"*.MSG", "17.MSG", true},
      {"*.msg", "17.MSG", true},
      {"*.MSG", "17.MSG.bak", false},
      {"17.MSG", "17.msg", true},
      {"17.MSG", "170.msg", false},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::dos_match(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST_F(PlatformTest, FindByAttribute) {
  mkdirs("OUT");
  mkdirs("out.003");
  mkdirs("outbound");
  write_file(host("out.txt"), "12345");
  write_file(host(".out.hidden"), "h");
  std::vector<DirEntry> got;
  ASSERT_EQ(env.find("X:\\OUT.*", FindAttr::Directory, &got), 0);
  std::vector<std::string> names;
  for (const auto& d : got) {
    names.push_back(d.name);
    EXPECT_TRUE(d.is_dir);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"OUT", "out.003"}));

  ASSERT_EQ(env.find("X:\\*.*", FindAttr::Normal, &got), 0);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].name, "out.txt");
  EXPECT_EQ(got[0].size, 5);
  EXPECT_EQ(got[0].mtime, mtime_of(host("out.txt")).tv_sec);
  EXPECT_FALSE(got[0].is_dir);

  EXPECT_EQ(env.find("X:\\*.PKT", FindAttr::Normal, &got), 0);
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(env.find("X:\\NOWHERE\\*.*", FindAttr::Normal, &got), plat::kPathNotFound);
  EXPECT_EQ(env.last_error(), plat::kPathNotFound);
  // The directory of the pattern is resolved like any path.
  write_file(host("OUT/00fa0065.out"), "");
  ASSERT_EQ(env.find("x:/out/*.OUT", FindAttr::Normal, &got), 0);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].name, "00fa0065.out");
}

TEST_F(PlatformTest, FindEachStreamsWithoutFillingTheCache) {
  mkdirs("net/Sub.Dir");
  char name[32];
  for (int i = 0; i < 3000; ++i) {
    snprintf(name, sizeof name, "/net/%d.msg", i + 1);
    write_file(root + name, std::string(static_cast<size_t>(i % 7), 'x'));
  }
  write_file(host("net/readme.txt"), "r");
  write_file(host("net/.hidden.msg"), "h");
  size_t before = env.cached_names();
  long count = 0;
  bool dirs_seen = false;
  ASSERT_EQ(env.find_each("X:\\NET\\*.MSG", FindAttr::Normal, false, [&](const DirEntry& e) {
    ++count;
    dirs_seen |= e.is_dir;
    return true;
  }), 0);
  EXPECT_EQ(count, 3000);
  EXPECT_FALSE(dirs_seen);
  EXPECT_LT(env.cached_names() - before, 10u) << "the names of the folder are not kept";

  // With the stat: sizes and time stamps, as find() gives them.
  std::vector<DirEntry> all;
  ASSERT_EQ(env.find_each("x:/net/1?.MSG", FindAttr::Normal, true, [&](const DirEntry& e) {
    all.push_back(e);
    return true;
  }), 0);
  ASSERT_EQ(all.size(), 11u);  // 10-19, and 1 ("?" matches nothing at the end)
  for (const DirEntry& e : all) {
    struct stat st;
    ASSERT_EQ(::stat(host("net/" + e.name).c_str(), &st), 0);
    EXPECT_EQ(e.size, st.st_size) << e.name;
    EXPECT_EQ(e.mtime, mtime_of(host("net/" + e.name)).tv_sec);
    EXPECT_EQ(e.ino, static_cast<uint64_t>(st.st_ino));
  }
  // Directories only; a stop after the first entry; a missing directory.
  std::vector<std::string> names;
  ASSERT_EQ(env.find_each("X:\\NET\\*.*", FindAttr::Directory, false, [&](const DirEntry& e) {
    names.push_back(e.name);
    EXPECT_TRUE(e.is_dir);
    return true;
  }), 0);
  EXPECT_EQ(names, std::vector<std::string>{"Sub.Dir"});
  count = 0;
  ASSERT_EQ(env.find_each("X:\\NET\\*.*", FindAttr::Normal, false, [&](const DirEntry&) { return ++count < 1; }), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(env.find_each("X:\\NOWHERE\\*.*", FindAttr::Normal, false, [&](const DirEntry&) { return true; }),
            plat::kPathNotFound);

  // A folder renamed away and another made in its place: the new one is read.
  ASSERT_EQ(system(("mv '" + host("net") + "' '" + host("old") + "' && mkdir '" + host("NET") + "'").c_str()), 0);
  write_file(host("NET/5.MSG"), "5");
  names.clear();
  ASSERT_EQ(env.find_each("X:\\NET\\*.MSG", FindAttr::Normal, false, [&](const DirEntry& e) {
    names.push_back(e.name);
    return true;
  }), 0);
  EXPECT_EQ(names, std::vector<std::string>{"5.MSG"});

  // Faults can be injected on it.
  testutil::FaultEnv fe(&env);
  fe.fail_next(testutil::Fault::Find);
  count = 0;
  EXPECT_EQ(fe.find_each("X:\\NET\\*.MSG", FindAttr::Normal, false, [&](const DirEntry&) { return ++count > 0; }),
            plat::kPathNotFound);
  EXPECT_EQ(count, 0);
}

// ---- Files --------------------------------------------------------------------



TEST_F(PlatformTest, SharingViolations) {
  write_file(host("file.dat"), "keep");
  struct {
    OpenMode first, second;
    bool second_opens;
  } cases[] = {
      {writer(Share::DenyAll), reader(Share::DenyWrite), false},
      {reader(Share::DenyWrite), reader(Share::DenyWrite), true},
      {reader(Share::DenyWrite), writer(Share::DenyWrite), false},
      {writer(Share::DenyWrite), reader(Share::DenyWrite), false},
      {reader(Share::DenyAll), reader(Share::DenyAll), false},
      {reader(Share::None), writer(Share::DenyAll), true},  // no lock taken
      {writer(Share::DenyAll), reader(Share::None), true},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(i++);
    auto a = env.open("X:\\FILE.DAT", c.first);
    ASSERT_TRUE(a);
    auto b = env.open("X:\\FILE.DAT", c.second);
    EXPECT_EQ(b != nullptr, c.second_opens);
    if (!c.second_opens) {
      EXPECT_EQ(env.last_error(), plat::kSharingViolation);
    }
    b.reset();
    a.reset();
    EXPECT_TRUE(env.open("X:\\FILE.DAT", c.second)) << "the lock goes with the close";
  }
  // A file held by another is not cut by a truncating open.
  auto held = env.open("X:\\FILE.DAT", writer(Share::DenyAll));
  ASSERT_TRUE(held);
  OpenMode cut = writer(Share::DenyAll);
  cut.truncate = true;
  EXPECT_FALSE(env.open("X:\\FILE.DAT", cut));
  EXPECT_EQ(env.last_error(), plat::kSharingViolation);
  EXPECT_EQ(read_file(host("file.dat")), "keep");
}

TEST_F(PlatformTest, LockHeldByAnotherProcess) {
  write_file(host("held.dat"), "x");
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {  // holds the lock the way another ORX run would
    int fd = ::open(host("held.dat").c_str(), O_RDONLY | O_CLOEXEC);
    char c = flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
    if (write(ready[1], &c, 1) != 1) _exit(1);
    if (read(done[0], &c, 1) < 0) _exit(1);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_EQ(c, 'y');
  EXPECT_FALSE(env.open("X:\\HELD.DAT", reader(Share::DenyWrite)));
  EXPECT_EQ(env.last_error(), plat::kSharingViolation);
  EXPECT_TRUE(env.open("X:\\HELD.DAT", reader()));
  ASSERT_EQ(write(done[1], "x", 1), 1);
  int status = 0;
  waitpid(pid, &status, 0);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
  EXPECT_TRUE(env.open("X:\\HELD.DAT", reader(Share::DenyAll)));
}

TEST_F(PlatformTest, OpenModes) {
  OpenMode excl = writer();
  excl.exclusive = true;
  auto f = env.open("X:\\NEW.BSY", excl);
  ASSERT_TRUE(f);
  f.reset();
  EXPECT_FALSE(env.open("X:\\NEW.BSY", excl));
  EXPECT_EQ(env.last_error(), plat::kFileExists);

  write_file(host("data.bin"), "0123456789");
  OpenMode app = writer();
  app.append = true;
  f = env.open("X:\\DATA.BIN", app);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->write("AB"), 2);
  EXPECT_EQ(f->size(), 12);
  f.reset();
  EXPECT_EQ(read_file(host("data.bin")), "0123456789AB");

  OpenMode rw;
  rw.access = Access::ReadWrite;
  f = env.open("X:\\DATA.BIN", rw);
  ASSERT_TRUE(f);
  char buf[4] = {};
  EXPECT_EQ(f->read(buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "012");
  EXPECT_EQ(f->tell(), 3);
  EXPECT_EQ(f->write("xy"), 2);  // goes where the reader stands
  EXPECT_TRUE(f->seek(-2, SEEK_END));
  EXPECT_EQ(f->read(buf, 4), 2);
  EXPECT_EQ(std::string(buf, 2), "AB");
  EXPECT_EQ(f->read(buf, 4), 0);
  EXPECT_TRUE(f->seek(0, SEEK_SET));
  EXPECT_TRUE(f->sync());
  uint64_t dev = 0, ino = 0;
  EXPECT_TRUE(f->identity(&dev, &ino));
  DirEntry de;
  ASSERT_EQ(env.stat("X:\\DATA.BIN", &de), 0);
  EXPECT_EQ(de.ino, ino);
  EXPECT_EQ(de.dev, dev);
  f.reset();
  EXPECT_EQ(read_file(host("data.bin")), "012xy56789AB");

  OpenMode trunc = writer();
  trunc.truncate = true;
  f = env.open("X:\\DATA.BIN", trunc);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->size(), 0);
  f.reset();

  EXPECT_FALSE(env.open("X:\\ABSENT.TXT", reader()));
  EXPECT_EQ(env.last_error(), plat::kFileNotFound);
  EXPECT_FALSE(env.open("X:\\NODIR\\ABSENT.TXT", writer()));
  EXPECT_EQ(env.last_error(), plat::kPathNotFound);
}

// File times and the clock as the kernel keeps them: the stamp set on a
// file to the nanosecond, by path and by descriptor, and the errors.
TEST_F(PlatformTest, KernelStatAndClock) {
  write_file(host("f.dat"), "12345");
  const struct timespec when = {1'600'000'000, 123'456'789};
  ASSERT_TRUE(testutil::set_kernel_stamps(host("f.dat"), when, when));
  struct stat st;
  ASSERT_EQ(plat::kernel_stat(AT_FDCWD, host("f.dat").c_str(), 0, &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, 5);
  EXPECT_EQ(st.st_nlink, 1u);
  EXPECT_EQ(st.st_mtim.tv_sec, when.tv_sec);
  EXPECT_EQ(st.st_mtim.tv_nsec, when.tv_nsec);
  struct stat by_fd;
  const int fd = ::open(host("f.dat").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(plat::kernel_stat(fd, "", AT_EMPTY_PATH, &by_fd), 0);
  ::close(fd);
  EXPECT_EQ(by_fd.st_ino, st.st_ino);
  EXPECT_EQ(by_fd.st_dev, st.st_dev);
  EXPECT_EQ(by_fd.st_mtim.tv_nsec, when.tv_nsec);
  EXPECT_EQ(plat::kernel_stat(AT_FDCWD, host("none").c_str(), 0, &st), -1);
  EXPECT_EQ(errno, ENOENT);

  // A file made now bears a stamp of the kernel's clock, not ahead of it.
  write_file(host("new.dat"), "n");
  ASSERT_EQ(plat::kernel_stat(AT_FDCWD, host("new.dat").c_str(), 0, &st), 0);
  const struct timespec now = plat::kernel_clock();
  EXPECT_LE(st.st_mtim.tv_sec, now.tv_sec);
  EXPECT_GT(st.st_mtim.tv_sec, now.tv_sec - 5);
}

// The calls the packet batch makes: the identity of a file without its
// time stamps, a directory handle to flush later, and reads that leave the
// access time alone.
TEST_F(PlatformTest, IdentityDirectoryHandleAndAccessTimes) {
  mkdirs("out");
  write_file(host("out/00fa0065.out"), "12345");
  DirEntry full, id;
  ASSERT_EQ(env.stat("X:\\OUT\\00FA0065.OUT", &full), 0);
  ASSERT_EQ(env.stat_id("X:\\OUT\\00FA0065.OUT", &id), 0);
  EXPECT_EQ(id.name, "00fa0065.out");
  EXPECT_EQ(id.size, 5);
  EXPECT_FALSE(id.is_dir);
  EXPECT_EQ(id.dev, full.dev);
  EXPECT_EQ(id.ino, full.ino);
  EXPECT_EQ(id.mtime, 0);
  EXPECT_NE(env.stat_id("X:\\OUT\\ABSENT.OUT", &id), 0);
  EXPECT_EQ(env.last_error(), plat::kFileNotFound);

  std::unique_ptr<plat::File> dir = env.open_dir("X:\\OUT");
  ASSERT_TRUE(dir);
  EXPECT_TRUE(dir->sync());
  EXPECT_FALSE(env.open_dir("X:\\NODIR"));
  EXPECT_EQ(env.last_error(), plat::kPathNotFound);
  EXPECT_TRUE(env.threads_ok());

  // A file of our own: reading it keeps its access time.
  const struct timespec old = {1000000000, 0};
  ASSERT_TRUE(testutil::set_kernel_stamps(host("out/00fa0065.out"), old, old));
  std::unique_ptr<plat::File> f = env.open("X:\\OUT\\00FA0065.OUT", reader());
  ASSERT_TRUE(f);
  char buf[8];
  EXPECT_EQ(f->read(buf, sizeof buf), 5);
  f.reset();
  testutil::Stamps st{};
  ASSERT_TRUE(testutil::kernel_stamps(host("out/00fa0065.out"), &st));
  EXPECT_EQ(st.atime.tv_sec, 1000000000);
}

TEST_F(PlatformTest, PositionalReadsAndWrites) {
  std::string body(40000, 'a');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
  write_file(host("msg.bin"), body);
  OpenMode rw;
  rw.access = Access::ReadWrite;
  auto f = env.open("X:\\MSG.BIN", rw);
  ASSERT_TRUE(f);
  char buf[16] = {};
  EXPECT_EQ(f->read(buf, 4), 4);  // the reader's buffer now holds the file's start
  EXPECT_EQ(f->pread(buf, 3, 26), 3);
  EXPECT_EQ(std::string(buf, 3), "abc");
  EXPECT_EQ(f->pwrite("XY", 2, 6), 2);  // inside what the reader holds
  EXPECT_EQ(f->tell(), 4);                // the position is not moved
  EXPECT_EQ(f->read(buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "efXY");
  EXPECT_EQ(f->pread(buf, 16, 39995), 5);  // short at the end
  EXPECT_EQ(f->pread(buf, 16, 50000), 0);
  EXPECT_EQ(f->pwrite("Z", 1, 40001), 1);  // beyond the end: a hole
  EXPECT_EQ(f->size(), 40002);
  f.reset();
  std::string got = read_file(host("msg.bin"));
  ASSERT_EQ(got.size(), 40002u);
  EXPECT_EQ(got.substr(4, 6), "efXYij");
  EXPECT_EQ(got[40000], '\0');
  EXPECT_EQ(got[40001], 'Z');

  f = env.open("X:\\MSG.BIN", reader());
  ASSERT_TRUE(f);
  EXPECT_EQ(f->pwrite("q", 1, 0), -1);  // opened for reading
  EXPECT_NE(env.last_error(), 0);

  // Faults are injected on them like on read and write.
  testutil::FaultEnv fe(&env);
  fe.fail_next(testutil::Fault::Write);
  fe.fail_next(testutil::Fault::Read);
  f = fe.open("X:\\MSG.BIN", rw);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->pwrite("W", 1, 0), -1);
  EXPECT_EQ(fe.last_error(), plat::kDiskFull);
  EXPECT_EQ(f->pread(buf, 1, 0), -1);
  EXPECT_EQ(fe.last_error(), plat::kReadFault);
  EXPECT_EQ(f->pwrite("W", 1, 0), 1);
  EXPECT_EQ(f->pread(buf, 2, 0), 2);
  EXPECT_EQ(std::string(buf, 2), "Wb");
}

// A write that fails part-way (here at a file-size limit, as a full disk
// does) leaves the file as it was before the write, for every kind of
// write; the process is a child so that the limit stays there.
TEST_F(PlatformTest, WriteThatFailsPartWayLeavesTheFileAsItWas) {
  write_file(host("grow.bin"), std::string(100, 'a'));
  write_file(host("grow.txt"), "one\r\n");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {150, 150};
    if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(10);
    OpenMode rw;
    rw.access = Access::ReadWrite;
    auto f = env.open("X:\\GROW.BIN", rw);
    if (!f) _exit(11);
    const std::string big(80, 'b');
    if (f->pwrite(big.data(), big.size(), 100) != -1) _exit(12);  // 50 fit, 30 do not
    if (f->size() != 100) _exit(13);
    if (f->pwrite(big.data(), big.size(), 90) != -1) _exit(14);  // overwrites 10 first
    if (f->size() != 100) _exit(15);
    if (f->pwrite("cc", 2, 148) != 2) _exit(16);  // a write that fits still works
    if (!f->seek(0, SEEK_END) || f->write(big) != -1 || f->size() != 150) _exit(17);
    f.reset();
    OpenMode app;
    app.access = Access::Write;
    app.append = true;
    app.text = true;
    auto t = env.open("X:\\GROW.TXT", app);
    if (!t) _exit(18);
    if (t->write(std::string(200, 'x') + "\n") != -1) _exit(19);
    if (t->write("two\n") != 4) _exit(20);  // and the next line goes where it belongs
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  std::string bin = read_file(host("grow.bin"));
  ASSERT_EQ(bin.size(), 150u);
  EXPECT_EQ(bin.substr(0, 90), std::string(90, 'a'));
  EXPECT_EQ(bin.substr(90, 10), std::string(10, 'b'));  // bytes overwritten inside stay changed
  EXPECT_EQ(bin.substr(100, 48), std::string(48, '\0'));
  EXPECT_EQ(bin.substr(148), "cc");
  EXPECT_EQ(read_file(host("grow.txt")), "one\r\ntwo\r\n");
  // A truncate of its own, on the other hand.
  OpenMode rw;
  rw.access = Access::ReadWrite;
  auto f = env.open("X:\\GROW.BIN", rw);
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->truncate(10));
  EXPECT_EQ(f->size(), 10);
  f.reset();
  EXPECT_EQ(read_file(host("grow.bin")), std::string(10, 'a'));
}

// Only regular files are opened: a FIFO (which would block the open for
// ever), a directory or a device in the place of a file fails the open like
// a missing file, for every kind of open.
TEST_F(PlatformTest, OnlyRegularFilesAreOpened) {
  ASSERT_EQ(mkfifo(host("pipe.flo").c_str(), 0666), 0);
  mkdirs("dir.out");
  ASSERT_EQ(symlink("/dev/null", host("null.log").c_str()), 0);
  OpenMode rd = reader(Share::DenyWrite);
  OpenMode app;
  app.access = Access::Write;
  app.create = true;
  app.append = true;
  app.text = true;
  app.share = Share::DenyAll;
  OpenMode rw = writer(Share::DenyAll);
  rw.access = Access::ReadWrite;
  for (const char* name : {"X:\\PIPE.FLO", "X:\\DIR.OUT", "X:\\NULL.LOG"}) {
    for (const OpenMode& m : {rd, app, rw}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(env.open(name, m), nullptr);
      // (A directory opened for writing is refused by the host already.)
      if (m.access == Access::Read || std::string(name) != "X:\\DIR.OUT") {
        EXPECT_EQ(env.last_error(), plat::kFileNotFound);
      }
    }
  }
  // A regular file opened so still blocks and locks as usual.
  write_file(host("plain.out"), "x");
  auto f = env.open("X:\\PLAIN.OUT", rw);
  ASSERT_TRUE(f);
  char c = 0;
  EXPECT_EQ(f->read(&c, 1), 1);
  EXPECT_EQ(env.open("X:\\PLAIN.OUT", rw), nullptr);
  EXPECT_EQ(env.last_error(), plat::kSharingViolation);
}

TEST_F(PlatformTest, DescriptorsAreNotInherited) {
  auto f = env.open("X:\\LOCKED.DAT", writer(Share::DenyAll));
  ASSERT_TRUE(f);
  int exit_code = -1;
  std::string error;
  ASSERT_EQ(env.spawn({"sh", "-c", "ls -l /proc/$$/fd > " + host("fds.txt")}, false, &exit_code, &error), 0)
      << error;
  EXPECT_EQ(exit_code, 0);
  std::string fds = read_file(host("fds.txt"));
  EXPECT_NE(fds.find("->"), std::string::npos);
  EXPECT_EQ(fds.find("locked.dat"), std::string::npos) << fds;
}

TEST_F(PlatformTest, TextModeTranslatesLineEnds) {
  OpenMode tw = writer();
  tw.text = true;
  auto f = env.open("X:\\ROUTE.CFG", tw);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->write("a\nb\n\nc"), 6);
  f.reset();
  EXPECT_EQ(read_file(host("route.cfg")), "a\r\nb\r\n\r\nc");

  // CR LF across the read buffer's edge, a lone CR, a CR at the very end.
  std::string body(32767, 'x');
  body += "\r\nlone\rcr\r\nend\r";
  write_file(host("text.txt"), body);
  OpenMode tr;
  tr.text = true;
  f = env.open("X:\\TEXT.TXT", tr);
  ASSERT_TRUE(f);
  std::string all;
  char buf[1000];
  long n;
  while ((n = f->read(buf, sizeof buf)) > 0) all.append(buf, static_cast<size_t>(n));
  EXPECT_EQ(all, std::string(32767, 'x') + "\nlone\rcr\nend\r");

  // Binary mode passes bytes unchanged.
  f = env.open("X:\\TEXT.TXT", reader());
  ASSERT_TRUE(f);
  all.clear();
  while ((n = f->read(buf, sizeof buf)) > 0) all.append(buf, static_cast<size_t>(n));
  EXPECT_EQ(all, body);
}

TEST_F(PlatformTest, ReadLineWorksLikeFgets) {
  write_file(host("lines.txt"), "abcdef\r\nxy\r\n\r\nlast");
  struct {
    bool text;
    size_t max;
    std::vector<std::string> lines;
  } cases[] = {
      {true, 100, {"abcdef\n", "xy\n", "\n", "last"}},
      {true, 4, {"abcd", "ef\n", "xy\n", "\n", "last"}},
      {false, 100, {"abcdef\r\n", "xy\r\n", "\r\n", "last"}},
  };
  for (const auto& c : cases) {
    OpenMode m;
    m.text = c.text;
    auto f = env.open("X:\\LINES.TXT", m);
    ASSERT_TRUE(f);
    std::vector<std::string> got;
    std::string line;
    while (f->read_line(&line, c.max)) got.push_back(line);
    EXPECT_EQ(got, c.lines) << c.text << " " << c.max;
  }
}

// ---- Names --------------------------------------------------------------------

TEST_F(PlatformTest, RenameNeverOverwrites) {
  write_file(host("a.pkt"), "A");
  write_file(host("b.pkt"), "B");
  EXPECT_EQ(env.rename("X:\\A.PKT", "X:\\B.PKT"), plat::kFileExists);
  EXPECT_EQ(env.last_error(), plat::kFileExists);
  EXPECT_EQ(read_file(host("a.pkt")), "A");
  EXPECT_EQ(read_file(host("b.pkt")), "B");
  write_file(host("Upper.PKT"), "U");
  EXPECT_EQ(env.rename("X:\\A.PKT", "X:\\UPPER.PKT"), plat::kFileExists);  // whatever the spelling
  EXPECT_EQ(read_file(host("Upper.PKT")), "U");

  EXPECT_EQ(env.rename("X:\\A.PKT", "X:\\C0FFEE.PKT"), 0);
  EXPECT_FALSE(file_exists(host("a.pkt")));
  EXPECT_EQ(read_file(host("c0ffee.pkt")), "A");
  DirEntry de;
  EXPECT_EQ(env.stat("X:\\A.PKT", &de), plat::kFileNotFound);
  EXPECT_EQ(env.stat("X:\\C0FFEE.PKT", &de), 0);
  EXPECT_EQ(env.rename("X:\\A.PKT", "X:\\D.PKT"), plat::kFileNotFound);
}

TEST_F(PlatformTest, DirectoryCallsAndErrors) {
  EXPECT_EQ(env.mkdir("X:\\OUT"), 0);
  EXPECT_EQ(env.mkdir("X:\\OUT"), plat::kFileExists);
  EXPECT_EQ(env.mkdir("X:\\NONE\\SUB"), plat::kPathNotFound);
  write_file(host("out/f.txt"), "f");
  EXPECT_EQ(env.rmdir("X:\\OUT"), plat::kAccessDenied);  // not empty
  EXPECT_EQ(env.sync_dir("X:\\OUT"), 0);
  EXPECT_EQ(env.sync_dir("X:\\NONE"), plat::kPathNotFound);
  EXPECT_EQ(env.remove("X:\\OUT\\F.TXT"), 0);
  EXPECT_EQ(env.remove("X:\\OUT\\F.TXT"), plat::kFileNotFound);
  EXPECT_EQ(env.last_error(), plat::kFileNotFound);
  EXPECT_EQ(env.remove("X:\\OUT"), plat::kAccessDenied);  // a directory
  DirEntry de;
  ASSERT_EQ(env.stat("X:\\OUT", &de), 0);
  EXPECT_TRUE(de.is_dir);
  EXPECT_EQ(de.name, "out");
  EXPECT_EQ(env.rmdir("X:\\OUT"), 0);
  EXPECT_FALSE(file_exists(host("out")));
  EXPECT_EQ(env.stat("X:\\OUT", &de), plat::kFileNotFound);
  EXPECT_EQ(env.stat("X:\\OUT\\F.TXT", &de), plat::kPathNotFound);
}

// Many files removed at once (on several threads), each as remove() would:
// any spelling, one the cached listing does not hold yet, and the errors
// of each that cannot go; the listing knows afterwards what is gone.
TEST_F(PlatformTest, RemoveFilesRemovesEachAsRemoveWould) {
  ASSERT_EQ(env.mkdir("X:\\MANY"), 0);
  std::vector<std::string> paths;
  for (int i = 0; i < 100; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "p%03d.pkt", i);
    write_file(host(std::string("many/") + name), "x");
    paths.push_back(std::string("X:\\MANY\\") + name);
    for (char& c : paths.back()) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  write_file(host("many/Mixed.Pkt"), "m");
  std::vector<DirEntry> found;
  ASSERT_EQ(env.find("X:\\MANY\\*.*", plat::FindAttr::Normal, &found), 0);  // the listing is cached
  write_file(host("many/late.pkt"), "l");                                    // behind its back
  ASSERT_EQ(env.mkdir("X:\\MANY\\SUB"), 0);
  const std::vector<std::string> odd = {"X:\\MANY\\MIXED.PKT", "X:\\MANY\\LATE.PKT", "X:\\MANY\\GONE.PKT",
                                        "X:\\MANY\\SUB", "X:\\NONE\\A.PKT"};
  const std::vector<int> odd_errors = {0, 0, plat::kFileNotFound, plat::kAccessDenied, plat::kPathNotFound};
  paths.insert(paths.begin() + 50, odd.begin(), odd.end());
  std::vector<int> errors;
  EXPECT_EQ(env.remove_files(paths, &errors), 3u);
  ASSERT_EQ(errors.size(), paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    const auto at = std::find(odd.begin(), odd.end(), paths[i]);
    EXPECT_EQ(errors[i], at == odd.end() ? 0 : odd_errors[static_cast<size_t>(at - odd.begin())]) << paths[i];
  }
  found.clear();
  ASSERT_EQ(env.find("X:\\MANY\\*.*", plat::FindAttr::Normal, &found), 0);
  EXPECT_TRUE(found.empty());
  EXPECT_EQ(env.rmdir("X:\\MANY\\SUB"), 0);
  EXPECT_EQ(env.rmdir("X:\\MANY"), 0);
  DirEntry de;
  EXPECT_EQ(env.stat("X:\\MANY\\P000.PKT", &de), plat::kPathNotFound);
  // A few go the plain way, with the same answers.
  write_file(host("one.pkt"), "1");
  EXPECT_EQ(env.remove_files({"X:\\ONE.PKT", "X:\\TWO.PKT"}, &errors), 1u);
  EXPECT_EQ(errors, (std::vector<int>{0, plat::kFileNotFound}));
}

// The heads of many files read at once (on several threads), each as an
// open for reading and a read would give it: any spelling, a file shorter
// than the head, one the cached listing does not hold yet, and -1 for what
// cannot be read as a file; the same through the plain way for a few.
TEST_F(PlatformTest, ReadHeadsReadsEachAsOpenAndReadWould) {
  ASSERT_EQ(env.mkdir("X:\\HEADS"), 0);
  std::vector<std::string> paths;
  for (int i = 0; i < 200; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%d.msg", i);
    write_file(host(std::string("heads/") + name), "head" + std::to_string(i) + "-and-more");
    paths.push_back(std::string("X:\\HEADS\\") + name);
  }
  write_file(host("heads/Mixed.Msg"), "mixed-and-more");
  write_file(host("heads/short.msg"), "ab");
  std::vector<DirEntry> found;
  ASSERT_EQ(env.find("X:\\HEADS\\*.*", plat::FindAttr::Normal, &found), 0);  // the listing is cached
  write_file(host("heads/late.msg"), "late-and-more");                           // behind its back
  ASSERT_EQ(env.mkdir("X:\\HEADS\\SUB.MSG"), 0);
  struct Odd {
    const char* path;
    long got;
    const char* head;
  };
  const Odd odd[] = {{"X:\\HEADS\\MIXED.MSG", 5, "mixed"}, {"X:\\HEADS\\SHORT.MSG", 2, "ab"},
                     {"X:\\HEADS\\LATE.MSG", 5, "late-"},  {"X:\\HEADS\\GONE.MSG", -1, ""},
                     {"X:\\HEADS\\SUB.MSG", -1, ""},       {"X:\\NONE\\A.MSG", -1, ""}};
  for (size_t i = 0; i < std::size(odd); ++i) paths.insert(paths.begin() + 50 + 10 * i, odd[i].path);
  for (const bool many : {true, false}) {
    SCOPED_TRACE(many ? "many" : "few");
    std::vector<std::string> asked = paths;
    if (!many) asked.resize(60);  // below what is worth a second thread
    std::vector<unsigned char> heads;
    std::vector<long> got;
    env.read_heads(asked, 5, &heads, &got);
    ASSERT_EQ(got.size(), asked.size());
    ASSERT_EQ(heads.size(), asked.size() * 5);
    for (size_t i = 0; i < asked.size(); ++i) {
      SCOPED_TRACE(asked[i]);
      const std::string h(reinterpret_cast<const char*>(heads.data() + i * 5),
                          got[i] > 0 ? static_cast<size_t>(got[i]) : 0);
      const Odd* o = nullptr;
      for (const Odd& x : odd)
        if (asked[i] == x.path) o = &x;
      if (o) {
        EXPECT_EQ(got[i], o->got);
        EXPECT_EQ(h, o->head);
      } else {
        EXPECT_EQ(got[i], 5);
        const std::string name = asked[i].substr(asked[i].rfind('\\') + 1);
        EXPECT_EQ(h, ("head" + name).substr(0, 5));
      }
    }
  }
}

TEST(PlatformErrors, HostErrorsBecomeDosErrors) {
  struct {
    int err;
    bool dir_missing;
    int dos;
  } cases[] = {
      {ENOENT, false, 2}, {ENOENT, true, 3}, {ENOTDIR, false, 3}, {EACCES, false, 5},
      {EPERM, false, 5},  {EEXIST, false, 80}, {EMFILE, false, 4}, {ENOSPC, false, 39},
      {EWOULDBLOCK, false, 32}, {EXDEV, false, 31},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::dos_error_of(c.err, c.dir_missing), c.dos) << c.err;
}

// ---- Programs -----------------------------------------------------------------

TEST_F(PlatformTest, SpawnReportsStartErrorsAndExitCodes) {
  int code = 0;
  std::string error;
  EXPECT_NE(env.spawn({"orx-no-such-program"}, false, &code, &error), 0);
  EXPECT_EQ(error, "No such file or directory");
  EXPECT_NE(env.spawn({"X:\\BIN\\NOTHERE.EXE"}, false, &code, &error), 0);
  EXPECT_EQ(error, "No such file or directory");

  ASSERT_EQ(env.spawn({"sh", "-c", "exit 7"}, false, &code, &error), 0) << error;
  EXPECT_EQ(code, 7);
  EXPECT_TRUE(error.empty());
  // The name is looked up along PATH ignoring case (configuration lines are
  // upper case).
  ASSERT_EQ(env.spawn({"SH", "-c", "exit 3"}, false, &code, &error), 0) << error;
  EXPECT_EQ(code, 3);

  // A word with a separator goes through the path mapping.
  write_file(host("bin/tool.sh"), "#!/bin/sh\nexit 5\n");
  ASSERT_EQ(chmod(host("bin/tool.sh").c_str(), 0755), 0);
  ASSERT_EQ(env.spawn({"X:\\BIN\\TOOL.SH"}, false, &code, &error), 0) << error;
  EXPECT_EQ(code, 5);

  // A file that cannot be executed.
  write_file(host("bin/plain.txt"), "x");
  EXPECT_NE(env.spawn({"X:\\BIN\\PLAIN.TXT"}, false, &code, &error), 0);
  EXPECT_EQ(error, "Permission denied");
}

TEST_F(PlatformTest, SpawnPassesArgumentsAsAList) {
  int code = -1;
  std::string error;
  std::string odd = "a b;$(echo no) *'\"";
  ASSERT_EQ(env.spawn({"sh", "-c", "printf '%s|%s' \"$1\" \"$2\" > \"$3\"", "sh", odd, "", host("args.txt")},
                      false, &code, &error),
            0)
      << error;
  EXPECT_EQ(code, 0);
  EXPECT_EQ(read_file(host("args.txt")), odd + "|");
}

TEST_F(PlatformTest, SpawnSendsStdoutToNullOnRequest) {
  int code = -1;
  std::string error;
  std::string shown = capture_stdout(host("shown.txt"), [&] {
    env.console("before ");
    env.spawn({"echo", "hello"}, false, &code, &error);
  });
  EXPECT_EQ(shown, "before hello\n");
  std::string hidden = capture_stdout(host("hidden.txt"), [&] {
    env.spawn({"echo", "hello"}, true, &code, &error);
    env.console("after");
    env.flush_console();
  });
  EXPECT_EQ(hidden, "after");
}

// ---- Console and clock --------------------------------------------------------

TEST_F(PlatformTest, ConsoleAwayFromATerminal) {
  std::string out = capture_stdout(host("console.txt"), [&] {
    PosixEnv fresh;  // learns what stdout is at its first clear_eol()
    fresh.console("line\r");
    fresh.clear_eol();
    fresh.console("\r\n");
  });
  EXPECT_EQ(out, "line\r\r\n");

  // No terminal on stdin: wait_key returns at once.
  int saved = dup(STDIN_FILENO);
  int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  dup2(null, STDIN_FILENO);
  close(null);
  env.wait_key();
  dup2(saved, STDIN_FILENO);
  close(saved);
}

TEST_F(PlatformTest, ConsoleHeldBackAwayFromATerminalInOrder) {
  std::string file = host("held.txt");
  std::string mid, big_mid;
  std::string big(PosixEnv::kConsoleHold, 'b');
  std::string out = capture_stdout(file, [&] {
    PosixEnv fresh;
    fresh.console("one ");
    fresh.console("two ");
    mid = read_file(file);  // still held
    fresh.console(big);     // past the limit: written
    big_mid = read_file(file);
    fresh.console("three ");
    int code = -1;
    std::string error;
    fresh.spawn({"echo", "child"}, false, &code, &error);  // after what we wrote
    fresh.console("four ");
    int saved = dup(STDIN_FILENO);
    int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    dup2(null, STDIN_FILENO);
    close(null);
    fresh.wait_key();  // no terminal on stdin: returns at once, after writing
    dup2(saved, STDIN_FILENO);
    close(saved);
    fresh.console("five");
    testutil::FaultEnv fe(&fresh, false);
    fe.flush_console();  // passed on
  });
  EXPECT_EQ(mid, "");
  EXPECT_EQ(big_mid, "one two " + big);
  EXPECT_EQ(out, "one two " + big + "three child\nfour five");
}

TEST(PlatformClock, LocalAndUtcTime) {
  const char* old = getenv("TZ");
  std::string saved = old ? old : "";
  setenv("TZ", "EST5", 1);
  time_t t = 86400 * 365;  // 1 Jan 1971 00:00 UTC
  struct tm u = plat::utc_time(t);
  struct tm l = plat::local_time(t);
  EXPECT_EQ(u.tm_year, 71);
  EXPECT_EQ(u.tm_hour, 0);
  EXPECT_EQ(l.tm_year, 70);
  EXPECT_EQ(l.tm_hour, 19);
  setenv("TZ", "UTC0", 1);
  EXPECT_EQ(plat::local_time(t).tm_hour, 0);
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
  PosixEnv e;
  time_t now = time(nullptr);
  EXPECT_LE(std::abs(e.now() - now), 1);
}

TEST(PlatformEnv, InstalledEnvReplacesTheDefault) {
  plat::Env* def = plat::env();
  ASSERT_NE(def, nullptr);
  PosixEnv other;
  plat::set_env(&other);
  EXPECT_EQ(plat::env(), &other);
  plat::set_env(nullptr);
  EXPECT_EQ(plat::env(), def);
}

// ---- The fault-injecting Env ------------------------------------------------------

TEST_F(PlatformTest, FaultEnvFailsWhatItIsTold) {
  testutil::FaultEnv fe(&env);
  EXPECT_EQ(plat::env(), &fe);
  fe.fail_nth(testutil::Fault::Write, 2);
  auto f = fe.open("X:\\F.DAT", writer());
  ASSERT_TRUE(f);
  EXPECT_EQ(f->write("one"), 3);
  EXPECT_EQ(f->write("two"), -1);
  EXPECT_EQ(fe.last_error(), plat::kDiskFull);
  EXPECT_EQ(f->write("three"), 5);
  f.reset();
  EXPECT_EQ(read_file(host("f.dat")), "onethree");

  fe.hold_lock("F.DAT");
  EXPECT_FALSE(fe.open("X:\\F.DAT", reader(Share::DenyWrite)));
  EXPECT_EQ(fe.last_error(), plat::kSharingViolation);
  EXPECT_TRUE(fe.open("X:\\F.DAT", reader()));  // no share mode, no lock
  fe.clear();

  write_file(host("g.dat"), "g");
  fe.fail_next(testutil::Fault::Rename);
  EXPECT_EQ(fe.rename("X:\\G.DAT", "X:\\H.DAT"), plat::kAccessDenied);
  EXPECT_EQ(read_file(host("g.dat")), "g");
  EXPECT_EQ(fe.rename("X:\\G.DAT", "X:\\H.DAT"), 0);
  EXPECT_EQ(fe.rename("X:\\H.DAT", "X:\\F.DAT"), plat::kFileExists);  // real errors pass through
  EXPECT_EQ(fe.last_error(), plat::kFileExists);

  fe.fail_next(testutil::Fault::Remove, 0, "F.DAT");
  EXPECT_EQ(fe.remove("X:\\H.DAT"), 0);  // another path: not counted
  EXPECT_EQ(fe.remove("X:\\F.DAT"), plat::kAccessDenied);
  EXPECT_TRUE(file_exists(host("f.dat")));
  EXPECT_EQ(fe.calls(testutil::Fault::Remove), 2);
  EXPECT_EQ(fe.injected(), 4);

  fe.fail_next(testutil::Fault::Spawn);
  int code = 0;
  std::string error;
  EXPECT_EQ(fe.spawn({"true"}, false, &code, &error), plat::kFileNotFound);
  EXPECT_EQ(error, "No such file or directory");
  fe.clock = 1000;
  EXPECT_EQ(fe.now(), 1000);
}

}  // namespace
