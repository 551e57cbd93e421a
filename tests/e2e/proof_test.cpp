// The checker of the proof catches what it must: after a complete run on
// the small node, each damage a faulty run could leave makes it fail with
// its reason, so that a sweep that passes means something.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "e2e_util.h"
#include "proof.h"

namespace {

namespace fs = std::filesystem;

// Each case gets a node of its own and goes through the same steps: lay it out, run the program,
// see the checker pass, do the damage, see the checker fail.
TEST(ProofChecker, CatchesWhatAFaultyRunLeaves) {
  struct Case {
    const char* name;
    std::function<void(const proof::Plan&)> damage;
    // Looked for as a piece of the whole report, so a damage may cause other failures as well.
    const char* reason;
  };
  auto at = [](const proof::Plan& p, const std::string& rel) { return proof::host(p.dir, rel); };
  // The bundle the run made for 2:250/101, named for the day it ran on.
  auto made_bundle = [](const proof::Plan& p) {
    // With the error code a folder that cannot be opened gives an empty loop, and the failure
    // below is reported in place of an exception.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(p.dir + "/OUTBOUND", ec))
      if (e.path().stem() == "0000ffff") return e.path().string();
    // ADD_FAILURE and not ASSERT: the ASSERT macros return without a value, which a function
    // returning a string does not allow.
    ADD_FAILURE() << "no bundle 0000ffff.* in the outbound";
    return std::string();
  };
  // The outbound names are net and node in hexadecimal: 00fa0065 is net 250 (fa), node 101 (65),
  // and 00fa0066 is node 102. The first letter of .cut, .hut, .clo and .hlo is the flavour, crash
  // or hold.
  const std::vector<Case> cases = {
      {"a marked message's packet gone", [&](const proof::Plan& p) { fs::remove(at(p, "OUTBOUND/00fa0065.cut")); },
       "LOST: marked or deleted, in no packet"},
      {"a packet cut short",
       [&](const proof::Plan& p) { fs::resize_file(at(p, "OUTBOUND/00fa0065.cut"), fs::file_size(at(p, "OUTBOUND/00fa0065.cut")) - 20); },
       "does not read"},
      {"a message behind a terminator",
       [&](const proof::Plan& p) {
         const std::string pkt = at(p, "OUTBOUND/00fa0065.cut");
         std::string b = testutil::read_file(pkt);
         // The packet header is 58 bytes long, so the two zero bytes land where the first message
         // begins. A reader takes them for the end of the packet and does not reach the messages
         // behind them.
         b.insert(58, std::string(2, '\0'));
         testutil::write_file(pkt, b);
       },
       "stranded where no mailer reads it"},
      {"a message twice, one copy cut",
       [&](const proof::Plan& p) {
         const std::string pkt = at(p, "OUTBOUND/00fa0065.hut");
         std::string b = testutil::read_file(pkt);
         const size_t via = b.find("\x01Via");
         // Drops the two zero bytes that end the packet and adds the first message again, from
         // byte 58 up to five bytes before its Via line. Of the three zeros one ends the cut text
         // and two end the packet.
         b = b.substr(0, b.size() - 2) + b.substr(58, via - 58 - 5) + std::string(3, '\0');
         testutil::write_file(pkt, b);
       },
       "a copy that is not whole"},
      {"a busy flag left", [&](const proof::Plan& p) { testutil::write_file(p.dir + "/SEM/00fa0065.bsy", ""); },
       "busy flag left"},
      {"a message that must stay changed",
       [&](const proof::Plan& p) {
         const std::string msg = at(p, "NETMAIL/9.MSG");
         std::string b = testutil::read_file(msg);
         // Byte 186 is the low half of the attribute word and 0x08 its Sent bit, so the message
         // looks marked although the run had to leave it alone.
         b[186] |= 0x08;
         testutil::write_file(msg, b);
       },
       "changed, but it must stay as it is"},
      {"a flow-file line nobody asked for",
       [&](const proof::Plan& p) {
         // The added line is the path of a real attachment with an "x" behind it, so it is well
         // formed but matches no message.
         const std::string flo = at(p, "OUTBOUND/00fa0065.flo");
         testutil::write_file(flo, testutil::read_file(flo) + at(p, "FILES/ATT1.TXT") + "x\r\n");
       },
       "a line no message asked for"},
      {"a flow-file line of a marked message missing",
       [&](const proof::Plan& p) { testutil::write_file(at(p, "OUTBOUND/00fa0065.flo"), ""); },
       "of a marked message is missing"},
      {"a file no mailer sends", [&](const proof::Plan& p) { testutil::write_file(p.dir + "/OUTBOUND/x.tmp", "?"); },
       "a file no mailer sends"},
      {"junk of a damaged packet lost", [&](const proof::Plan& p) { fs::remove(at(p, "OUTBOUND/00fa0068.bad")); },
       "its junk is neither there nor beside it"},
      {"a bundle no flow file lists",
       [&](const proof::Plan& p) {
         const std::string flo = at(p, "OUTBOUND/00fa0065.flo");
         std::string b = testutil::read_file(flo);
         // Cuts from the first line that starts with "#/" to the end of the file. Without such a
         // line erase throws, so the case cannot go on with an undamaged file.
         b.erase(b.find("#/"));
         testutil::write_file(flo, b);
       },
       "a bundle no flow file lists"},
      {"a bundle listed in the flow file of another flavour",
       [&](const proof::Plan& p) {
         const std::string flo = at(p, "OUTBOUND/00fa0065.flo");
         std::string b = testutil::read_file(flo);
         // The bundle stays listed, but under hold where its messages are normal: being listed
         // somewhere must not be enough for the checker.
         const std::string line = b.substr(b.find("#/"));
         b.erase(b.find("#/"));
         testutil::write_file(flo, b);
         testutil::write_file(p.dir + "/OUTBOUND/00fa0065.hlo", line);
       },
       "not for 2:250/101.0 normal, bundled"},
      {"a folder an archiver was left working in",
       [&](const proof::Plan& p) {
         // The real bundle stays in its place and only a copy goes into the folder, so no message
         // is lost and the folder itself is the damage.
         fs::create_directories(p.dir + "/OUTBOUND/orxt1234567");
         const std::string bundle = made_bundle(p);
         fs::copy_file(bundle, p.dir + "/OUTBOUND/orxt1234567/" + fs::path(bundle).filename().string());
       },
       "a folder an archiver was left working in"},
      {"a packet left loose",
       [&](const proof::Plan& p) {
         // The packet stays whole; its new name no longer tells a mailer whom it is for.
         fs::rename(at(p, "OUTBOUND/00fa0065.cut"), p.dir + "/OUTBOUND/1234abcd.pkt");
       },
       "a loose packet"},
      {"a packet in the wrong destination's file",
       [&](const proof::Plan& p) { fs::rename(at(p, "OUTBOUND/00fa0065.cut"), p.dir + "/OUTBOUND/00fa0066.cut"); },
       "is for 2:250/102.0 crash, loose, not for 2:250/101.0 crash, loose"},
      {"a bundle unreadable", [&](const proof::Plan& p) { testutil::write_file(at(p, "OUTBOUND/00000063.mo0"), "PK?"); },
       "does not unzip"},
      {"a poll missing", [&](const proof::Plan& p) { fs::remove(at(p, "OUTBOUND/00fa0001.clo")); }, "is missing"},
      {"a busy flag left in the outbound",
       [&](const proof::Plan& p) { testutil::write_file(p.dir + "/OUTBOUND/00fa0001.bsy", "ORX 1 host\r\n"); },
       "busy flag left: OUTBOUND/00fa0001.bsy"},
      {"a removed Squish message still indexed",
       [&](const proof::Plan& p) {
         // An index entry is 12 bytes, so this repeats the first one at the end and the index no
         // longer agrees with the message chain.
         const std::string sqi = at(p, "SQUISH/NET.sqi");
         testutil::write_file(sqi, testutil::read_file(sqi) + testutil::read_file(sqi).substr(0, 12));
       },
       "SQUISH/NET: the base is not consistent"},
      {"a JAM message changed otherwise than marked",
       [&](const proof::Plan& p) {
         const std::string jhr = at(p, "JAM/NET.jhr");
         std::string b = testutil::read_file(jhr);
         // The message headers start behind the 1024 bytes of the base's own header. The flip
         // changes the field whatever it held, and the checker masks just bytes 44 and 52 of a
         // header, so byte 72 is compared.
         b[1024 + 72] ^= 1;  // the Cost of the first message
         testutil::write_file(jhr, b);
       },
       "its header changed other than by its attributes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::TempDir dir;
    const proof::Plan plan = proof::small_node(dir.path());
    proof::lay_out(plan);
    ASSERT_EQ(proof::run(plan).exit_code, 0);
    // Without a clean report here a failure after the damage would prove nothing.
    ASSERT_TRUE(proof::check(plan).ok()) << proof::check(plan).text();
    c.damage(plan);
    const proof::Report rep = proof::check(plan);
    EXPECT_FALSE(rep.ok());
    // The reason is checked too, or a case could pass because of some unrelated failure.
    EXPECT_NE(rep.text().find(c.reason), std::string::npos) << rep.text();
  }
}

}  // namespace
