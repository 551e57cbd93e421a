// The JAM netmail scan: which messages of a base go out, the stored-message
// form the packet writer gets (the same packets as for the *.MSG message
// of the same content), the kill rules, KILLNULL, MAXSIZE and GRUNGY in a
// base, marks and deletions after the flush, bases that are missing, busy
// or damaged, and a process killed at any write into the base.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/run_state.h"
#include "core/settings.h"
#include "fault_env.h"
#include "jam_builder.h"
#include "jam_check.h"
#include "jam_example.h"
#include "message/current_message.h"
#include "pack_fixture.h"
#include "pkt_reader.h"
#include "platform/env_wrapper.h"
#include "stores/jam/scan.h"

namespace {

using jamtest::Builder;
using jamtest::Msg;
using packtest::kNow;
using packtest::kVia;
using testutil::read_file;

// The attribute of an ordinary outgoing message. Tests compare the whole 32-bit word with
// `kNetmail`, alone or with one more bit, so a stray bit set by the scan fails them too.
constexpr uint32_t kNetmail = jamtest::kLocal | jamtest::kPrivate | jamtest::kTypeNet;

// Builds a JAM base under `stem`, runs the scan on it and judges the result from the bytes on the
// disk. The helpers read the files anew at each call, so they show the state after the latest scan
// and nothing cached.
class JamScanTest : public packtest::PackFixture {
 protected:
  // The base class sets up first, so the two values written here are the ones that stand. A test
  // that switches the first netmail area to another kind has to switch it back itself.
  void SetUp() override {
    PackFixture::SetUp();
    cfg.netmail[0].path = stem;
    cfg.netmail[0].kind = NetmailKind::Jam;
  }

  // Path of the base without extension; ".jhr", ".jdt" and ".jdx" are added where a file is
  // needed. It is initialised when the fixture is constructed, before SetUp() runs.
  const std::string stem = path("netmail");

  // A snapshot of the base's three files. Two snapshots are equal only if all three match byte for
  // byte, which is how the tests show that a base was left untouched, ModCounter included.
  struct Files {
    std::string jhr, jdt, jdx;
    bool operator==(const Files&) const = default;
  };
  Files files() const { return {read_file(stem + ".jhr"), read_file(stem + ".jdt"), read_file(stem + ".jdx")}; }

  // The Attribute word lies 52 bytes into a message header. With the example's header at 0x400
  // this gives 0x434, the place the first test patches. The header offset comes from the builder
  // and not from the index, so the word can still be read after a deletion has cleared the index
  // record.
  uint32_t attribute(const Builder& b, size_t record) const {
    return jamtest::get32(read_file(stem + ".jhr"), b.hdr_offset(record) + 52);
  }
  // An index record has 8 bytes and the header offset is its second half: record 2 is read at 2 *
  // 8 + 4 = 20. A cleared record gives 0xFFFFFFFF.
  uint32_t index_offset(size_t record) const { return jamtest::get32(read_file(stem + ".jdx"), record * 8 + 4); }

  void expect_sound(const jamtest::CheckOptions& opt = {}) const {
    const jamtest::Report r = jamtest::check(stem, opt);
    EXPECT_TRUE(r.ok()) << r.text();
  }
  // Probes the lock by taking it: byte 0 of the .JHR, length 1, the same range the "locked by
  // another program" test holds. The handle is local and goes away on return, so the probe leaves
  // nothing behind. False also when the file cannot be opened.
  bool lock_free() const {
    auto f = plat::env()->open(stem + ".jhr", plat::OpenMode::updater(plat::Share::None));
    return f && f->try_lock(0, 1);
  }

