// A JAM message turned into the stored-message header and the kludge lines
// around its text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/address.h"
#include "message/stored_message.h"
#include "stores/jam/convert.h"

namespace {

// Takes subfields and an attribute and runs the conversion at once, so callers read the filled
// results: the header in `msg`, the parsed addresses and the destination count. The fixed
// date_written is 5 March 2024, 12:34:56. The default attribute, local netmail, yields no FLAGS
// word, so a FLAGS line appears in a test only when that test asks for one.
JAMMSG message(std::vector<JAMSUB> subs, uint32_t attribute = JAM_LOCAL | JAM_TYPENET) {
  JAMMSG m;
  m.hdr.attribute = attribute;
  m.hdr.date_written = 0x65E71170;
  m.subs = std::move(subs);
  jam_convert(&m);
  return m;
}

// jam_text_parts fills the lines before the text and the lines after it in one call; this helper
// and tail_of each keep one half, so a test can check them apart.
std::string head_of(const JAMMSG& m) {
  std::string h, t;
  jam_text_parts(m, &h, &t);
  return h;
}
std::string tail_of(const JAMMSG& m) {
  std::string h, t;
  jam_text_parts(m, &h, &t);
  return t;
}

TEST(JamConvert, TheExampleMessage) {
  JAMMSG m = message({{JAM_SENDERNAME, 0, "Node Sysop"},
                      {JAM_RECEIVERNAME, 0, "John Doe"},
                      {JAM_SUBJECT, 0, "Test message"},
                      {JAM_OADDRESS, 0, "2:250/100"},
                      {JAM_DADDRESS, 0, "2:250/101"},
                      {JAM_MSGID, 0, "2:250/100 12345678"}},
                     0x02000025);
  const StoredHeader& f = m.msg;
  EXPECT_EQ(field_text(f.from), "Node Sysop");
  EXPECT_EQ(field_text(f.to), "John Doe");
  EXPECT_EQ(field_text(f.subj), "Test message");
  EXPECT_EQ(field_text(f.da_ti), "05 Mar 24  12:34:56");
  EXPECT_EQ(f.orignet, 250);
  EXPECT_EQ(f.orignode, 100);
  EXPECT_EQ(f.destnet, 250);
  EXPECT_EQ(f.destnode, 101);
  EXPECT_EQ(f.cost, 0);
  // 0x0181 is Local 0x0100, KillSent 0x0080 and Private 0x0001, from the JAM bits 0x01, 0x20 and
  // 0x04. The JAM bit 0x02000000 has no counterpart in the stored message and drops out.
  EXPECT_EQ(f.attribute, 0x0181);
  // DOS packing: (2024 - 1980) << 9 | 3 << 5 | 5 gives 0x5865. The time is 12 << 11 | 34 << 5 | 56
  // / 2, or 0x645C, so seconds are kept in steps of two.
  EXPECT_EQ(f.written.date, 0x5865);
  EXPECT_EQ(f.written.time, 0x645C);
  // The helper sets no date_processed, and a message without one gets a zero arrival date, not 1
  // January 1970.
  EXPECT_EQ(f.arrived.date, 0);
  EXPECT_EQ(m.orig, (Address{2, 250, 100, 0}));
  EXPECT_EQ(m.dest, (Address{2, 250, 101, 0}));
  EXPECT_TRUE(m.has_orig && m.has_dest);
  EXPECT_EQ(m.dest_count, 1u);
  // INTL names the destination first and then the origin. Both points are 0, so neither FMPT nor
  // TOPT follows.
  EXPECT_EQ(head_of(m), "\x01INTL 2:250/101 2:250/100\r\x01MSGID: 2:250/100 12345678\r");
  EXPECT_EQ(tail_of(m), "");
}

TEST(JamConvert, KludgesInTheirOrderAroundTheText) {
  // Subfields in a writer's own order; the lines come in the fixed order.
  JAMMSG m = message(
      {{JAM_FTSKLUDGE, 0, "CHRS: IBMPC 2"},
       {JAM_TRACE, 0, "2:250/99 @20240305.123456 tosser"},
       {JAM_FLAGS, 0, "IMM CFM  XMA"},
       {JAM_TZUTCINFO, 0, "-0500"},
       {JAM_FTSKLUDGE, 0, "Via 2:250/98 @20240305.000000"},
       {JAM_PID, 0, "Editor 1.0"},
       {JAM_REPLYID, 0, "2:250/101 87654321"},
       {JAM_MSGID, 0, "2:250/100.3 12345678"},
       {JAM_MSGID, 0, "a second MSGID"},
       {JAM_DADDRESS, 0, "1:105/42.7@fidonet"},
       {JAM_OADDRESS, 0, "2:250/100.3"},
       {JAM_FTSKLUDGE, 0, "Recd 2:250/97"},
       {JAM_FTSKLUDGE, 0, "REPLYADDR joe@example.org"},
       {JAM_FTSKLUDGE, 0, "Forwarded by 2:250/96"},
       {JAM_SEENBY2D, 0, "250/100 101"},
       {JAM_PATH2D, 0, "250/100"},
       {JAM_FTSKLUDGE, 0, "INTL 9:9/9 8:8/8"},
       {JAM_FTSKLUDGE, 0, "TOPT 9"},
       {JAM_FTSKLUDGE, 0, "TZUTC: 0100"},
       {0x7777, 0, "unknown type"}},
      JAM_LOCAL | JAM_DIRECT | JAM_IMMEDIATE | JAM_KILLFILE);
  EXPECT_EQ(m.orig, (Address{2, 250, 100, 3}));
  EXPECT_EQ(m.dest, (Address{1, 105, 42, 7}));
  EXPECT_EQ(m.dest_domain, "fidonet");
  // Points go to FMPT and TOPT, never into INTL. The writer's own INTL, TOPT and TZUTC lines are
  // dropped because subfields already give them, and only the first MSGID counts. FLAGS starts
  // with the words of the attribute bits (DIR IMM KFS), then adds those of the subfield not yet
  // there, so IMM comes once. Literals are split before F and C because a hex escape would swallow
  // those letters as digits.
  EXPECT_EQ(head_of(m),
               "\x01INTL 1:105/42 2:250/100\r"
               "\x01" "FMPT 3\r"
               "\x01TOPT 7\r"
               "\x01MSGID: 2:250/100.3 12345678\r"
               "\x01REPLY: 2:250/101 87654321\r"
               "\x01PID: Editor 1.0\r"
               "\x01" "FLAGS DIR IMM KFS CFM XMA\r"
               "\x01TZUTC: -0500\r"
               "\x01" "CHRS: IBMPC 2\r"
               "\x01REPLYADDR joe@example.org\r");
  // A JAM_TRACE text gets a Via in front and joins the Via, Recd and Forwarded lines after the
  // text. SEENBY2D, PATH2D and the unknown type appear in neither part.
  EXPECT_EQ(tail_of(m),
               "\x01Via 2:250/99 @20240305.123456 tosser\r"
               "\x01Via 2:250/98 @20240305.000000\r"
               "\x01Recd 2:250/97\r"
               "\x01" "Forwarded by 2:250/96\r");
}

TEST(JamConvert, KludgeLinesOfTheTextKeptWhereNoSubfieldGivesThem) {
  // Without address subfields, INTL/FMPT/TOPT and TZUTC lines of the
  // writer are the only ones and stay.
  JAMMSG m = message({{JAM_FTSKLUDGE, 0, "INTL 2:250/101 2:250/100"},
                      {JAM_FTSKLUDGE, 0, "FMPT 4"},
                      {JAM_FTSKLUDGE, 0, "TZUTC: 0100"},
                      {JAM_MSGID, 0, "id\rwith a CR"},
                      {JAM_FLAGS, 0, std::string("DIR\0IMM", 7)}});
  // An INTL line kept as text does not count as a destination: has_dest comes from address
  // subfields alone.
  EXPECT_FALSE(m.has_dest);
  // Subfield data ends at the first CR or NUL, so "id\rwith a CR" gives just "id" and cannot open
  // a line of its own. The writer's kludges follow the generated ones.
  EXPECT_EQ(head_of(m),
               "\x01MSGID: id\r"
               "\x01" "FLAGS DIR\r"
               "\x01INTL 2:250/101 2:250/100\r"
               "\x01" "FMPT 4\r"
               "\x01TZUTC: 0100\r");
}

TEST(JamConvert, AddressesThatGiveNoIntl) {
  // `head` is the complete expected text before the message, so an empty string means that no line
  // at all may be made.
  struct {
    const char* what;
    std::vector<JAMSUB> subs;
    std::string head;
    bool has_orig, has_dest;
    unsigned dests;
  } cases[] = {
      {"no zone in the origin", {{JAM_OADDRESS, 0, "250/100.2"}, {JAM_DADDRESS, 0, "2:250/101"}},
       "\x01" "FMPT 2\r", true, true, 1},
      {"no destination", {{JAM_OADDRESS, 0, "2:250/100"}}, "", true, false, 0},
      {"an unreadable destination", {{JAM_OADDRESS, 0, "2:250/100"}, {JAM_DADDRESS, 0, "nowhere"}}, "", true,
       false, 1},
      {"carbon copies", {{JAM_DADDRESS, 0, "2:250/101.1"}, {JAM_DADDRESS, 0, "2:250/102"}, {JAM_OADDRESS, 0, "2:250/100"}},
       "\x01INTL 2:250/101 2:250/100\r\x01TOPT 1\r", true, true, 2},
      {"the first origin counts", {{JAM_OADDRESS, 0, "bad"}, {JAM_OADDRESS, 0, "2:250/100"}, {JAM_DADDRESS, 0, "2:250/101"}},
       "", false, true, 1},
  };
  // INTL needs both addresses with a zone, while FMPT needs only an origin with a point:
  // "250/100.2" gives FMPT 2 and no INTL. Only the first subfield of each kind is read, so a bad
  // first origin is not replaced by a good second one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    JAMMSG m = message(c.subs);
    EXPECT_EQ(head_of(m), c.head);
    EXPECT_EQ(m.has_orig, c.has_orig);
    EXPECT_EQ(m.has_dest, c.has_dest);
    // dest_count counts destination subfields whether or not they parse: "nowhere" gives 1 with
    // has_dest false, and a carbon copy gives 2 although only the first address is used.
    EXPECT_EQ(m.dest_count, c.dests);
  }
}

