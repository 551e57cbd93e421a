// The conversion of a Squish message into the header and text of a stored
// message.
#include "stores/squish/text.h"

#include <cstring>

#include "message/stored_message.h"

void xmsg_to_ftsc(const XMSG& x, StoredHeader* m) {
  *m = StoredHeader{};
  m->from = x.from;
  m->to = x.to;
  m->subj = x.subj;
  m->da_ti = x.ftsc_date;
  m->orignet = static_cast<uint16_t>(x.orig.net);
  m->orignode = static_cast<uint16_t>(x.orig.node);
  m->destnet = static_cast<uint16_t>(x.dest.net);
  m->destnode = static_cast<uint16_t>(x.dest.node);
  m->attribute = static_cast<uint16_t>(x.attr & 0xFFFF);
  m->written = x.date_written;
  m->arrived = x.date_arrived;
}

bool squish_text(const unsigned char* in, size_t n, char* out, size_t size, size_t* loaded) {
  *loaded = 0;
  if (size == 0) return n == 0;
  out[0] = '\0';
  // Every byte stored is at least one byte read: a text that cannot fit
  // is known without looking at it.
  if (n > size - 1) return false;
  size_t o = 0;
  bool kludge = false;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = in[i];
    if (c == 0x01) {
      const size_t need = kludge ? 2 : 1;
      if (o + need + 1 > size) {
        out[0] = '\0';
        return false;
      }
      if (kludge) out[o++] = '\r';
      out[o++] = '\x01';
      kludge = true;
      continue;
    }
    if (o + 2 > size) {
      out[0] = '\0';
      return false;
    }
    if (kludge && (c == 0 || c == '\r')) {
      out[o++] = '\r';
      kludge = false;
      continue;
    }
    out[o++] = static_cast<char>(c);
  }
  out[o] = '\0';
  *loaded = o;
  return true;
}