  // Every file below the outbound folders (OUT, OUT.003, ...) by its path
  // relative to the node, lower case.
  std::map<std::string, std::string> outbound() const {
    std::map<std::string, std::string> out;
    for (const auto& top : std::filesystem::directory_iterator(dir_.path())) {
      const std::string name = top.path().filename().string();
      // Accepts names that start with "OUT" or "out", which takes in the zone folders such as
      // OUT.003. Everything else in the node's folder, the base itself included, is passed over.
      if (name.rfind("OUT", 0) != 0 && name.rfind("out", 0) != 0) continue;
      for (const auto& e : std::filesystem::recursive_directory_iterator(top.path())) {
        if (!e.is_regular_file()) continue;
        std::string rel = std::filesystem::relative(e.path(), dir_.path()).string();
        // Lower case keys let the tests name a packet one way whatever case the scan created it
        // in. The lambda takes an unsigned char because tolower() is undefined for negative
        // values.
        std::transform(rel.begin(), rel.end(), rel.begin(), [](unsigned char c) { return std::tolower(c); });
        out[rel] = read_file(e.path().string());
      }
    }
    return out;
  }
  // Removes the zone folders as well but creates only OUT again, so a folder like OUT.003 seen
  // later was made by the scan that followed.
  void clear_outbound() const {
    for (const auto& top : std::filesystem::directory_iterator(dir_.path())) {
      const std::string name = top.path().filename().string();
      if (name.rfind("OUT", 0) == 0 || name.rfind("out", 0) == 0) std::filesystem::remove_all(top.path());
    }
    std::filesystem::create_directories(dir_ / "OUT");
  }
  // The packed messages of every packet, by subject.
  std::map<std::string, testutil::PackedMsg> packed_by_subject() const {
    // Keyed by subject, so two messages with the same subject collapse into one entry, the later
    // one. Tests give their messages distinct subjects for this reason, and a message packed twice
    // cannot be noticed here.
    std::map<std::string, testutil::PackedMsg> out;
    for (const auto& [rel, bytes] : outbound()) {
      // Only names ending in "out" are read, so .flo, .req, .bsy and the .dut packets of direct
      // mail are skipped. The length test comes first because `rel.size() - 3` would wrap around
      // for a shorter name.
      if (rel.size() < 4 || rel.substr(rel.size() - 3) != "out") continue;
      const testutil::ReadPacket p = testutil::read_packet(bytes);
      EXPECT_TRUE(p.ok) << rel << ": " << p.error;
      for (const testutil::PackedMsg& m : p.messages) out[m.subj] = m;
    }
    return out;
  }
  // The form in which log lines name a message. The number counts from 1 where record indexes
  // count from 0, so record 0 is "#1".
  std::string name(uint32_t number) const { return stem + " #" + std::to_string(number); }
};

// A message of the base to 2:250/`node` with its subject and text.
Msg to_node(int node, const std::string& subj, uint32_t attribute = kNetmail) {
  Msg m;
  m.dest = "2:250/" + std::to_string(node);
  m.subj = subj;
  m.attribute = attribute;
  // The text is never empty, so these messages are not caught by KILLNULL unless a test replaces
  // the text.
  m.text = "Text of " + subj + "\r";
  return m;
}

TEST_F(JamScanTest, TheExamplePackedAndKilledByteForByte) {
  testutil::write_file(stem + ".jhr", jamtest::example_jhr());
  testutil::write_file(stem + ".jdt", jamtest::example_jdt());
  testutil::write_file(stem + ".jdx", jamtest::example_jdx());
  testutil::write_file(stem + ".jlr", "");

  // The scan returns a Fatal that tests as false when the run may go on. A false result therefore
  // does not mean that something was packed; that has to be checked separately.
  EXPECT_FALSE(scan_jam(cfg.netmail[0].path));

  // The packet: the stored-message form of the example, then the Via line.
  testutil::MsgFields want;
  want.from = "Node Sysop";
  want.to = "John Doe";
  want.subj = "Test message";
  want.date = "05 Mar 24  12:34:56";
  // Private 0x0001, Kill/Sent 0x0080 and Local 0x0100. The stored message carries the *.MSG bits,
  // not the JAM ones.
  want.attribute = 0x0181;
  want.orig_net = 250;
  want.orig_node = 100;
  want.dest_net = 250;
  want.dest_node = 101;
  want.text = jamtest::example_text();
  // The name is net and node in hex: 250 is 00fa and 101 is 0065. The two zero bytes at the end
  // are the packet terminator, so the comparison also shows that nothing else was packed.
  EXPECT_EQ(read("OUT/00fa0065.out"), packtest::header2p(2, 250, 101, 0) + packtest::packed(want) + std::string(2, '\0'));

  // Marked and deleted in one write of the header, the index record
  // cleared, the fixed header written once: ModCounter 2 to 3.
  std::string jhr = jamtest::example_jhr();
  jamtest::put32(jhr, 0x008, 3);
  // ActiveMsgs falls to 0 because the only message of the example is deleted.
  jamtest::put32(jhr, 0x00C, 0);
  jamtest::put32(jhr, 0x42C, static_cast<uint32_t>(kNow));  // DateProcessed (TZ is UTC)
  // 0x80000000 is deleted and 0x02000000 the netmail type; 0x35 is Local 0x01, Private 0x04, Sent
  // 0x10 and KillSent 0x20. A deleted message still carries Sent.
  jamtest::put32(jhr, 0x434, 0x82000035);
  EXPECT_EQ(read("netmail.jhr"), jhr);
  EXPECT_EQ(read("netmail.jdx"), std::string(8, '\xFF'));
  // Deleting a message does not touch its text: the .JDT keeps the bytes and only the header and
  // the index tell that the message is gone.
  EXPECT_EQ(read("netmail.jdt"), jamtest::example_jdt());
  expect_sound();
  EXPECT_TRUE(lock_free());

  EXPECT_EQ(main_log(), line('>', "Message #1 => 2:250/101.0 (NORMAL) (KILL/SENT)\r\n"));
  EXPECT_NE(second_log().find(line('>', "Message Time/Date: 12:34:56  03-05-24\r\n")), std::string::npos);
  EXPECT_EQ(run.stats.netmail, 1);
  EXPECT_EQ(run.stats.netmail_out, 1);
}

TEST_F(JamScanTest, WhichMessagesGoOut) {
  // `packed` stands for two results at once: the message is in a packet and its header has gained
  // the Sent bit. If it is false, neither may happen.
  struct Case {
    const char* what;
    bool packed;
    Msg msg;
  };
  // Takes the message by value, so each row of the table changes its own copy of `plain`.
  auto with = [](Msg m, auto change) {
    change(m);
    return m;
  };
  // The subject is left empty because each case later gets its `what` as subject, the key under
  // which the packed message is looked up.
  const Msg plain = to_node(101, "");
  const std::vector<Case> cases = {
      {"plain", true, plain},
      {"sent", false, with(plain, [](Msg& m) { m.attribute |= jamtest::kSent; })},
      {"local use only", false, with(plain, [](Msg& m) { m.attribute |= jamtest::kTypeLocal; })},
      {"received", false, with(plain, [](Msg& m) { m.attribute |= jamtest::kRead; })},
      {"in transit", false, with(plain, [](Msg& m) {
         m.attribute = jamtest::kInTransit | jamtest::kTypeNet;
         m.orig = "2:250/300";
       })},
      {"to the node", false, with(plain, [](Msg& m) { m.dest = "2:250/100"; })},
      {"to an extra address", false, with(plain, [](Msg& m) { m.dest = "2:250/200"; })},
      {"to the node, no zone", false, with(plain, [](Msg& m) { m.dest = "250/100"; })},
      {"to the node's point", true, with(plain, [](Msg& m) { m.dest = "2:250/100.5"; })},
      {"deleted", false, with(plain, [](Msg& m) { m.deletion = Msg::kIndexKept; })},
      {"deleted, index cleared", false, with(plain, [](Msg& m) { m.deletion = Msg::kIndexCleared; })},
      {"locked against editing", true, with(plain, [](Msg& m) { m.attribute |= jamtest::kLocked; })},
      {"not local, from the node", true, with(plain, [](Msg& m) { m.attribute = jamtest::kTypeNet; })},
      {"no destination", false, with(plain, [](Msg& m) { m.dest = ""; })},
      {"unreadable destination", false, with(plain, [](Msg& m) { m.dest = "somewhere"; })},
      {"encrypted", false, with(plain, [](Msg& m) { m.attribute |= jamtest::kEncrypt; })},
      {"carbon copies", true, with(plain, [](Msg& m) { m.more_dest = {"2:250/102", "2:250/103"}; })},
  };
  // With NOFORWARD on, the message in transit has to stay. The end of the test turns it off and
  // scans the same base again.
  cfg.no_forward = 1;
  Builder b;
  // Shifts everything by one, so that an index record without a message is met first and numbers
  // cannot be confused with positions: case 0 is record 1 and message #2.
  b.add_empty_record();  // message #1: none
  for (const Case& c : cases) {
    Msg m = c.msg;
    m.subj = c.what;
    b.add(m);
  }
  b.write(stem);
  const Files before = files();

  EXPECT_FALSE(scan_jam(cfg.netmail[0].path));
  const std::map<std::string, testutil::PackedMsg> got = packed_by_subject();
  std::string log;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const size_t record = i + 1;
    const uint32_t number = static_cast<uint32_t>(record + 1);
    // The expected value starts from what the builder wrote, so a case passes only if Sent is the
    // one bit that changed, or none did.
    const uint32_t was = jamtest::get32(before.jhr, b.hdr_offset(record) + 52);
    EXPECT_EQ(attribute(b, record), c.packed ? was | jamtest::kSent : was);
    EXPECT_EQ(got.count(c.what), c.packed ? 1u : 0u);
    const std::string n = name(number);
    if (c.packed) {
      // Builds the expected log in the order of the base, and for one message the "=>" line before
      // its warning. The carbon copies case gives both lines, as it is packed and warned about.
      log += line('>', "Message #" + std::to_string(number) + " => " +
                           (c.msg.dest == "2:250/100.5" ? "2:250/100.5" : "2:250/101.0") + " (NORMAL)\r\n");
    }
    if (c.msg.dest.empty() || c.msg.dest == "somewhere")
      log += line('#', "WARNING: " + n + " has no destination address that can be read, left as it is.\r\n");
    if (c.msg.attribute & jamtest::kEncrypt)
      log += line('#', "WARNING: " + n + " is encrypted, compressed or escaped, left as it is.\r\n");
    if (!c.msg.more_dest.empty())
      log += line('#', "WARNING: " + n + " names 2 more destination addresses (carbon copies); packed for the first only.\r\n");
  }
  EXPECT_EQ(main_log(), log);
  // 17 cases less 2 give 15. The empty record added in front is not counted either. Messages that
  // are read but not sent do count.
  EXPECT_EQ(run.stats.netmail, static_cast<int>(cases.size()) - 2);  // the deleted ones are not read
  // Only the headers of the packed messages changed, and the fixed header.
  const Files after = files();
  EXPECT_EQ(after.jdx, before.jdx);
  EXPECT_EQ(after.jdt, before.jdt);
  expect_sound();

