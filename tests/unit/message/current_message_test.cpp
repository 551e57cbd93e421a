// The stored-message header and the reader over the text buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "clock_env.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "message/current_message.h"
#include "message/stored_message.h"
#include "msg_builder.h"

namespace {

// Checks the stored-message header codec and the functions that read the global text buffer:
// single bytes, line pieces, the empty-message test and the writing of the text to a file. They
// share one buffer and one cursor, so a test loads its text, reads it and frees the buffer before
// it allocates the next. A helper turns a whole read into a list of strings that can be compared
// at once. The line reader is checked both against hand-written lists and against a slow reference
// built on getbyte.
class ApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // cfg is global and tests here change it, so each starts from the defaults. No buffer is
    // allocated yet, which NoBufferReadsNothing relies on.
    cfg = Settings{};
    start_run();
  }
  void TearDown() override { free_text_buffer(); }

  // A buffer of `size` bytes holding `text` (cut to the buffer).
  void load(const std::string& text, uint16_t size = 1024) {
    // The size must be set before the allocation, which takes the buffer length from it.
    cfg.max_text_size = size;
    ASSERT_TRUE(alloc_text_buffer());
    load_text(text.data(), text.size());
  }

  // Every read_text_line result up to and including the first empty buffer: the
  // buffer contents, with "=NULL" behind a read that returned NULL.
  static std::vector<std::string> pieces(int length) {
    std::vector<std::string> out;
    // Two bytes more than length, because a CR at the last counted position may still be followed
    // by its LF and the NUL. With length 3, "ab\r\n" and its NUL take five bytes.
    std::vector<char> buf(static_cast<size_t>(length) + 2, 'x');
    text_rewind();
    for (int guard = 0; guard < 100; ++guard) {
      char* r = read_text_line(buf.data(), length);
      std::string s(buf.data());
      // NULL means the text ended during the call, but the buffer may still hold a last line, so
      // both are recorded.
      if (!r) s += "=NULL";
      out.push_back(s);
      if (buf[0] == '\0') break;
    }
    return out;
  }
};

TEST_F(ApiTest, HeaderRoundTripsLittleEndian) {
  testutil::MsgFields hdr;
  hdr.from = "Joe Sysop";
  hdr.to = std::string(36, 'T');  // full width, no NUL
  hdr.subj = "C:\\FILES\\A.ZIP";
  // Each number has two different bytes and no two numbers are equal, so a swapped byte order or a
  // mixed-up pair of fields shows as a wrong value.
  hdr.orig_net = 0x0102;
  hdr.orig_node = 0x0304;
  hdr.dest_net = 0x0506;
  hdr.dest_node = 0x0708;
  hdr.cost = 0x090A;
  hdr.attribute = 0x8812;
  hdr.written_date = 0x1112;
  hdr.written_time = 0x1314;
  hdr.arrived_date = 0x1516;
  hdr.arrived_time = 0x1718;
  hdr.t_read = 0x191A;
  hdr.replyto = 0x1B1C;
  hdr.nextreply = 0x1D1E;
  std::string bytes = testutil::build_msg(hdr).substr(0, kStoredHeaderSize);
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());

  StoredHeader m;
  decode_msg(in, &m);
  EXPECT_EQ(field_text(m.from), "Joe Sysop");
  EXPECT_EQ(field_text(m.to), std::string(36, 'T'));
  EXPECT_EQ(field_text(m.subj), "C:\\FILES\\A.ZIP");
  EXPECT_EQ(field_text(m.da_ti), "01 Jan 24  12:00:00");
  EXPECT_EQ(m.orignet, 0x0102);
  EXPECT_EQ(m.orignode, 0x0304);
  EXPECT_EQ(m.destnet, 0x0506);
  EXPECT_EQ(m.destnode, 0x0708);
  EXPECT_EQ(m.cost, 0x090A);
  EXPECT_EQ(m.attribute, 0x8812);
  EXPECT_EQ(m.written.date, 0x1112);
  EXPECT_EQ(m.written.time, 0x1314);
  EXPECT_EQ(m.arrived.date, 0x1516);
  EXPECT_EQ(m.arrived.time, 0x1718);
  EXPECT_EQ(m.t_read, 0x191A);
  EXPECT_EQ(m.replyto, 0x1B1C);
  EXPECT_EQ(m.nextreply, 0x1D1E);

  unsigned char out[kStoredHeaderSize];
  encode_msg(m, out);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), kStoredHeaderSize), bytes);
}

TEST_F(ApiTest, GetbyteReturnsBytesAndStopsAtNul) {
  // The explicit length keeps the NUL and the B behind it. 0xFF must come back as 255, since as a
  // signed char it would be -1 and look like the end.
  load(std::string("A\xFF\0B", 4));
  EXPECT_EQ(getbyte(), 'A');
  EXPECT_EQ(getbyte(), 255);
  EXPECT_EQ(getbyte(), -1);
  EXPECT_EQ(text_cursor(), 2);  // does not advance at the end
  EXPECT_EQ(getbyte(), -1);
}

