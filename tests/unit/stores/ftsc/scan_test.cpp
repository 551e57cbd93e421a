// The FTSC folder scan: what is skipped, the garble test and its policies,
// too-big messages, the counters and the loaded text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/run_state.h"
#include "core/settings.h"
#include "message/current_message.h"
#include "message/stored_message.h"
#include "fault_env.h"
#include "pack_fixture.h"

namespace {

using packtest::msg_to;
using testutil::MsgFields;

class FtscTest : public packtest::PackFixture {
 protected:
  // A message that is nearly all garbage.
  static MsgFields garbage(int node) {
    MsgFields m = msg_to(node, std::string(400, '\xC8'));
    m.from = std::string(36, '\xFF');
    m.to = std::string(36, '\xFF');
    m.subj = std::string(72, '\xFF');
    m.date = std::string(20, '\xFF');
    return m;
  }
};

TEST_F(FtscTest, SkippedMessagesStayAsTheyAre) {
  struct Case {
    const char* name;
    uint16_t attribute;
    uint8_t noforward;
  };
  const Case cases[] = {
      {"1.MSG", MSG_SENT, 0},
      {"2.MSG", MSG_SENT | MSG_RECEIVED, 0},
      {"3.MSG", MSG_RECEIVED, 0},
      {"4.MSG", MSG_INTRANSIT, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cfg.no_forward = c.noforward;
    MsgFields m = msg_to(101);
    m.attribute = c.attribute;
    put(c.name, m);
    const std::string before = read(std::string("NETMAIL/") + c.name);
    EXPECT_EQ(scan_msg(cfg.netmail[0].path, c.name), 0);
    EXPECT_EQ(read(std::string("NETMAIL/") + c.name), before);
  }
  EXPECT_EQ(run.stats.netmail, 4);
  // In transit without NOFORWARD goes out.
  cfg.no_forward = 0;
  EXPECT_EQ(scan_msg(cfg.netmail[0].path, "4.MSG"), 1);

  // A short file is counted, a missing one is not.
  testutil::write_file(path("NETMAIL/5.MSG"), std::string(189, 'a'));
  EXPECT_EQ(scan_msg(cfg.netmail[0].path, "5.MSG"), 0);
  EXPECT_EQ(run.stats.netmail, 6);
  EXPECT_EQ(scan_msg(cfg.netmail[0].path, "6.MSG"), 0);
  EXPECT_EQ(run.stats.netmail, 6);
  EXPECT_EQ(main_log(), "");
  EXPECT_EQ(screen(), "");
}

TEST_F(FtscTest, GarbledMessagePolicies) {
  const std::string detected = line('#', "GMS: Detected that 1.MSG was grunged.\r\n");
  struct Case {
    GarbledRule policy;
    const char* text;
    bool packed;
    bool kept;
  };
  const Case cases[] = {
      {GarbledRule::Exclude, "GMS: Excluding message from packet.\r\n", false, true},
      {GarbledRule::Delete, "GMS: Deleting message.\r\n", false, false},
      {GarbledRule::Ignore, "GMS: Processing message normally.\r\n", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.policy));
    cfg.garbled = c.policy;
    put("1.MSG", garbage(101));
    const std::string log_before = main_log();
    const std::string screen_before = screen();
    const uint64_t gms = run.stats.garbled;
    EXPECT_EQ(scan_msg(cfg.netmail[0].path, "1.MSG"), c.packed ? 1 : 0);
    EXPECT_EQ(exists("NETMAIL/1.MSG"), c.kept);
    EXPECT_EQ(run.stats.garbled, gms + 1);
    EXPECT_EQ(main_log().substr(log_before.size()), detected + line('#', c.text));
    EXPECT_EQ(screen().substr(screen_before.size()), "GMS: Detected that 1.MSG was grunged.\r\n");
  }
  // The garble test comes before the Received test.
  cfg.garbled = GarbledRule::Delete;
  MsgFields r = garbage(101);
  r.attribute = MSG_RECEIVED;
  put("2.MSG", r);
  EXPECT_EQ(scan_msg(cfg.netmail[0].path, "2.MSG"), 0);
  EXPECT_FALSE(exists("NETMAIL/2.MSG"));
  // Sent comes first of all: never tested, never deleted.
  r.attribute = MSG_SENT;
  put("3.MSG", r);
  const uint64_t gms = run.stats.garbled;
  EXPECT_EQ(scan_msg(cfg.netmail[0].path, "3.MSG"), 0);
  EXPECT_TRUE(exists("NETMAIL/3.MSG"));
  EXPECT_EQ(run.stats.garbled, gms);
}

TEST_F(FtscTest, GarbleThresholdOnBigFiles) {
  // A file bigger than the largest message that could be packed is judged
  // on what the scan reads of it, as much as such a message (a huge file is
  // not read through at every run): garbage there is garbage.
  cfg.garbled = GarbledRule::Exclude;
  MsgFields big = garbage(101);
  big.text = std::string(40000, '\xC8');
  put("1.MSG", big);
  EXPECT_EQ(scan_msg(cfg.netmail[0].path, "1.MSG"), 0);
  EXPECT_EQ(run.stats.garbled, 1);
  // Clean where it is read, garbage far behind: not grunged, but too big.
  MsgFields tail = msg_to(101, std::string(cfg.max_text_size + 100, 'a') + std::string(200000, '\xC8'));
  put("5.MSG", tail);
  EXPECT_EQ(scan_msg(cfg.netmail[0].path, "5.MSG"), 0);
  EXPECT_EQ(run.stats.garbled, 1);
  EXPECT_NE(screen().find("ERROR: 5.MSG of "), std::string::npos);
  // GRUNGY DELETE acts on that judgement.
  cfg.garbled = GarbledRule::Delete;
  put("6.MSG", big);
  EXPECT_EQ(scan_msg(cfg.netmail[0].path, "6.MSG"), 0);
  EXPECT_EQ(run.stats.garbled, 2);
  EXPECT_FALSE(exists("NETMAIL/6.MSG"));
  // One blank in six keeps a text below the threshold.
  MsgFields mixed = garbage(101);
  mixed.text.clear();
  for (int i = 0; i < 7000; ++i) mixed.text += (i % 6 == 0) ? ' ' : '\xC8';
  put("2.MSG", mixed);
  EXPECT_EQ(scan_msg(cfg.netmail[0].path, "2.MSG"), 1);
  EXPECT_EQ(run.stats.garbled, 2);
}

TEST_F(FtscTest, TooBigMessageOnTheScreenOnly) {
  cfg.max_text_size = 1000;
  ASSERT_TRUE(alloc_text_buffer());
  put("1.MSG", msg_to(101, std::string(999, 'a')));  // 999 bytes and the NUL
  EXPECT_EQ(scan_msg(cfg.netmail[0].path, "1.MSG"), 1);
  EXPECT_EQ(store.loaded, 1000u);
  put("2.MSG", msg_to(101, std::string(1000, 'a')));
  const std::string before = read("NETMAIL/2.MSG");
  EXPECT_EQ(scan_msg(cfg.netmail[0].path, "2.MSG"), 0);
  EXPECT_EQ(screen(), "ERROR: 2.MSG of 1001 bytes exceeds maximum size of 1000 bytes!\r\n");
  EXPECT_EQ(main_log(), "");
  EXPECT_EQ(read("NETMAIL/2.MSG"), before);
  EXPECT_EQ(run.stats.netmail, 2);
}

TEST_F(FtscTest, LoadsHeaderAndText) {
  MsgFields m = msg_to(101, "Hello\r");
  m.subj = "Subject";
  m.attribute = MSG_CRASH;
  put("7.MSG", m);
  ASSERT_EQ(scan_msg(cfg.netmail[0].path, "7.MSG"), 1);
  EXPECT_EQ(field_text(store.msg.subj), "Subject");
  EXPECT_EQ(store.msg.attribute, MSG_CRASH);
  EXPECT_EQ(store.msg.destnode, 101);
  EXPECT_EQ(store.loaded, 7u);  // the text and its NUL
  EXPECT_EQ(std::string(store.txtbuff, 6), "Hello\r");

  // A header alone has an empty text; the bytes of the text before are gone.
  testutil::write_file(path("NETMAIL/8.MSG"), testutil::build_msg(m).substr(0, 190));
  ASSERT_EQ(scan_msg(cfg.netmail[0].path, "8.MSG"), 1);
  EXPECT_EQ(store.loaded, 0u);
  EXPECT_EQ(getbyte(), -1);
}

TEST_F(FtscTest, FolderScanPacksEveryMessageOnce) {
  put("1.MSG", msg_to(101, "one\r"));
  put("2.msg", msg_to(101, "two\r"));  // any case
  put("10.MSG", msg_to(102, "ten\r"));
  MsgFields sent = msg_to(101);
  sent.attribute = MSG_SENT;
  put("3.MSG", sent);
  testutil::write_file(path("NETMAIL/notes.txt"), "not a message");
  std::filesystem::create_directories(path("NETMAIL/DIR.MSG"));
  EXPECT_FALSE(scan_ftsc(cfg.netmail[0].path));
  EXPECT_EQ(run.stats.netmail, 4);
  EXPECT_EQ(run.stats.netmail_out, 3);
  EXPECT_EQ(attr("1.MSG"), MSG_SENT);
  EXPECT_EQ(attr("2.msg"), MSG_SENT);
  EXPECT_EQ(attr("10.MSG"), MSG_SENT);
  // Everything was committed at the end of the folder.
  EXPECT_FALSE(batch_pending());
  const std::string pkt = read("OUT/00fa0065.out");
  EXPECT_NE(pkt.find("one\r"), std::string::npos);
  EXPECT_NE(pkt.find("two\r"), std::string::npos);
  EXPECT_TRUE(exists("OUT/00fa0066.out"));
  // A second run finds nothing to do.
  EXPECT_FALSE(scan_ftsc(cfg.netmail[0].path));
  EXPECT_EQ(run.stats.netmail_out, 3);
  EXPECT_EQ(read("OUT/00fa0065.out"), pkt);
}

}  // namespace