  // Without NOFORWARD the message in transit goes out too.
  cfg.no_forward = 0;
  EXPECT_FALSE(scan_jam(cfg.netmail[0].path));
  // "in transit" is case 4 and so record 5. The messages packed by the first scan are marked Sent
  // by now and are not taken again.
  EXPECT_EQ(attribute(b, 5), jamtest::kInTransit | jamtest::kTypeNet | jamtest::kSent);
  expect_sound();
}

TEST_F(JamScanTest, TheStoredFormPacksAsTheSameMsgFileDoes) {
  // The kludge lines put in front of the text make the packet writer find
  // the same 4D addresses it finds in a *.MSG message that states them.
  struct Case {
    const char* orig;
    const char* dest;
    const char* packet;
    std::string kludges;  // what the *.MSG text holds in front of the text
    // The header fields of the *.MSG hold net and node only; zone and point have to come from
    // `kludges`.
    uint16_t orig_net, orig_node, dest_net, dest_node;
  };
  // The packet names show the address found: zone 3 goes to out.003 with 633 = 0279 and 260 = 0104
  // in hex, and point 7 gets its own file in the .pnt folder of its node. The last row has no
  // zones on either side, and its *.MSG text has no INTL line.
  const Case cases[] = {
      {"2:250/100", "2:250/101", "out/00fa0065.dut", "\x01INTL 2:250/101 2:250/100\r", 250, 100, 250, 101},
      {"2:250/100.3", "2:250/102", "out/00fa0066.dut", "\x01INTL 2:250/102 2:250/100\r\x01" "FMPT 3\r", 250, 100,
       250, 102},
      {"2:250/100", "2:250/103.7", "out/00fa0067.pnt/00000007.dut", "\x01INTL 2:250/103 2:250/100\r\x01TOPT 7\r",
       250, 100, 250, 103},
      {"2:250/100@fidonet", "3:633/260@fidonet", "out.003/02790104.dut", "\x01INTL 3:633/260 2:250/100\r", 250,
       100, 633, 260},
      {"250/100", "250/105", "out/00fa0069.dut", "", 250, 100, 250, 105},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dest);
    clear_outbound();
    Builder b;
    Msg m;
    m.orig = c.orig;
    m.dest = c.dest;
    m.msgid = "2:250/100 6d000001";
    // The Direct bit makes the packets .dut files. Its counterpart in the *.MSG below is the FLAGS
    // DIR line, since that attribute word has no such bit set.
    m.attribute = kNetmail | jamtest::kDirect;
    m.subj = "Across";
    m.text = "Line one\rLine two\r";
    b.add(m);
    b.write(stem);
    // Set again in each round because the second half of the loop turns the area into a *.MSG
    // folder.
    cfg.netmail[0].kind = NetmailKind::Jam;
    cfg.netmail[0].path = stem;
    ASSERT_FALSE(scan_jam(cfg.netmail[0].path));
    const std::map<std::string, std::string> from_jam = outbound();
    ASSERT_EQ(from_jam.size(), 1u);
    EXPECT_EQ(from_jam.begin()->first, c.packet);

    // The second scan must start from an empty outbound too, or it would add to the packet of the
    // first and the two could not be compared.
    clear_outbound();
    testutil::MsgFields f;
    f.from = "Node Sysop";
    f.to = "John Doe";
    f.subj = "Across";
    f.date = "05 Mar 24  12:34:56";
    f.attribute = 0x0001 | 0x0100;  // Private, Local
    f.orig_net = c.orig_net;
    f.orig_node = c.orig_node;
    f.dest_net = c.dest_net;
    f.dest_node = c.dest_node;
    // The literal is split before FLAGS because a hex escape takes all hex digits that follow:
    // "\x01F" would be one character.
    f.text = c.kludges + "\x01MSGID: 2:250/100 6d000001\r\x01" "FLAGS DIR\rLine one\rLine two\r";
    put("1.MSG", f);
    cfg.netmail[0].kind = NetmailKind::Ftsc;
    cfg.netmail[0].path = path("NETMAIL") + "\\";
    ASSERT_FALSE(scan_ftsc(cfg.netmail[0].path));
    const std::map<std::string, std::string> from_msg = outbound();
    ASSERT_EQ(from_msg.size(), 1u);
    EXPECT_EQ(from_msg.begin()->first, c.packet);
    // The whole packets are compared, header, text and the line added at the end included, and not
    // just the addresses.
    EXPECT_EQ(from_jam.begin()->second, from_msg.begin()->second);
    std::filesystem::remove(path("NETMAIL/1.MSG"));
  }
}

