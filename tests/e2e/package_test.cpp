// The Debian package: made by cpack from this build folder as the package
// target makes it, read with dpkg-deb, and installed, removed and purged by
// dpkg in a root and a package database of its own (never the machine's).
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_util.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> words_of(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// stdout of a command that must succeed.
std::string output(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
  const e2e::Result r = e2e::run_program("/", argv, {.faketime = "", .env = env});
  EXPECT_EQ(r.exit_code, 0) << argv[0] << " " << (argv.size() > 1 ? argv[1] : "") << ":\n" << r.out << r.err;
  return r.out;
}

// The version the program's banner shows ("1.00" of "ORX v1.00; ...").
std::string banner_version() {
  const std::string b = e2e::banner();
  const size_t at = b.find("ORX v") + 5;
  return b.substr(at, b.find(';', at) - at);
}

// Every name below `root`, relative, folders ending in "/".
std::set<std::string> tree(const std::string& root) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    out.insert(e.path().lexically_relative(root).generic_string() + (e.is_directory() ? "/" : ""));
  return out;
}

// The Debian packages holding the shared libraries `program` is linked with.
std::set<std::string> library_packages(const std::string& program) {
  // The libraries the program names itself (what those need is their
  // packages' own dependency).
  std::set<std::string> named;
  for (const std::string& line : lines_of(output({"readelf", "-dW", program}))) {
    const size_t at = line.find("Shared library: [");
    if (at != std::string::npos) named.insert(line.substr(at + 17, line.find(']', at) - at - 17));
  }
  std::set<std::string> out;
  for (const std::string& line : lines_of(output({"ldd", program}))) {
    const size_t arrow = line.find(" => /");
    if (arrow == std::string::npos) continue;
    const std::vector<std::string> words = words_of(line);
    if (words.empty() || !named.count(words[0])) continue;
    std::string path = line.substr(arrow + 4);
    path = path.substr(0, path.find(' '));
    // (With /usr merged, dpkg knows a library by the path its package ships.)
    e2e::Result owner = e2e::run_program("/", {"dpkg", "-S", path});
    if (owner.exit_code != 0) owner = e2e::run_program("/", {"dpkg", "-S", "/usr" + path});
    EXPECT_EQ(owner.exit_code, 0) << "no package holds " << path;
    out.insert(owner.out.substr(0, owner.out.find_first_of(":,")));
  }
  return out;
}

class Package : public ::testing::Test {
 protected:
  void SetUp() override {
    const e2e::Result made = e2e::run_program(
        "/", {ORX_CPACK, "-G", "DEB", "--config", ORX_BUILD_DIR "/CPackConfig.cmake", "-B", out_.path()});
    ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
    const std::string arch = words_of(output({"dpkg", "--print-architecture"})).at(0);
    deb_ = out_ / ("orx_" + banner_version() + "_" + arch + ".deb");
    ASSERT_TRUE(testutil::file_exists(deb_)) << made.out;
  }

  std::string field(const std::string& name) {
    const std::string v = output({"dpkg-deb", "-f", deb_, name});
    return v.substr(0, v.find_last_not_of('\n') + 1);
  }

  testutil::TempDir out_;
  std::string deb_;
};

