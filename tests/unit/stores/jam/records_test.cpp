// The JAM record codec, the JAM CRC, JAM dates, address texts and the
// attribute mapping.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "clock_env.h"
#include "coding.h"
#include "core/address.h"
#include "jam_example.h"
#include "message/stored_message.h"
#include "stores/jam/records.h"

namespace {

// The codec takes unsigned bytes while the tests build strings. The pointer is valid only as long
// as the string lives, so a temporary will do within one call but not beyond it.
const unsigned char* bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

TEST(JamCrc, TableOfTheFormat) {
  struct {
    std::string in;
    uint32_t crc;
  } cases[] = {
      {"", 0xFFFFFFFF},
      {"123456789", 0x340BC6D9},
      {"John Doe", 0x54FCCA8F},
      {"john doe", 0x54FCCA8F},
      {"JOHN DOE", 0x54FCCA8F},
      {"Node Sysop", 0x9690805E},
      {"2:250/100 12345678", 0xE16D5A43},
      {"All", 0xC4E78E22},
      {"\xC4RGER", 0x0F677CB9},  // C4 is not folded
      {"\xE4rger", 0xCEA653BD},
  };
  // 0x340BC6D9 for "123456789" is the complement of the usual CRC-32 check value 0xCBF43926: JAM
  // leaves out the final inversion. The three spellings of John Doe agree because letters are
  // folded before they are counted.
  for (const auto& c : cases) EXPECT_EQ(jam_crc(c.in), c.crc) << c.in;
  // Only A to Z fold: '@' (40) and '[' (5B) next to them stay.
  EXPECT_NE(jam_crc("@["), jam_crc("`{"));
}

TEST(JamRecords, FixedHeaderOfTheExampleAndItsReservedBytes) {
  const std::string jhr = jamtest::example_jhr();
  JAMFIXED f;
  ASSERT_TRUE(jam_decode_fixed(bytes(jhr), &f));
  EXPECT_EQ(f.date_created, 0x65E71048u);
  EXPECT_EQ(f.mod_counter, 2u);
  EXPECT_EQ(f.active_msgs, 1u);
  EXPECT_EQ(f.password_crc, 0xFFFFFFFFu);
  EXPECT_EQ(f.base_msg_num, 1u);
  unsigned char out[JAM_FIXED_SIZE];
  jam_encode_fixed(f, out);
  // Decoding and encoding must give back all 1024 bytes, which works only if JAMFIXED carries the
  // reserved area along with the named fields.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), sizeof out), jhr.substr(0, 1024));

  // A high-water mark at 24 and anything else in the reserved area survive.
  std::string other = jhr.substr(0, 1024);
  put_u32(reinterpret_cast<unsigned char*>(other.data()) + 24, 199);
  other[1023] = '\x7F';
  ASSERT_TRUE(jam_decode_fixed(bytes(other), &f));
  jam_encode_fixed(f, out);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), sizeof out), other);

  // Byte 3 is the NUL that ends the signature "JAM"; it is checked like the three letters, and a
  // mismatch refuses the header.
  other[3] = 'X';
  EXPECT_FALSE(jam_decode_fixed(bytes(other), &f));
}