TEST(JamConvert, FieldWidthsAndLimits) {
  JAMMSG m;
  m.hdr.times_read = 70000;
  m.hdr.cost = 65535;
  m.hdr.reply_to = 65536;
  m.hdr.reply_1st = 65535;
  m.hdr.date_processed = 0x65E71750;
  m.subs = {{JAM_SENDERNAME, 0, std::string(40, 'F')},
            {JAM_RECEIVERNAME, 0, std::string(35, 'T')},
            {JAM_SUBJECT, 0, std::string(80, 'S')}};
  jam_convert(&m);
  EXPECT_EQ(field_text(m.msg.from), std::string(35, 'F'));
  EXPECT_EQ(field_text(m.msg.to), std::string(35, 'T'));
  EXPECT_EQ(field_text(m.msg.subj), std::string(71, 'S'));
  // 70000 does not fit 16 bits and is held at 65535; plain truncation would show 4464.
  EXPECT_EQ(m.msg.t_read, 65535);
  EXPECT_EQ(m.msg.cost, 65535);
  // A reply link is not held at the limit as the read counter is: 65536 becomes 0, no link, while
  // 65535 below still fits.
  EXPECT_EQ(m.msg.replyto, 0);
  EXPECT_EQ(m.msg.nextreply, 65535);
  EXPECT_EQ(m.msg.arrived.date, 0x5865);
  EXPECT_EQ(m.msg.arrived.time, 0x6800);  // 13:00:00
  // A name with a NUL in it ends there.
  m.subs = {{JAM_SENDERNAME, 0, std::string("Joe\0Bloggs", 10)}};
  // Converting the same message again must leave nothing of the first run behind: with the
  // receiver subfield gone, `to` is empty, not the 35 letters from before.
  jam_convert(&m);
  EXPECT_EQ(field_text(m.msg.from), "Joe");
  EXPECT_EQ(field_text(m.msg.to), "");
}

