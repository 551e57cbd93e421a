// Building the netmail orx-post writes, and its stored (*.MSG) form.
#include "post/message.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "common/text.h"
#include "message/stored_message.h"
#include "platform/env.h"
#include "post/full_address.h"
#include "stores/jam/records.h"

namespace {

// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool is_utf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      // C0 and C1 could only start overlong forms, so two-byte sequences begin at C2. They fail in
      // the last branch, as do a stray continuation byte and F5 upwards.
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      n = 1, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3, cp = c & 0x07;
    } else {
      return false;
    }
    // The last continuation byte is at i + n, so a sequence cut off by the end of the text fails
    // before it is read.
    if (i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 82 AC starts with 2, becomes 0x82 and ends as
      // 0x20AC.
      cp = (cp << 6) | (d & 0x3F);
    }
    // The lead byte alone does not rule out every bad form: E0 80 80 decodes to 0, below the 0x800
    // a three-byte form must reach.
    if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

bool has_control(const std::string& s) {
  // The bytes are taken as unsigned: with a signed char those of UTF-8 from 0x80 up would be
  // negative and count as control characters.
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

// A header text: not empty, one line of UTF-8, and with its NUL inside the
// field.
bool check_field(const char* what, const std::string& s, size_t field, std::string* error) {
  if (s.empty()) {
    *error = strf("the %s is empty", what);
    return false;
  }
  if (has_control(s)) {
    *error = strf("the %s \"%s\" holds a control character", what, visible_text(s).c_str());
    return false;
  }
  if (!is_utf8(s)) {
    *error = strf("the %s \"%s\" is not UTF-8", what, visible_text(s).c_str());
    return false;
  }
  // The limit counts bytes, not characters, and leaves one for the NUL. The text can be printed as
  // it is here, since control characters and bad UTF-8 were refused above.
  if (s.size() > field - 1) {
    *error = strf("the %s \"%s\" is %zu bytes long; its header field holds at most %zu", what, s.c_str(), s.size(), field - 1);
    return false;
  }
  return true;
}

// The text with CR line ends, its last line ended too.
std::string cr_lines(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 1);
  for (size_t i = 0; i < text.size(); ++i) {
    // The CR of a CR LF pair is dropped and its LF becomes the CR, so "a\r\nb" gives "a\rb\r". A
    // lone CR stays, and an empty text stays empty.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i] == '\n' ? '\r' : text[i]);
  }
  if (!out.empty() && out.back() != '\r') out.push_back('\r');
  return out;
}

// The offset of local time from UTC at `now`, as TZUTC writes it.
std::string tzutc_text(time_t now) {
  const int64_t local = jam_time(plat::local_time(now));
  const int64_t utc = jam_time(plat::utc_time(now));
  // The sign is taken off before the split into hours and minutes, so that it is written once:
  // -12600 seconds are -210 minutes, written "-0330". East of UTC there is no plus sign: "0200".
  int64_t minutes = (local - utc) / 60;
  const bool west = minutes < 0;
  if (west) minutes = -minutes;
  return strf("%s%02d%02d", west ? "-" : "", static_cast<int>(minutes / 60), static_cast<int>(minutes % 60));
}

// The serial of the MSGID: a CRC-32 over the time, the process and the
// message, so that two messages written in the same second differ.
uint32_t msgid_serial(const PostInput& in, const std::string& body) {
  std::string seed = strf("%lld %ld ", static_cast<long long>(in.now), in.process_id);
  // The NUL behind each text keeps the borders apart: "ab" with "c" and "a" with "bc" give
  // different seeds. Equal input from the same process in the same second gives the same serial.
  for (const std::string* s : {&in.from, &in.to, &in.subject, &body}) {
    seed += *s;
    seed.push_back('\0');
  }
  seed += post_address_text(in.orig) + " " + post_address_text(in.dest);
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(seed.data()), static_cast<uInt>(seed.size()));
  return static_cast<uint32_t>(crc);
}

// Cuts the text to N - 1 bytes; the fill before the copy supplies the closing NUL and clears the
// rest of the field.
template <size_t N>
void put_text(std::array<char, N>* f, const std::string& s) {
  f->fill(0);
  std::memcpy(f->data(), s.data(), std::min(s.size(), N - 1));
}

}  // namespace