TEST_F(JamScanTest, KillRules) {
  // Per rule: what becomes of a plain message, one with KillSent and one in
  // transit ('S' marked Sent, 'D' deleted).
  struct Case {
    uint8_t kill_rules;
    const char* want;
  };
  // With no rule a message's own KillSent bit decides. kKillNone overrides that bit, so "kill
  // sent" stays, but it does not override kKillInTransit: the two together give "SSD", where only
  // the message in transit is deleted.
  const Case cases[] = {
      {0, "SDS"},
      {kKillAll, "DDD"},
      {kKillNone, "SSS"},
      {kKillInTransit, "SDD"},
      {kKillInTransit | kKillNone, "SSD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    cfg.kill_rules = c.kill_rules;
    Builder b;
    b.add(to_node(101, "plain"));
    b.add(to_node(102, "kill sent", kNetmail | jamtest::kKillSent));
    Msg t = to_node(103, "in transit", jamtest::kInTransit | jamtest::kTypeNet);
    t.orig = "2:250/300";
    b.add(t);
    b.write(stem);
    ASSERT_FALSE(scan_jam(cfg.netmail[0].path));
    for (size_t r = 0; r < 3; ++r) {
      SCOPED_TRACE(r + 1);
      const uint32_t a = attribute(b, r);
      // Sent is expected in each of the three messages, the deleted ones too: the kill rule
      // decides what is added to the mark and does not replace it.
      EXPECT_TRUE(a & jamtest::kSent);
      if (c.want[r] == 'D') {
        EXPECT_TRUE(a & jamtest::kDeleted);
        EXPECT_EQ(index_offset(r), 0xFFFFFFFFu);
      } else {
        EXPECT_FALSE(a & jamtest::kDeleted);
        // A message that stays must still be reachable, so its index record has to point to the
        // header it had before.
        EXPECT_EQ(index_offset(r), b.hdr_offset(r));
      }
    }
    EXPECT_EQ(packed_by_subject().size(), 3u);
    expect_sound();
    // The subjects are the same in each round. A packet left over from the last one would satisfy
    // the count of 3 even if this scan packed nothing.
    clear_outbound();
  }
}

TEST_F(JamScanTest, EmptyMessagesUnderKillNull) {
  // As for *.MSG: not packed, deleted (not marked Sent); its attach is
  // still queued.
  cfg.kill_empty = 1;
  testutil::write_file(path("FILES/ONE.ZIP"), "1");
  Builder b;
  Msg att = to_node(101, path("FILES/ONE.ZIP"), kNetmail | jamtest::kFileAttach);
  att.msgid = "2:250/100 00000001";
  // A lone carriage return counts as empty just like no text at all, which the next message
  // covers.
  att.text = "\r";
  b.add(att);
  Msg empty = to_node(102, "nothing");
  empty.text = "";
  b.add(empty);
  b.add(to_node(103, "something"));
  b.write(stem);
  ASSERT_FALSE(scan_jam(cfg.netmail[0].path));
  for (size_t r = 0; r < 2; ++r) {
    // Masks both bits and expects Deleted alone. Sent would claim that the message went out, and
    // these two never reached a packet.
    EXPECT_EQ(attribute(b, r) & (jamtest::kSent | jamtest::kDeleted), jamtest::kDeleted);
    EXPECT_EQ(index_offset(r), 0xFFFFFFFFu);
  }
  EXPECT_EQ(attribute(b, 2) & (jamtest::kSent | jamtest::kDeleted), jamtest::kSent);
  expect_sound();
  // Node 101 gets its attach through the .flo file but no packet, and node 102 gets no packet
  // either.
  EXPECT_FALSE(exists("OUT/00fa0065.out"));
  EXPECT_FALSE(exists("OUT/00fa0066.out"));
  EXPECT_EQ(read("OUT/00fa0065.flo"), path("FILES/ONE.ZIP") + "\r\n");
  const std::string log = main_log();
  EXPECT_NE(log.find(line('>', "Message #1 => 2:250/101.0 (NORMAL) (NULL KILLED)\r\n")), std::string::npos) << log;
  EXPECT_NE(log.find(line('>', "Message #2 => 2:250/102.0 (NORMAL) (NULL KILLED)\r\n")), std::string::npos) << log;

  // Without KILLNULL an empty message is packed like any other.
  cfg.kill_empty = 0;
  Builder c;
  // The same message as above in a new base, so the setting is the only difference between the two
  // results.
  c.add(empty);
  c.write(stem);
  ASSERT_FALSE(scan_jam(cfg.netmail[0].path));
  EXPECT_EQ(attribute(c, 0), kNetmail | jamtest::kSent);
  EXPECT_EQ(packed_by_subject().count("nothing"), 1u);
}

TEST_F(JamScanTest, TooBigMessagesStayUnpackedAndUnmarked) {
  // The limit is on the text in the stored-message form: the INTL line (26
  // bytes) and the text.
  cfg.max_text_size = 200;
  ASSERT_TRUE(alloc_text_buffer());
  Builder b;
  Msg fits = to_node(101, "fits");
  // 173 characters and the return are 174 bytes; with the 26 of the INTL line that is exactly 200,
  // which still fits. The next message is one byte longer, 201.
  fits.text = std::string(173, 'a') + "\r";
  b.add(fits);
  Msg big = to_node(102, "too big");
  big.text = std::string(174, 'a') + "\r";
  b.add(big);
  b.write(stem);
  ASSERT_FALSE(scan_jam(cfg.netmail[0].path));
  EXPECT_EQ(attribute(b, 0), kNetmail | jamtest::kSent);
  EXPECT_EQ(attribute(b, 1), kNetmail);
  const std::map<std::string, testutil::PackedMsg> got = packed_by_subject();
  ASSERT_EQ(got.count("fits"), 1u);
  // The Via line comes on top of the 200 bytes, so it does not count towards the limit.
  EXPECT_EQ(got.at("fits").text, "\x01INTL 2:250/101 2:250/100\r" + fits.text + kVia);
  EXPECT_EQ(got.count("too big"), 0u);
  EXPECT_NE(screen().find("ERROR: " + name(2) + " of 201 bytes exceeds maximum size of 200 bytes!\r\n"),
            std::string::npos)
      << screen();
  // The error about the big message appears on the screen; the main log has just the line of the
  // message that was packed.
  EXPECT_EQ(main_log(), line('>', "Message #1 => 2:250/101.0 (NORMAL)\r\n"));
  expect_sound();
}

TEST_F(JamScanTest, GarbledMessagePolicies) {
  // High bytes in all header strings and in the text make the message look damaged, while its
  // destination stays readable, so it gets as far as being judged.
  Msg garbage = to_node(101, std::string(71, '\xFF'));
  garbage.from = std::string(35, '\xFF');
  garbage.to = std::string(35, '\xFF');
  garbage.text = std::string(400, '\xC8');
  struct Case {
    GarbledRule policy;
    const char* text;
    char fate;  // 'K' kept as it was, 'D' deleted, 'S' packed and marked Sent
  };
  const Case cases[] = {
      {GarbledRule::Exclude, "GMS: Excluding message from packet.\r\n", 'K'},
      {GarbledRule::Delete, "GMS: Deleting message.\r\n", 'D'},
      {GarbledRule::Ignore, "GMS: Processing message normally.\r\n", 'S'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.policy));
    cfg.garbled = c.policy;
    Builder b;
    b.add(garbage);
    // Not to be sent: never judged, never deleted.
    Msg sent = garbage;
    sent.attribute |= jamtest::kSent;
    b.add(sent);
    // Addressed to the node itself and therefore not to be sent. Like the one already marked Sent,
    // it must keep its attribute even under GarbledRule::Delete.
    Msg mine = garbage;
    mine.dest = "2:250/100";
    b.add(mine);
    b.write(stem);
    const Files before = files();
    const std::string log_before = main_log();
    const uint64_t gms = run.stats.garbled;
    ASSERT_FALSE(scan_jam(cfg.netmail[0].path));
    // Three garbled messages are in the base but the counter rises by one: a message is judged
    // only once it is known to be going out.
    EXPECT_EQ(run.stats.garbled, gms + 1);
    // The log grows over the rounds, so only the part added by this scan is looked at.
    const std::string said = main_log().substr(log_before.size());
    EXPECT_EQ(said.rfind(line('#', "GMS: Detected that " + name(1) + " was grunged.\r\n"), 0), 0u) << said;
    EXPECT_NE(said.find(line('#', c.text)), std::string::npos) << said;
    const uint32_t a = attribute(b, 0);
    switch (c.fate) {
      // Excluding is not a change to the base: all three files stay the same, so the message is
      // met again at the next scan.
      case 'K': EXPECT_TRUE(files() == before); break;
      case 'D':
        // Deleted without Sent, as the message was dropped and not packed.
        EXPECT_EQ(a, kNetmail | jamtest::kDeleted);
        EXPECT_EQ(index_offset(0), 0xFFFFFFFFu);
        break;
      default: EXPECT_EQ(a, kNetmail | jamtest::kSent); break;
    }
    EXPECT_EQ(attribute(b, 1), sent.attribute);
    EXPECT_EQ(attribute(b, 2), mine.attribute);
    expect_sound();
  }
}

