// Bad inputs end to end, each laid into the small node of the proof
// (proof.h): damaged and hostile message files, damaged packets, settings
// files of garbage and of endless lines, an outbound cluttered with what
// is no mail, FIFOs, links and directories where files belong, and
// destinations that name no node.  The run ends with the code its road
// documents and says what it must, nothing hangs, and after one more
// complete run the checker finds the promise kept.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "e2e_util.h"
#include "msg_builder.h"
#include "proof.h"
#include "stored_zip.h"

namespace {

namespace fs = std::filesystem;

bool contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

std::string garbage(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

// A message of the plan whose fields the case changes (a copy of the first
// plain one, under a new name and token).
proof::Mail& extra_mail(proof::Plan& p, const std::string& token, const std::string& name) {
  proof::Mail m = p.mail[0];
  m.token = token;
  m.name = name;
  m.attribute = 0;
  m.where = proof::Where{{2, 250, 101, 0}, 'o', true};  // bundled for 2:250/101
  m.text = "Hello, this is " + token + ".\r";
  p.mail.push_back(m);
  return p.mail.back();
}

struct Case {
  const char* name;
  std::function<void(proof::Plan&)> before;  // changes the plan before the lay-out
  std::function<void(proof::Plan&)> after;   // puts what the plan cannot hold
  int exit_code;                             // of the first run
  std::string says;                          // on its screen ("" nothing asked)
  bool then_complete = true;                 // the second run packs everything
  std::string logged = "";                   // in ORX.LOG after the first run ("" nothing asked)
  // What the checker finds of the damage itself (each a part of one of its
  // failure lines, each found, and no other failure).
  std::vector<std::string> known = {};
};

// The report's failures are exactly the damage the case laid out.
void expect_only_known(const proof::Report& rep, const std::vector<std::string>& known) {
  std::vector<bool> seen(known.size(), false);
  for (const std::string& f : rep.failures) {
    bool ok = false;
    for (size_t i = 0; i < known.size(); ++i)
      if (contains(f, known[i])) ok = seen[i] = true;
    EXPECT_TRUE(ok) << "unexpected: " << f;
  }
  for (size_t i = 0; i < known.size(); ++i) EXPECT_TRUE(seen[i]) << "not reported: " << known[i] << "\n" << rep.text();
}

// ---- Damage laid into the node's files ------------------------------------------

std::string slurp(const proof::Plan& p, const std::string& rel) { return testutil::read_file(proof::host(p.dir, rel)); }
void spill(const proof::Plan& p, const std::string& rel, const std::string& bytes) {
  testutil::write_file(proof::host(p.dir, rel), bytes);
}
uint32_t get32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s.at(at + static_cast<size_t>(i)));
  return v;
}
void put32(std::string* s, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) s->at(at + i) = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The frames of the Squish base SQUISH/NET in chain order.
std::vector<uint32_t> squish_frames(const proof::Plan& p) {
  const std::string sqd = slurp(p, "SQUISH/NET.SQD");
  std::vector<uint32_t> v;
  for (uint32_t f = get32(sqd, 104); f != 0 && v.size() < 100; f = get32(sqd, f + 4)) v.push_back(f);
  return v;
}

// The header offset of the JAM base JAM/NET's message `n` (from 1), from its index.
uint32_t jam_header(const proof::Plan& p, int n) {
  return get32(slurp(p, "JAM/NET.JDX"), 8 * static_cast<size_t>(n - 1) + 4);
}

// Every message of `store` is left as it is (a base the run leaves alone).
void all_stay(proof::Plan& p, const std::string& store) {
  for (proof::Mail& m : p.mail) {
    if (m.store != store) continue;
    m.where = proof::Where{};
    m.stays = true;
    m.dropped = m.may_delete = false;
  }
}

