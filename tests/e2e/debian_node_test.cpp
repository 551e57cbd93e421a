// The Debian node README.md and orx(1) show.  Every binkd configuration they
// show passes binkd's own check of its configuration, and ORX runs on the
// node their CONFIG.ORX and ROUTE.ORX lay out, with the service's mask,
// making files the mailer (the same user) may truncate and delete.  Each
// example file is laid out under a temporary root, its absolute paths
// moved below it.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_util.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines_of(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

std::vector<std::string> words_of(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The example blocks of a document, as text: the fenced blocks of the
// README, the .EX blocks of the manual page with its escapes read.
std::vector<std::string> blocks(const std::string& doc, bool manual) {
  std::vector<std::string> out;
  std::string block;
  bool in = false;
  for (const std::string& line : lines_of(doc)) {
    const bool fence = manual ? (line == (in ? ".EE" : ".EX")) : line.rfind("```", 0) == 0;
    if (fence) {
      if (in) out.push_back(block);
      block.clear();
      in = !in;
      continue;
    }
    if (!in) continue;
    for (size_t i = 0; i < line.size(); ++i) {
      if (manual && line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '-' || line[i + 1] == 'e')) {
        block += line[++i] == '-' ? '-' : '\\';
      } else {
        block += line[i];
      }
    }
    block += '\n';
  }
  return out;
}

// A binkd configuration: a block with binkd's keywords.
bool binkd_config(const std::string& block) {
  for (const std::string& line : lines_of(block)) {
    const std::vector<std::string> w = words_of(line);
    if (!w.empty() && (w[0] == "domain" || w[0] == "sysname" || w[0] == "inbound" || w[0] == "node")) return true;
  }
  return false;
}

// The path a block names on its first line as the file it is ("; /etc/orx/ROUTE.ORX"), or "".
std::string shown_as(const std::string& block) {
  const std::vector<std::string> w = words_of(block.substr(0, block.find('\n')));
  return w.size() == 2 && (w[0] == ";" || w[0] == "#") && w[1][0] == '/' ? w[1] : "";
}

// `text` with each absolute path moved below `root`.
std::string rooted(const std::string& text, const std::string& root) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '/' && (i == 0 || text[i - 1] == ' ')) out += root;
    out += text[i];
  }
  return out;
}

struct Document {
  const char* name;
  bool manual;
};
const Document kDocuments[] = {{"README.md", false}, {"man/orx.1", true}};

std::vector<std::string> document_blocks(const Document& d) {
  std::string path = ORX_SOURCE_DIR "/";
  path += d.name;
  return blocks(testutil::read_file(path), d.manual);
}

TEST(DebianNode, BinkdAcceptsEveryConfigurationTheDocumentsShow) {
  for (const Document& d : kDocuments) {
    int checked = 0;
    for (const std::string& block : document_blocks(d)) {
      if (!binkd_config(block)) continue;
      SCOPED_TRACE(std::string(d.name) + ":\n" + block);
      testutil::TempDir root;
      const std::string config = rooted(block, root.path());
      // The folders the configuration names exist, as Debian's binkd
      // package and the node's set-up make them.
      for (const std::string& line : lines_of(config)) {
        const std::vector<std::string> w = words_of(line);
        if (w.size() >= 2 && (w[0] == "inbound" || w[0] == "inbound-nonsecure" || w[0] == "temp-inbound"))
          fs::create_directories(w[1]);
        if (w.size() >= 3 && w[0] == "domain" && w[2][0] == '/') fs::create_directories(w[2]);
        if (w.size() >= 2 && w[0] == "log") fs::create_directories(fs::path(w[1]).parent_path());
      }
      testutil::write_file(root / "binkd.cfg", config);
      // binkd -d reads the whole configuration, says what is wrong or dumps
      // what it read, and exits.
      const e2e::Result r = e2e::run_program(root.path(), {"/usr/sbin/binkd", "-d", root / "binkd.cfg"});
      EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
      EXPECT_NE(r.out.find("sysname"), std::string::npos) << r.out;
      ++checked;
    }
    EXPECT_GT(checked, 0) << d.name << " shows no binkd configuration";
  }
}