TEST_F(JamScanTest, AttachesAndRequestsFromTheBits) {
  testutil::write_file(path("FILES/ONE.ZIP"), "1");
  Builder b;
  // The file in an ENCLOSEDFILE subfield only; MSG_KILLFILE asks for it to
  // be deleted when sent.
  Msg att = to_node(101, "", kNetmail | jamtest::kFileAttach | jamtest::kKillFile);
  att.subs = {{jamtest::kEnclosedFile, path("FILES/ONE.ZIP")}};
  b.add(att);
  Msg req = to_node(102, "NODELIST.ZIP", kNetmail | jamtest::kFileRequest);
  b.add(req);
  b.write(stem);
  ASSERT_FALSE(scan_jam(cfg.netmail[0].path));
  // The caret in front of the name is the .flo sign for deleting the file after it has been sent.
  // The attach without MSG_KILLFILE in the KILLNULL test has none.
  EXPECT_EQ(read("OUT/00fa0065.flo"), "^" + path("FILES/ONE.ZIP") + "\r\n");
  EXPECT_EQ(read("OUT/00fa0066.req"), "NODELIST.ZIP\r\n");
  const std::string log = main_log();
  EXPECT_NE(log.find(line('>', "        ATTACH: " + path("FILES/ONE.ZIP") + " (KILL)\r\n")), std::string::npos) << log;
  EXPECT_NE(log.find(line('>', "        REQUEST: NODELIST.ZIP\r\n")), std::string::npos) << log;
  EXPECT_EQ(attribute(b, 0), att.attribute | jamtest::kSent);
  EXPECT_EQ(attribute(b, 1), req.attribute | jamtest::kSent);
  const std::map<std::string, testutil::PackedMsg> got = packed_by_subject();
  ASSERT_EQ(got.count(path("FILES/ONE.ZIP")), 1u);
  // Private and Local, with 0x0010 for the attached file.
  EXPECT_EQ(got.at(path("FILES/ONE.ZIP")).attribute, 0x0101 | 0x0010);
  // The FLAGS line stands directly behind the INTL line, whose 26 bytes fill positions 0 to 25.
  // KFS carries the request to delete the file, which the attribute word has no bit for.
  EXPECT_EQ(got.at(path("FILES/ONE.ZIP")).text.find("\x01" "FLAGS KFS\r"), 26u);
}

