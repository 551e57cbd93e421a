// The packet writer: packed messages, file names, busy flags, attaches and
// requests, the kill rules and the group commit of marks and deletions.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/run_state.h"
#include "core/settings.h"
#include "fault_env.h"
#include "message/current_message.h"
#include "message/stored_message.h"
#include "outbound/busy.h"
#include "pack_fixture.h"
#include "packets/packed_message.h"
#include "pkt_reader.h"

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
  ASSERT_EQ(scan_msg(cfg.netmail[0].path, "1.MSG"), 1);
  testutil::MemFile out;
  StoredHeader h = store.msg;
  write_packed_message(&h, &out);
  m.date = "16 Dec 26  10:20:30";
  EXPECT_EQ(out.data, packed(m));
  EXPECT_EQ(out.writes, 1);
}

TEST_F(PktTest, TwoMessagesOneHeaderPasswordOnce) {
  cfg.packet_passwords.push_back({{2, 250, 101, 0}, "SECRET"});
  cfg.packet_password_count = 1;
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
  EXPECT_EQ(run.stats.netmail_out, 2);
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
    cfg.portal_outbound = c.pop;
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
  // The zone folder is spelt like the outbound ("OUT"), with the zone in
  // lower-case digits: as the mailer looks for it.
  EXPECT_TRUE(exists("OUT.fff/00050006.out"));
  EXPECT_EQ(read("OUT.fff/00050006.out").substr(0, 58), header2p(4095, 5, 6, 0));

  for (const char* zone : {"4096", "65535"}) {
    SCOPED_TRACE(zone);
    put("2.MSG", msg_to(6, std::string("\x01INTL ") + zone + ":5/6 2:250/100\rHi\r"));
    std::string before = main_log();
    const uint64_t omess = run.stats.netmail_out;
    EXPECT_EQ(pack_commit("2.MSG"), 0);
    EXPECT_EQ(attr("2.MSG"), 0);
    EXPECT_EQ(run.stats.netmail_out, omess);
    const uint16_t z = static_cast<uint16_t>(std::stoi(zone));
    EXPECT_EQ(main_log().substr(before.size()),
              line('!', "Cannot create packet to " + std::to_string(z) +
                            ":5/6.0, zone number is too high.\r\n"));
  }
  EXPECT_FALSE(exists("OUT.1000"));
  EXPECT_FALSE(exists("out.1000"));
  EXPECT_FALSE(exists("SEM/00050006.bsy"));
}

// An address that names no node, one that could not be read (zone 0) or
// one with a field of 65535 (which names no node; patterns mark their
// wildcard apart), is refused as a zone that is too high is: its line,
// nothing written, marked or flagged.
TEST_F(PktTest, AddressesThatNameNoNodeAreRefused) {
  struct Case {
    const char* kludges;
    uint16_t net, node;
    const char* shown;
  };
  const Case cases[] = {
      {"\x01INTL 0:5/6 2:250/100\r", 5, 6, "0:5/6.0"},
      {"", 65535, 6, "2:65535/6.0"},
      {"", 250, 65535, "2:250/65535.0"},
      {"\x01TOPT 65535\r", 250, 101, "2:250/101.65535"},
      {"\x01INTL 3:65535/6 2:250/100\r", 65535, 6, "3:65535/6.0"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    MsgFields m = msg_to(6, std::string(c.kludges) + "Hi\r");
    m.dest_net = c.net;
    m.dest_node = c.node;
    const std::string name = std::to_string(++n) + ".MSG";
    put(name, m);
    const std::string before = main_log();
    const uint64_t omess = run.stats.netmail_out;
    EXPECT_EQ(pack_commit(name), 0);
    EXPECT_EQ(attr(name), 0);
    EXPECT_EQ(run.stats.netmail_out, omess);
    EXPECT_EQ(main_log().substr(before.size()),
              line('!', std::string("Cannot create packet to ") + c.shown + ", address is not valid.\r\n"));
  }
  for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
    const std::string f = e.path().filename().string();
    EXPECT_TRUE(f == "NETMAIL" || f == "OUT" || f == "SEM" || f == "main.log" || f == "second.log") << f;
  }
  EXPECT_TRUE(std::filesystem::is_empty(path("OUT")));
  EXPECT_TRUE(std::filesystem::is_empty(path("SEM")));
}

// Nets and nodes above 32767 are addresses like any other: packed and
// named with their 16-bit hexadecimal form.
TEST_F(PktTest, NetsAndNodesAbove32767ArePacked) {
  MsgFields m = msg_to(50000, "Hi\r");
  m.dest_net = 40000;
  put("1.MSG", m);
  EXPECT_EQ(pack_commit("1.MSG"), 1);
  EXPECT_EQ(attr("1.MSG"), MSG_SENT);
  EXPECT_TRUE(exists("OUT/9c40c350.out"));
  EXPECT_EQ(read("OUT/9c40c350.out").substr(0, 58), header2p(2, 40000, 50000, 0));
}

TEST_F(PktTest, MailForTheNodeStays) {
  put("1.MSG", msg_to(100));  // the primary address
  put("2.MSG", msg_to(200));  // the extra address
  EXPECT_EQ(pack_commit("1.MSG"), 0);
  EXPECT_EQ(pack_commit("2.MSG"), 0);
  EXPECT_EQ(attr("1.MSG"), 0);
  EXPECT_EQ(attr("2.MSG"), 0);
  EXPECT_EQ(run.stats.netmail_out, 0);
  EXPECT_EQ(main_log(), "");
}