TEST(JamRecords, MessageHeaderFieldsAtTheirOffsets) {
  // Each field gets a value of its own; the encoded bytes must carry it at
  // the field's offset.
  JAMHDR h;
  h.revision = 0x0101;
  h.reserved_word = 0x0202;
  // This list and `offsets` run in parallel, so a field added to one needs its place in the other.
  // The 17 fields of four bytes fill offsets 8 to 75, up to the end of the 76-byte header.
  uint32_t* fields[] = {&h.subfield_len, &h.times_read,     &h.msgid_crc,  &h.reply_crc,      &h.reply_to,
                        &h.reply_1st,    &h.reply_next,     &h.date_written, &h.date_received, &h.date_processed,
                        &h.message_number, &h.attribute,    &h.attribute2, &h.txt_offset,     &h.txt_len,
                        &h.password_crc, &h.cost};
  const size_t offsets[] = {8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60, 64, 68, 72};
  // The high byte 0x81 shows that all four bytes are written, and the low byte tells the fields
  // apart.
  for (size_t i = 0; i < 17; ++i) *fields[i] = 0x81000000u + static_cast<uint32_t>(i);
  unsigned char out[JAM_HDR_SIZE];
  jam_encode_hdr(h, out);
  // Length 4 takes in the literal's closing NUL, which is part of the signature.
  EXPECT_EQ(std::memcmp(out, "JAM", 4), 0);
  EXPECT_EQ(get_u16(out + 4), 0x0101);
  EXPECT_EQ(get_u16(out + 6), 0x0202);
  for (size_t i = 0; i < 17; ++i) EXPECT_EQ(get_u32(out + offsets[i]), 0x81000000u + i) << "offset " << offsets[i];
  // The encoder's offsets are proven by now, so encoding the decoded header again exposes a field
  // that the decoder reads from the wrong place.
  JAMHDR back;
  ASSERT_TRUE(jam_decode_hdr(out, &back));
  unsigned char again[JAM_HDR_SIZE];
  jam_encode_hdr(back, again);
  EXPECT_EQ(std::memcmp(out, again, sizeof out), 0);

  // The header of the example.
  const std::string jhr = jamtest::example_jhr();
  ASSERT_TRUE(jam_decode_hdr(bytes(jhr) + 1024, &back));
  EXPECT_EQ(back.revision, 1);
  // Six subfields with 8 bytes of header each make 48, and their data 10 + 8 + 12 + 9 + 9 + 18 =
  // 66, together 114.
  EXPECT_EQ(back.subfield_len, 114u);
  EXPECT_EQ(back.msgid_crc, 0xE16D5A43u);
  EXPECT_EQ(back.reply_crc, 0xFFFFFFFFu);
  EXPECT_EQ(back.date_written, 0x65E71170u);
  EXPECT_EQ(back.message_number, 1u);
  EXPECT_EQ(back.attribute, 0x02000025u);
  EXPECT_EQ(back.txt_offset, 0u);
  EXPECT_EQ(back.txt_len, 28u);
  EXPECT_EQ(back.password_crc, 0xFFFFFFFFu);
  std::string bad = jhr.substr(1024, 76);
  bad[0] = 'j';
  EXPECT_FALSE(jam_decode_hdr(bytes(bad), &back));
}

TEST(JamRecords, IndexRecord) {
  const std::string jdx = jamtest::example_jdx();
  const JAMIDX x = jam_decode_idx(bytes(jdx));
  // This is the CRC of the receiver "John Doe" as in the CRC table above, and 0x400 is the offset
  // 1024 just behind the fixed header.
  EXPECT_EQ(x.to_crc, 0x54FCCA8Fu);
  EXPECT_EQ(x.hdr_offset, 0x400u);
  unsigned char out[JAM_IDX_SIZE];
  // A default JAMIDX has both fields at 0xFFFFFFFF, so writing it marks a record as empty without
  // further setup.
  jam_encode_idx(JAMIDX{}, out);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 8), std::string(8, '\xFF')) << "an empty record";
}

TEST(JamRecords, SubfieldsSplitOrRefused) {
  // Builds one subfield as stored: LoID and HiID of two bytes each, DatLen of four, then the data.
  // Cutting the result short gives the damaged areas below.
  auto sub = [](uint16_t lo, const std::string& data, uint16_t hi = 0) {
    std::string s;
    jam_append_subfield(&s, lo, data, hi);
    return s;
  };
  // The subfields of the example.
  const std::string jhr = jamtest::example_jhr();
  std::vector<JAMSUB> subs;
  ASSERT_TRUE(jam_parse_subfields(bytes(jhr) + 1024 + 76, 114, &subs));
  ASSERT_EQ(subs.size(), 6u);
  const std::pair<uint16_t, std::string> want[] = {{2, "Node Sysop"}, {3, "John Doe"},  {6, "Test message"},
                                                   {0, "2:250/100"},  {1, "2:250/101"}, {4, "2:250/100 12345678"}};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(subs[i].lo_id, want[i].first);
    EXPECT_EQ(subs[i].data, want[i].second);
  }
  // The subfields start at 0x44C (1024 + 76). "Node Sysop" takes 18 bytes and "John Doe" 16, which
  // puts the subject at 0x46E with 8 + 12 = 20 bytes.
  EXPECT_EQ(sub(6, "Test message"), jhr.substr(0x46E, 20));

  struct {
    const char* what;
    std::string area;
    bool ok;
    size_t count;
  } cases[] = {
      {"nothing", "", true, 0},
      {"empty data and a HiID", sub(2000, "", 7) + sub(4, "x"), true, 2},
      {"binary data with NUL", sub(10, std::string("a.txt\0b.txt", 11)), true, 1},
      {"7 bytes left over are ignored", sub(2, "Sysop") + std::string(7, '\x05'), true, 1},
      {"DatLen one past the end", sub(3, "John").substr(0, 11), false, 0},
      {"DatLen huge", std::string("\x03\0\0\0\xFF\xFF\xFF\xFF", 8) + "xx", false, 0},
      {"the second runs past", sub(2, "A") + sub(3, "Bob").substr(0, 10), false, 1},
  };
  // Fewer than 8 bytes at the end cannot hold a subfield header and are ignored, but a DatLen
  // beyond the area is refused. With DatLen 0xFFFFFFFF, 8 + DatLen wraps to 7 in 32 bits, so a
  // limit check on such a sum would let it pass.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<JAMSUB> out;
    EXPECT_EQ(jam_parse_subfields(bytes(c.area), c.area.size(), &out), c.ok);
    // Subfields read before the bad one stay in the output, so on a refusal the vector may be
    // partly filled.
    EXPECT_EQ(out.size(), c.count);
  }
  std::vector<JAMSUB> out;
  const std::string s = sub(2000, "CHRS: IBMPC 2", 0x1234);
  ASSERT_TRUE(jam_parse_subfields(bytes(s), s.size(), &out));
  EXPECT_EQ(out[0].hi_id, 0x1234);
  EXPECT_EQ(out[0].data, "CHRS: IBMPC 2");
}