TEST_F(JamScanTest, BasesThatAreMissingBusyOrDamaged) {
  // Missing: on the screen only; the run goes on.
  EXPECT_FALSE(scan_jam(cfg.netmail[0].path));
  EXPECT_EQ(screen(), "JAM message base " + stem + " not found, nothing to scan.\r\n");
  // A base that does not exist yet is no fault, so nothing may reach the log.
  EXPECT_EQ(main_log(), "");

  Builder b;
  for (int n = 101; n <= 103; ++n) b.add(to_node(n, "to " + std::to_string(n)));
  b.write(stem);
  const Files sound = files();
  {
    // Locked by another program: left for the next run.
    auto other = plat::env()->open(stem + ".jhr", plat::OpenMode::updater(plat::Share::None));
    // `other` holds the lock until the block ends, so the scan below finds the base busy. Leaving
    // the block frees it for the cases that follow.
    ASSERT_TRUE(other && other->try_lock(0, 1));
    EXPECT_FALSE(scan_jam(cfg.netmail[0].path));
    EXPECT_NE(main_log().find(line('#', "WARNING: JAM message base " + stem + " left for the next run: " + stem +
                                            ".JHR is locked by another program.\r\n")),
              std::string::npos)
        << main_log();
    EXPECT_TRUE(files() == sound);
  }
  {
    testutil::FaultEnv fe;
    // The .JDX fails to open after the .JHR was there to be opened, so the scan has to give up a
    // base it has begun with. Error 5 in the message is kAccessDenied.
    fe.fail_next(testutil::Fault::Open, plat::kAccessDenied, "netmail.jdx");
    EXPECT_FALSE(scan_jam(cfg.netmail[0].path));
    EXPECT_NE(main_log().find(line('#', "WARNING: JAM message base " + stem + " left for the next run: cannot open " +
                                            stem + ".JDX (error 5).\r\n")),
              std::string::npos)
        << main_log();
  }
  EXPECT_TRUE(files() == sound);
  EXPECT_TRUE(outbound().empty());

  for (jamtest::Damage d :
       {jamtest::Damage::FixedSignature, jamtest::Damage::ShortJhr, jamtest::Damage::IndexPastEnd,
        jamtest::Damage::IndexBelowFixed, jamtest::Damage::HeaderSignature, jamtest::Damage::Revision,
        jamtest::Damage::SubfieldsPastEnd, jamtest::Damage::DatLenPastHeader, jamtest::Damage::TextPastEnd,
        jamtest::Damage::SharedHeader, jamtest::Damage::OverlappingHeaders}) {
    SCOPED_TRACE(static_cast<int>(d));
    // A fresh copy for each kind of damage; damaging `b` itself would pile one on top of the
    // other.
    Builder bad = b;
    bad.damage(d, 2);
    bad.write(stem);
    const Files before = files();
    const std::string log_before = main_log();
    const std::string screen_before = screen();
    EXPECT_FALSE(scan_jam(cfg.netmail[0].path));
    const std::string said = main_log().substr(log_before.size());
    const std::string head = line('!', "ERROR: JAM message base " + stem + " is damaged and left as it is: ");
    EXPECT_EQ(said.compare(0, head.size(), head), 0) << said;
    // The first line end is also the last two characters, so the scan reports the first damage it
    // finds and stops there.
    EXPECT_EQ(said.find("\r\n"), said.size() - 2) << "one line";
    // The screen shows the same sentence without the prefix of the log. An empty line('!', "") is
    // that prefix alone, so its length is what has to be cut off.
    EXPECT_EQ(screen().substr(screen_before.size()), said.substr(line('!', "").size()));
    EXPECT_TRUE(files() == before);
    // Not a single packet may exist, so the damage has to be found before the first message is
    // packed. Otherwise good messages would go out without ever being marked, and go out again at
    // each run.
    EXPECT_TRUE(outbound().empty());
    EXPECT_TRUE(lock_free());
  }
}