// A message already sent is passed over on its header, read without a
// lock: also while another program holds it (it is counted as scanned);
// a new message is locked and packed as ever.
TEST_F(FtscTest, SentMessageIsPassedOverOnItsHeaderWithoutALock) {
  MsgFields sent = msg_to(101);
  sent.attribute = MSG_CRASH | MSG_SENT;
  put("1.MSG", sent);
  put("2.MSG", msg_to(102, "new\r"));
  const std::string before = read("NETMAIL/1.MSG");
  testutil::FaultEnv fe;
  fe.hold_lock("1.MSG");
  EXPECT_FALSE(scan_ftsc(cfg.netmail[0].path));
  EXPECT_EQ(run.stats.netmail, 2);
  EXPECT_EQ(run.stats.netmail_out, 1);
  EXPECT_EQ(read("NETMAIL/1.MSG"), before);
  EXPECT_EQ(attr("2.MSG"), MSG_SENT);
}

// A folder of old mail with new messages among it, in pieces bigger than
// the first: every new one is packed once and marked, in the order of the
// folder, every old one stays as it is; a short file and a folder named
// like a message are met as the scan of one message meets them.
TEST_F(FtscTest, OldMailIsPassedOverAndNewMailAmongItPacked) {
  MsgFields sent = msg_to(101);
  sent.attribute = MSG_SENT;
  const std::string old_bytes = testutil::build_msg(sent);
  std::vector<int> fresh;
  for (int i = 1; i <= 1500; ++i) {
    const std::string name = std::to_string(i) + ".MSG";
    if (i % 97 == 0) {
      put(name, msg_to(101, "fresh " + std::to_string(i) + "\r"));
      fresh.push_back(i);
    } else {
      testutil::write_file(path("NETMAIL/" + name), old_bytes);
    }
  }
  testutil::write_file(path("NETMAIL/2000.MSG"), std::string(100, 'a'));
  std::filesystem::create_directories(path("NETMAIL/2001.MSG"));
  EXPECT_FALSE(scan_ftsc(cfg.netmail[0].path));
  EXPECT_EQ(run.stats.netmail, 1501);
  EXPECT_EQ(run.stats.netmail_out, static_cast<int>(fresh.size()));
  for (int i : fresh) EXPECT_EQ(attr(std::to_string(i) + ".MSG"), MSG_SENT) << i;
  EXPECT_EQ(read("NETMAIL/3.MSG"), old_bytes);
  // Each new message once, in the order the folder lists them.
  std::vector<int> listed;
  for (const auto& e : std::filesystem::directory_iterator(path("NETMAIL"))) {
    const std::string name = e.path().filename().string();
    const int number = std::atoi(name.c_str());
    if (std::find(fresh.begin(), fresh.end(), number) != fresh.end()) listed.push_back(number);
  }
  const std::string pkt = read("OUT/00fa0065.out");
  size_t at = 0;
  std::vector<int> order;
  while ((at = pkt.find("fresh ", at)) != std::string::npos) {
    order.push_back(std::stoi(pkt.substr(at + 6)));
    at += 6;
  }
  EXPECT_EQ(order, listed);
}