// A destination whose flag, or a flag that covers it, another program
// holds: the flag the mailers take (the node's in its zone folder, the
// point's in its point folder), the semaphore folder's, and for a point
// its node's.  The message stays (not counted in Net Out), the flag is left,
// and the destination is said once per run, naming the flag by its host
// path.
TEST_F(PktTest, BusyDestinationIsLeftAlone) {
  std::filesystem::create_directories(path("OUT/00fa0065.pnt"));
  struct Case {
    const char* flag;
    int point;
  } cases[] = {
      {"OUT/00FA0065.BSY", 0},          {"SEM/00fa0065.bsy", 0},
      {"OUT/00fa0065.pnt/00000007.bsy", 7}, {"OUT/00fa0065.bsy", 7},
      {"SEM/00fa0065.bsy", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.flag) + " for point " + std::to_string(c.point));
    testutil::write_file(path(c.flag), "other");
    put("1.MSG", msg_to(101, c.point ? "\x01TOPT " + std::to_string(c.point) + "\rHi\r" : "Hi\r"));
    const uint64_t omess = run.stats.netmail_out;
    EXPECT_EQ(pack_commit("1.MSG"), 0);
    EXPECT_EQ(run.stats.netmail_out, omess);  // not packed, not counted
    EXPECT_EQ(read(c.flag), "other");
    EXPECT_EQ(attr("1.MSG"), 0);
    EXPECT_FALSE(exists("OUT/00fa0065.out"));
    EXPECT_FALSE(exists("OUT/00fa0065.pnt/00000007.out"));
    std::filesystem::remove(path(c.flag));
  }
  EXPECT_EQ(main_log(), line('>', "2:250/101.0 is busy (" + path("OUT/00FA0065.BSY") +
                                      " held by another program): left for the next run\r\n") +
                            line('>', "2:250/101.7 is busy (" + path("OUT/00fa0065.pnt/00000007.bsy") +
                                      " held by another program): left for the next run\r\n"));
  // A point's own flag does not hold its node back, nor another point.
  testutil::write_file(path("OUT/00fa0065.pnt/00000007.bsy"), "other");
  put("2.MSG", msg_to(101));
  put("3.MSG", msg_to(101, "\x01TOPT 8\rHi\r"));
  EXPECT_EQ(pack_commit("2.MSG"), 1);
  EXPECT_EQ(pack_commit("3.MSG"), 1);
  EXPECT_TRUE(exists("OUT/00fa0065.out"));
  EXPECT_TRUE(exists("OUT/00fa0065.pnt/00000008.out"));
  // Without busy flags the same message goes out.
  cfg.busy_flags = false;
  testutil::write_file(path("OUT/00FA0065.BSY"), "other");
  EXPECT_EQ(pack_commit("1.MSG"), 1);
  EXPECT_EQ(attr("1.MSG"), MSG_SENT);
}

TEST_F(PktTest, BashDeletesEveryFlagFirst) {
  cfg.delete_busy_flags = 1;
  testutil::write_file(path("OUT/00FA0065.BSY"), "");
  testutil::write_file(path("OUT/12345678.BSY"), "");
  testutil::write_file(path("SEM/ABCDABCD.BSY"), "");
  put("1.MSG", msg_to(101));
  EXPECT_EQ(pack_commit("1.MSG"), 1);
  EXPECT_FALSE(exists("OUT/12345678.BSY"));
  EXPECT_FALSE(exists("SEM/ABCDABCD.BSY"));
  EXPECT_TRUE(exists("OUT/00fa0065.out"));
}