// *out is reset first and filled only after the input has passed its checks. The size check comes
// last, as it needs the finished message, so a text that is too long returns false with *out
// filled.
bool build_post(const PostInput& in, PostMessage* out, std::string* error) {
  *out = PostMessage{};
  if (!check_field("sender's name", in.from, kPostNameField, error)) return false;
  if (!check_field("addressee's name", in.to, kPostNameField, error)) return false;
  // With file attach or request the subject holds the file list, so the error names it as that;
  // attach wins when both are set.
  const char* subject_what = in.attach ? "list of attached files" : in.request ? "list of requested files" : "subject";
  if (!check_field(subject_what, in.subject, kPostSubjectField, error)) return false;
  // The stored form ends the text with a NUL, so one inside would look like its end.
  if (in.text.find('\0') != std::string::npos) {
    *error = "the text holds a NUL byte";
    return false;
  }
  if (in.text.find('\x01') != std::string::npos) {
    *error = "the text holds a ^A (0x01), which would start a kludge line";
    return false;
  }
  if (!is_utf8(in.text)) {
    *error = "the text is not UTF-8 (convert it first, e.g. with iconv)";
    return false;
  }

  PostMessage& m = *out;
  m.from = in.from;
  m.to = in.to;
  m.subject = in.subject;
  m.orig = in.orig;
  m.dest = in.dest;
  m.written = in.now;
  m.attribute = MSG_LOCAL;
  if (in.is_private) m.attribute |= kPostPrivate;
  if (in.kill_sent) m.attribute |= MSG_KILLSENT;
  if (in.attach) m.attribute |= MSG_FILEATT;
  if (in.request) m.attribute |= MSG_FILEREQ;
  if (in.flavour == PostFlavour::Crash) m.attribute |= MSG_CRASH;
  if (in.flavour == PostFlavour::Hold) m.attribute |= MSG_HOLD;
  // Direct sets no attribute bit here: post_kludges turns this flag into "FLAGS DIR", and
  // append_jam into a JAM attribute.
  m.direct = in.flavour == PostFlavour::Direct;
  m.body = cr_lines(in.text);
  // The serial covers the body with its CR line ends, so m.body must be set before this.
  m.msgid = strf("%s %08x", post_address_text(in.orig).c_str(), static_cast<unsigned>(msgid_serial(in, m.body)));
  m.tzutc = tzutc_text(in.now);
  m.chrs = "UTF-8 4";

  // Counts the text part as post_msg_file writes it: each kludge has two bytes more, its ^A and
  // its CR. msgid, tzutc, chrs and direct must be set by now, as post_kludges reads them.
  size_t size = m.body.size() + 1;  // and its NUL
  for (const std::string& k : post_kludges(m)) size += k.size() + 2;
  if (size > in.max_text) {
    *error = strf("the text with its kludge lines is %zu bytes; ORX packs at most %zu (MAXSIZE)", size, in.max_text);
    return false;
  }
  return true;
}

// The lines come without ^A and CR, which post_msg_file adds. INTL names the destination before
// the origin and leaves out points, so a point other than 0 gets its own TOPT or FMPT line.
std::vector<std::string> post_kludges(const PostMessage& m) {
  std::vector<std::string> k;
  k.push_back("INTL " + post_address_3d(m.dest) + " " + post_address_3d(m.orig));
  if (field16(m.orig.point) != 0) k.push_back(strf("FMPT %u", unsigned{field16(m.orig.point)}));
  if (field16(m.dest.point) != 0) k.push_back(strf("TOPT %u", unsigned{field16(m.dest.point)}));
  k.push_back("MSGID: " + m.msgid);
  if (m.direct) k.push_back("FLAGS DIR");
  k.push_back("TZUTC: " + m.tzutc);
  k.push_back("CHRS: " + m.chrs);
  return k;
}

std::string post_date_text(const PostMessage& m) { return jam_da_ti(jam_now(m.written)); }

std::string post_msg_file(const PostMessage& m) {
  StoredHeader h;
  put_text(&h.from, m.from);
  put_text(&h.to, m.to);
  put_text(&h.subj, m.subject);
  put_text(&h.da_ti, post_date_text(m));
  // Only net and node are put in the header here; zones and points travel in the INTL, FMPT and
  // TOPT lines below.
  h.orignet = field16(m.orig.net);
  h.orignode = field16(m.orig.node);
  h.destnet = field16(m.dest.net);
  h.destnode = field16(m.dest.node);
  h.written = jam_dostime(jam_now(m.written));
  h.attribute = m.attribute;
  unsigned char raw[kStoredHeaderSize];
  encode_msg(h, raw);
  // The length is given because the raw header holds NUL bytes, at which a plain C string would
  // end.
  std::string out(reinterpret_cast<const char*>(raw), sizeof raw);
  for (const std::string& k : post_kludges(m)) out += "\x01" + k + "\r";
  out += m.body;
  out.push_back('\0');
  return out;
}
