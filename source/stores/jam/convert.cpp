// The conversion of a JAM message into the stored-message header and the
// kludge lines around its text.
#include "stores/jam/convert.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/address.h"

namespace {

// The first subfield of type `id`, or null.
const JAMSUB* first_of(const JAMMSG& m, uint16_t id) {
  // The pointer goes into m.subs and holds only while that vector is unchanged.
  for (const JAMSUB& s : m.subs)
    if (s.lo_id == id) return &s;
  return nullptr;
}

// At most width - 1 bytes of `s` into a NUL-terminated field.
template <size_t N>
void put_field(std::array<char, N>* f, std::string_view s) {
  f->fill(0);
  if (!s.empty()) std::memcpy(f->data(), s.data(), std::min(s.size(), N - 1));
}

// For counts: 70000 becomes 65535, the nearest value the field can hold.
uint16_t clamp16(uint32_t v) { return v > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(v); }
// For message numbers: a cut one would point to some other message, so 70000 becomes 0, no link.
uint16_t or_zero16(uint32_t v) { return v > 0xFFFF ? 0 : static_cast<uint16_t>(v); }

// Subfield data as one line: up to its first CR, LF or NUL.
std::string_view one_line(const std::string& data) {
  // The length of 3 is given because the NUL would otherwise end the set of characters.
  const size_t end = data.find_first_of(std::string_view("\r\n\0", 3));
  return std::string_view(data).substr(0, end == std::string::npos ? data.size() : end);
}

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// The kludge name of an FTSKLUDGE line (up to a blank or a colon),
// upper-cased.
std::string kludge_name(std::string_view line) {
  std::string n;
  for (char c : line) {
    if (c == ' ' || c == ':') break;
    n.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  return n;
}

// An FTSKLUDGE line that belongs behind the text.
bool trailing_kludge(std::string_view line) {
  // Compared with case as it stands, unlike the names from kludge_name. "Via " needs its blank,
  // the other two match as bare prefixes.
  return starts_with(line, "Via ") || starts_with(line, "Recd") || starts_with(line, "Forwarded");
}

// `data` must hold no CR, which would end the kludge early; callers pass it through one_line or
// build it from such lines.
void add_line(std::string* out, std::string_view prefix, std::string_view data) {
  out->push_back('\x01');
  out->append(prefix);
  out->append(data);
  out->push_back('\r');
}

}  // namespace

void jam_convert(JAMMSG* m) {
  StoredHeader& f = m->msg;
  // hdr and subs must be filled before the call. Everything derived from them is reset here or
  // below, so one JAMMSG can serve for a whole walk.
  f = StoredHeader{};
  const JAMHDR& h = m->hdr;

  // The views point into m->subs, which is not changed here; a missing subfield gives an empty
  // one.
  auto text_of = [&](uint16_t id) {
    const JAMSUB* s = first_of(*m, id);
    return s ? std::string_view(s->data) : std::string_view();
  };
  put_field(&f.from, text_of(JAM_SENDERNAME));
  put_field(&f.to, text_of(JAM_RECEIVERNAME));

  std::string subj(text_of(JAM_SUBJECT));
  if (subj.empty()) {
    // An attach or request without a subject: its files, joined by blanks.
    for (const JAMSUB& s : m->subs) {
      if (s.lo_id != JAM_ENCLOSEDFILE && s.lo_id != JAM_ENCLOSEDFILEWCARD &&
          s.lo_id != JAM_ENCLOSEDFILEWALIAS && s.lo_id != JAM_ENCLOSEDFREQ)
        continue;
      std::string_view name(s.data);
      // For these two types only the part before the first NUL is the file name.
      if (s.lo_id == JAM_ENCLOSEDFILEWALIAS || s.lo_id == JAM_ENCLOSEDFREQ)
        name = name.substr(0, name.find('\0'));
      if (name.empty()) continue;
      if (!subj.empty()) subj.push_back(' ');
      subj.append(name);
    }
  }
  // A subject longer than the field, as a list of files may be, is cut to fit.
  put_field(&f.subj, subj);
  put_field(&f.da_ti, jam_da_ti(h.date_written));

  m->orig = m->dest = Address{};
  m->orig_domain.clear();
  m->dest_domain.clear();
  m->has_orig = m->has_dest = false;
  m->dest_count = 0;
  bool orig_seen = false;
  for (const JAMSUB& s : m->subs) {
    if (s.lo_id == JAM_OADDRESS && !orig_seen) {
      // Set before the address is parsed: when the first origin address is unreadable, a later one
      // does not take its place.
      orig_seen = true;
      JAMADDR a;
      if (jam_parse_addr(s.data, &a)) {
        m->orig = a.a;
        m->orig_domain = a.domain;
        m->has_orig = true;
      }
    } else if (s.lo_id == JAM_DADDRESS) {
      // Every destination address is counted but only the first is parsed. Three of them with an
      // unreadable first give dest_count 3 and has_dest false.
      if (m->dest_count++ == 0) {
        JAMADDR a;
        if (jam_parse_addr(s.data, &a)) {
          m->dest = a.a;
          m->dest_domain = a.domain;
          m->has_dest = true;
        }
      }
    }
  }
  // The header fields take net and node only; zone and point reach the text through the INTL, FMPT
  // and TOPT lines of jam_text_parts. Without an address these are 0.
  f.orignet = static_cast<uint16_t>(m->orig.net);
  f.orignode = static_cast<uint16_t>(m->orig.node);
  f.destnet = static_cast<uint16_t>(m->dest.net);
  f.destnode = static_cast<uint16_t>(m->dest.node);

  f.t_read = clamp16(h.times_read);
  f.cost = clamp16(h.cost);
  f.written = jam_dostime(h.date_written);
  f.arrived = jam_dostime(h.date_processed);
  f.replyto = or_zero16(h.reply_to);
  f.nextreply = or_zero16(h.reply_1st);
  f.attribute = jam_ftsc_attr(h.attribute);
}

void jam_text_parts(const JAMMSG& m, std::string* head, std::string* tail) {
  head->clear();
  tail->clear();
  char buf[96];

  // INTL names both ends with their zones, so it is written only when both addresses were parsed
  // and neither zone is 0.
  const bool intl = m.has_orig && m.has_dest && m.orig.zone != 0 && m.dest.zone != 0;
  if (intl) {
    // The destination comes first, then the origin.
    std::snprintf(buf, sizeof buf, "\x01INTL %d:%d/%d %d:%d/%d\r", m.dest.zone, m.dest.net,
                  m.dest.node, m.orig.zone, m.orig.net, m.orig.node);
    head->append(buf);
  }
  if (m.has_orig && m.orig.point != 0) {
    // Split so that the F is not read as part of the hex escape.
    std::snprintf(buf, sizeof buf, "\x01" "FMPT %d\r", m.orig.point);
    head->append(buf);
  }
  if (m.has_dest && m.dest.point != 0) {
    std::snprintf(buf, sizeof buf, "\x01TOPT %d\r", m.dest.point);
    head->append(buf);
  }

  if (const JAMSUB* s = first_of(m, JAM_MSGID)) add_line(head, "MSGID: ", one_line(s->data));
  if (const JAMSUB* s = first_of(m, JAM_REPLYID)) add_line(head, "REPLY: ", one_line(s->data));
  if (const JAMSUB* s = first_of(m, JAM_PID)) add_line(head, "PID: ", one_line(s->data));

  // The words of the attribute bits come first, then those of the FLAGS subfields, each word once.
  // With no attribute words, subfields "A B" and "B C" give one line "A B C".
  std::vector<std::string> words;
  for (std::string_view w : jam_flag_words(m.hdr.attribute)) words.emplace_back(w);
  for (const JAMSUB& s : m.subs) {
    if (s.lo_id != JAM_FLAGS) continue;
    const std::string_view line = one_line(s.data);
    size_t p = 0;
    while (p < line.size()) {
      while (p < line.size() && line[p] == ' ') ++p;
      size_t e = p;
      while (e < line.size() && line[e] != ' ') ++e;
      if (e > p) {
        std::string w(line.substr(p, e - p));
        // The comparison minds case, so the same word in another case is kept as well.
        if (std::find(words.begin(), words.end(), w) == words.end()) words.push_back(std::move(w));
      }
      p = e;
    }
  }
  if (!words.empty()) {
    std::string line;
    for (const std::string& w : words) {
      if (!line.empty()) line.push_back(' ');
      line.append(w);
    }
    add_line(head, "FLAGS ", line);
  }

  // Kept for the loop below, which drops a TZUTC kludge when this subfield exists.
  const JAMSUB* tz = first_of(m, JAM_TZUTCINFO);
  if (tz) add_line(head, "TZUTC: ", one_line(tz->data));

  // Subfields are taken in their stored order, so the Via lines of both kinds keep their sequence
  // in the tail.
  for (const JAMSUB& s : m.subs) {
    if (s.lo_id == JAM_TRACE) {
      add_line(tail, "Via ", one_line(s.data));
      continue;
    }
    if (s.lo_id != JAM_FTSKLUDGE) continue;
    const std::string_view line = one_line(s.data);
    if (line.empty()) continue;
    // Tested before the name filter, so these lines go behind the text unchanged.
    if (trailing_kludge(line)) {
      add_line(tail, "", line);
      continue;
    }
    // The address subfields and TZUTCINFO are the ones that count.
    const std::string name = kludge_name(line);
    // A kludge is dropped only where the subfields supply its value. An INTL line stays when no
    // INTL was built above, for instance because a zone is 0; an FMPT line goes whenever the
    // origin was parsed, even with point 0.
    if ((name == "INTL" && intl) || (name == "FMPT" && m.has_orig) || (name == "TOPT" && m.has_dest) ||
        (name == "TZUTC" && tz))
      continue;
    add_line(head, "", line);
  }
}