// Every file ORX made below `dir` (a name not in `before`) has the mode of
// `mask`: 0666 less it for files, 0777 less it for folders.
void expect_modes(const std::string& dir, mode_t mask, const std::vector<std::string>& before, int* seen) {
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string p = e.path().string();
    if (std::find(before.begin(), before.end(), p) != before.end()) continue;
    struct stat st;
    ASSERT_EQ(::lstat(p.c_str(), &st), 0);
    const mode_t want = (S_ISDIR(st.st_mode) ? 0777 : 0666) & ~mask;
    EXPECT_EQ(st.st_mode & 07777, want) << p << ": " << std::oct << (st.st_mode & 07777) << ", not " << want;
    ++*seen;
  }
}

// With the service's mask, and with the one of a mailer running as another
// user of the group ftn (which also needs the group's write).
TEST(DebianNode, OrxRunsOnTheNodeTheDocumentsLayOut) {
  E2E_REQUIRE_FAKETIME();
  for (const Document& d : kDocuments) {
    for (const mode_t mask : {0027, 0007}) {
      SCOPED_TRACE(std::string(d.name) + " under the mask " + std::to_string(mask));
      testutil::TempDir root;
      std::string config;
      for (const std::string& block : document_blocks(d)) {
        const std::string path = shown_as(block);
        if (path.rfind("/etc/orx/", 0) != 0) continue;
        testutil::write_file(root.path() + path, rooted(block, root.path()));
        if (path == "/etc/orx/CONFIG.ORX") config = root.path() + path;
      }
      ASSERT_FALSE(config.empty()) << d.name << " shows no /etc/orx/CONFIG.ORX";
      // What binkd's package and the node's set-up make, and systemd's
      // LogsDirectory: the spool's folders and the log's.
      for (const std::string& line : lines_of(testutil::read_file(config))) {
        const std::vector<std::string> w = words_of(line);
        if (w.size() == 2 && (w[0] == "NETMAIL" || w[0] == "OUTBOUND" || w[0] == "SEMAPHORE"))
          fs::create_directories(w[1]);
        if (w.size() == 2 && w[0] == "LOGFILE") fs::create_directories(fs::path(w[1]).parent_path());
      }
      const std::string spool = root / "var/spool/ftn";
      ASSERT_TRUE(fs::is_directory(spool + "/netmail"));
      // A message for the hub's net and one for a point of the node (which
      // gets a folder of its own in the outbound).
      fs::copy_file(ORX_SOURCE_DIR "/examples/node/NETMAIL/1.MSG", spool + "/netmail/1.msg");
      fs::copy_file(ORX_SOURCE_DIR "/examples/node/NETMAIL/3.MSG", spool + "/netmail/3.msg");
      std::vector<std::string> before;
      for (const auto& e : fs::recursive_directory_iterator(root.path())) before.push_back(e.path().string());

      // As the service runs it: in the spool, with its -f and the mask.
      const mode_t old_mask = ::umask(mask);
      const e2e::Result r =
          e2e::run_program(spool, {ORX_BINARY, "-f" + config, "-q"}, {.faketime = e2e::kNow, .env = {}});
      ::umask(old_mask);
      EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
      EXPECT_NE(testutil::read_file(root / "var/log/orx/orx.log").find("Message #1 => "), std::string::npos);
      // The message went out bundled via the hub, listed in its flow file.
      const std::string flow = testutil::read_file(spool + "/outb/00fa0000.flo");
      ASSERT_EQ(flow.rfind("#" + spool + "/outb/00000064.we0", 0), 0u) << flow;
      EXPECT_TRUE(testutil::file_exists(flow.substr(1, flow.find_first_of("\r\n") - 1))) << flow;
      int seen = 0;
      expect_modes(spool, mask, before, &seen);
      expect_modes(root / "var/log/orx", mask, before, &seen);
      EXPECT_TRUE(fs::is_directory(spool + "/outb/00fa0064.pnt"));
      EXPECT_GE(seen, 4) << "the run made too little to judge";
    }
  }
}

}  // namespace