TEST_F(JamScanTest, MarkedOnlyAfterThePacketsAreOnTheDisk) {
  Builder b;
  b.add(to_node(101, "one"));
  b.add(to_node(102, "two", kNetmail | jamtest::kKillSent));
  b.write(stem);
  const Files before = files();
  {
    // The flush fails: nothing in the base changes, not even ModCounter.
    testutil::FaultEnv fe;
    // "00fa006" is part of both packet names, 00fa0065 and 00fa0066, so neither can be flushed.
    // The scan still returns no Fatal: the price is that the messages are packed twice, not that
    // they are lost.
    fe.fail_always(testutil::Fault::Sync, 0, "00fa006");
    EXPECT_FALSE(scan_jam(cfg.netmail[0].path));
  }
  EXPECT_TRUE(files() == before);
  EXPECT_NE(main_log().find(line('!', "ERROR: Messages packed since the last flush stay unmarked and are packed again next run.\r\n")),
            std::string::npos);
  EXPECT_TRUE(lock_free());

  // A packet that cannot be created ends the run; what was packed before
  // it is marked first, the rest stays.
  clear_outbound();
  Builder c;
  c.add(to_node(101, "one"));
  c.add(to_node(102, "two"));
  c.add(to_node(103, "three"));
  c.write(stem);
  {
    testutil::FaultEnv fe;
    // Only node 102's packet fails. "one" is already packed by then, "two" causes the error and
    // "three" is never reached, which is why the marks below differ.
    fe.fail_always(testutil::Fault::Open, plat::kAccessDenied, "00fa0066.out");
    const Fatal f = scan_jam(cfg.netmail[0].path);
    EXPECT_EQ(f.code, 50);
  }
  EXPECT_EQ(attribute(c, 0), kNetmail | jamtest::kSent);
  EXPECT_EQ(attribute(c, 1), kNetmail);
  EXPECT_EQ(attribute(c, 2), kNetmail);
  expect_sound();
  EXPECT_TRUE(lock_free());
  // Nothing packed is left waiting for its mark. Such a rest could be written later into a base
  // whose lock is already gone.
  EXPECT_FALSE(batch_pending());
}

// ---- A process killed at any write into the base --------------------------------

// Hands every call on; the files of the base it opens end the process at
// the n-th write into the .JHR or .JDX, just before or just after it.
class BaseKillingEnv : public plat::EnvWrapper {
 public:
  // The current environment is handed to the wrapper before this object takes its place, so calls
  // passed on reach the old one and not this object again. With `nth` 0 no write matches, since
  // counting starts at 1, and the object merely counts.
  BaseKillingEnv(int nth, bool after) : EnvWrapper(plat::env()), nth_(nth), after_(after) { plat::set_env(this); }
  // One count over both files and both kinds of write, so write n means the same point of the scan
  // in each run.
  int writes = 0;

  std::unique_ptr<plat::File> open(const std::string& p, const plat::OpenMode& m) override {
    auto f = target()->open(p, m);
    std::string low = p;
    std::transform(low.begin(), low.end(), low.begin(), [](unsigned char c) { return std::tolower(c); });
    // Compared in lower case because the scan may open the files as .JHR and .JDX. The .JDT is
    // left out; the scan does not change it.
    const bool base = low.find("netmail.jhr") != std::string::npos || low.find("netmail.jdx") != std::string::npos;
    // A failed open is passed on as null and not wrapped, so the scan sees the failure itself.
    return f && base ? std::make_unique<KillingFile>(std::move(f), this) : std::move(f);
  }

 private:
  class KillingFile : public plat::File {
   public:
    KillingFile(std::unique_ptr<plat::File> f, BaseKillingEnv* env) : f_(std::move(f)), env_(env) {}
    using File::write;
    long read(void* b, size_t n) override { return f_->read(b, n); }
    bool read_line(std::string* l, size_t m) override { return f_->read_line(l, m); }
    // Both write() and pwrite() go through wrote(), as a write that bypassed it would be missing
    // from the count and could not be a point of death.
    long write(const void* b, size_t n) override { return env_->wrote([&] { return f_->write(b, n); }); }
    long pwrite(const void* b, size_t n, int64_t o) override {
      return env_->wrote([&] { return f_->pwrite(b, n, o); });
    }
    long pread(void* b, size_t n, int64_t o) override { return f_->pread(b, n, o); }
    bool seek(int64_t o, int w) override { return f_->seek(o, w); }
    int64_t tell() override { return f_->tell(); }
    int64_t size() override { return f_->size(); }
    bool sync() override { return f_->sync(); }
    bool try_lock(int64_t o, int64_t n) override { return f_->try_lock(o, n); }