TEST_F(ApiTest, GetbyteStopsAtLoadedLength) {
  load("ABCD");
  store.loaded = 2;  // the rest of the buffer is not this message's
  EXPECT_EQ(getbyte(), 'A');
  EXPECT_EQ(getbyte(), 'B');
  EXPECT_EQ(getbyte(), -1);
}

TEST_F(ApiTest, NoBufferReadsNothing) {
  char buf[8];
  EXPECT_EQ(getbyte(), -1);
  EXPECT_EQ(read_text_line(buf, 6), nullptr);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(null_msg(), 1);
}

struct LineCase {
  const char* name;
  std::string text;
  int length;
  std::vector<std::string> expect;
};

TEST_F(ApiTest, LineReaderPieces) {
  const std::string x300(300, 'x');
  // After a CR the reader looks one byte ahead: an LF joins the line, the end of the text gives
  // NULL at once, and another byte is left for the next call. A line end behind a full piece comes
  // out alone: with length 3, "abc\r\n" gives "abc" and then "\r\n".
  const std::vector<LineCase> cases = {
      {"cr_then_end", "Hello\r", 127, {"Hello\r=NULL", "=NULL"}},
      {"cr_gives_next_byte_back", "A\rB", 127, {"A\r", "B=NULL", "=NULL"}},
      {"cr_lf", "A\r\nB\r\n", 127, {"A\r\n", "B\r\n", "=NULL"}},
      {"lf_alone", "A\nB\n", 127, {"A\n", "B\n", "=NULL"}},
      {"empty_lines", "\r\r\n\n\r", 127, {"\r", "\r\n", "\n", "\r=NULL", "=NULL"}},
      {"empty_text", "", 127, {"=NULL"}},
      {"high_byte", "\xFF\r\n", 127, {"\xFF\r\n", "=NULL"}},
      {"bytes_after_nul_unread", std::string("A\0B\r", 4), 127, {"A=NULL", "=NULL"}},
      {"long_line_in_pieces",
       x300 + "\r\n",
       127,
       {std::string(127, 'x'), std::string(127, 'x'), std::string(46, 'x') + "\r\n", "=NULL"}},
      {"line_of_exactly_length", "abc\r\n", 3, {"abc", "\r\n", "=NULL"}},
      {"cr_at_last_position", "ab\r\n", 3, {"ab\r\n", "=NULL"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    load(c.text);
    EXPECT_EQ(pieces(c.length), c.expect);
    free_text_buffer();
  }
}

// A buffer filled to its last byte with no NUL: every reader stops at the
// end of the allocation (AddressSanitizer reports any read past it).
TEST_F(ApiTest, FullBufferWithoutNulIsNeverReadPast) {
  const std::string text = "\x01KLUDGE\rABCDEFG\rxyz";  // 19 bytes
  // Exactly 19 bytes leave no room for a terminator, so only the loaded length can stop the
  // readers.
  load(text, static_cast<uint16_t>(text.size()));
  ASSERT_EQ(store.loaded, text.size());
  EXPECT_EQ(pieces(127), (std::vector<std::string>{"\x01KLUDGE\r", "ABCDEFG\r", "xyz=NULL", "=NULL"}));
  EXPECT_EQ(null_msg(), 0);

  testutil::MemFile f;
  EXPECT_TRUE(load_message_text(&f));
  EXPECT_EQ(f.data, text);

  // Loading more than the buffer holds keeps only what fits.
  std::string big(100, 'q');
  EXPECT_EQ(load_text(big.data(), big.size()), text.size());
  text_rewind();
  int n = 0;
  while (getbyte() >= 0) ++n;
  EXPECT_EQ(n, static_cast<int>(text.size()));
}

// The line reader against the reading rules written out byte by byte with
// getbyte: random texts of line ends, NULs and plain bytes, every piece
// length, texts that fill the buffer; buffer contents up to two bytes past
// the line, the result and the cursor must agree after every call.
TEST_F(ApiTest, LineReaderAgreesWithTheByteRules) {
  // Gives NULL whenever the text ends inside the call, even with a CR already stored. A full piece
  // without a line end is a normal result, and the rest comes with the next call.
  auto reference = [](char* buffer, int length) -> char* {
    buffer[0] = '\0';
    int count = 0;
    while (count < length) {
      // Written ahead of the read, so the buffer is a terminated string at each return.
      buffer[count + 1] = '\0';
      int c = getbyte();
      if (c < 0) return nullptr;
      buffer[count] = static_cast<char>(c);
      if (c == '\r') {
        int d = getbyte();
        if (d < 0) return nullptr;
        if (d == '\n') {
          buffer[count + 1] = '\n';
          buffer[count + 2] = '\0';
        } else {
          // getbyte has moved past the byte behind the CR; one step back makes it the first byte
          // of the next line.
          text_seek(static_cast<uint16_t>(text_cursor() - 1));
          buffer[count + 1] = '\0';
        }
        return buffer;
      }
      if (c == '\n') return buffer;
      ++count;
    }
    return buffer;
  };
  unsigned seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  const char alphabet[] = {'a', 'b', '\r', '\n', '\0', '\x01', ' ', '\xFF'};
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    std::string text;
    const int len = static_cast<int>(next() % 60);
    // Every third round draws from all eight bytes; the others use only a, b, CR and LF, so no NUL
    // cuts those texts short.
    for (int i = 0; i < len; ++i) text += alphabet[next() % (round % 3 == 0 ? 8 : 4)];
    // Every fourth round with a non-empty text makes the buffer as long as the text, so no NUL
    // follows it. Otherwise 64 bytes hold at most 59 bytes of text.
    const uint16_t size = static_cast<uint16_t>(round % 4 == 0 && len > 0 ? len : 64);
    load(text, size);
    for (int length : {1, 2, 3, 5, 127}) {
      std::vector<std::string> got, want;
      for (int pass = 0; pass < 2; ++pass) {
        std::vector<std::string>& out = pass == 0 ? got : want;
        text_rewind();
        for (int guard = 0; guard < 200; ++guard) {
          std::vector<char> buf(static_cast<size_t>(length) + 3, 'x');
          char* r = pass == 0 ? read_text_line(buf.data(), length) : reference(buf.data(), length);
          size_t n = std::string(buf.data()).size();
          // The two extra bytes are the NUL and the one behind it, so a stray write there shows as
          // a difference. The longest line is length + 1 bytes: for length 1 a CR LF makes n 2,
          // and the 4 bytes taken are all of buf.
          out.push_back(std::string(buf.data(), std::min(n + 2, buf.size())) + (r ? "" : "=NULL") +
                        "@" + std::to_string(text_cursor()));
          if (buf[0] == '\0') break;
        }
      }
      EXPECT_EQ(got, want) << "length " << length;
    }
    free_text_buffer();
  }
}

TEST_F(ApiTest, LoadTextClearsTheRestOfTheBuffer) {
  load("LONG OLD MESSAGE\r");
  // Goes into the same buffer over the longer text; old bytes left there would make the read begin
  // with "NEWG OLD".
  load_text("NEW", 3);
  store.loaded = store.size;  // as if the scanner loaded the whole buffer
  EXPECT_EQ(pieces(127), (std::vector<std::string>{"NEW=NULL", "=NULL"}));
}

struct NullCase {
  const char* name;
  std::string text;
  int dwarz;
  int expect;
};

TEST_F(ApiTest, NullMessage) {
  // Kludge lines and bare line ends do not count as text, and a line starting with a blank counts
  // only while dwarz is 0. The 300-character kludge counts because its later pieces no longer
  // start with byte 1.
  const std::vector<NullCase> cases = {
      {"one_line_of_text", "Hello\r", 0, 0},
      {"only_kludges_and_empty_line", "\x01MSGID: 1:2/3 12345678\r\x01PID: X 1\r\r", 0, 1},
      {"empty_text", "", 0, 1},
      {"empty_lines_every_ending", "\r\n\n\r\r\n", 0, 1},
      {"blank_line_counts_without_dwarz", " indented\r", 0, 0},
      {"blank_line_empty_with_dwarz", " indented\r", 1, 1},
      {"dwarz_still_counts_text", "\x01PID: X\r tagline\rText\r", 1, 0},
      {"last_line_without_line_end", "\x01PID: X\r\rlast", 0, 0},
      {"text_behind_nul_ignored", std::string("\x01PID: X\r\0Text\r", 14), 0, 1},
      {"long_kludge_continues_as_text", "\x01" + std::string(300, 'K') + "\r", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cfg.blank_is_empty = static_cast<int16_t>(c.dwarz);
    load(c.text);
    // The result must not depend on where the cursor stands; for the empty text it even starts
    // past the end.
    text_seek(5);
    EXPECT_EQ(null_msg(), c.expect);
    EXPECT_EQ(text_cursor(), 0);
    free_text_buffer();
  }
}

TEST_F(ApiTest, MsgtextWritesTheTextInOneCall) {
  load(std::string("Line one\r\xFF\x01KLUDGE\r\0after", 24));
  // The write must start at the beginning of the text, wherever the cursor is.
  text_seek(7);
  testutil::MemFile f;
  EXPECT_TRUE(load_message_text(&f));
  EXPECT_EQ(f.writes, 1);
  EXPECT_EQ(f.data, "Line one\r\xFF\x01KLUDGE\r");
}

TEST_F(ApiTest, MsgtextReportsAFailedWrite) {
  load("Text\r");
  testutil::MemFile f;
  f.fail_write = true;
  EXPECT_FALSE(load_message_text(&f));
}

TEST_F(ApiTest, MsgtextOfAnEmptyTextWritesNothing) {
  load("");
  testutil::MemFile f;
  // An empty text is a success, unlike the failed write above.
  EXPECT_TRUE(load_message_text(&f));
  EXPECT_EQ(f.data, "");
}

}  // namespace