TEST(JamDates, WallClockCountedAsUtc) {
  struct tm t = {};
  // struct tm counts years from 1900 and months from 0, so 124 and 2 stand for March 2024.
  t.tm_year = 124, t.tm_mon = 2, t.tm_mday = 5, t.tm_hour = 12, t.tm_min = 34, t.tm_sec = 56;
  EXPECT_EQ(jam_time(t), 0x65E71170u);
  t.tm_min = 30, t.tm_sec = 0;
  EXPECT_EQ(jam_time(t), 0x65E71048u);
  t = {};
  t.tm_year = 70, t.tm_mday = 1;
  EXPECT_EQ(jam_time(t), 0u);
  // A time that JAM cannot hold goes to the nearer end of the range instead of wrapping: 0 before
  // 1970, and 0xFFFFFFFF after 7 February 2106, 06:28:15.
  t.tm_year = 69;
  EXPECT_EQ(jam_time(t), 0u) << "before 1970";
  t.tm_year = 206, t.tm_mon = 1, t.tm_mday = 7, t.tm_hour = 6, t.tm_min = 28, t.tm_sec = 15;
  EXPECT_EQ(jam_time(t), 0xFFFFFFFFu) << "the last second of u32";
  t.tm_sec = 16;
  EXPECT_EQ(jam_time(t), 0xFFFFFFFFu) << "held there";
  t = {};
  t.tm_year = 124, t.tm_mon = 1, t.tm_mday = 29, t.tm_hour = 23, t.tm_min = 59, t.tm_sec = 59;
  EXPECT_EQ(jam_time(t), 1709251199u) << "leap day";

  EXPECT_EQ(jam_da_ti(0x65E71170), "05 Mar 24  12:34:56");
  EXPECT_EQ(jam_da_ti(0), "01 Jan 70  00:00:00");
  const DosTime d = jam_dostime(0x65E71170);
  EXPECT_EQ(d.date, 0x5865);
  EXPECT_EQ(d.time, 0x645C);
  // The text form shows 0 as 1 January 1970, but the DOS form takes it as no date. DOS years start
  // at 1980, so the 1971 date below gives 0 as well.
  const DosTime none = jam_dostime(0);
  EXPECT_EQ(none.date, 0);
  EXPECT_EQ(none.time, 0);
  const DosTime early = jam_dostime(86400 * 365);  // 1971: no DOS date
  EXPECT_EQ(early.date, 0);
}

TEST(JamDates, NowIsTheLocalWallClock) {
  // The same instant is used for every zone, so differences in the results come from the zone
  // alone.
  const time_t t = 1709642096;  // 2024-03-05 12:34:56 UTC
  {
    testutil::ScopedTz tz("UTC0");
    EXPECT_EQ(jam_now(t), 1709642096u);
  }
  {
    // POSIX zone strings count hours west of UTC, so the minus sign means east: CET-1 adds 3600
    // seconds, and EST5 below takes away five hours.
    testutil::ScopedTz tz("CET-1");  // one hour east of UTC
    EXPECT_EQ(jam_now(t), 1709642096u + 3600);
  }
  testutil::ScopedTz tz("EST5");
  EXPECT_EQ(jam_now(t), 1709642096u - 5 * 3600);
  EXPECT_EQ(jam_da_ti(jam_now(t)), "05 Mar 24  07:34:56");
}

