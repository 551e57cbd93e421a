// The install and the manual page: cmake --install lays out the programs
// (stripped), their manual pages, the systemd units, the logrotate snippet
// and the example node under a prefix, the pages and the units naming the
// programs by their installed paths; the installed program runs the
// installed example node, and the manual page lists every switch the usage
// screen shows.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "e2e_util.h"

namespace {

// The words of `text` split at blanks (and, with `commas`, at commas).
std::vector<std::string> words(const std::string& text, bool commas) {
  std::vector<std::string> out;
  std::string w;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || (commas && c == ',')) {
      if (!w.empty()) out.push_back(w);
      w.clear();
    } else {
      w.push_back(c);
    }
  }
  if (!w.empty()) out.push_back(w);
  return out;
}

bool switch_word(const std::string& w) {
  const size_t at = w.rfind("--", 0) == 0 ? 2 : 1;  // "--help" too
  return w.size() > at && w[0] == '-' && (std::isalpha(static_cast<unsigned char>(w[at])) || w[at] == '?');
}

// The switches the usage screen shows, as a tag of the manual page's list
// names them: "-mMAXARCSIZE" is -m, "-kA/N" is -kA and -kN, "-POLLxxx" and
// "-POLL.." are -POLL, "-KNULL" is itself.
std::set<std::string> usage_switches(const std::string& screen) {
  std::set<std::string> out;
  for (const std::string& w : words(screen, false)) {
    if (!switch_word(w)) continue;
    if (w == "-?") {
      out.insert(w);
    } else if (w.rfind("--", 0) == 0) {  // "--help", "--version"
      size_t n = 2;
      while (n < w.size() && std::isalpha(static_cast<unsigned char>(w[n]))) ++n;
      out.insert(w.substr(0, n));
    } else if (std::islower(static_cast<unsigned char>(w[1]))) {
      if (w.size() == 5 && w[3] == '/') {
        out.insert(w.substr(0, 3));
        out.insert(w.substr(0, 2) + w[4]);
      } else {
        out.insert(w.substr(0, 2));
      }
    } else {
      size_t n = 1;
      while (n < w.size() && std::isupper(static_cast<unsigned char>(w[n]))) ++n;
      out.insert(w.substr(0, n));
    }
  }
  return out;
}

// `s` with every `from` replaced by `to`.
std::string replaced(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
  return s;
}

// The switches the manual page's lists name: each word of a tag line (the
// line after ".TP") that is one, fonts and escapes taken out.
std::set<std::string> manual_tags(const std::string& page) {
  std::set<std::string> out;
  bool tag = false;
  size_t at = 0;
  while (at < page.size()) {
    size_t end = page.find('\n', at);
    if (end == std::string::npos) end = page.size();
    std::string line = page.substr(at, end - at);
    at = end + 1;
    if (line == ".TP") {
      tag = true;
      continue;
    }
    if (!tag) continue;
    tag = false;
    for (const char* font : {"\\fB", "\\fI", "\\fR", "\\fP", "\""}) line = replaced(line, font, " ");
    line = replaced(line, "\\-", "-");
    for (const std::string& w : words(line, true)) {
      if (!switch_word(w)) continue;
      size_t n = w.rfind("--", 0) == 0 ? 2 : 1;
      while (n < w.size() && (std::isalpha(static_cast<unsigned char>(w[n])) || w[n] == '?')) ++n;
      out.insert(w.substr(0, n));
    }
  }
  return out;
}

TEST(ManualPage, NamesEverySwitchTheUsageScreenShows) {
  e2e::Node node;
  const e2e::Result r = e2e::run_orx(node, {"-?"});
  ASSERT_EQ(r.exit_code, 0);
  const std::set<std::string> shown = usage_switches(r.out);
  // (What the reading of the screen must find, so that it cannot pass on
  // an empty set.)
  for (const char* s : {"-m", "-kA", "-kN", "-bB", "-bP", "-b", "-POLL", "-KNULL", "-TRY", "-WHY", "-?", "-f", "-h",
                        "--help", "--version"})
    EXPECT_TRUE(shown.count(s)) << s << " not read from the screen:\n" << r.out;
  const std::set<std::string> listed = manual_tags(testutil::read_file(ORX_SOURCE_DIR "/man/orx.1"));
  for (const std::string& s : shown) {
    const bool named = listed.count(s) ||
                       std::any_of(listed.begin(), listed.end(), [&](const std::string& t) {
                         return s.size() > 2 && std::isupper(static_cast<unsigned char>(s[1])) && t.rfind(s, 0) == 0;
                       });
    EXPECT_TRUE(named) << "the manual page does not list " << s;
  }
}

