// The netmail orx-post builds: its *.MSG bytes for a table of inputs, and
// every fault it refuses.
#include "post/message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clock_env.h"
#include "msg_builder.h"
#include "post/full_address.h"

namespace {

// Every expected date and serial rests on this fixed instant, so nothing in the table depends on
// the clock of the machine.
constexpr time_t kWhen = 1797416430;  // 2026-12-16 10:20:30 UTC

// The third number, f, is the node. Plain ints keep the table short, and each is cast to the type
// of its field.
Address addr(int z, int n, int f, int p) {
  Address a;
  a.zone = static_cast<decltype(a.zone)>(z);
  a.net = static_cast<decltype(a.net)>(n);
  a.node = static_cast<decltype(a.node)>(f);
  a.point = static_cast<decltype(a.point)>(p);
  return a;
}

// The inputs below start from this one and change a few fields. Time and process id are fixed
// because the MSGID's serial depends on both.
PostInput plain() {
  PostInput in;
  in.from = "Alice Sender";
  in.to = "Bob Receiver";
  in.subject = "Hi";
  in.orig = addr(2, 250, 100, 0);
  in.dest = addr(2, 250, 101, 0);
  in.text = "Line one\nLine two\n";
  in.now = kWhen;
  in.process_id = 4242;
  return in;
}

struct Case {
  const char* name;
  // A POSIX zone string, whose sign counts westwards: "CET-1" is one hour ahead of UTC, "EST5"
  // five hours behind.
  const char* tz;
  PostInput in;
  testutil::MsgFields want;  // its text with "SERIAL" for the MSGID's serial
};

testutil::MsgFields header(const char* subj, uint16_t attribute, int on, int of, int dn, int df, const char* date,
                           uint16_t dos_time, const std::string& text) {
  testutil::MsgFields m;
  m.from = "Alice Sender";
  m.to = "Bob Receiver";
  m.subj = subj;
  m.date = date;
  m.attribute = attribute;
  m.orig_net = static_cast<uint16_t>(on), m.orig_node = static_cast<uint16_t>(of);
  m.dest_net = static_cast<uint16_t>(dn), m.dest_node = static_cast<uint16_t>(df);
  // One date serves all rows because no zone in the table moves 10:20:30 UTC to another day; the
  // local times run from 05:20:30 to 15:50:30.
  m.written_date = testutil::dos_date(2026, 12, 16);
  m.written_time = dos_time;
  m.text = text;
  return m;
}

// The expected kludges keep one order: INTL, FMPT, TOPT, MSGID, FLAGS, TZUTC, CHRS, then the text.
// A literal is split behind "\x01" where C, F or another hexadecimal digit follows, since the
// escape would swallow it: "\x01C" is the one byte 0x1C.
std::vector<Case> cases() {
  using testutil::dos_time;
  using testutil::kMsgLocal;
  std::vector<Case> c;
  c.push_back({"plain", "UTC0", plain(),
               header("Hi", kMsgLocal, 250, 100, 250, 101, "16 Dec 26  10:20:30", dos_time(10, 20, 30),
                      "\x01INTL 2:250/101 2:250/100\r\x01MSGID: 2:250/100 SERIAL\r\x01TZUTC: 0000\r"
                      "\x01" "CHRS: UTF-8 4\rLine one\rLine two\r")});
  PostInput points = plain();
  // INTL names the destination first and leaves out both points. The sender's 3 goes into FMPT and
  // into the MSGID, the addressee's 2 into TOPT.
  points.orig = addr(2, 250, 100, 3);
  points.dest = addr(1, 153, 757, 2);
  points.flavour = PostFlavour::Crash;
  points.is_private = points.kill_sent = true;
  // CR LF and a lone CR each become one CR, and the last line gets the end it lacks, so the stored
  // text is "a\rb\rc\r".
  points.text = "a\r\nb\rc";
  c.push_back({"points, zones, crash, private, kill-sent, east of UTC", "CET-1", points,
               header("Hi", kMsgLocal | testutil::kMsgCrash | 0x0001 | testutil::kMsgKillSent, 250, 100, 153, 757,
                      "16 Dec 26  11:20:30", dos_time(11, 20, 30),
                      "\x01INTL 1:153/757 2:250/100\r\x01" "FMPT 3\r\x01TOPT 2\r\x01MSGID: 2:250/100.3 SERIAL\r"
                      "\x01TZUTC: 0100\r\x01" "CHRS: UTF-8 4\ra\rb\rc\r")});
  PostInput direct = plain();
  // Direct has no attribute bit here: the expected attribute is kMsgLocal alone, and the flavour
  // shows only as the FLAGS DIR kludge.
  direct.flavour = PostFlavour::Direct;
  direct.dest = addr(65534, 65534, 65534, 0);
  c.push_back({"direct, the highest numbers, west of UTC", "EST5", direct,
               header("Hi", kMsgLocal, 250, 100, 65534, 65534, "16 Dec 26  05:20:30", dos_time(5, 20, 30),
                      "\x01INTL 65534:65534/65534 2:250/100\r\x01MSGID: 2:250/100 SERIAL\r\x01" "FLAGS DIR\r"
                      "\x01TZUTC: -0500\r\x01" "CHRS: UTF-8 4\rLine one\rLine two\r")});
  PostInput hold = plain();
  hold.flavour = PostFlavour::Hold;
  hold.attach = true;
  hold.subject = "/srv/files/a.zip /srv/files/b.txt";
  // With no text the message ends behind the CHRS line; no empty line is added.
  hold.text = "";
  c.push_back({"attach, hold, empty text, half-hour zone", "IST-5:30", hold,
               header("/srv/files/a.zip /srv/files/b.txt", kMsgLocal | testutil::kMsgHold | testutil::kMsgFileAttached,
                      250, 100, 250, 101, "16 Dec 26  15:50:30", dos_time(15, 50, 30),
                      "\x01INTL 2:250/101 2:250/100\r\x01MSGID: 2:250/100 SERIAL\r\x01TZUTC: 0530\r"
                      "\x01" "CHRS: UTF-8 4\r")});
  PostInput request = plain();
  request.request = true;
  request.subject = "FILES NODEDIFF";
  request.from = std::string(35, 'x');
  // Characters of two, three and four bytes pass unchanged, and the empty last line survives:
  // "\n\n" becomes "\r\r".
  request.text = "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac \xf0\x9f\x98\x80\n\n";
  Case r{"request, a name of 35 bytes, UTF-8", "UTC0", request,
         header("FILES NODEDIFF", kMsgLocal | testutil::kMsgFileRequest, 250, 100, 250, 101, "16 Dec 26  10:20:30",
                dos_time(10, 20, 30),
                "\x01INTL 2:250/101 2:250/100\r\x01MSGID: 2:250/100 SERIAL\r\x01TZUTC: 0000\r"
                "\x01" "CHRS: UTF-8 4\rGr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac \xf0\x9f\x98\x80\r\r")};
  // header() fills in "Alice Sender", so the long name has to be put into the expected fields
  // afterwards.
  r.want.from = std::string(35, 'x');
  c.push_back(r);
  return c;
}

TEST(PostMessage, StoredFormBytesForATableOfMessages) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    // The zone must be set before build_post, which takes the local date, the time and the TZUTC
    // offset from it.
    testutil::ScopedTz tz(c.tz);
    PostMessage m;
    std::string error;
    ASSERT_TRUE(build_post(c.in, &m, &error)) << error;
    // The serial: eight hexadecimal digits behind the sender's address.
    const std::string serial = m.msgid.substr(m.msgid.find(' ') + 1);
    // Without a space in the MSGID, find gives npos, npos + 1 wraps to 0 and serial is the whole
    // string; the length check is there to notice that.
    ASSERT_EQ(serial.size(), 8u) << m.msgid;
    EXPECT_EQ(serial.find_first_not_of("0123456789abcdef"), std::string::npos) << m.msgid;
    testutil::MsgFields want = c.want;
    // The 6 is the length of "SERIAL". A row whose text lacks that word would make replace throw.
    want.text.replace(want.text.find("SERIAL"), 6, serial);
    EXPECT_EQ(post_msg_file(m), testutil::build_msg(want));
  }
}