   private:
    std::unique_ptr<plat::File> f_;
    // Not owned: the environment has to outlive the files opened through it.
    BaseKillingEnv* env_;
  };

  // Counts first, then writes. Dying before leaves the file without the n-th write, dying after
  // leaves it with that write and nothing later. _exit() runs no destructors and no exit handlers,
  // so nothing is tidied up, as with a real kill. Its status 0 tells the parent that the point was
  // reached.
  template <class F>
  long wrote(F write) {
    const bool last = ++writes == nth_;
    if (last && !after_) _exit(0);
    const long rc = write();
    if (last) _exit(0);
    return rc;
  }

  int nth_;
  bool after_;
};

TEST_F(JamScanTest, AKillAtAnyWriteIntoTheBaseLosesNothing) {
  // Messages 2, 4 and 6 have KillSent and are to be deleted, 1, 3 and 5 only marked. The nodes
  // repeat after three, so each packet holds two messages.
  Builder b;
  for (int i = 0; i < 6; ++i)
    b.add(to_node(101 + i % 3, "message " + std::to_string(i + 1), kNetmail | (i % 2 ? jamtest::kKillSent : 0)));
  int total = 0;
  {
    b.write(stem);
    plat::Env* prev = plat::env();
    {
      // A run without a kill that finds out how many writes there are. The loop below relies on
      // this number to cover each of them.
      BaseKillingEnv count(0, false);
      ASSERT_FALSE(scan_jam(cfg.netmail[0].path));
      total = count.writes;
    }
    // `count` no longer exists here, so the former environment is put back before anything else is
    // opened.
    plat::set_env(prev);
  }
  // 3 marks, 3 deletions (header and index record each), 1 fixed header.
  ASSERT_EQ(total, 10);
  const jamtest::Report done = jamtest::check(stem);
  ASSERT_TRUE(done.ok()) << done.text();
  EXPECT_EQ(done.live, 3u);

  // 10 writes with a death before and after each make 20 runs, each starting from the same fresh
  // base.
  for (int n = 1; n <= total; ++n) {
    for (bool after : {false, true}) {
      SCOPED_TRACE(testing::Message() << "killed " << (after ? "after" : "before") << " write " << n);
      clear_outbound();
      b.write(stem);
      // Before the fork, so that no log text still in a buffer is copied into the child and
      // written a second time.
      flush_logs();
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        // Lives in the child alone. The parent's environment is untouched and can be used for the
        // checks right away.
        BaseKillingEnv kill(n, after);
        scan_jam(cfg.netmail[0].path);
        _exit(1);  // never reached: the scan makes `total` writes
      }
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      // Status 0 comes from the kill inside wrote(). Status 1 would mean that the scan ended
      // first, and then this round would have tested nothing.
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

      jamtest::CheckOptions opt;
      // A deletion and the count of active messages are separate writes. A death between them
      // leaves the fixed header counting messages that are already deleted, and this is the one
      // difference allowed.
      opt.active_may_be_high = true;
      const jamtest::Report r = jamtest::check(stem, opt);
      EXPECT_TRUE(r.ok()) << r.text();
      // Each message as it was, marked, or deleted, and every one touched
      // is in a packet that is whole.
      const std::map<std::string, testutil::PackedMsg> first = packed_by_subject();
      const std::string jhr = read_file(stem + ".jhr");
      for (size_t rec = 0; rec < 6; ++rec) {
        const uint32_t old = jamtest::get32(b.jhr, b.hdr_offset(rec) + 52);
        const uint32_t now = jamtest::get32(jhr, b.hdr_offset(rec) + 52);
        // Apart from Sent and Deleted no bit may differ, so a half-done change that spoils the
        // word is noticed.
        EXPECT_EQ(now & ~(jamtest::kSent | jamtest::kDeleted), old) << "message " << rec + 1;
        // The packets are flushed before the first mark. A mark without its packed message would
        // mean mail that is lost, because the next run would skip it.
        if (now != old) {
          EXPECT_EQ(first.count("message " + std::to_string(rec + 1)), 1u) << "message " << rec + 1;
        }
      }
      // The next run (the busy flags of the killed one removed) packs what
      // is left: every message went out and is marked or deleted.
      for (const auto& e : std::filesystem::directory_iterator(path("OUT")))
        if (e.path().extension() == ".bsy") std::filesystem::remove(e.path());
      ASSERT_FALSE(scan_jam(cfg.netmail[0].path));
      // The outbound was not cleared after the kill, so this shows the packets of both runs
      // together. A message packed before the kill but not yet marked goes out twice, which the
      // map hides: what is asked for is at least once.
      const std::map<std::string, testutil::PackedMsg> second = packed_by_subject();
      for (size_t rec = 0; rec < 6; ++rec) {
        EXPECT_EQ(second.count("message " + std::to_string(rec + 1)), 1u) << "message " << rec + 1;
        EXPECT_TRUE(attribute(b, rec) & jamtest::kSent) << "message " << rec + 1;
      }
      // The same allowance as before: if the kill left just the fixed header behind, the second
      // run may have had nothing to change and the count can still be too high. The number of live
      // messages must be 3 all the same.
      const jamtest::Report again = jamtest::check(stem, opt);
      EXPECT_TRUE(again.ok()) << again.text();
      EXPECT_EQ(again.live, 3u);
    }
  }
}

}  // namespace
