// Kludge scans over the message text.
#include "message/kludges.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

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
  MessageKludges k;
  Address& from = k.from;
  Address& to = k.to;
  from = cfg.primary_address;
  to = cfg.primary_address;
  const bool zone_stated = read_intl(&from, &to);
  from.point = static_cast<uint16_t>(read_fmpt());
  k.written_from = from;
  // Without an INTL line the message does not say its zone.
  if (!zone_stated) k.written_from.zone = 0;
  to.point = static_cast<uint16_t>(read_topt());
  k.flavour = read_flags(&k.files);
  if (from.zone == to.zone && to.zone == cfg.primary_address.zone) {
    read_msgid(&from);
    if (from.zone != to.zone) to.zone = from.zone;
  }
  return k;
}
