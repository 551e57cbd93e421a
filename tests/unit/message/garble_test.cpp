// The garble test: bad bytes against 6/7 of the text fields and the text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "message/garble.h"
#include "msg_builder.h"
#include "test_util.h"

namespace {

// A message file: `header_bad` bad bytes in the four text fields, then
// `text_bad` bad bytes and `text_good` blanks behind the header.
std::string msg_file(size_t header_bad, size_t text_bad, size_t text_good) {
  std::string f(190, '\0');
  for (size_t i = 0; i < header_bad; ++i) f[i] = '\x80';
  f += std::string(text_bad, '\xFF');
  f += std::string(text_good, ' ');
  return f;
}

int judge(const std::string& f) {
  return grunged_bytes(reinterpret_cast<const unsigned char*>(f.data()), f.size());
}

TEST(GrungeTest, ThresholdAtSixSevenths) {
  struct Case {
    const char* name;
    size_t header_bad, text_bad, text_good;
    int expect;
  };
  // total = 164 + text length; grunged when bad >= (total / 7) * 6.
  const Case cases[] = {
      {"empty_text_137", 137, 0, 0, 0},
      {"empty_text_138", 138, 0, 0, 1},
      {"all_header_fields", 164, 0, 0, 1},
      {"clean_text_dilutes", 164, 0, 200, 0},  // total 364 -> 312
      {"text_only_bad", 0, 100, 0, 0},    // total 264 -> 222
      {"bad_text_and_header", 164, 100, 0, 1},
      {"blanks_more_than_a_seventh", 164, 836, 200, 0},  // total 1200 -> 1026, bad 1000
      {"blanks_just_fit", 164, 862, 174, 1},             // bad 1026
      // Over 32 KB: total 40164 -> 34422.
      {"big_one_short", 0, 34421, 40000 - 34421, 0},
      {"big_at_threshold", 0, 34422, 40000 - 34422, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(judge(msg_file(c.header_bad, c.text_bad, c.text_good)), c.expect);
  }
}

TEST(GrungeTest, WhichBytesAreBad) {
  struct Case {
    unsigned char byte;
    bool bad;
  };
  const Case cases[] = {
      {0x00, false}, {0x01, true},  {0x08, true},  {0x09, false}, {0x0A, false},
      {0x0D, false}, {0x0E, true},  {0x1F, true},  {0x20, false}, {0x41, false},
      {0x7E, false}, {0x7F, true},  {0x80, true},  {0xE4, true},  {0xFF, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.byte));
    // Every counted byte is this byte: grunged exactly when it is bad.
    std::string f(190 + 50, static_cast<char>(c.byte));
    EXPECT_EQ(judge(f), c.bad ? 1 : 0);
  }
}

TEST(GrungeTest, NumberFieldsOfTheHeaderDoNotCount) {
  // 137 bad bytes in the text fields, garbage in bytes 164-189.
  std::string f = msg_file(137, 0, 0);
  for (size_t i = 164; i < 190; ++i) f[i] = '\xFF';
  EXPECT_EQ(judge(f), 0);
}

TEST(GrungeTest, BytesBehindTheNulCount) {
  // A clean text ended by its NUL, then garbage up to the end of the file.
  std::string f = msg_file(164, 0, 0) + "Hi\r" + std::string(1, '\0') + std::string(500, '\x90');
  EXPECT_EQ(judge(f), 1);
}

TEST(GrungeTest, ShortFileJudgedOnWhatIsThere) {
  EXPECT_EQ(judge(std::string(100, '\xFF')), 0);  // 100 of 138 needed
  EXPECT_EQ(judge(std::string(150, '\xFF')), 1);
  EXPECT_EQ(grunged_bytes(nullptr, 0), 0);
}

TEST(GrungeTest, ReadsTheFileFromDisk) {
  testutil::TempDir dir;
  testutil::MsgFields clean;
  clean.text = "Hello\r";
  testutil::write_file(dir / "1.MSG", testutil::build_msg(clean));
  testutil::write_file(dir / "2.MSG", msg_file(164, 40000, 0));
  EXPECT_EQ(grunged(dir / "1.MSG"), 0);
  EXPECT_EQ(grunged(dir / "2.MSG"), 1);
  EXPECT_EQ(grunged(dir / "3.MSG"), 0);  // cannot be opened
}

// Read from the disk in pieces, a file is judged as it is in memory, also
// right at the threshold and across the piece boundaries.
TEST(GrungeTest, PiecewiseReadAgreesWithTheWholeFile) {
  testutil::TempDir dir;
  struct Case {
    size_t header_bad, text_bad, text_good;
  };
  const Case cases[] = {{0, 0, 0},        {150, 0, 0},       {137, 0, 0},        {138, 0, 0},
                        {164, 16000, 2800}, {164, 16193, 2700}, {164, 40000, 6700}, {164, 40000, 6701},
                        {10, 70000, 11000}, {164, 70000, 11700}};
  int i = 0;
  for (const Case& c : cases) {
    const std::string f = msg_file(c.header_bad, c.text_bad, c.text_good);
    const std::string name = std::to_string(++i) + ".MSG";
    testutil::write_file(dir / name, f);
    SCOPED_TRACE(name);
    EXPECT_EQ(grunged(dir / name), judge(f));
  }
}

}  // namespace
