// The JAM record codec, the JAM CRC, JAM dates, address texts and the
// attribute mapping.
#include "stores/jam/records.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "coding.h"
#include "message/stored_message.h"
#include "platform/env.h"

// ---- Records -------------------------------------------------------------------

void jam_encode_fixed(const JAMFIXED& f, unsigned char* out) {
  std::memcpy(out, JAM_SIGNATURE, 4);
  put_u32(out + 4, f.date_created);
  put_u32(out + 8, f.mod_counter);
  put_u32(out + 12, f.active_msgs);
  put_u32(out + 16, f.password_crc);
  put_u32(out + 20, f.base_msg_num);
  // The signature and five words take 24 bytes and the reserved block the other 1000, so exactly
  // JAM_FIXED_SIZE bytes are written and `out` must have room for them.
  std::memcpy(out + 24, f.reserved, sizeof f.reserved);
}

bool jam_decode_fixed(const unsigned char* in, JAMFIXED* f) {
  f->date_created = get_u32(in + 4);
  f->mod_counter = get_u32(in + 8);
  f->active_msgs = get_u32(in + 12);
  f->password_crc = get_u32(in + 16);
  f->base_msg_num = get_u32(in + 20);
  std::memcpy(f->reserved, in + 24, sizeof f->reserved);
  return std::memcmp(in, JAM_SIGNATURE, 4) == 0;
}

void jam_encode_hdr(const JAMHDR& h, unsigned char* out) {
  std::memcpy(out, JAM_SIGNATURE, 4);
  put_u16(out + 4, h.revision);
  put_u16(out + 6, h.reserved_word);
  // The order of this list is the layout on disk: entry i lands at offset 8 + 4 * i. `attribute`
  // is entry 11, hence offset 52, and `cost`, entry 16, ends the record at byte 76.
  const uint32_t words[17] = {h.subfield_len, h.times_read,     h.msgid_crc,      h.reply_crc,
                              h.reply_to,     h.reply_1st,      h.reply_next,     h.date_written,
                              h.date_received, h.date_processed, h.message_number, h.attribute,
                              h.attribute2,   h.txt_offset,     h.txt_len,        h.password_crc,
                              h.cost};
  for (int i = 0; i < 17; ++i) put_u32(out + 8 + 4 * i, words[i]);
}

bool jam_decode_hdr(const unsigned char* in, JAMHDR* h) {
  h->revision = get_u16(in + 4);
  h->reserved_word = get_u16(in + 6);
  // Must keep the same order as the list in jam_encode_hdr; otherwise a header that is read and
  // written back would have its fields exchanged.
  uint32_t* words[17] = {&h->subfield_len,   &h->times_read,     &h->msgid_crc,
                         &h->reply_crc,      &h->reply_to,       &h->reply_1st,
                         &h->reply_next,     &h->date_written,   &h->date_received,
                         &h->date_processed, &h->message_number, &h->attribute,
                         &h->attribute2,     &h->txt_offset,     &h->txt_len,
                         &h->password_crc,   &h->cost};
  for (int i = 0; i < 17; ++i) *words[i] = get_u32(in + 8 + 4 * i);
  return std::memcmp(in, JAM_SIGNATURE, 4) == 0;
}

void jam_encode_idx(const JAMIDX& x, unsigned char* out) {
  put_u32(out, x.to_crc);
  put_u32(out + 4, x.hdr_offset);
}

JAMIDX jam_decode_idx(const unsigned char* in) { return JAMIDX{get_u32(in), get_u32(in + 4)}; }

bool jam_parse_subfields(const unsigned char* p, size_t len, std::vector<JAMSUB>* out) {
  out->clear();
  size_t at = 0;
  // `at` never passes `len`, because the check below bounds every step, so this unsigned
  // subtraction cannot wrap.
  while (len - at >= JAM_SUB_SIZE) {
    const uint32_t n = get_u32(p + at + 4);
    // Compares the length with what is left instead of adding it to `at`, so a huge DatLen cannot
    // overflow the sum. With 20 bytes left, a DatLen of 12 is accepted and 13 ends the walk.
    if (n > len - at - JAM_SUB_SIZE) return false;
    JAMSUB s;
    s.lo_id = get_u16(p + at);
    s.hi_id = get_u16(p + at + 2);
    s.data.assign(reinterpret_cast<const char*>(p + at + JAM_SUB_SIZE), n);
    out->push_back(std::move(s));
    at += JAM_SUB_SIZE + n;
  }
  return true;
}