// A packet on the disk that is damaged is never appended to behind the
// damage, and no byte of a message in it is written over: what is no
// packet is moved aside whole and a new packet started; a packet whose
// messages are whole but whose terminator is missing keeps them all;
// what cannot be read behind its messages (a message cut off among it) is
// moved aside and the new message goes where the terminator belongs.
// Every result reads strictly.
TEST_F(PktTest, DamagedPacketsAreNotAppendedBehindTheDamage) {
  const std::string h = header2p(2, 250, 101, 0);
  const std::string earlier = packed(msg_to(101, "Earlier\r"));
  enum Says { kNothing, kNoPacket, kJunk, kNoEnd };
  struct Case {
    const char* name;
    std::string old;
    std::string kept;   // of the old bytes, what stays at the packet's start
    std::string aside;  // what goes to 00FA0065.BAD ("" none)
    Says says;
  };
  const Case cases[] = {
      {"one byte", "\x01", "", "\x01", kNoPacket},
      {"three zeros", std::string(3, '\0'), "", std::string(3, '\0'), kNoPacket},
      {"a header only", h, "", h, kNoPacket},
      {"no packet header", std::string(80, 'x'), "", std::string(80, 'x'), kNoPacket},
      {"junk behind the terminator", h + earlier + std::string(2, '\0') + "JUNK", h + earlier, "JUNK", kJunk},
      {"junk in place of a message", h + earlier + "JUNKJUNK", h + earlier, "JUNKJUNK", kJunk},
      {"a header and a terminator", h + std::string(2, '\0'), h, "", kNothing},
      // The text of the last message ends in its NUL: it is whole.
      {"the last message whole, no terminator", h + earlier, h + earlier, "", kNoEnd},
      {"the last message whole, half a terminator", h + earlier + '\0', h + earlier, "", kNoEnd},
      {"a header and half a terminator", h + '\0', "", h + '\0', kNoPacket},
      {"the last message cut off in its subject", h + earlier + earlier.substr(0, 45), h + earlier,
       earlier.substr(0, 45), kJunk},
      {"the last message cut off one byte into its text", h + earlier + earlier.substr(0, 48), h + earlier,
       earlier.substr(0, 48), kJunk},
      {"the last message cut off before the NUL of its text", h + earlier + earlier.substr(0, earlier.size() - 1),
       h + earlier, earlier.substr(0, earlier.size() - 1), kJunk},
      {"one byte of a message behind the last one", h + earlier + "\x02", h + earlier, "\x02", kJunk},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(path("OUT"));
    std::filesystem::create_directories(path("OUT"));
    testutil::write_file(path("OUT/00fa0065.out"), c.old);
    MsgFields m = msg_to(101, std::string("New ") + c.name + "\r");
    const std::string name = std::to_string(++n) + ".MSG";
    put(name, m);
    const size_t log_at = main_log().size();
    EXPECT_EQ(pack_commit(name), 1);
    const std::string got = read("OUT/00fa0065.out");
    const testutil::ReadPacket p = testutil::read_packet(got);
    EXPECT_TRUE(p.ok) << p.error;
    EXPECT_EQ(got, (c.says == kNoPacket ? h : c.kept) + packed(m) + std::string(2, '\0'));
    EXPECT_EQ(read("OUT/00fa0065.bad"), c.aside);
    const std::string log = main_log().substr(log_at);
    const std::string pkt = cfg.outbound + "00FA0065.OUT", bad = cfg.outbound + "00FA0065.BAD";
    const std::string said[] = {
        "", "WARNING: \"" + pkt + "\" is not a packet, moved to \"" + bad + "\"\r\n",
        "WARNING: Bytes behind the end of packet \"" + pkt + "\" moved to \"" + bad + "\"\r\n",
        "WARNING: Unexpected end of packet in \"" + pkt + "\"\r\n"};
    if (c.says == kNothing) {
      EXPECT_EQ(log.find("WARNING"), std::string::npos) << log;
    } else {
      EXPECT_NE(log.find(line('#', shown(said[c.says]))), std::string::npos) << log;
      EXPECT_EQ(log.find("WARNING", log.find("WARNING") + 1), std::string::npos) << log;
    }
    EXPECT_EQ(attr(name), MSG_SENT);
  }
  // A second damaged packet beside a kept one gets the next free name.
  testutil::write_file(path("OUT/00fa0065.bad"), "kept before");
  testutil::write_file(path("OUT/00fa0065.out"), "\x02");
  put("99.MSG", msg_to(101));
  EXPECT_EQ(pack_commit("99.MSG"), 1);
  EXPECT_EQ(read("OUT/00fa0065.bad"), "kept before");
  EXPECT_EQ(read("OUT/00fa0065.b00"), "\x02");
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
    // ("XYZ" behind the terminator is moved aside first).
    ASSERT_EQ(pack("1.MSG"), 1);
    ASSERT_EQ(pack("2.MSG"), 1);
    EXPECT_EQ(batch_commit(), 0);
    EXPECT_EQ(attr("1.MSG"), MSG_SENT);
    EXPECT_EQ(attr("2.MSG"), MSG_SENT);
    const std::string start = c.taken ? h : h + packed(a);
    EXPECT_EQ(read("OUT/00fa0065.out"), start + packed(a) + packed(b) + std::string(2, '\0'));
    if (!c.taken) {
      EXPECT_EQ(read("OUT/00fa0065.bad"), "XYZ");
    }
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
  {
    testutil::FaultEnv fe;
    // The first write (header and message 1) works, the held-back one of
    // message 2 does not.
    fe.fail_nth(testutil::Fault::Write, 2, 0, "00fa0065.out");
    pack("1.MSG");
    pack("2.MSG");
    pack("3.MSG");
    EXPECT_FALSE(fatal_);
    EXPECT_EQ(commit_code(), 50);
  }
  flush_logs();
  EXPECT_EQ(attr("1.MSG"), 0);
  EXPECT_EQ(attr("2.MSG"), 0);
  EXPECT_EQ(attr("3.MSG"), MSG_SENT);
  EXPECT_EQ(read("OUT/00fa0065.out"), header2p(2, 250, 101, 0) + packed(msg_to(101, "A\r")) + std::string(2, '\0'));
  EXPECT_NE(read("main.log").find(line('!', shown("FATAL: Could not create " + cfg.outbound + "00FA0065.OUT\r\n"))),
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
  m.attribute = MSG_FILEATT | MSG_LOCAL;
  m.subj = "F:\\ONE.ZIP ^F:\\TWO.ZIP NOFILE";
  put("1.MSG", m);
  EXPECT_EQ(pack_commit("1.MSG"), 1);
  EXPECT_EQ(read("OUT/00fa0065.flo"),
            "^" + files + "/ONE.ZIP\r\n^" + files + "/two.zip\r\n^NOFILE\r\n");
  const std::string log = main_log();
  EXPECT_NE(log.find(line('>', "        ATTACH: F:\\ONE.ZIP (KILL)\r\n")), std::string::npos);
  EXPECT_NE(log.find(line('>', "        ATTACH: ^F:\\TWO.ZIP (KILL)\r\n")), std::string::npos);
  EXPECT_NE(log.find(line('#', "        ATTACH: NOFILE (MISSING) (KILL)\r\n")), std::string::npos);
  EXPECT_EQ(attr("1.MSG"), MSG_FILEATT | MSG_LOCAL | MSG_SENT);

  // "#" truncates; a wildcard gives one line per file; no flags: no mark.
  MsgFields t = msg_to(102);
  t.attribute = MSG_FILEATT | MSG_LOCAL;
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

  // From the extra address the node's own rules apply.
  m.orig_node = 200;
  m.attribute |= MSG_LOCAL;
  put("2.MSG", m);
  EXPECT_EQ(pack_commit("2.MSG"), 1);
  EXPECT_EQ(read("OUT/00fa0065.flo"), m.subj + "\r\n");
}

// A request passing through is no more queued than an attach is: a remote
// sender must not make this node fetch files into its own inbound.
TEST_F(PktTest, InTransitRequestIsNotQueued) {
  MsgFields m = msg_to(101);
  m.orig_node = 50;
  m.attribute = MSG_FILEREQ;
  m.subj = "NODELIST.ZIP SECRET.*";
  put("1.MSG", m);
  EXPECT_EQ(pack_commit("1.MSG"), 1);
  EXPECT_FALSE(exists("OUT/00fa0065.req"));
  for (const char* w : {"NODELIST.ZIP", "SECRET.*"}) {
    EXPECT_NE(main_log().find(line('#', std::string("        REQUEST: ") + w + " (IN TRANSIT, NOT QUEUED)\r\n")),
              std::string::npos)
        << main_log();
  }
  EXPECT_EQ(read("OUT/00fa0065.out"), header2p(2, 250, 101, 0) + packed(m) + std::string(2, '\0'));
  EXPECT_EQ(attr("1.MSG"), MSG_FILEREQ | MSG_SENT);
}

// Files are queued only for a message this node wrote: the local bit and
// an origin of its own as the header and INTL/FMPT state it.  An MSGID
// claiming the node's address decides nothing, and what counts as in
// transit for the kill rules stays as the packet origin says.
TEST_F(PktTest, OnlyWhatTheNodeWroteHasItsFilesQueued) {
  testutil::write_file(path("FILES/ONE.ZIP"), "1");
  const std::string file = path("FILES/ONE.ZIP");
  // An address of the node in another zone, with a net/node the main zone
  // does not have.
  cfg.extra_addresses[1] = {21, 250, 300, 0};
  cfg.address_count = 3;
  // In transit or not, as the kill rules see it: KILL INTRANSIT deletes
  // what is in transit once packed, and only that.
  cfg.kill_rules = kKillInTransit;
  struct Case {
    const char* name;
    uint16_t attribute;
    int orig_node;
    const char* kludges;
    bool queued;
    int intransit;  // as the kill rules see it
  };
  const Case cases[] = {
      {"local attach from the node", MSG_FILEATT | MSG_LOCAL, 100, "", true, 0},
      {"local attach from the extra address", MSG_FILEATT | MSG_LOCAL, 200, "", true, 0},
      {"local request from the node", MSG_FILEREQ | MSG_LOCAL, 100, "", true, 0},
      {"header forged as the node", MSG_FILEATT, 100, "", false, 0},
      {"forged header, KFS", MSG_FILEATT, 100, "\x01" "FLAGS KFS\r", false, 0},
      {"forged header, request", MSG_FILEREQ, 100, "", false, 0},
      {"MSGID of the node", MSG_FILEATT, 50, "\x01MSGID: 2:250/100 deadbeef\r", false, 0},
      {"local, MSGID of the node", MSG_FILEATT | MSG_LOCAL, 50, "\x01MSGID: 2:250/100 deadbeef\r", false, 0},
      {"local request, MSGID of the node", MSG_FILEREQ | MSG_LOCAL, 50, "\x01MSGID: 2:250/100 deadbeef\r",
       false, 0},
      {"local, MSGID of a stranger", MSG_FILEATT | MSG_LOCAL, 100, "\x01MSGID: 2:250/50 1\r", true, 1},
      {"local, INTL origin of a stranger", MSG_FILEATT | MSG_LOCAL, 100, "\x01INTL 2:250/101 2:250/50\r",
       false, 0},
      // (The header's net and node win over an INTL origin for the packet.)
      {"local, INTL origin of the node", MSG_FILEATT | MSG_LOCAL, 50, "\x01INTL 2:250/101 2:250/100\r", true, 1},
      {"local, from a point", MSG_FILEATT | MSG_LOCAL, 100, "\x01" "FMPT 3\r", false, 1},
      // Without INTL the message states no zone: the node's address in
      // another zone is its own.  With INTL the zone it states counts.
      {"local, another zone's address, no INTL", MSG_FILEATT | MSG_LOCAL, 300, "", true, 1},
      {"local, INTL names that address in the main zone", MSG_FILEATT | MSG_LOCAL, 300,
       "\x01INTL 2:250/101 2:250/300\r", false, 1},
      {"in transit", MSG_FILEATT, 50, "", false, 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(path("OUT"));
    std::filesystem::create_directories(path("OUT"));
    MsgFields m = msg_to(101, std::string(c.kludges) + "Hi\r");
    m.attribute = c.attribute;
    m.orig_node = static_cast<uint16_t>(c.orig_node);
    const bool request = c.attribute & MSG_FILEREQ;
    m.subj = request ? "NODELIST.ZIP" : file;
    const std::string name = std::to_string(++n) + ".MSG";
    put(name, m);
    const size_t log_at = main_log().size();
    EXPECT_EQ(pack_commit(name), 1);
    EXPECT_EQ(exists("NETMAIL/" + name), c.intransit == 0);
    if (c.intransit == 0) {
      EXPECT_EQ(attr(name), c.attribute | MSG_SENT);  // packed and marked as mail
    }
    const testutil::ReadPacket p = testutil::read_packet(read("OUT/00fa0065.out"));
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.messages.size(), 1u);
    const char* list = request ? "OUT/00fa0065.req" : "OUT/00fa0065.flo";
    const std::string log = main_log().substr(log_at);
    if (c.queued) {
      EXPECT_EQ(read(list), (request ? std::string("NODELIST.ZIP") : file) + "\r\n");
    } else {
      EXPECT_FALSE(exists(list));
      const std::string want = request ? "        REQUEST: NODELIST.ZIP (IN TRANSIT, NOT QUEUED)\r\n"
                                       : "        ATTACH: " + file + " (IN TRANSIT, NOT QUEUED)\r\n";
      EXPECT_NE(log.find(line('#', want)), std::string::npos) << log;
    }
  }
  EXPECT_TRUE(exists("FILES/ONE.ZIP"));
}

// Text from a message reaches the screen and the logs with its control
// bytes made visible; the packed message keeps every byte.  Subject words
// are split at every blank, and a word with another control byte names no
// file this node queues.
TEST_F(PktTest, HostileSubjectsReachNoScreenLogOrListRaw) {
  testutil::write_file(path("FILES/A.ZIP"), "a");
  testutil::write_file(path("FILES/B.ZIP"), "b");
  struct Case {
    const char* name;
    uint16_t attribute;
    int orig_node;
    std::string subj;
    std::string list;  // expected request or flow file ("-": none)
  };
  const std::string a = path("FILES/A.ZIP"), b = path("FILES/B.ZIP");
  const Case cases[] = {
      {"request split at blanks", MSG_FILEREQ | MSG_LOCAL, 100, "A.ZIP\tB.ZIP\r\nSECRET.ZIP",
       "A.ZIP\r\nB.ZIP\r\nSECRET.ZIP\r\n"},
      {"request with escapes", MSG_FILEREQ | MSG_LOCAL, 100, "X\x1b[2J.ZIP OK.ZIP \x07", "OK.ZIP\r\n"},
      {"attach split at blanks", MSG_FILEATT | MSG_LOCAL, 100, a + "\t" + b, a + "\r\n" + b + "\r\n"},
      {"attach with escapes", MSG_FILEATT | MSG_LOCAL, 100, a + "\x1b]0;x\x07 " + b, b + "\r\n"},
      {"in transit", MSG_FILEATT, 50, "\x1b[31mRED\x7f", "-"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(path("OUT"));
    std::filesystem::create_directories(path("OUT"));
    MsgFields m = msg_to(101);
    m.attribute = c.attribute;
    m.orig_node = static_cast<uint16_t>(c.orig_node);
    m.subj = c.subj.substr(0, 71);
    const std::string name = std::to_string(++n) + ".MSG";
    put(name, m);
    const size_t screen_at = screen().size(), main_at = main_log().size(), second_at = second_log().size();
    EXPECT_EQ(pack_commit(name), 1);
    const char* list_name = (c.attribute & MSG_FILEREQ) ? "OUT/00fa0065.req" : "OUT/00fa0065.flo";
    const std::string list = read(list_name);
    EXPECT_EQ(exists(list_name), c.list != "-");
    if (c.list != "-") {
      EXPECT_EQ(list, c.list);
    }
    // Nothing but line ends of the program's own texts.
    for (const std::string& out :
         {screen().substr(screen_at), main_log().substr(main_at), second_log().substr(second_at)}) {
      for (size_t i = 0; i < out.size(); ++i) {
        const unsigned char ch = static_cast<unsigned char>(out[i]);
        const bool line_end = (ch == '\r' && i + 1 < out.size() && out[i + 1] == '\n') ||
                              (ch == '\n' && i > 0 && out[i - 1] == '\r');
        EXPECT_TRUE(line_end || (ch >= 0x20 && ch != 0x7f)) << "byte " << int(ch) << " in:\n" << out;
      }
    }
    // The packed message is the message as it was (within the field widths).
    const testutil::ReadPacket p = testutil::read_packet(read("OUT/00fa0065.out"));
    ASSERT_TRUE(p.ok) << p.error;
    ASSERT_EQ(p.messages.size(), 1u);
    EXPECT_EQ(p.messages[0].subj, m.subj);
  }
  EXPECT_NE(main_log().find("        REQUEST: X\\x1B[2J.ZIP (CONTROL CHARACTERS, NOT QUEUED)\r\n"),
            std::string::npos)
      << main_log();
  EXPECT_NE(main_log().find("        ATTACH: \\x1B[31mRED\\x7F (IN TRANSIT, NOT QUEUED)\r\n"), std::string::npos);
}

// A packed message holds at most 35 characters of each name and 71 of the
// subject; what is cut is noted in the second log.
TEST_F(PktTest, NamesAndSubjectAreCutToThePackedWidths) {
  MsgFields m = msg_to(101);
  m.to = std::string(36, 'T');
  m.from = std::string(35, 'F');  // fits
  m.subj = std::string(72, 'S');
  put("7.MSG", m);
  EXPECT_EQ(pack_commit("7.MSG"), 1);
  const testutil::ReadPacket p = testutil::read_packet(read("OUT/00fa0065.out"));
  ASSERT_TRUE(p.ok) << p.error;
  ASSERT_EQ(p.messages.size(), 1u);
  EXPECT_EQ(p.messages[0].to, std::string(35, 'T'));
  EXPECT_EQ(p.messages[0].from, std::string(35, 'F'));
  EXPECT_EQ(p.messages[0].subj, std::string(71, 'S'));
  const std::string second = second_log();
  EXPECT_NE(second.find(line('#', "Message #7: To cut to 35 characters in the packet.\r\n")), std::string::npos)
      << second;
  EXPECT_NE(second.find(line('#', "Message #7: Subject cut to 71 characters in the packet.\r\n")),
            std::string::npos);
  EXPECT_EQ(second.find("From cut"), std::string::npos);
  EXPECT_EQ(main_log().find("cut to"), std::string::npos);
}

TEST_F(PktTest, RequestsAndTheMixedCase) {
  MsgFields r = msg_to(101);
  r.attribute = MSG_FILEREQ | MSG_LOCAL;
  r.subj = "FILES NODELIST.*";
  put("1.MSG", r);
  EXPECT_EQ(pack_commit("1.MSG"), 1);
  EXPECT_EQ(read("OUT/00fa0065.req"), "FILES\r\nNODELIST.*\r\n");
  EXPECT_NE(main_log().find(line('>', "        REQUEST: NODELIST.*\r\n")), std::string::npos);
  // The empty flow file of its flavour beside it, so that the mailer calls;
  // a flow file already there keeps what it lists.
  EXPECT_TRUE(exists("OUT/00fa0065.flo"));
  EXPECT_EQ(read("OUT/00fa0065.flo"), "");
  testutil::write_file(path("OUT/00fa0068.clo"), "#/srv/x.zip\n");
  MsgFields crash = msg_to(104);
  crash.attribute = MSG_FILEREQ | MSG_LOCAL | testutil::kMsgCrash;
  crash.subj = "FILES";
  put("4.MSG", crash);
  EXPECT_EQ(pack_commit("4.MSG"), 1);
  EXPECT_EQ(read("OUT/00fa0068.req"), "FILES\r\n");
  EXPECT_EQ(read("OUT/00fa0068.clo"), "#/srv/x.zip\n");
  EXPECT_FALSE(exists("OUT/00fa0068.flo"));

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
  e.attribute = MSG_FILEATT | MSG_LOCAL;
  e.subj = "";
  put("3.MSG", e);
  EXPECT_EQ(pack_commit("3.MSG"), 1);
  EXPECT_TRUE(exists("OUT/00fa0067.flo"));
  EXPECT_EQ(read("OUT/00fa0067.flo"), "");
}

TEST_F(PktTest, KillNullWithAnAttach) {
  cfg.kill_empty = 1;
  testutil::write_file(path("FILES/ONE.ZIP"), "1");
  MsgFields m = msg_to(101, "\x01MSGID: 2:250/100 1\r\r");
  m.attribute = MSG_FILEATT | MSG_LOCAL;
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
  uint8_t kill_rules;
  int orig_node;  // 50: in transit
  bool deleted;
};

TEST_F(PktTest, KillRules) {
  const KillCase cases[] = {
      {0, 0, 100, false},
      {MSG_KILLSENT, 0, 100, true},
      {0, kKillAll, 100, true},
      {MSG_KILLSENT, kKillNone, 100, false},
      {MSG_KILLSENT, kKillNone | kKillAll, 100, false},
      {0, kKillInTransit, 100, false},
      {0, kKillInTransit, 50, true},
      {0, kKillInTransit | kKillNone, 50, true},
  };
  int n = 1;
  for (const KillCase& c : cases) {
    SCOPED_TRACE(n);
    cfg.kill_rules = c.kill_rules;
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

// (Net Out counts neither: they did not go out.)
TEST_F(PktTest, FailedFlushLeavesMessagesAsTheyWere) {
  MsgFields a = msg_to(101), b = msg_to(102);
  b.attribute = MSG_KILLSENT;
  put("1.MSG", a);
  put("2.MSG", b);
  testutil::FaultEnv fe;
  fe.fail_always(testutil::Fault::Sync, 0, "00fa0066");
  EXPECT_EQ(pack("1.MSG"), 1);
  EXPECT_EQ(pack("2.MSG"), 1);
  EXPECT_EQ(run.stats.netmail_out, 0u);  // packed, not yet committed
  EXPECT_EQ(batch_commit(), 1);
  EXPECT_EQ(attr("1.MSG"), 0);
  EXPECT_EQ(attr("2.MSG"), MSG_KILLSENT);
  EXPECT_EQ(run.stats.netmail_out, 0u);
  EXPECT_NE(main_log().find(line('!', "ERROR: Could not flush ")), std::string::npos);
  // The next batch works again.
  fe.clear();
  EXPECT_EQ(pack_commit("1.MSG"), 1);
  EXPECT_EQ(attr("1.MSG"), MSG_SENT);
  EXPECT_EQ(run.stats.netmail_out, 1u);
}

TEST_F(PktTest, EverythingWrittenIsFlushedBeforeTheMarks) {
  testutil::write_file(path("FILES/ONE.ZIP"), "1");
  MsgFields m = msg_to(6, "\x01INTL 3:5/6 2:250/100\rHi\r");
  m.attribute = MSG_FILEATT | MSG_LOCAL;
  m.subj = path("FILES/ONE.ZIP");
  put("1.MSG", m);
  testutil::FaultEnv fe;
  EXPECT_EQ(pack_commit("1.MSG"), 1);
  // Packet and flow file, and the folders that got new entries: the zone
  // folder's parent and the zone folder itself.
  EXPECT_EQ(fe.calls(testutil::Fault::Sync), 2);
  EXPECT_EQ(fe.calls(testutil::Fault::SyncDir), 2);
  EXPECT_EQ(attr("1.MSG"), MSG_FILEATT | MSG_LOCAL | MSG_SENT);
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

// A message another program holds locked at scan time (an editor that is
// writing it) is left for the next run unread: what it holds may be half
// of it.  One that cannot be opened for writing for another reason is read
// without a lock and marked by a fresh open at the commit.
TEST_F(PktTest, MessageLockedAtScanTimeIsLeftAndOneNotWritableIsMarkedByAFreshOpen) {
  MsgFields m = msg_to(101);
  m.attribute = MSG_CRASH;
  put("1.MSG", m);
  {
    testutil::FaultEnv fe;
    fe.hold_lock("1.MSG");
    EXPECT_EQ(scan_msg(cfg.netmail[0].path, "1.MSG"), 0);
    EXPECT_EQ(run.stats.netmail, 0);
    EXPECT_EQ(batch_commit(), 0);
  }
  EXPECT_FALSE(exists("OUT/00fa0065.cut"));
  EXPECT_EQ(attr("1.MSG"), MSG_CRASH);

  testutil::FaultEnv fe;
  fe.fail_next(testutil::Fault::Open, plat::kAccessDenied, "1.MSG");
  ASSERT_EQ(pack("1.MSG"), 1);
  const int opens = fe.calls(testutil::Fault::Open);
  EXPECT_EQ(batch_commit(), 0);
  EXPECT_EQ(fe.calls(testutil::Fault::Open), opens + 1);
  EXPECT_EQ(attr("1.MSG"), MSG_CRASH | MSG_SENT);
}

// The busy flag of a destination is made at its first message of the
// batch, in the outbound where the mailer looks for it (a point's in its
// point folder), held across the next ones and removed by the commit.
TEST_F(PktTest, BusyFlagHeldAcrossTheBatchAndRemovedByTheCommit) {
  put("1.MSG", msg_to(101, "A\r"));
  put("2.MSG", msg_to(101, "B\r"));
  put("3.MSG", msg_to(102, "C\r"));
  put("4.MSG", msg_to(101, "\x01TOPT 7\rD\r"));
  testutil::FaultEnv fe;
  ASSERT_EQ(pack("1.MSG"), 1);
  EXPECT_TRUE(exists("OUT/00fa0065.bsy"));
  EXPECT_EQ(read("OUT/00fa0065.bsy"), flag_text());
  const int opens = fe.calls(testutil::Fault::Open);
  ASSERT_EQ(pack("2.MSG"), 1);
  EXPECT_TRUE(exists("OUT/00fa0065.bsy"));
  // The second message opened its own file only (no flag, no packet).
  EXPECT_EQ(fe.calls(testutil::Fault::Open), opens + 1);
  ASSERT_EQ(pack("3.MSG"), 1);
  EXPECT_TRUE(exists("OUT/00fa0066.bsy"));
  // The point's own flag; its node's, held by this run, is no other's.
  ASSERT_EQ(pack("4.MSG"), 1);
  EXPECT_TRUE(exists("OUT/00fa0065.pnt/00000007.bsy"));
  EXPECT_TRUE(std::filesystem::is_empty(path("SEM")));
  EXPECT_TRUE(batch_pending());
  EXPECT_EQ(batch_commit(), 0);
  EXPECT_FALSE(exists("OUT/00fa0065.bsy"));
  EXPECT_FALSE(exists("OUT/00fa0066.bsy"));
  EXPECT_FALSE(exists("OUT/00fa0065.pnt/00000007.bsy"));
  for (const char* m : {"1.MSG", "2.MSG", "3.MSG", "4.MSG"}) EXPECT_EQ(attr(m), MSG_SENT) << m;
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

// Another program that flags the destination in the semaphore folder, or
// a point's node, between two of its messages: the second one is held
// back as busy, the first goes out.
TEST_F(PktTest, CoveringFlagAppearingBetweenTwoMessages) {
  struct Case {
    const char* flag;
    const char* kludge;
    const char* packet;
  } cases[] = {
      {"SEM/00FA0065.BSY", "", "OUT/00fa0065.out"},
      {"OUT/00FA0065.BSY", "\x01TOPT 7\r", "OUT/00fa0065.pnt/00000007.out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    MsgFields a = msg_to(101, std::string(c.kludge) + "A\r"), b = msg_to(101, std::string(c.kludge) + "B\r");
    put("1.MSG", a);
    put("2.MSG", b);
    ASSERT_EQ(pack("1.MSG"), 1);
    testutil::write_file(path(c.flag), "other");
    EXPECT_EQ(pack("2.MSG"), 0);
    EXPECT_EQ(batch_commit(), 0);
    EXPECT_EQ(read(c.packet), header2p(2, 250, 101, *c.kludge ? 7 : 0) + packed(a) + std::string(2, '\0'));
    EXPECT_EQ(attr("1.MSG"), MSG_SENT);
    EXPECT_EQ(attr("2.MSG"), 0);
    EXPECT_EQ(read(c.flag), "other");
    std::filesystem::remove(path(c.flag));
    std::filesystem::remove(path(c.packet));
  }
}

// A busy flag that cannot be removed would keep its destination busy for
// ever: the run says so.
TEST_F(PktTest, BusyFlagThatCannotBeRemovedIsReported) {
  put("1.MSG", msg_to(101));
  testutil::FaultEnv fe;
  fe.fail_always(testutil::Fault::Remove, 0, ".BSY");
  ASSERT_EQ(pack("1.MSG"), 1);
  EXPECT_EQ(batch_commit(), 0);
  EXPECT_EQ(attr("1.MSG"), MSG_SENT);
  EXPECT_TRUE(exists("OUT/00fa0065.bsy"));
  EXPECT_NE(main_log().find(line('#', shown("WARNING: Could not remove busy flag " + cfg.outbound + "00FA0065.BSY\r\n"))),
            std::string::npos)
      << main_log();
}

// A busy flag that cannot be made (a full disk) leaves the destination for
// the next run as a busy one: without the flag the mailer could send the
// packet while it grows.
TEST_F(PktTest, BusyFlagThatCannotBeMadeLeavesTheMail) {
  put("1.MSG", msg_to(101));
  testutil::FaultEnv fe;
  fe.fail_always(testutil::Fault::Open, plat::kDiskFull, "ORXFLAG.");
  EXPECT_EQ(pack("1.MSG"), 0);
  EXPECT_EQ(batch_commit(), 0);
  EXPECT_EQ(attr("1.MSG"), 0);
  EXPECT_FALSE(exists("OUT/00fa0065.out"));
  EXPECT_NE(main_log().find(line('#', shown("WARNING: Could not create busy flag " + cfg.outbound +
                                          "00FA0065.BSY, its mail stays for the next run\r\n"))),
            std::string::npos)
      << main_log();
}

// A mark whose write fails is tried again by a fresh open; one that fails
// again, and a deletion that fails, are said (the message stays: packed
// again next run, or kept marked).
TEST_F(PktTest, FailedMarksAndDeletionsAreTriedAndSaid) {
  put("1.MSG", msg_to(101));
  put("2.MSG", msg_to(102));
  MsgFields k = msg_to(103);
  k.attribute = MSG_KILLSENT;
  put("3.MSG", k);
  testutil::FaultEnv fe;
  fe.fail_next(testutil::Fault::Write, 0, "NETMAIL\\1.MSG");
  fe.fail_always(testutil::Fault::Write, 0, "NETMAIL\\2.MSG");
  fe.fail_always(testutil::Fault::Remove, plat::kAccessDenied, "NETMAIL\\3.MSG");
  for (const char* name : {"1.MSG", "2.MSG", "3.MSG"}) ASSERT_EQ(pack(name), 1);
  EXPECT_EQ(batch_commit(), 0);
  EXPECT_EQ(attr("1.MSG"), MSG_SENT);
  EXPECT_EQ(attr("2.MSG"), 0);
  EXPECT_EQ(attr("3.MSG"), MSG_KILLSENT | MSG_SENT);
  const std::string log = main_log();
  EXPECT_NE(log.find(line('#', shown("WARNING: Could not mark " + cfg.netmail[0].path +
                                   "2.MSG as sent, it is packed again next run\r\n", cfg.netmail[0].path))),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(line('#', shown("WARNING: Could not delete " + cfg.netmail[0].path + "3.MSG\r\n", cfg.netmail[0].path))), std::string::npos)
      << log;
  EXPECT_EQ(log.find("1.MSG"), std::string::npos) << log;
}

// The first write of a new packet that fails leaves no packet behind (a
// mailer would send a file without its message); the run ends with 50.
TEST_F(PktTest, NewPacketWhoseFirstWriteFailsIsRemoved) {
  put("1.MSG", msg_to(101));
  {
    testutil::FaultEnv fe;
    fe.fail_next(testutil::Fault::Write, 0, "00fa0065.out");
    EXPECT_EQ(pack("1.MSG"), 0);
    EXPECT_EQ(fatal_.code, 50);
    EXPECT_EQ(commit_code(), 0);  // what the run does before it ends
  }
  EXPECT_FALSE(exists("OUT/00fa0065.out"));
  EXPECT_EQ(attr("1.MSG"), 0);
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
