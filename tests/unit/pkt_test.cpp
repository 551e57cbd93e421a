// The packet writer: packed messages, file names, busy flags, attaches and
// requests, the kill rules and the group commit of marks and deletions.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fault_env.h"
#include "pack_fixture.h"

namespace {

using packtest::header2p;
using packtest::msg_to;
using packtest::packed;
using testutil::MsgFields;

class PktTest : public packtest::PackFixture {};

TEST_F(PktTest, PackedMessageLayoutInOneWrite) {
  // A "to" of full width has no NUL on the disk; an empty date is filled
  // with now; a text without a last line end gets the Via line behind it.
  MsgFields m = msg_to(101, "Line one\rno end");
  m.to = std::string(36, 'T');
  m.date = "";
  m.attribute = 0x8123;
  m.cost = 7;
  testutil::write_file(path("NETMAIL/1.MSG"), testutil::build_msg(m));
  ASSERT_EQ(scan_msg("1.MSG"), 1);
  testutil::MemFile out;
  FTSCMSG h = store.msg;
  msgtopkt(&h, &out);
  m.date = "16 Dec 26  10:20:30";
  EXPECT_EQ(out.data, packed(m));
  EXPECT_EQ(out.writes, 1);
}

TEST_F(PktTest, TwoMessagesOneHeaderPasswordOnce) {
  cfg.ppass.push_back({{2, 250, 101, 0}, "SECRET"});
  cfg.num_passes = 1;
  MsgFields a = msg_to(101, "First\r");
  MsgFields b = msg_to(101, "Second\r");
  b.attribute = MSG_KILLSENT;
  put("1.MSG", a);
  put("2.MSG", b);
  EXPECT_EQ(pack("1.MSG"), 1);
  EXPECT_EQ(pack("2.MSG"), 1);
  // Not marked before the batch is on the disk.
  EXPECT_EQ(attr("1.MSG"), 0);
  EXPECT_TRUE(exists("NETMAIL/2.MSG"));
  EXPECT_EQ(batch_commit(), 0);
  EXPECT_EQ(read("OUT/00fa0065.out"),
            header2p(2, 250, 101, 0, "SECRET") + packed(a) + packed(b) + std::string(2, '\0'));
  EXPECT_EQ(attr("1.MSG"), MSG_SENT);
  EXPECT_FALSE(exists("NETMAIL/2.MSG"));
  EXPECT_EQ(main_log(), line('>', "Message #1 => 2:250/101.0 (NORMAL) (PASSWORD)\r\n") +
                            line('>', "Message #2 => 2:250/101.0 (NORMAL) (KILL/SENT)\r\n"));
  EXPECT_EQ(run.omess, 2);
  EXPECT_FALSE(exists("SEM/00fa0065.bsy"));
  EXPECT_FALSE(exists("SEM/00FA0065.BSY"));
}

TEST_F(PktTest, MessageTimeInTheSecondLog) {
  MsgFields m = msg_to(101);
  m.written_date = testutil::dos_date(2003, 7, 9);
  m.written_time = testutil::dos_time(23, 5, 58);
  put("1234567.MSG", m);
  EXPECT_EQ(pack_commit("1234567.MSG"), 1);
  EXPECT_EQ(second_log(), line('>', "Message #1234567 => 2:250/101.0 (NORMAL)\r\n") +
                              line('>', "Message Time/Date: 23:05:58  07-09-03\r\n"));
}

struct FlavourCase {
  uint16_t attribute;
  const char* kludge;
  int16_t pop;
  const char* file;
  const char* word;
};

TEST_F(PktTest, FlavourNamesAndLogWords) {
  const FlavourCase cases[] = {
      {0, "", 0, "OUT/00fa0065.out", " (NORMAL)"},
      {MSG_CRASH, "", 0, "OUT/00fa0066.cut", " (CRASH)"},
      {MSG_HOLD, "", 0, "OUT/00fa0067.hut", " (HOLD)"},
      {MSG_CRASH | MSG_HOLD, "", 0, "OUT/00fa0068.hut", " (CRASH)"},
      {0, "\x01" "FLAGS DIR\r", 0, "OUT/00fa0069.dut", " (DIRECT)"},
      {0, "\x01" "FLAGS IMM\r", 0, "OUT/00fa006a.cut", " (CRASH)"},
      {0, "\x01" "FLAGS IMM\r", 1, "OUT/00fa006b.iut", " (IMMEDIATE)"},
      {MSG_HOLD, "\x01" "FLAGS DIR IMM\r", 1, "OUT/00fa006c.hut", " (HOLD)"},
  };
  int node = 101;
  for (const FlavourCase& c : cases) {
    SCOPED_TRACE(c.file);
    cfg._pOp = c.pop;
    MsgFields m = msg_to(node, std::string(c.kludge) + "Hi\r");
    m.attribute = c.attribute;
    std::string name = std::to_string(node) + ".MSG";
    put(name, m);
    std::string before = main_log();
    EXPECT_EQ(pack_commit(name), 1);
    EXPECT_TRUE(exists(c.file));
    EXPECT_EQ(main_log().substr(before.size()),
              line('>', "Message #" + std::to_string(node) + " => 2:250/" + std::to_string(node) +
                            ".0" + c.word + "\r\n"));
    ++node;
  }
}

TEST_F(PktTest, PointFolderAndPlainFileFallback) {
  put("1.MSG", msg_to(101, "\x01TOPT 4\rHi\r"));
  EXPECT_EQ(pack_commit("1.MSG"), 1);
  ASSERT_TRUE(std::filesystem::is_directory(path("OUT/00fa0065.pnt")));
  EXPECT_EQ(read("OUT/00fa0065.pnt/00000004.out").substr(0, 58), header2p(2, 250, 101, 4));

  // A plain file where the point folder would be: the node's names, the
  // header still naming the point.
  testutil::write_file(path("OUT/00FA0066.PNT"), "x");
  put("2.MSG", msg_to(102, "\x01TOPT 4\rHi\r"));
  EXPECT_EQ(pack_commit("2.MSG"), 1);
  EXPECT_EQ(read("OUT/00fa0066.out").substr(0, 58), header2p(2, 250, 102, 4));
  EXPECT_EQ(read("OUT/00FA0066.PNT"), "x");
}

TEST_F(PktTest, ZoneFoldersAndTheZoneLimit) {
  put("1.MSG", msg_to(6, "\x01INTL 4095:5/6 2:250/100\rHi\r"));
  EXPECT_EQ(pack_commit("1.MSG"), 1);
  EXPECT_TRUE(exists("out.fff/00050006.out"));
  EXPECT_EQ(read("out.fff/00050006.out").substr(0, 58), header2p(4095, 5, 6, 0));

  for (const char* zone : {"4096", "65535"}) {
    SCOPED_TRACE(zone);
    put("2.MSG", msg_to(6, std::string("\x01INTL ") + zone + ":5/6 2:250/100\rHi\r"));
    std::string before = main_log();
    const int16_t omess = run.omess;
    EXPECT_EQ(pack_commit("2.MSG"), 0);
    EXPECT_EQ(attr("2.MSG"), 0);
    EXPECT_EQ(run.omess, omess);
    int16_t z = static_cast<int16_t>(std::stoi(zone));
    EXPECT_EQ(main_log().substr(before.size()),
              line('!', "Cannot create packet to " + std::to_string(z) +
                            ":5/6.0, zone number is too high.\r\n"));
  }
  EXPECT_FALSE(exists("out.1000"));
  EXPECT_FALSE(exists("SEM/00050006.bsy"));
}

TEST_F(PktTest, MailForTheNodeStays) {
  put("1.MSG", msg_to(100));  // the primary address
  put("2.MSG", msg_to(200));  // the extra address
  EXPECT_EQ(pack_commit("1.MSG"), 0);
  EXPECT_EQ(pack_commit("2.MSG"), 0);
  EXPECT_EQ(attr("1.MSG"), 0);
  EXPECT_EQ(attr("2.MSG"), 0);
  EXPECT_EQ(run.omess, 0);
  EXPECT_EQ(main_log(), "");
}

TEST_F(PktTest, BusyDestinationIsLeftAlone) {
  for (const char* flag : {"OUT/00FA0065.BSY", "SEM/00fa0065.bsy"}) {
    SCOPED_TRACE(flag);
    testutil::write_file(path(flag), "other");
    put("1.MSG", msg_to(101));
    const int16_t omess = run.omess;
    EXPECT_EQ(pack_commit("1.MSG"), 0);
    EXPECT_EQ(run.omess, omess + 1);  // counted all the same
    EXPECT_EQ(read(flag), "other");
    EXPECT_EQ(attr("1.MSG"), 0);
    EXPECT_FALSE(exists("OUT/00fa0065.out"));
    std::filesystem::remove(path(flag));
  }
  EXPECT_EQ(main_log(), "");
  // Without busy flags the same message goes out.
  cfg.multi_fig = 0;
  testutil::write_file(path("OUT/00FA0065.BSY"), "other");
  EXPECT_EQ(pack_commit("1.MSG"), 1);
  EXPECT_TRUE(exists("OUT/00fa0065.out"));
}

TEST_F(PktTest, BashDeletesEveryFlagFirst) {
  cfg._BASH = 1;
  testutil::write_file(path("OUT/00FA0065.BSY"), "");
  testutil::write_file(path("OUT/12345678.BSY"), "");
  testutil::write_file(path("SEM/ABCDABCD.BSY"), "");
  put("1.MSG", msg_to(101));
  EXPECT_EQ(pack_commit("1.MSG"), 1);
  EXPECT_FALSE(exists("OUT/12345678.BSY"));
  EXPECT_FALSE(exists("SEM/ABCDABCD.BSY"));
  EXPECT_TRUE(exists("OUT/00fa0065.out"));
}

TEST_F(PktTest, UnexpectedEndIsRepaired) {
  const std::string old = header2p(2, 250, 101, 0) + "partial";
  testutil::write_file(path("OUT/00fa0065.out"), old);
  MsgFields m = msg_to(101);
  put("1.MSG", m);
  EXPECT_EQ(pack_commit("1.MSG"), 1);
  std::string fixed = old.substr(0, old.size() - 3) + std::string(3, '\0');
  EXPECT_EQ(read("OUT/00fa0065.out"),
            fixed.substr(0, fixed.size() - 2) + packed(m) + std::string(2, '\0'));
  EXPECT_EQ(main_log().substr(0, main_log().find("\r\n") + 2),
            line('#', "WARNING: Unexpected end of packet in \"" + cfg.outbound + "00FA0065.OUT\"\r\n"));
}

// What is packed is held back and written per packet before the flush.  A
// packet the mailer takes (or another program changes) meanwhile gets
// nothing written into it, and the messages packed into it stay unmarked
// for the next run; the other packets of the batch are not affected.
TEST_F(PktTest, PacketTakenOrChangedMeanwhileGetsNothing) {
  struct Case {
    const char* name;
    bool taken;  // else another program appends to it
  };
  for (const Case& c : {Case{"taken", true}, Case{"changed", false}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(path("OUT"));
    std::filesystem::create_directories(path("OUT"));
    MsgFields a = msg_to(101, "A\r"), b = msg_to(101, "B\r"), other = msg_to(102, "C\r");
    put("1.MSG", a);
    put("2.MSG", b);
    put("3.MSG", other);
    const std::string h = header2p(2, 250, 101, 0);
    ASSERT_EQ(pack("1.MSG"), 1);
    // A new packet gets its first message at once; the next ones are held
    // back.
    const std::string first = h + packed(a) + std::string(2, '\0');
    EXPECT_EQ(read("OUT/00fa0065.out"), first);
    ASSERT_EQ(pack("2.MSG"), 1);
    EXPECT_EQ(read("OUT/00fa0065.out"), first);
    if (c.taken) {
      std::filesystem::rename(path("OUT/00fa0065.out"), path("OUT/taken.out"));
    } else {
      std::ofstream(path("OUT/00fa0065.out"), std::ios::app | std::ios::binary) << "XYZ";
    }
    ASSERT_EQ(pack("3.MSG"), 1);
    EXPECT_EQ(batch_commit(), 0);
    if (c.taken) {
      EXPECT_EQ(read("OUT/taken.out"), first);
      EXPECT_FALSE(exists("OUT/00fa0065.out"));
    } else {
      EXPECT_EQ(read("OUT/00fa0065.out"), first + "XYZ");
    }
    // Both stay unmarked (the first may go twice: a duplicate, never a
    // loss); the other packet of the batch is not affected.
    EXPECT_EQ(attr("1.MSG"), 0);
    EXPECT_EQ(attr("2.MSG"), 0);
    EXPECT_EQ(read("OUT/00fa0066.out"), header2p(2, 250, 102, 0) + packed(other) + std::string(2, '\0'));
    EXPECT_EQ(attr("3.MSG"), MSG_SENT);
    // The next run packs them again, behind whatever the path holds now
    // ("XYZ" is taken for a cut-off end and repaired).
    ASSERT_EQ(pack("1.MSG"), 1);
    ASSERT_EQ(pack("2.MSG"), 1);
    EXPECT_EQ(batch_commit(), 0);
    EXPECT_EQ(attr("1.MSG"), MSG_SENT);
    EXPECT_EQ(attr("2.MSG"), MSG_SENT);
    const std::string start = c.taken ? h : first + std::string(1, '\0');
    EXPECT_EQ(read("OUT/00fa0065.out"), start + packed(a) + packed(b) + std::string(2, '\0'));
  }
}

// Packets hold back at most 64 KB: a long run of messages to one node is
// written as it goes, and the messages keep their order.
TEST_F(PktTest, HeldBackBytesAreWrittenAsTheyGrow) {
  const std::string text(7000, 'x');
  std::string expect = header2p(2, 250, 101, 0);
  for (int i = 1; i <= 12; ++i) {
    MsgFields m = msg_to(101, std::to_string(i) + text + "\r");
    put(std::to_string(i) + ".MSG", m);
    ASSERT_EQ(pack(std::to_string(i) + ".MSG"), 1);
    expect += packed(m);
  }
  const size_t on_disk = read("OUT/00fa0065.out").size();
  EXPECT_GT(on_disk, 64u * 1024);  // written before the commit
  EXPECT_EQ(batch_commit(), 0);
  EXPECT_EQ(read("OUT/00fa0065.out"), expect + std::string(2, '\0'));
}

// A full batch is flushed (and its messages marked) by a second thread
// while the next batch is packed; the commit at the end waits for it.
TEST_F(PktTest, FullBatchIsFlushedWhileTheNextIsPacked) {
  ASSERT_TRUE(plat::env()->threads_ok());
  const int count = static_cast<int>(BATCH_MESSAGES) + 50;
  std::string expect[2] = {header2p(2, 250, 101, 0), header2p(2, 250, 102, 0)};
  for (int i = 1; i <= count; ++i) {
    MsgFields m = msg_to(101 + i % 2, "Text " + std::to_string(i) + "\r");
    const std::string name = std::to_string(i) + ".MSG";
    put(name, m);
    ASSERT_EQ(pack(name), 1);
    expect[i % 2] += packed(m);
  }
  EXPECT_EQ(batch_commit(), 0);
  for (int i = 1; i <= count; ++i) ASSERT_EQ(attr(std::to_string(i) + ".MSG"), MSG_SENT) << i;
  EXPECT_EQ(read("OUT/00fa0065.out"), expect[0] + std::string(2, '\0'));
  EXPECT_EQ(read("OUT/00fa0066.out"), expect[1] + std::string(2, '\0'));
  EXPECT_TRUE(std::filesystem::is_empty(path("SEM")));
  EXPECT_FALSE(batch_pending());
}

// A held-back write that fails ends the run as a packet that cannot be
// created does (exit code 50), after the messages packed into the other
// packets are committed; the messages of the failed packet stay unmarked.
TEST_F(PktTest, FailedHeldBackWriteEndsTheRunWith50) {
  put("1.MSG", msg_to(101, "A\r"));
  put("2.MSG", msg_to(101, "B\r"));
  put("3.MSG", msg_to(102));
  EXPECT_EXIT(
      {
        testutil::FaultEnv fe;
        // The first write (header and message 1) works, the held-back one
        // of message 2 does not.
        fe.fail_nth(testutil::Fault::Write, 2, 0, "00fa0065");
        pack("1.MSG");
        pack("2.MSG");
        pack("3.MSG");
        batch_commit();
      },
      ::testing::ExitedWithCode(50), "");
  EXPECT_EQ(attr("1.MSG"), 0);
  EXPECT_EQ(attr("2.MSG"), 0);
  EXPECT_EQ(attr("3.MSG"), MSG_SENT);
  EXPECT_EQ(read("OUT/00fa0065.out"), header2p(2, 250, 101, 0) + packed(msg_to(101, "A\r")) + std::string(2, '\0'));
  EXPECT_NE(read("main.log").find(line('!', "FATAL: Could not create " + cfg.outbound + "00FA0065.OUT\r\n")),
            std::string::npos)
      << read("main.log");
}

TEST_F(PktTest, AttachLinesCarryHostPaths) {
  testutil::write_file(path("FILES/ONE.ZIP"), "1");
  testutil::write_file(path("FILES/two.zip"), "2");
  testutil::write_file(path("FILES/A.TXT"), "a");
  const std::string files = path("FILES");
  setenv("ORX_DRIVE_F", files.c_str(), 1);
  MsgFields m = msg_to(101, "\x01" "FLAGS KFS\rHi\r");
  m.attribute = MSG_FILEATT;
  m.subj = "F:\\ONE.ZIP ^F:\\TWO.ZIP NOFILE";
  put("1.MSG", m);
  EXPECT_EQ(pack_commit("1.MSG"), 1);
  EXPECT_EQ(read("OUT/00fa0065.flo"),
            "^" + files + "/ONE.ZIP\r\n^" + files + "/two.zip\r\n^NOFILE\r\n");
  const std::string log = main_log();
  EXPECT_NE(log.find(line('>', "        ATTACH: F:\\ONE.ZIP (KILL)\r\n")), std::string::npos);
  EXPECT_NE(log.find(line('>', "        ATTACH: ^F:\\TWO.ZIP (KILL)\r\n")), std::string::npos);
  EXPECT_NE(log.find(line('#', "        ATTACH: NOFILE (MISSING) (KILL)\r\n")), std::string::npos);
  EXPECT_EQ(attr("1.MSG"), MSG_FILEATT | MSG_SENT);

  // "#" truncates; a wildcard gives one line per file; no flags: no mark.
  MsgFields t = msg_to(102);
  t.attribute = MSG_FILEATT;
  t.subj = "#F:\\ONE.ZIP F:\\*.TXT";
  put("2.MSG", t);
  EXPECT_EQ(pack_commit("2.MSG"), 1);
  EXPECT_EQ(read("OUT/00fa0066.flo"), "#" + files + "/ONE.ZIP\r\n" + files + "/A.TXT\r\n");
  EXPECT_NE(main_log().find(line('>', "        ATTACH: #F:\\ONE.ZIP (TRUNC)\r\n")),
            std::string::npos);
  EXPECT_NE(main_log().find(line('>', "        ATTACH: F:\\*.TXT\r\n")), std::string::npos);
  unsetenv("ORX_DRIVE_F");
}

TEST_F(PktTest, InTransitAttachIsNotQueued) {
  testutil::write_file(path("FILES/ONE.ZIP"), "1");
  MsgFields m = msg_to(101);
  m.orig_node = 50;  // not one of the node's addresses
  m.attribute = MSG_FILEATT;
  m.subj = path("FILES/ONE.ZIP");
  put("1.MSG", m);
  EXPECT_EQ(pack_commit("1.MSG"), 1);
  EXPECT_FALSE(exists("OUT/00fa0065.flo"));
  EXPECT_EQ(read("OUT/00fa0065.out"), header2p(2, 250, 101, 0) + packed(m) + std::string(2, '\0'));
  EXPECT_NE(main_log().find(line('#', "        ATTACH: " + m.subj + " (IN TRANSIT, NOT QUEUED)\r\n")),
            std::string::npos);
  EXPECT_EQ(attr("1.MSG"), MSG_FILEATT | MSG_SENT);
  EXPECT_EQ(run.intransit, 1);

  // From the extra address the node's own rules apply.
  m.orig_node = 200;
  put("2.MSG", m);
  EXPECT_EQ(pack_commit("2.MSG"), 1);
  EXPECT_EQ(read("OUT/00fa0065.flo"), m.subj + "\r\n");
}

TEST_F(PktTest, RequestsAndTheMixedCase) {
  MsgFields r = msg_to(101);
  r.attribute = MSG_FILEREQ;
  r.subj = "FILES NODELIST.*";
  put("1.MSG", r);
  EXPECT_EQ(pack_commit("1.MSG"), 1);
  EXPECT_EQ(read("OUT/00fa0065.req"), "FILES\r\nNODELIST.*\r\n");
  EXPECT_NE(main_log().find(line('>', "        REQUEST: NODELIST.*\r\n")), std::string::npos);

  MsgFields both = msg_to(102);
  both.attribute = MSG_FILEREQ | MSG_FILEATT;
  both.subj = "FILES";
  put("2.MSG", both);
  EXPECT_EQ(pack_commit("2.MSG"), 1);
  EXPECT_FALSE(exists("OUT/00fa0066.flo"));
  EXPECT_FALSE(exists("OUT/00fa0066.req"));
  EXPECT_NE(main_log().find(line(
                '#', "ERROR: Attach and Request not allowed in same message, files skipped.\r\n")),
            std::string::npos);
  EXPECT_EQ(attr("2.MSG"), MSG_FILEREQ | MSG_FILEATT | MSG_SENT);

  // An attach from the node with an empty subject still makes the file.
  MsgFields e = msg_to(103);
  e.attribute = MSG_FILEATT;
  e.subj = "";
  put("3.MSG", e);
  EXPECT_EQ(pack_commit("3.MSG"), 1);
  EXPECT_TRUE(exists("OUT/00fa0067.flo"));
  EXPECT_EQ(read("OUT/00fa0067.flo"), "");
}

TEST_F(PktTest, KillNullWithAnAttach) {
  cfg.KILLNULL = 1;
  testutil::write_file(path("FILES/ONE.ZIP"), "1");
  MsgFields m = msg_to(101, "\x01MSGID: 2:250/100 1\r\r");
  m.attribute = MSG_FILEATT;
  m.subj = path("FILES/ONE.ZIP");
  put("1.MSG", m);
  EXPECT_EQ(pack("1.MSG"), 1);
  EXPECT_TRUE(exists("NETMAIL/1.MSG"));  // deleted only with the batch
  EXPECT_EQ(batch_commit(), 0);
  EXPECT_FALSE(exists("NETMAIL/1.MSG"));
  EXPECT_FALSE(exists("OUT/00fa0065.out"));
  EXPECT_EQ(read("OUT/00fa0065.flo"), m.subj + "\r\n");
  EXPECT_NE(main_log().find(line('>', "Message #1 => 2:250/101.0 (NORMAL) (NULL KILLED)\r\n")),
            std::string::npos);
}

struct KillCase {
  uint16_t attribute;
  uint16_t multi_fig;
  int orig_node;  // 50: in transit
  bool deleted;
};

TEST_F(PktTest, KillRules) {
  const KillCase cases[] = {
      {0, 0, 100, false},
      {MSG_KILLSENT, 0, 100, true},
      {0, MF_KILL_ALL, 100, true},
      {MSG_KILLSENT, MF_KILL_NONE, 100, false},
      {MSG_KILLSENT, MF_KILL_NONE | MF_KILL_ALL, 100, false},
      {0, MF_KILL_INTRANSIT, 100, false},
      {0, MF_KILL_INTRANSIT, 50, true},
      {0, MF_KILL_INTRANSIT | MF_KILL_NONE, 50, true},
  };
  int n = 1;
  for (const KillCase& c : cases) {
    SCOPED_TRACE(n);
    cfg.multi_fig = c.multi_fig;
    MsgFields m = msg_to(101);
    m.attribute = c.attribute;
    m.orig_node = static_cast<uint16_t>(c.orig_node);
    const std::string name = std::to_string(n) + ".MSG";
    put(name, m);
    EXPECT_EQ(pack_commit(name), 1);
    EXPECT_EQ(exists("NETMAIL/" + name), !c.deleted);
    if (!c.deleted) {
      EXPECT_EQ(attr(name), c.attribute | MSG_SENT);
    }
    ++n;
  }
}

TEST_F(PktTest, FailedFlushLeavesMessagesAsTheyWere) {
  MsgFields a = msg_to(101), b = msg_to(102);
  b.attribute = MSG_KILLSENT;
  put("1.MSG", a);
  put("2.MSG", b);
  testutil::FaultEnv fe;
  fe.fail_always(testutil::Fault::Sync, 0, "00fa0066");
  EXPECT_EQ(pack("1.MSG"), 1);
  EXPECT_EQ(pack("2.MSG"), 1);
  EXPECT_EQ(batch_commit(), 1);
  EXPECT_EQ(attr("1.MSG"), 0);
  EXPECT_EQ(attr("2.MSG"), MSG_KILLSENT);
  EXPECT_NE(main_log().find(line('!', "ERROR: Could not flush ")), std::string::npos);
  // The next batch works again.
  fe.clear();
  EXPECT_EQ(pack_commit("1.MSG"), 1);
  EXPECT_EQ(attr("1.MSG"), MSG_SENT);
}

TEST_F(PktTest, EverythingWrittenIsFlushedBeforeTheMarks) {
  testutil::write_file(path("FILES/ONE.ZIP"), "1");
  MsgFields m = msg_to(6, "\x01INTL 3:5/6 2:250/100\rHi\r");
  m.attribute = MSG_FILEATT;
  m.subj = path("FILES/ONE.ZIP");
  put("1.MSG", m);
  testutil::FaultEnv fe;
  EXPECT_EQ(pack_commit("1.MSG"), 1);
  // Packet and flow file, and the folders that got new entries: the zone
  // folder's parent and the zone folder itself.
  EXPECT_EQ(fe.calls(testutil::Fault::Sync), 2);
  EXPECT_EQ(fe.calls(testutil::Fault::SyncDir), 2);
  EXPECT_EQ(attr("1.MSG"), MSG_FILEATT | MSG_SENT);
}

// The message file stays open, locked against others, from the scan to the
// commit, which sets Sent through that descriptor: no second open.
TEST_F(PktTest, MessageKeptOpenAndMarkedAfterTheCommit) {
  MsgFields m = msg_to(101);
  m.attribute = MSG_KILLSENT | MSG_CRASH;
  put("1.MSG", m);
  put("2.MSG", msg_to(102));
  testutil::FaultEnv fe;
  ASSERT_EQ(pack("1.MSG"), 1);
  ASSERT_EQ(pack("2.MSG"), 1);
  plat::OpenMode lock;
  lock.access = plat::Access::ReadWrite;
  lock.share = plat::Share::DenyAll;
  EXPECT_EQ(plat::env()->open(path("NETMAIL/2.MSG"), lock), nullptr);  // still ours
  EXPECT_EQ(plat::env()->last_error(), plat::kSharingViolation);
  EXPECT_EQ(attr("2.MSG"), 0);
  const int opens = fe.calls(testutil::Fault::Open);
  EXPECT_EQ(batch_commit(), 0);
  EXPECT_EQ(fe.calls(testutil::Fault::Open), opens);
  EXPECT_EQ(attr("2.MSG"), MSG_SENT);
  EXPECT_FALSE(exists("NETMAIL/1.MSG"));  // marked, then deleted by KillSent
  EXPECT_NE(plat::env()->open(path("NETMAIL/2.MSG"), lock), nullptr);  // released
}

// A message another program holds at scan time is read without a lock and
// marked by a fresh open at the commit; still held then, it stays unmarked.
TEST_F(PktTest, MessageLockedAtScanTimeIsMarkedByAFreshOpen) {
  for (bool free_at_commit : {true, false}) {
    SCOPED_TRACE(free_at_commit);
    MsgFields m = msg_to(101);
    m.attribute = MSG_CRASH;
    put("1.MSG", m);
    testutil::FaultEnv fe;
    fe.hold_lock("1.MSG");
    ASSERT_EQ(pack("1.MSG"), 1);
    if (free_at_commit) fe.clear();
    const int opens = fe.calls(testutil::Fault::Open);
    EXPECT_EQ(batch_commit(), 0);
    EXPECT_EQ(fe.calls(testutil::Fault::Open), opens + 1);
    EXPECT_EQ(attr("1.MSG"), free_at_commit ? (MSG_CRASH | MSG_SENT) : MSG_CRASH);
  }
}

// The busy flag of a destination is made at its first message of the
// batch, held across the next ones and removed by the commit.
TEST_F(PktTest, BusyFlagHeldAcrossTheBatchAndRemovedByTheCommit) {
  put("1.MSG", msg_to(101, "A\r"));
  put("2.MSG", msg_to(101, "B\r"));
  put("3.MSG", msg_to(102, "C\r"));
  testutil::FaultEnv fe;
  ASSERT_EQ(pack("1.MSG"), 1);
  EXPECT_TRUE(exists("SEM/00fa0065.bsy"));
  const int opens = fe.calls(testutil::Fault::Open);
  ASSERT_EQ(pack("2.MSG"), 1);
  EXPECT_TRUE(exists("SEM/00fa0065.bsy"));
  // The second message opened its own file only (no flag, no packet).
  EXPECT_EQ(fe.calls(testutil::Fault::Open), opens + 1);
  ASSERT_EQ(pack("3.MSG"), 1);
  EXPECT_TRUE(exists("SEM/00fa0066.bsy"));
  EXPECT_TRUE(batch_pending());
  EXPECT_EQ(batch_commit(), 0);
  EXPECT_TRUE(std::filesystem::is_empty(path("SEM")));
  EXPECT_EQ(attr("1.MSG"), MSG_SENT);
  EXPECT_EQ(attr("2.MSG"), MSG_SENT);
  EXPECT_EQ(attr("3.MSG"), MSG_SENT);
  EXPECT_FALSE(batch_pending());
}

// Busy flags kept in the outbound itself (the semaphore folder is the
// outbound): the flag the batch holds is not taken for a mailer's.
TEST_F(PktTest, FlagHeldInTheOutboundIsNotTheMailers) {
  cfg.semaphore = cfg.outbound;
  put("1.MSG", msg_to(101, "A\r"));
  put("2.MSG", msg_to(101, "B\r"));
  ASSERT_EQ(pack("1.MSG"), 1);
  EXPECT_TRUE(exists("OUT/00fa0065.bsy"));
  ASSERT_EQ(pack("2.MSG"), 1);
  EXPECT_EQ(batch_commit(), 0);
  EXPECT_FALSE(exists("OUT/00fa0065.bsy"));
  EXPECT_EQ(attr("1.MSG"), MSG_SENT);
  EXPECT_EQ(attr("2.MSG"), MSG_SENT);
  // A flag the batch does not hold still means busy.
  put("3.MSG", msg_to(101, "C\r"));
  testutil::write_file(path("OUT/00fa0065.bsy"), "mailer");
  EXPECT_EQ(pack("3.MSG"), 0);
  EXPECT_EQ(batch_commit(), 0);
  EXPECT_EQ(read("OUT/00fa0065.bsy"), "mailer");
}

// A mailer that starts a session with the destination between two of its
// messages: the second one is held back as busy, the first goes out.
TEST_F(PktTest, MailerFlagAppearingBetweenTwoMessages) {
  MsgFields a = msg_to(101, "A\r"), b = msg_to(101, "B\r");
  put("1.MSG", a);
  put("2.MSG", b);
  ASSERT_EQ(pack("1.MSG"), 1);
  testutil::write_file(path("OUT/00FA0065.BSY"), "mailer");
  EXPECT_EQ(pack("2.MSG"), 0);
  EXPECT_EQ(batch_commit(), 0);
  EXPECT_EQ(read("OUT/00fa0065.out"), header2p(2, 250, 101, 0) + packed(a) + std::string(2, '\0'));
  EXPECT_EQ(attr("1.MSG"), MSG_SENT);
  EXPECT_EQ(attr("2.MSG"), 0);
  EXPECT_EQ(read("OUT/00FA0065.BSY"), "mailer");
  EXPECT_FALSE(exists("SEM/00fa0065.bsy"));
  EXPECT_EQ(main_log(), line('>', "Message #1 => 2:250/101.0 (NORMAL)\r\n"));
}

// The log lines of a batch reach the log file when the batch is committed.
TEST_F(PktTest, LogLinesReachTheFileAtTheCommit) {
  put("1.MSG", msg_to(101));
  ASSERT_EQ(pack("1.MSG"), 1);
  EXPECT_EQ(read("main.log"), "");
  EXPECT_EQ(batch_commit(), 0);
  EXPECT_EQ(read("main.log"), line('>', "Message #1 => 2:250/101.0 (NORMAL)\r\n"));
  EXPECT_EQ(read("second.log"), line('>', "Message #1 => 2:250/101.0 (NORMAL)\r\n") +
                                    line('>', "Message Time/Date: 00:00:00  00-00-80\r\n"));
}

}  // namespace