TEST(PostMessage, TheSerialTellsMessagesOfOneSecondApart) {
  // Hands back the whole MSGID. The sender's address is the same in all inputs, so a difference
  // can only come from the serial.
  auto serial = [](const PostInput& in) {
    PostMessage m;
    std::string error;
    EXPECT_TRUE(build_post(in, &m, &error)) << error;
    return m.msgid;
  };
  const PostInput a = plain();
  PostInput other_process = a, other_text = a, later = a;
  other_process.process_id = 4243;
  other_text.text = "Line one\nLine 2\n";
  later.now = kWhen + 1;
  // Equal input must give an equal serial, so it cannot come from a random number or a counter.
  EXPECT_EQ(serial(a), serial(a));
  EXPECT_NE(serial(a), serial(other_process));
  EXPECT_NE(serial(a), serial(other_text));
  EXPECT_NE(serial(a), serial(later));
}

TEST(PostMessage, RefusesWhatTheHeaderOrOrxCannotHold) {
  struct Bad {
    const char* what;
    // A lambda without captures converts to this plain function pointer, so a row can carry its
    // own change to plain().
    void (*change)(PostInput*);
    const char* error;
  };
  // Each row spoils one thing in a good message, and the whole error text is compared. The bad
  // UTF-8 covers a Latin-1 byte, "/" in two bytes (C0 AF), the surrogate U+D800 (ED A0 80) and a
  // euro sign without its third byte.
  const Bad cases[] = {
      {"name of 36 bytes", [](PostInput* in) { in->to = std::string(36, 'y'); },
       "the addressee's name \"yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy\" is 36 bytes long; its header field holds at most 35"},
      {"subject of 72 bytes", [](PostInput* in) { in->subject = std::string(72, 's'); },
       "the subject \"ssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssss\" is 72 bytes long; its "
       "header field holds at most 71"},
      {"attach list of 72 bytes", [](PostInput* in) { in->attach = true, in->subject = "/" + std::string(71, 'f'); },
       "the list of attached files \"/fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff\" is 72 "
       "bytes long; its header field holds at most 71"},
      {"empty sender", [](PostInput* in) { in->from.clear(); }, "the sender's name is empty"},
      {"tab in the subject", [](PostInput* in) { in->subject = "a\tb"; },
       "the subject \"a\\x09b\" holds a control character"},
      {"name not UTF-8", [](PostInput* in) { in->to = "J\xfcrgen"; }, "the addressee's name \"J\xfcrgen\" is not UTF-8"},
      {"NUL in the text", [](PostInput* in) { in->text = std::string("a\0b", 3); }, "the text holds a NUL byte"},
      {"^A in the text", [](PostInput* in) { in->text = "\x01PID: me\rHi"; },
       "the text holds a ^A (0x01), which would start a kludge line"},
      {"Latin-1 text", [](PostInput* in) { in->text = "Gr\xfc\xdf" "e"; }, "the text is not UTF-8 (convert it first, e.g. with iconv)"},
      {"overlong form", [](PostInput* in) { in->text = "\xc0\xaf"; }, "the text is not UTF-8 (convert it first, e.g. with iconv)"},
      {"surrogate", [](PostInput* in) { in->text = "\xed\xa0\x80"; }, "the text is not UTF-8 (convert it first, e.g. with iconv)"},
      {"cut at its end", [](PostInput* in) { in->text = "euro \xe2\x82"; }, "the text is not UTF-8 (convert it first, e.g. with iconv)"},
      {"bigger than MAXSIZE", [](PostInput* in) { in->max_text = 99; },
       "the text with its kludge lines is 100 bytes; ORX packs at most 99 (MAXSIZE)"},
  };
  // The zone is part of the size checked in the MAXSIZE row: an offset such as -0500 would make
  // the TZUTC line one byte longer.
  testutil::ScopedTz tz("UTC0");
  for (const Bad& b : cases) {
    SCOPED_TRACE(b.what);
    PostInput in = plain();
    b.change(&in);
    PostMessage m;
    std::string error;
    EXPECT_FALSE(build_post(in, &m, &error));
    EXPECT_EQ(error, b.error);
  }
  // What just fits.
  PostInput in = plain();
  // INTL takes 26 bytes, MSGID 27, TZUTC 13, CHRS 15 and the text 18. That makes 99, and the
  // closing NUL is the hundredth, so 100 is just enough and 99 is refused.
  in.max_text = 100;
  in.to = std::string(35, 'y');
  in.subject = std::string(71, 's');
  PostMessage m;
  std::string error;
  EXPECT_TRUE(build_post(in, &m, &error)) << error;
}

}  // namespace