TEST(JamConvert, SubjectOfAnAttachOrRequestWithoutOne) {
  JAMMSG m = message({{JAM_ENCLOSEDFILE, 0, "C:\\FILES\\A.ZIP"},
                      {JAM_ENCLOSEDFILEWALIAS, 0, std::string("C:\\B.TXT\0NEWNAME.TXT", 20)},
                      {JAM_ENCLOSEDFILEWCARD, 0, "C:\\LOGS\\*.LOG"},
                      {JAM_ENCLOSEDFREQ, 0, std::string("NEWFILES.*\0pw123", 16)},
                      {JAM_ENCLOSEDINDIRECTFILE, 0, "C:\\LIST.TXT"}},
                     JAM_LOCAL | JAM_FILEATTACH);
  // Without a subject, the file names are joined with spaces in subfield order, each cut at its
  // NUL, so the alias and whatever follows the request's name stay out. The indirect file list
  // adds nothing.
  EXPECT_EQ(field_text(m.msg.subj), "C:\\FILES\\A.ZIP C:\\B.TXT C:\\LOGS\\*.LOG NEWFILES.*");
  EXPECT_EQ(m.msg.attribute, 0x0110);
  // A subject of its own wins.
  m = message({{JAM_SUBJECT, 0, "C:\\X.ZIP"}, {JAM_ENCLOSEDFILE, 0, "C:\\FILES\\A.ZIP"}});
  EXPECT_EQ(field_text(m.msg.subj), "C:\\X.ZIP");
}

}  // namespace