TEST(BadInput, EachCaseEndsAsDocumentedAndLosesNothing) {
  const std::string long_line(10000, 'A');
  const std::string long_lower(10000, 'a');  // as the host path shows it
  const std::string name200(196, 'N');
  const std::vector<Case> cases = {
      {"a message file shorter than its header",
       [](proof::Plan& p) { p.files.emplace_back("NETMAIL/50.MSG", std::string(100, 'x')); }, nullptr, 0, ""},
      {"a message whose text has no NUL",
       [](proof::Plan& p) {
         proof::Mail& m = extra_mail(p, "NONUL-1", "51.MSG");
         proof::encode(m);
         m.bytes.pop_back();  // the NUL behind the text
       },
       nullptr, 0, ""},
      {"a message too big for MAXSIZE",
       [](proof::Plan& p) {
         proof::Mail& m = extra_mail(p, "BIG-1", "52.MSG");
         m.text += std::string(70000, 'y') + "\r";
         m.stays = true;
         m.where = proof::Where{};
         proof::encode(m);
       },
       nullptr, 0, "ERROR: 52.MSG of 70024 bytes exceeds maximum size of 16384 bytes!\r\n"},
      {"a header with no NUL in its texts",
       [](proof::Plan& p) {
         proof::Mail& m = extra_mail(p, "FULL-1", "53.MSG");
         m.from = std::string(36, 'F');
         m.to = std::string(36, 'T');
         m.subj = std::string(72, 'S');
         proof::encode(m);
         // What the packed message holds: 35 and 71 characters.
         m.from.pop_back();
         m.to.pop_back();
         m.subj.pop_back();
       },
       nullptr, 0, ""},
      {"a packet shorter than a header",
       [](proof::Plan& p) {
         proof::OldPacket& o = p.old_packets[0];
         o.bytes = "short";
         o.keep.clear();
         o.aside = o.tail = o.bytes;
       },
       nullptr, 0, "WARNING: \"OUTBOUND\\00FA0066.OUT\" is not a packet, moved to \"OUTBOUND\\00FA0066.BAD\"\r\n"},
      {"a packet with a bad terminator",
       [](proof::Plan& p) {
         proof::OldPacket& o = p.old_packets[0];
         o.bytes.back() = '\x01';  // "00 01" where "00 00" belongs
         o.aside = o.tail = o.bytes.substr(o.bytes.size() - 2);
       },
       nullptr, 0, "WARNING: Bytes behind the end of packet \"OUTBOUND\\00FA0066.OUT\" moved to \"OUTBOUND\\00FA0066.BAD\"\r\n"},
      {"a configuration file of binary garbage", [](proof::Plan& p) { p.config = garbage(4000, 1); }, nullptr, 2,
       "FATAL: Configuration file error (", false},
      {"a configuration file with an unknown line of 10,000 characters",
       [&](proof::Plan& p) { p.config += long_line + "\r\n"; }, nullptr, 2, "FATAL: Configuration file error (8)!",
       false},
      // (The reader takes a long value whole: the folder cannot be made.)
      {"an outbound folder of 10,000 characters",
       [&](proof::Plan& p) { p.config += "OUTBOUND " + long_line + "\r\n"; }, nullptr, 50,
       "/" + long_lower + ": path not found", false},
      // (A line that begins with no verb is an error of the route file; a
      // long line is read whole, and its word that is no address is the
      // error.)
      {"a route file of binary garbage", [](proof::Plan& p) { p.route += garbage(4000, 2); }, nullptr, 2,
       "FATAL: Routing file error (", false},
      {"a route file with a line of 10,000 characters",
       [&](proof::Plan& p) { p.route += "ROUTECM 2:999/1 !" + long_line + "\r\n"; }, nullptr, 2,
       "FATAL: Routing file error (3)!\r\n", false},
      {"an outbound with unrelated files, folders and names of 200 characters",
       [&](proof::Plan& p) {
         p.files.emplace_back("OUTBOUND/" + name200 + ".OUT", "not a packet of ours");
         p.files.emplace_back("OUTBOUND/" + name200 + "/inside.txt", "x");
         p.files.emplace_back("OUTBOUND/SUB/00FA0065.OUT", "a packet name in a folder of its own");
         p.files.emplace_back("OUTBOUND/00FA0065.OUT.OLD", "an old copy");
       },
       nullptr, 0, ""},
      {"a folder where a packet belongs", nullptr,
       [](proof::Plan& p) {
         fs::create_directories(p.dir + "/OUTBOUND/00fa0065.cut");
         p.others.push_back("OUTBOUND/00fa0065.cut");
       },
       50, "FATAL: Could not create OUTBOUND\\00FA0065.CUT", false},
      {"a FIFO where a packet belongs", nullptr,
       [](proof::Plan& p) {
         ASSERT_EQ(mkfifo((p.dir + "/OUTBOUND/00fa0065.cut").c_str(), 0644), 0);
         p.others.push_back("OUTBOUND/00fa0065.cut");
       },
       50, "FATAL: Could not create OUTBOUND\\00FA0065.CUT", false},
      {"a link to a FIFO where a packet belongs", nullptr,
       [](proof::Plan& p) {
         ASSERT_EQ(mkfifo((p.dir + "/fifo").c_str(), 0644), 0);
         ASSERT_EQ(symlink((p.dir + "/fifo").c_str(), (p.dir + "/OUTBOUND/00fa0065.cut").c_str()), 0);
         p.others.push_back("OUTBOUND/00fa0065.cut");
       },
       50, "FATAL: Could not create OUTBOUND\\00FA0065.CUT", false},
      {"a FIFO and a link to a device where messages belong", nullptr,
       [](proof::Plan& p) {
         ASSERT_EQ(mkfifo((p.dir + "/NETMAIL/60.MSG").c_str(), 0644), 0);
         ASSERT_EQ(symlink("/dev/zero", (p.dir + "/NETMAIL/61.MSG").c_str()), 0);
         p.others.push_back("NETMAIL/60.MSG");
         p.others.push_back("NETMAIL/61.MSG");
       },
       0, ""},
      {"a link to a message kept elsewhere",
       [](proof::Plan& p) {
         proof::Mail& m = extra_mail(p, "LINKED-1", "62.MSG");
         proof::encode(m);
         m.store = "ELSEWHERE";  // read and marked through the link
         p.folders.push_back("ELSEWHERE");
       },
       [](proof::Plan& p) {
         ASSERT_EQ(symlink((p.dir + "/ELSEWHERE/62.MSG").c_str(), (p.dir + "/NETMAIL/62.MSG").c_str()), 0);
         p.others.push_back("NETMAIL/62.MSG");
       },
       0, ""},
      {"destinations that name no node",
       [](proof::Plan& p) {
         proof::Mail& z = extra_mail(p, "ZONE0-1", "70.MSG");
         z.text = "\x01INTL 0:250/101 2:250/100\r" + z.text;
         z.stays = true;
         z.where = proof::Where{};
         proof::encode(z);
         proof::Mail& n = extra_mail(p, "NET65535-1", "71.MSG");
         n.dest_net = 65535;
         n.stays = true;
         n.where = proof::Where{};
         proof::encode(n);
       },
       nullptr, 0,
       "Cannot create packet to 0:250/101.0, address is not valid.\r\n"
       "Cannot create packet to 2:65535/101.0, address is not valid.\r\n"},
      // A listed bundle of 2:250/101, which gets new bundled mail: the
      // archiver fails on what is no archive, every run (the bundle and the
      // packets stay; the run ends as a failed archiver ends it).
      {"a listed bundle of random bytes",
       [](proof::Plan& p) {
         p.files.emplace_back("OUTBOUND/0000ffff.su0", garbage(3000, 3));
         p.lists.emplace_back("OUTBOUND/00fa0065.flo", "#" + p.dir + "/OUTBOUND/0000ffff.su0\r\n");
       },
       nullptr, 124, "Bundler execution error (3)\r\n", false, "Bundler execution error (",
       {"bundle outbound/0000ffff.su0 does not unzip"}},
      // (Deleted by design: sent and truncated by the mailer.  Its line is
      // the mailer's to drop.)
      {"a listed bundle of 0 bytes",
       [](proof::Plan& p) { p.lists.emplace_back("OUTBOUND/00fa0065.flo", "#" + p.dir + "/OUTBOUND/0000ffff.su0\r\n"); },
       [](proof::Plan& p) { spill(p, "OUTBOUND/0000ffff.su0", ""); }, 0,
       "Deleting truncated bundle OUTBOUND\\0000FFFF.SU0\r\n", true, "Deleting truncated bundle OUTBOUND\\0000FFFF.SU0",
       {"list outbound/00fa0065.flo: a line naming no file: \"#", "/OUTBOUND/0000ffff.su0\""}},
      // A listed bundle that starts as a zip archive and is cut short: never
      // handed to the archiver, left for the mailer, said, and 2:250/101's
      // new mail goes into a new bundle, every run.
      {"a listed zip bundle cut short",
       [](proof::Plan& p) {
         const std::string z = ziptest::stored({{"1a0b0c0e.pkt", garbage(3000, 4)}});
         p.files.emplace_back("OUTBOUND/0000ffff.su0", z.substr(0, z.size() - 10));
         p.lists.emplace_back("OUTBOUND/00fa0065.flo", "#" + p.dir + "/OUTBOUND/0000ffff.su0\r\n");
       },
       nullptr, 0, "", true,
       "WARNING: Bundle OUTBOUND\\0000FFFF.SU0 is damaged (not a readable zip file): left for the mailer, a new "
       "bundle is started.\r\n",
       {"bundle outbound/0000ffff.su0 does not unzip"}},
      // Squish: the walk stops at the damage, the run ends as for a base of
      // an invalid format (the frames before it packed and marked), every
      // run, the base left as it is.
      {"a Squish frame with a wrong id", nullptr,
       [](proof::Plan& p) {
         std::string sqd = slurp(p, "SQUISH/NET.SQD");
         put32(&sqd, squish_frames(p).at(2), 0x12345678);
         spill(p, "SQUISH/NET.SQD", sqd);
       },
       100, "FATAL: Squish message base read error!  Invalid format.\r\n", false, "is damaged: ",
       {"SQUISH/NET: the base is not consistent", "(SQUISH/NET/#3): its frame changed"}},
      {"a Squish chain that loops back", nullptr,
       [](proof::Plan& p) {
         const std::vector<uint32_t> fr = squish_frames(p);
         std::string sqd = slurp(p, "SQUISH/NET.SQD");
         put32(&sqd, fr.back() + 4, fr.at(1));
         spill(p, "SQUISH/NET.SQD", sqd);
       },
       100, "FATAL: Squish message base read error!  Invalid format.\r\n", false, "is damaged: ",
       {"SQUISH/NET: the base is not consistent"}},
      // (Rebuilt by design.)
      {"a Squish index shorter than the chain", nullptr,
       [](proof::Plan& p) { spill(p, "SQUISH/NET.SQI", slurp(p, "SQUISH/NET.SQI").substr(0, 2 * 12)); }, 0, ""},
      // JAM: a damaged base is said and left alone as a whole, every run.
      {"a JAM index naming a header past the end of the .JHR",
       [](proof::Plan& p) { all_stay(p, "JAM/NET"); },
       [](proof::Plan& p) {
         std::string jdx = slurp(p, "JAM/NET.JDX");
         put32(&jdx, 8 + 4, static_cast<uint32_t>(slurp(p, "JAM/NET.JHR").size()) + 100);
         spill(p, "JAM/NET.JDX", jdx);
       },
       0, "ERROR: JAM message base JAM\\NET is damaged and left as it is: index record 1 (message #2) points nowhere",
       true, "points nowhere", {"JAM/NET: the base is not consistent"}},
      {"a JAM header whose text lies past the end of the .JDT",
       [](proof::Plan& p) { all_stay(p, "JAM/NET"); },
       [](proof::Plan& p) {
         std::string jhr = slurp(p, "JAM/NET.JHR");
         put32(&jhr, jam_header(p, 5) + 60, static_cast<uint32_t>(slurp(p, "JAM/NET.JDT").size()) + 10);
         spill(p, "JAM/NET.JHR", jhr);
       },
       0, "ERROR: JAM message base JAM\\NET is damaged and left as it is: the text of message #5 ", true,
       "runs past the end of the .JDT",
       {"JAM/NET: the base is not consistent", "(JAM/NET/#5): its header changed",
        "(JAM/NET/#5): changed, but it must stay"}},
      {"a JAM subfield running past its header's SubfieldLen",
       [](proof::Plan& p) { all_stay(p, "JAM/NET"); },
       [](proof::Plan& p) {
         std::string jhr = slurp(p, "JAM/NET.JHR");
         const uint32_t h = jam_header(p, 1);
         put32(&jhr, h + 76 + 4, get32(jhr, h + 8) + 1);  // the first subfield's DatLen
         spill(p, "JAM/NET.JHR", jhr);
       },
       0, "ERROR: JAM message base JAM\\NET is damaged and left as it is: a subfield of message #1 runs past", true,
       "runs past the end of its header",
       {"JAM/NET: the base is not consistent", "(JAM/NET/#1): its header changed",
        "(JAM/NET/#1): changed, but it must stay"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::TempDir dir;
    proof::Plan plan = proof::small_node(dir.path());
    if (c.before) c.before(plan);
    proof::lay_out(plan);
    if (c.after) c.after(plan);
    e2e::Options opt;
    opt.timeout_s = 20;
    const proof::Run r = proof::run(plan, nullptr, 20);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out;
    // (Paths are shown by their host paths, as the program names them: in lower case.)
    const auto shown = [&plan](const std::string& text) {
      return testutil::hosted(text, "OUTBOUND\\", [&plan](const std::string& dos) {
        std::string rel = dos.substr(9);
        for (char& ch : rel) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return plan.dir + "/OUTBOUND/" + rel;
      });
    };
    if (!c.says.empty()) {
      std::string said = r.out;
      for (size_t at; (at = said.find("\r\n\r\n")) != std::string::npos;) said.erase(at, 2);
      // (Each expected line on its own, in order.)
      size_t from = 0;
      for (size_t at = 0; at < c.says.size();) {
        size_t end = c.says.find("\r\n", at);
        const std::string want = shown(c.says.substr(at, end == std::string::npos ? std::string::npos : end + 2 - at));
        const size_t got = r.out.find(want, from);
        EXPECT_NE(got, std::string::npos) << "missing: " << want << "\n" << r.out;
        if (got != std::string::npos) from = got + want.size();
        at = end == std::string::npos ? c.says.size() : end + 2;
      }
    }
    if (!c.logged.empty()) {
      const std::string log = testutil::read_file(proof::host(plan.dir, "ORX.LOG"));
      EXPECT_TRUE(contains(log, shown(c.logged))) << shown(c.logged) << "\n" << log;
    }
    const proof::Report first = proof::check(plan, /*all_sent=*/false);
    if (c.known.empty()) {
      EXPECT_TRUE(first.ok()) << "after the first run:\n" << first.text();
    } else {
      SCOPED_TRACE("after the first run");
      expect_only_known(first, c.known);
    }
    if (!c.then_complete) continue;
    const proof::Run again = proof::run(plan, nullptr, 20);
    EXPECT_EQ(again.exit_code, 0) << again.out;
    const proof::Report rep = proof::check(plan);
    if (c.known.empty()) {
      EXPECT_TRUE(rep.ok()) << rep.text();
    } else {
      expect_only_known(rep, c.known);
    }
  }
}

// The damaged packets an earlier run left in the small node's outbound (a
// crash packet whose last message is cut off, which new mail goes into; a
// packet without its terminator and one cut inside its header, both to be
// bundled; a loose packet with junk behind its terminator): each repair is
// said once, in the first run, and after each run every message is whole
// where it belongs and every byte that could not be read is beside its
// packet.
TEST(BadInput, DamagedPacketsOfAnEarlierRunAreSaidOnceAndLoseNothing) {
  testutil::TempDir dir;
  proof::Plan plan = proof::small_node(dir.path());
  proof::lay_out(plan);
  // (Shown by their host paths, as the program names them: in lower case.)
  const auto host_form = [&plan](const std::string& dos) {
    std::string rel = dos.substr(9);
    for (char& c : rel) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return plan.dir + "/OUTBOUND/" + rel;
  };
  std::vector<std::string> lines = {
      "WARNING: Bytes behind the end of packet \"OUTBOUND\\00FA0067.CUT\" moved to \"OUTBOUND\\00FA0067.BAD\"\r\n",
      "WARNING: Unexpected end of packet in \"OUTBOUND\\00FA006B.OUT\"\r\n",
      "WARNING: \"OUTBOUND\\00FA006D.OUT\" is not a packet, moved to \"OUTBOUND\\00FA006D.BAD\"\r\n",
      "WARNING: Bytes behind the end of packet \"OUTBOUND\\5E3A9C02.PKT\" moved to \"OUTBOUND\\5E3A9C02.BAD\"\r\n",
  };
  for (std::string& l : lines) l = testutil::hosted(l, "OUTBOUND\\", host_form);
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const proof::Run r = proof::run(plan, nullptr, 20);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    const std::string log = testutil::read_file(proof::host(plan.dir, "ORX.LOG"));
    for (const std::string& l : lines) {
      const size_t at = log.find(l);
      EXPECT_NE(at, std::string::npos) << l << log;
      EXPECT_EQ(log.find(l, at + 1), std::string::npos) << "said twice: " << l;
    }
    const proof::Report rep = proof::check(plan);
    EXPECT_TRUE(rep.ok()) << rep.text();
  }
}

// Flow files of the mailer's with a line of 1,000 characters, NUL bytes and
// lines naming folders, the last line with its line end or without: one
// that gets a new attach and a bundle listed (2:250/101's), one that gets
// an attach and is then moved by the flow routing into the hub's (2:250/110's).
// What they held stays, whole and in order; every new line stands on its
// own (also where the hub's flow file, which the routed one is moved into,
// ends in an open line); the routed one goes only once its lines are in the
// hub's.
TEST(BadInput, FlowFilesWithLongLinesNulsAndFolders) {
  for (const bool ends : {true, false}) {
    SCOPED_TRACE(ends ? "the last line ends" : "the last line has no line end");
    testutil::TempDir dir;
    proof::Plan plan = proof::small_node(dir.path());
    std::string long_line = "#" + plan.dir + "/FILES/";
    long_line.resize(1000, 'L');
    const std::vector<std::string> bad = {long_line, "^" + plan.dir + std::string("/FILES/NU\0L.TXT", 15),
                                          std::string(3, '\0'), plan.dir + "/FILES", "#" + plan.dir + "/OUTBOUND/",
                                          long_line};
    std::string text;
    for (const std::string& l : bad) text += l + "\r\n";
    if (!ends) text.resize(text.size() - 2);
    plan.lists.emplace_back("OUTBOUND/00fa0065.flo", text);
    // (The hub's own, which the routed one is moved into, as well.)
    if (!ends)
      for (auto& [rel, bytes] : plan.lists)
        if (rel == "OUTBOUND/00fa0001.hlo") bytes.resize(bytes.size() - 2);
    proof::lay_out(plan);
    const std::string routed = proof::host(plan.dir, "OUTBOUND/00fa006e.flo");
    testutil::write_file(routed, text);

    std::vector<std::string> known;
    // (The checker knows the lines laid out in 2:250/101's as the mailer's,
    // not those moved into the hub's.)
    for (const std::string& l : bad) {
      known.push_back("list outbound/00fa0065.flo: a line naming no file: \"" + l + "\"");
      known.push_back("list outbound/00fa0001.hlo: a line naming no file: \"" + l + "\"");
      known.push_back("list outbound/00fa0001.hlo: a line no message asked for: \"" + l + "\"");
    }
    for (int run = 1; run <= 2; ++run) {
      SCOPED_TRACE("run " + std::to_string(run));
      const proof::Run r = proof::run(plan, nullptr, 20);
      EXPECT_EQ(r.exit_code, 0) << r.out;
      EXPECT_FALSE(testutil::file_exists(routed));
      const std::string hub = slurp(plan, "OUTBOUND/00fa0001.hlo");
      EXPECT_TRUE(contains(hub, ends ? text : text + "\r\n")) << e2e::visible(hub);
      expect_only_known(proof::check(plan, /*all_sent=*/run == 2), known);
    }
  }
}

// A message file of 1 GiB (sparse) is judged by its first bytes and said
// to be too big, every run, without reading it through.
TEST(BadInput, HugeMessageFileIsNotReadThrough) {
  testutil::TempDir dir;
  proof::Plan plan = proof::small_node(dir.path());
  proof::lay_out(plan);
  const std::string huge = plan.dir + "/NETMAIL/80.MSG";
  {
    testutil::MsgFields m;
    m.text = "Hello\r";
    testutil::write_file(huge, testutil::build_msg(m));
    ASSERT_EQ(truncate(huge.c_str(), 1LL << 30), 0);
  }
  plan.others.push_back("NETMAIL/80.MSG");
  const proof::Run r = proof::run(plan, nullptr, 20);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(contains(r.out, "ERROR: 80.MSG of 1073741634 bytes exceeds maximum size of 16384 bytes!\r\n")) << r.out;
  struct stat st {};
  ASSERT_EQ(stat(huge.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 1LL << 30);
  EXPECT_LT(st.st_blocks, 64);  // still sparse: nothing was written into it
  const proof::Report rep = proof::check(plan);
  EXPECT_TRUE(rep.ok()) << rep.text();
}

}  // namespace