void jam_append_subfield(std::string* out, uint16_t lo_id, std::string_view data, uint16_t hi_id) {
  unsigned char h[JAM_SUB_SIZE];
  put_u16(h, lo_id);
  put_u16(h + 2, hi_id);
  put_u32(h + 4, static_cast<uint32_t>(data.size()));
  // No terminator or padding follows the data: jam_parse_subfields expects the next record
  // directly behind it.
  out->append(reinterpret_cast<const char*>(h), sizeof h);
  out->append(data);
}

// ---- CRC -----------------------------------------------------------------------

namespace {

// Entry n is what eight single-bit steps, lowest bit first, make of the byte n; jam_crc can then
// take a whole byte per lookup. Built at compile time.
constexpr std::array<uint32_t, 256> make_crc_table() {
  std::array<uint32_t, 256> t{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[n] = c;
  }
  return t;
}

constexpr std::array<uint32_t, 256> kCrcTable = make_crc_table();

}  // namespace

uint32_t jam_crc(std::string_view bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (char ch : bytes) {
    unsigned char b = static_cast<unsigned char>(ch);
    // Folds by byte value and not by locale, so "BOB" and "bob" share a CRC on every system while
    // bytes from 80h up stay as they are.
    if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b + 0x20);
    crc = (crc >> 8) ^ kCrcTable[(crc ^ b) & 0xFFu];
  }
  return crc;
}

// ---- Dates -----------------------------------------------------------------------

namespace {

// Days from 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, which puts the leap day at its end; January and February
  // therefore belong to the year before.
  y -= m <= 2;
  // Rounds down for negative years too, which keeps `yoe` within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // The fraction gives the days before a month counted from March = 0: April gives 155 / 5 = 31,
  // May 308 / 5 = 61.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day count of 1970-01-01 from 0000-03-01. For that date era is 4, yoe 369, doy
  // 306 and doe 135080: 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

uint32_t jam_time(const struct tm& wall) {
  // tm_mon may lie outside 0-11 in a hand-made record; normalise it.
  int64_t year = static_cast<int64_t>(wall.tm_year) + 1900;
  int64_t mon = wall.tm_mon;
  // Division truncates toward zero, so negative months need their own rounding: -1 becomes
  // December of the year before, 12 becomes January of the next.
  year += mon >= 0 ? mon / 12 : -((11 - mon) / 12);
  mon = ((mon % 12) + 12) % 12;
  // Counting from the first of the month lets a day beyond its end carry over: 31 April comes out
  // as 1 May.
  const int64_t days = days_from_civil(year, static_cast<unsigned>(mon + 1), 1) + wall.tm_mday - 1;
  const int64_t secs = days * 86400 + static_cast<int64_t>(wall.tm_hour) * 3600 +
                       static_cast<int64_t>(wall.tm_min) * 60 + wall.tm_sec;
  if (secs < 0) return 0;
  if (secs > static_cast<int64_t>(JAM_NONE)) return JAM_NONE;
  return static_cast<uint32_t>(secs);
}

// The count already holds local wall-clock time, so it is split as UTC; a local conversion would
// apply the zone offset a second time.
struct tm jam_wall(uint32_t t) { return plat::utc_time(static_cast<time_t>(t)); }

uint32_t jam_now(time_t now) { return jam_time(plat::local_time(now)); }

std::string jam_da_ti(uint32_t t) {
  const struct tm w = jam_wall(t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d %s %02d  %02d:%02d:%02d", w.tm_mday, kMonths[w.tm_mon % 12],
                w.tm_year % 100, w.tm_hour, w.tm_min, w.tm_sec);
  return buf;
}

DosTime jam_dostime(uint32_t t) {
  DosTime d;
  if (t == 0) return d;
  const struct tm w = jam_wall(t);
  const int year = w.tm_year + 1900;
  // The DOS date has seven bits for the year, 0 to 127 from 1980.
  if (year < 1980 || year > 2107) return d;
  // Year from bit 9, month from bit 5, day below: 15 March 2024 is 44 * 512 + 3 * 32 + 15 = 22639.
  d.date = static_cast<uint16_t>(((year - 1980) << 9) | ((w.tm_mon + 1) << 5) | w.tm_mday);
  // Seconds are kept in steps of two, so 59 is stored as 29.
  d.time = static_cast<uint16_t>((w.tm_hour << 11) | (w.tm_min << 5) | (w.tm_sec / 2));
  return d;
}

// ---- Addresses -----------------------------------------------------------------

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

// A decimal number of 0 to 65535 at `*p`.
bool number(std::string_view s, size_t* p, uint16_t* out) {
  size_t i = *p;
  long v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    v = v * 10 + (s[i] - '0');
    // Tested at each digit, so a long run of digits is refused before `v` can overflow.
    if (v > 65535) return false;
    ++i;
  }
  // At least one digit is required; this is what refuses "2:/5".
  if (i == *p) return false;
  *out = static_cast<uint16_t>(v);
  *p = i;
  return true;
}

}  // namespace