TEST(JamAddresses, TextsOfTheAddressSubfields) {
  struct {
    const char* text;
    bool ok;
    Address a;
    const char* domain;
  } cases[] = {
      {"2:250/101", true, {2, 250, 101, 0}, ""},
      {"2:250/101.5", true, {2, 250, 101, 5}, ""},
      {"2:250/101.0", true, {2, 250, 101, 0}, ""},
      {"2:5020/960@fidonet", true, {2, 5020, 960, 0}, "fidonet"},
      {"  1:2/3.4@x.org \t", true, {1, 2, 3, 4}, "x.org"},
      {"250/101", true, {0, 250, 101, 0}, ""},
      {"32767:32767/32767.32767", true, {32767, 32767, 32767, 32767}, ""},
      {"2:40000/65535", true, {2, 40000, 65535, 0}, ""},
      {"2:250/65536", false, {}, ""},
      {"2:250", false, {}, ""},
      {"2:250/", false, {}, ""},
      {"2:250/101.", false, {}, ""},
      {"2:250/101x", false, {}, ""},
      {"-2:250/101", false, {}, ""},
      {"", false, {}, ""},
      {"2 :250/101", false, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    JAMADDR a;
    // A missing zone or point reads as 0, but a separator with nothing after it is refused, as in
    // "2:250/101.". Blanks are dropped at the ends only. Net and node go up to 65535, and 65536 is
    // refused, not wrapped.
    ASSERT_EQ(jam_parse_addr(c.text, &a), c.ok);
    // A refused text has no address to compare; only the return value matters.
    if (!c.ok) continue;
    EXPECT_EQ(a.a, c.a);
    EXPECT_EQ(a.domain, c.domain);
  }
}

TEST(JamAttributes, EachBitMapsOntoItsStoredMessageBit) {
  struct {
    uint32_t jam;
    uint16_t ftsc;
  } cases[] = {
      {JAM_LOCAL, 0x0100},       {JAM_INTRANSIT, 0x0020},  {JAM_PRIVATE, 0x0001},   {JAM_READ, 0x0004},
      {JAM_SENT, 0x0008},        {JAM_KILLSENT, 0x0080},   {JAM_HOLD, 0x0200},      {JAM_CRASH, 0x0002},
      {JAM_FILEREQUEST, 0x0800}, {JAM_FILEATTACH, 0x0010}, {JAM_RECEIPTREQ, 0x1000}, {JAM_ORPHAN, 0x0040},
      // Bits with a FLAGS word or no FTS-0001 bit at all.
      {JAM_ARCHIVESENT, 0},      {JAM_IMMEDIATE, 0},       {JAM_DIRECT, 0},         {JAM_GATE, 0},
      {JAM_TRUNCFILE, 0},        {JAM_KILLFILE, 0},        {JAM_CONFIRMREQ, 0},     {JAM_ENCRYPT, 0},
      {JAM_COMPRESS, 0},         {JAM_ESCAPED, 0},         {JAM_FPU, 0},            {JAM_TYPELOCAL, 0},
      {JAM_TYPEECHO, 0},         {JAM_TYPENET, 0},         {JAM_NODISP, 0},         {JAM_LOCKED, 0},
      {JAM_DELETED, 0},          {0x04000000, 0},          {0x10000000, 0},
  };
  // Each bit is tried alone, so one mapped to the wrong place, or one that should give nothing, is
  // named in the output.
  for (const auto& c : cases) EXPECT_EQ(jam_ftsc_attr(c.jam), c.ftsc) << std::hex << c.jam;
  EXPECT_EQ(jam_ftsc_attr(0x02000025), 0x0181) << "the example: Private, KillSent, Local";
  // With every JAM bit set, the result is the sum of the twelve mapped bits. 0x0400 and the top
  // three bits are never set, as no JAM bit leads to them.
  EXPECT_EQ(jam_ftsc_attr(0xFFFFFFFF), 0x1BFF);

  const std::vector<std::string_view> all = jam_flag_words(0xFFFFFFFF);
  // The words come in this fixed order, not by bit value, and the FLAGS line of a converted
  // message starts with them. Bits that have a stored-message bit, such as Crash and Local, give
  // no word.
  EXPECT_EQ(all, (std::vector<std::string_view>{"DIR", "IMM", "KFS", "TFS", "A/S", "CFM", "FPU"}));
  EXPECT_TRUE(jam_flag_words(JAM_GATE | JAM_LOCKED | JAM_CRASH | JAM_LOCAL).empty());
}

}  // namespace
