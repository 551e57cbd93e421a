// Kludge scans over the message text.
#include "message/kludges.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "common/address_text.h"
#include "core/address.h"
#include "core/settings.h"
#include "message/current_message.h"

namespace {

// The kludge line being examined: 127 characters, the look-ahead character
// and the NUL.
char input[129];

// Reads the next line (or piece of one) into `input`, upper-cased.  false
// at the end of the text.
bool next_line() {
  read_text_line(input, 127);
  for (char* p = input; *p; ++p) {
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  }
  return input[0] != '\0';
}

bool starts(const char* prefix) {
  return std::strncmp(input, prefix, std::strlen(prefix)) == 0;
}

// The first FMPT/TOPT-style line of the leading kludge block: the number
// behind the kludge name, 0 when there is none.
int block_number(const char* prefix) {
  text_rewind();
  while (next_line()) {
    if (input[0] != '\x01') break;
    if (starts(prefix)) {
      int v = 0;
      if (std::sscanf(input + std::strlen(prefix), " %d", &v) != 1) v = 0;
      return v;
    }
  }
  return 0;
}

// False when no 0x01 in the text is followed by `name` (four letters,
// compared ignoring case): then no line of the text can begin with that
// kludge, and a scan of every line would find nothing.
bool text_may_hold(const char* name) {
  if (!store.txtbuff) return false;
  const size_t len = std::min(store.loaded, store.size);
  const char* t = store.txtbuff;
  const char* nul = static_cast<const char*>(std::memchr(t, '\0', len));
  const char* end = nul ? nul : t + len;
  for (const char* p = t; (p = static_cast<const char*>(std::memchr(p, 0x01, end - p))); ++p) {
    if (end - p < 5) return false;
    bool same = true;
    for (int i = 0; i < 4 && same; ++i) {
      char c = p[1 + i];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      same = c == name[i];
    }
    if (same) return true;
  }
  return false;
}


// What sscanf's "%d" reads at *p: white space, a sign and decimal digits,
// the value as strtol gives it (held at the limits of a long) taken as an
// int.  *p moves past what was read; false when no digit follows.
bool scan_int(const char** p, int* out) {
  const char* q = *p;
  while (*q == ' ' || (*q >= '\t' && *q <= '\r')) ++q;
  bool neg = false;
  if (*q == '+' || *q == '-') neg = *q++ == '-';
  if (*q < '0' || *q > '9') return false;
  constexpr unsigned long long kBeyond = 1ULL << 63;  // past any long
  unsigned long long v = 0;
  for (; *q >= '0' && *q <= '9'; ++q) {
    if (v <= kBeyond) v = v * 10 + static_cast<unsigned>(*q - '0');
    if (v > kBeyond) v = kBeyond + 1;
  }
  long l;
  if (neg) {
    l = v >= kBeyond ? std::numeric_limits<long>::min() : -static_cast<long>(v);
  } else {
    l = v >= kBeyond ? std::numeric_limits<long>::max() : static_cast<long>(v);
  }
  *out = static_cast<int>(l);
  *p = q;
  return true;
}

// What sscanf(line, "\x01INTL %d:%d/%d %d:%d/%d") reads from the text
// behind the kludge name: true when all six numbers were read.
bool scan_intl(const char* p, int v[6]) {
  static constexpr char kAfter[6] = {':', '/', ' ', ':', '/', '\0'};
  for (int i = 0; i < 6; ++i) {
    if (!scan_int(&p, &v[i])) return false;
    const char sep = kAfter[i];
    if (sep == ' ') {
      while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    } else if (sep != '\0') {
      if (*p != sep) return false;
      ++p;
    }
  }
  return true;
}

}  // namespace

// ---- Kludge scans -----------------------------------------------------------

bool read_intl(Address* from, Address* to) {
  from->zone = to->zone = cfg.primary_address.zone;
  to->net = static_cast<uint16_t>(mess.destnet);
  to->node = static_cast<uint16_t>(mess.destnode);
  from->net = static_cast<uint16_t>(mess.orignet);
  from->node = static_cast<uint16_t>(mess.orignode);
  const Address start_from = *from;
  const Address start_to = *to;

  text_rewind();
  if (!text_may_hold("INTL")) return false;  // the common case, without a line-by-line pass
  while (next_line()) {
    if (!starts("\x01" "INTL")) continue;
    int v[6] = {0, 0, 0, 0, 0, 0};
    int n = std::sscanf(input, "\x01" "INTL %d:%d/%d %d:%d/%d", &v[0], &v[1], &v[2],
                        &v[3], &v[4], &v[5]);
    if (n == 6) {
      to->zone = static_cast<uint16_t>(v[0]);
      to->net = static_cast<uint16_t>(v[1]);
      to->node = static_cast<uint16_t>(v[2]);
      from->zone = static_cast<uint16_t>(v[3]);
      from->net = static_cast<uint16_t>(v[4]);
      from->node = static_cast<uint16_t>(v[5]);
    } else {
      *from = start_from;
      *to = start_to;
      from->point = to->point = 0;
      return false;
    }
    return true;  // later INTL lines are never looked at
  }
  return false;
}

int read_fmpt() { return block_number("\x01" "FMPT"); }

int read_topt() { return block_number("\x01" "TOPT"); }