// The result is built in `r` and moved out only at the end, so `*out` is untouched when the text
// is refused.
bool jam_parse_addr(std::string_view text, JAMADDR* out) {
  size_t b = 0, e = text.size();
  while (b < e && blank(text[b])) ++b;
  while (e > b && blank(text[e - 1])) --e;
  const std::string_view s = text.substr(b, e - b);
  JAMADDR r;
  size_t p = 0;
  uint16_t first = 0;
  if (!number(s, &p, &first)) return false;
  // Only the character behind the first number tells what it was: in "2:280/464" the 2 is a zone,
  // in "280/464" the 280 is the net.
  if (p < s.size() && s[p] == ':') {
    ++p;
    r.a.zone = first;
    if (!number(s, &p, &r.a.net)) return false;
  } else {
    r.a.net = first;
  }
  if (p >= s.size() || s[p] != '/') return false;
  ++p;
  if (!number(s, &p, &r.a.node)) return false;
  if (p < s.size() && s[p] == '.') {
    ++p;
    if (!number(s, &p, &r.a.point)) return false;
  }
  if (p < s.size() && s[p] == '@') {
    // Takes everything behind the "@" unchecked, even nothing at all.
    r.domain.assign(s.substr(p + 1));
    p = s.size();
  }
  // Refuses leftovers, as in "2:280/464x".
  if (p != s.size()) return false;
  *out = std::move(r);
  return true;
}

// ---- Attributes ----------------------------------------------------------------

uint16_t jam_ftsc_attr(uint32_t attr) {
  // The two layouts number their bits differently, so each is moved singly: JAM_LOCAL with
  // JAM_PRIVATE (5) becomes 0x0101. Bits without an entry, such as JAM_LOCKED, are dropped.
  static constexpr struct {
    uint32_t jam;
    uint16_t ftsc;
  } kMap[] = {
      {JAM_PRIVATE, 0x0001},    {JAM_CRASH, 0x0002},      {JAM_READ, 0x0004},
      {JAM_SENT, 0x0008},       {JAM_FILEATTACH, 0x0010}, {JAM_INTRANSIT, 0x0020},
      {JAM_ORPHAN, 0x0040},     {JAM_KILLSENT, 0x0080},   {JAM_LOCAL, 0x0100},
      {JAM_HOLD, 0x0200},       {JAM_FILEREQUEST, 0x0800}, {JAM_RECEIPTREQ, 0x1000},
  };
  uint16_t out = 0;
  for (const auto& m : kMap)
    if (attr & m.jam) out = static_cast<uint16_t>(out | m.ftsc);
  return out;
}

std::vector<std::string_view> jam_flag_words(uint32_t attr) {
  // The order of the entries is the order of the words returned. The views point at string
  // literals, so they stay valid after the call.
  static constexpr struct {
    uint32_t jam;
    const char* word;
  } kWords[] = {
      {JAM_DIRECT, "DIR"},      {JAM_IMMEDIATE, "IMM"},  {JAM_KILLFILE, "KFS"}, {JAM_TRUNCFILE, "TFS"},
      {JAM_ARCHIVESENT, "A/S"}, {JAM_CONFIRMREQ, "CFM"}, {JAM_FPU, "FPU"},
  };
  std::vector<std::string_view> out;
  for (const auto& w : kWords)
    if (attr & w.jam) out.emplace_back(w.word);
  return out;
}