// The words of a list the build passes as one string ("orx orx-post").
std::vector<std::string> listed(const char* list) { return words(list, false); }

// The section headers readelf shows for an ELF file.
std::string sections(const std::string& path) {
  const e2e::Result r = e2e::run_program("/", {"readelf", "-SW", path});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out;
}

TEST(Install, LaysOutTheProgramsPagesUnitsAndTheExampleNode) {
  testutil::TempDir prefix;
  const e2e::Result inst =
      e2e::run_program("/", {ORX_CMAKE, "--install", ORX_BUILD_DIR, "--prefix", prefix.path()});
  ASSERT_EQ(inst.exit_code, 0) << inst.out << inst.err;
  const std::string bin = prefix / "bin";
  const std::string docs = prefix / "share/doc/orx";
  const std::string units = prefix / "lib/systemd/system";
  for (const std::string& program : listed(ORX_PROGRAMS)) {
    struct stat st;
    ASSERT_EQ(::stat((bin + "/" + program).c_str(), &st), 0) << program;
    EXPECT_TRUE(st.st_mode & S_IXUSR) << program;
    const std::string elf = sections(bin + "/" + program);
    EXPECT_NE(elf.find(" .text "), std::string::npos) << elf;
    EXPECT_EQ(elf.find(" .debug_"), std::string::npos) << program << " keeps debug sections:\n" << elf;
  }
  // The pages as written, the install's paths in the places of the names
  // that stand for them.
  for (const std::string& page : listed(ORX_MANUAL_PAGES)) {
    std::string expected = testutil::read_file(std::string(ORX_SOURCE_DIR "/man/") + page);
    expected = replaced(expected, "@ORX_FULL_BINDIR@", bin);
    expected = replaced(expected, "@ORX_FULL_DOCDIR@", docs);
    expected = replaced(expected, "@ORX_UNITDIR@", units);
    EXPECT_EQ(testutil::read_file(prefix / ("share/man/man1/" + page)), expected) << page;
  }
  const std::string manual = testutil::read_file(prefix / "share/man/man1/orx.1");
  EXPECT_NE(manual.find(bin + "/orx \\-f/etc/orx/CONFIG.ORX"), std::string::npos) << manual;
  EXPECT_NE(manual.find(docs + "/node"), std::string::npos);
  const std::string service = testutil::read_file(units + "/orx.service");
  EXPECT_NE(service.find("\nExecStart=" + bin + "/orx -f/etc/orx/CONFIG.ORX -q\n"), std::string::npos) << service;
  EXPECT_EQ(service.find("@ORX_"), std::string::npos) << service;
  EXPECT_EQ(testutil::read_file(units + "/orx.timer"), testutil::read_file(ORX_SOURCE_DIR "/packaging/orx.timer"));
  EXPECT_EQ(testutil::read_file(prefix / "etc/logrotate.d/orx"),
            testutil::read_file(ORX_SOURCE_DIR "/packaging/orx.logrotate"));
  // systemd's own check of the units: keys it knows, the program it starts
  // and the manual page they name.
  const e2e::Result verify = e2e::run_program(
      "/", {"systemd-analyze", "verify", units + "/orx.service", units + "/orx.timer"},
      {.faketime = "", .env = {"MANPATH=" + prefix / "share/man"}, .real_clock = true});
  EXPECT_EQ(verify.exit_code, 0) << verify.out << verify.err;
  EXPECT_EQ(verify.err, "");
  for (const char* f : {"README.md", "node/CONFIG.ORX", "node/ROUTE.ORX", "node/NETMAIL/1.MSG", "node/squish/net.sqd"})
    EXPECT_TRUE(testutil::file_exists(docs + "/" + f)) << f;
  EXPECT_FALSE(testutil::file_exists(docs + "/node/NETMAIL/.keep"));
  // The installed program on the installed example node: a dry run, which
  // leaves the installed files as they are.
  const e2e::Result run = e2e::run_program(docs + "/node", {bin + "/orx", "-TRY"});
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Primary address is 2:250/100.0@fidonet.org.\r\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("/node/NETMAIL/1.MSG: packed into "), std::string::npos) << run.out;
}

}  // namespace