FlavourHint read_flags(AttachRule* files) {
  FlavourHint hint = FlavourHint::None;
  *files = AttachRule::AsTheyAre;
  text_rewind();
  while (next_line()) {
    if (input[0] != '\x01') break;
    if (!starts("\x01" "FLAGS")) continue;
    if (std::strstr(input, "DIR")) hint = FlavourHint::Direct;
    if (std::strstr(input, "IMM")) hint = cfg.portal_outbound ? FlavourHint::Immediate : FlavourHint::Crash;
    if (std::strstr(input, "KFS")) *files = AttachRule::KillSent;
    if (std::strstr(input, "TFS")) *files = AttachRule::TruncSent;
  }
  return hint;
}

void read_msgid(Address* from) {
  from->zone = cfg.primary_address.zone;
  from->net = static_cast<uint16_t>(mess.orignet);
  from->node = static_cast<uint16_t>(mess.orignode);

  text_rewind();
  while (next_line()) {
    if (input[0] != '\x01') break;
    if (!starts("\x01" "MSGID")) continue;
    // The address starts at the eighth character, behind "^AMSGID:".
    const char* value = std::strlen(input) > 7 ? input + 7 : "";
    // An abbreviated address is completed from the node's own address,
    // never from what the message before (or the route file) read.
    remember_address(cfg.primary_address);
    Address a;
    parse_addr(value, &a, 0);
    if (a.zone != 0) *from = a;
    break;
  }
}

MessageKludges read_kludges() {
  // One pass over the lines gathers what the scans above look for, each as
  // that scan finds it: INTL anywhere in the text (its first line), FMPT,
  // TOPT and MSGID (their first lines) and FLAGS (every line) in the
  // leading block of kludge lines; they are applied in the scans' order.
  MessageKludges k;
  Address& from = k.from;
  Address& to = k.to;
  from = cfg.primary_address;
  to = cfg.primary_address;
  from.zone = to.zone = cfg.primary_address.zone;
  to.net = static_cast<uint16_t>(mess.destnet);
  to.node = static_cast<uint16_t>(mess.destnode);
  from.net = static_cast<uint16_t>(mess.orignet);
  from.node = static_cast<uint16_t>(mess.orignode);

  bool intl_wanted = text_may_hold("INTL");
  bool intl_found = false, intl_read = false;
  int intl[6] = {0, 0, 0, 0, 0, 0};
  bool fmpt_found = false, topt_found = false, msgid_found = false;
  int fmpt = 0, topt = 0;
  char msgid[sizeof input];
  msgid[0] = '\0';
  bool in_block = true;
  text_rewind();
  while ((in_block || intl_wanted) && next_line()) {
    if (in_block && input[0] != '\x01') in_block = false;
    if (intl_wanted && starts("\x01" "INTL")) {
      intl_wanted = false;
      intl_found = true;
      intl_read = scan_intl(input + 5, intl);
    }
    if (!in_block) continue;
    if (!fmpt_found && starts("\x01" "FMPT")) {
      fmpt_found = true;
      const char* p = input + 5;
      if (!scan_int(&p, &fmpt)) fmpt = 0;
    }
    if (!topt_found && starts("\x01" "TOPT")) {
      topt_found = true;
      const char* p = input + 5;
      if (!scan_int(&p, &topt)) topt = 0;
    }
    if (starts("\x01" "FLAGS")) {
      if (std::strstr(input, "DIR")) k.flavour = FlavourHint::Direct;
      if (std::strstr(input, "IMM")) k.flavour = cfg.portal_outbound ? FlavourHint::Immediate : FlavourHint::Crash;
      if (std::strstr(input, "KFS")) k.files = AttachRule::KillSent;
      if (std::strstr(input, "TFS")) k.files = AttachRule::TruncSent;
    }
    if (!msgid_found && starts("\x01" "MSGID")) {
      msgid_found = true;
      // The address starts at the eighth character, behind "^AMSGID:".
      std::strcpy(msgid, std::strlen(input) > 7 ? input + 7 : "");
    }
  }

  const bool zone_stated = intl_found && intl_read;
  if (zone_stated) {
    to.zone = static_cast<uint16_t>(intl[0]);
    to.net = static_cast<uint16_t>(intl[1]);
    to.node = static_cast<uint16_t>(intl[2]);
    from.zone = static_cast<uint16_t>(intl[3]);
    from.net = static_cast<uint16_t>(intl[4]);
    from.node = static_cast<uint16_t>(intl[5]);
  }
  from.point = static_cast<uint16_t>(fmpt);
  k.written_from = from;
  // Without an INTL line the message does not say its zone.
  if (!zone_stated) k.written_from.zone = 0;
  to.point = static_cast<uint16_t>(topt);
  if (from.zone == to.zone && to.zone == cfg.primary_address.zone) {
    from.zone = cfg.primary_address.zone;
    from.net = static_cast<uint16_t>(mess.orignet);
    from.node = static_cast<uint16_t>(mess.orignode);
    if (msgid_found) {
      // An abbreviated address is completed from the node's own address,
      // never from what the message before (or the route file) read.
      remember_address(cfg.primary_address);
      Address a;
      parse_addr(msgid, &a, 0);
      if (a.zone != 0) from = a;
    }
    if (from.zone != to.zone) to.zone = from.zone;
  }
  return k;
}