TEST_F(Package, HoldsTheProgramsPagesUnitsAndSnippetUnderDebiansPaths) {
  std::set<std::string> paths;
  for (const std::string& line : lines_of(output({"dpkg-deb", "-c", deb_}))) paths.insert(words_of(line).back());
  std::vector<std::string> expected = {"./lib/systemd/system/orx.service", "./lib/systemd/system/orx.timer",
                                       "./etc/logrotate.d/orx", "./usr/share/doc/orx/README.md",
                                       "./usr/share/doc/orx/node/CONFIG.ORX"};
  for (const std::string& p : words_of(ORX_PROGRAMS)) expected.push_back("./usr/bin/" + p);
  for (const std::string& p : words_of(ORX_MANUAL_PAGES)) expected.push_back("./usr/share/man/man1/" + p + ".gz");
  for (const std::string& p : expected) EXPECT_TRUE(paths.count(p)) << p << " is not in the package";
  for (const std::string& p : paths) {
    const bool debian_place = p.rfind("./usr/bin/", 0) == 0 || p.rfind("./usr/share/", 0) == 0 ||
                              p.rfind("./lib/systemd/system/", 0) == 0 || p.rfind("./etc/logrotate.d/", 0) == 0;
    const bool folder_on_the_way = p.back() == '/' && std::any_of(expected.begin(), expected.end(), [&](auto& e) {
                                     return e.rfind(p, 0) == 0;
                                   });
    EXPECT_TRUE(debian_place || folder_on_the_way) << p << " is outside Debian's places";
  }

  // No maintainer scripts; the logrotate snippet is a configuration file.
  testutil::TempDir control;
  output({"dpkg-deb", "-e", deb_, control / "DEBIAN"});
  EXPECT_EQ(tree(control / "DEBIAN"), (std::set<std::string>{"conffiles", "control", "md5sums"}));
  EXPECT_EQ(testutil::read_file(control / "DEBIAN/conffiles"), "/etc/logrotate.d/orx\n");

  EXPECT_EQ(field("Package"), "orx");
  EXPECT_EQ(field("Version"), banner_version());
  // Every library the packaged program links comes with a Depends entry.
  testutil::TempDir files;
  output({"dpkg-deb", "-x", deb_, files.path()});
  std::set<std::string> depends;
  for (const std::string& w : words_of(field("Depends")))
    if (std::isalnum(static_cast<unsigned char>(w[0]))) depends.insert(w.substr(0, w.find(',')));
  const std::set<std::string> needed = library_packages(files / "usr/bin/orx");
  EXPECT_TRUE(needed.count("libc6")) << "ldd found too little";
  for (const std::string& pkg : needed) EXPECT_TRUE(depends.count(pkg)) << pkg << " missing from Depends";

  // The packaged files name the program by its place in the package.
  for (const std::string& p : words_of(ORX_PROGRAMS)) {
    const std::string elf = output({"readelf", "-SW", files / ("usr/bin/" + p)});
    EXPECT_EQ(elf.find(" .debug_"), std::string::npos) << p << " keeps debug sections";
  }
  EXPECT_NE(testutil::read_file(files / "lib/systemd/system/orx.service")
                .find("\nExecStart=/usr/bin/orx -f/etc/orx/CONFIG.ORX -q\n"),
            std::string::npos);
  const std::string page = output({"zcat", files / "usr/share/man/man1/orx.1.gz"});
  EXPECT_NE(page.find("/usr/bin/orx \\-f/etc/orx/CONFIG.ORX"), std::string::npos);
  EXPECT_NE(page.find(".BR /lib/systemd/system/orx.service"), std::string::npos);
  EXPECT_EQ(page.find("@ORX_"), std::string::npos);
}

TEST_F(Package, InstallsRemovesAndPurgesCleanly) {
  testutil::TempDir root, admin;
  for (const char* d : {"updates", "info"}) fs::create_directories(admin / d);
  testutil::write_file(admin / "status", "");
  // dpkg on the test's own root and database; the machine's dependencies
  // are not in that database, so they are not checked here (the test
  // above checks the Depends line).
  auto dpkg = [&](std::vector<std::string> args) {
    std::vector<std::string> argv = {"dpkg", "--admindir=" + admin.path(), "--instdir=" + root.path(),
                                     "--log=" + (admin / "dpkg.log"), "--force-depends"};
    if (::geteuid() != 0) argv.push_back("--force-not-root");
    argv.insert(argv.end(), args.begin(), args.end());
    return e2e::run_program("/", argv, {.faketime = "", .env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"}});
  };

  e2e::Result r = dpkg({"-i", deb_});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  for (const char* f : {"usr/bin/orx", "usr/share/man/man1/orx.1.gz", "lib/systemd/system/orx.service",
                        "lib/systemd/system/orx.timer", "etc/logrotate.d/orx", "usr/share/doc/orx/README.md"})
    EXPECT_TRUE(testutil::file_exists(root / f)) << f;
  const e2e::Result banner = e2e::run_program(root.path(), {root / "usr/bin/orx", "-?"});
  EXPECT_EQ(banner.exit_code, 0);
  EXPECT_EQ(banner.out.rfind(e2e::banner(), 0), 0u) << banner.out;

  r = dpkg({"-r", "orx"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(tree(root.path()), (std::set<std::string>{"etc/", "etc/logrotate.d/", "etc/logrotate.d/orx"}));
  r = dpkg({"-P", "orx"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(tree(root.path()), std::set<std::string>{});
  EXPECT_NE(dpkg({"-s", "orx"}).exit_code, 0) << "still known to the package database";
}

}  // namespace
