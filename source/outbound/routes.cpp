// Route resolution over the route table: the search in table order with
// exclusions that end their line and schedule letters, the fall-back from
// a point to its node, the no-bundle check on the target, and the log of
// the decision.
#include "outbound/routes.h"

#include "common/exit.h"
#include "common/log.h"
#include "core/address.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "outbound/flavours.h"
#include "outbound/texts.h"

namespace {

// True when `pattern` equals one of the five match forms of `d`: d itself,
// then with the point, node, net and zone set to -1 one after the other.
bool covers(const ADDR& pattern, const ADDR& d) {
  ADDR form = d;
  if (pattern == form) return true;
  form.point = -1;
  if (pattern == form) return true;
  form.node = -1;
  if (pattern == form) return true;
  form.net = -1;
  if (pattern == form) return true;
  form.zone = -1;
  return pattern == form;
}

size_t table_size() {
  return cfg.route_count < cfg.routes.size() ? cfg.route_count : cfg.routes.size();
}

// The index of the last entry of the line entry `i` belongs to.
size_t end_of_line(size_t i, size_t n) {
  const int16_t line = cfg.routes[i].line_num;
  while (i + 1 < n && cfg.routes[i + 1].line_num == line) ++i;
  return i;
}

bool in_force(const VERB_S& v, int16_t now) { return v.EVENT == 0 || v.EVENT == now; }

// The route search for `d`: the index of the deciding send or route
// entry, or -1.
long search(const ADDR& d, int16_t now) {
  const size_t n = table_size();
  for (size_t i = 0; i < n; ++i) {
    const VERB_S& v = cfg.routes[i];
    if (!covers(v.src_addr, d)) continue;
    if (v.VERB & VERB_EXCLUDE) {
      i = end_of_line(i, n);
      continue;
    }
    if (!in_force(v, now)) continue;
    if (v.VERB & (VERB_SEND | VERB_ROUTE)) return static_cast<long>(i);
  }
  return -1;
}

// True when a no-bundle entry in force covers the target `t`.  An
// exclusion keeps the rest of its line from applying, as in the route
// search: "NOBUNDLE !1:2/3 1:2/*" leaves 1:2/3 to be bundled.
bool no_bundle(const ADDR& t, int16_t now) {
  const size_t n = table_size();
  for (size_t i = 0; i < n; ++i) {
    const VERB_S& v = cfg.routes[i];
    if (!covers(v.src_addr, t)) continue;
    if (!in_force(v, now)) continue;
    if (v.VERB & VERB_EXCLUDE) {
      i = end_of_line(i, n);
      continue;
    }
    if (v.VERB & VERB_NOBUNDLE) return true;
  }
  return false;
}

}  // namespace

int16_t find_event() {
  const struct tm& ti = run.clock;
  const int now = ti.tm_hour * 100 + ti.tm_min;
  const unsigned today = ti.tm_wday >= 0 && ti.tm_wday < 7 ? 1u << ti.tm_wday : 0u;
  for (const EVENT& e : cfg.schedules) {
    if (e.LETTER == 0) continue;
    const int start = e.starthour * 100 + e.startmin;
    const int end = e.endhour * 100 + e.endmin;
    if (start <= now && now <= end && (e.day_week & (0x80u | today))) return e.LETTER;
  }
  return 0;
}

uint16_t find_dest(ADDR* in_addr, ADDR* out_addr, int16_t* event, long* entry) {
  ORX_CHECK(in_addr != nullptr);
  ORX_CHECK(out_addr != nullptr);
  ORX_CHECK(event != nullptr);
  const int16_t now = find_event();
  ADDR& d = *in_addr;
  *out_addr = d;

  long hit = search(d, now);
  if (hit < 0 && d.point != 0) {
    d.point = 0;
    hit = search(d, now);
  }
  if (entry) *entry = hit;
  if (hit < 0) return 0;

  const VERB_S& v = cfg.routes[static_cast<size_t>(hit)];
  if (!(v.VERB & VERB_SEND)) *out_addr = v.dest_addr;  // a route entry
  const ADDR& t = *out_addr;
  const bool keep_out = no_bundle(t, now);

  log3(0, 2, kRoutingPacket, d.zone, d.net, d.node, d.point, t.zone, t.net, t.node, t.point);
  log3(3, 2, "%s\r\n", flavour_word(route_log_flavour(v.VERB)));
  log3(0, 2, keep_out ? kPacketNotBundled : kPacketBundled);

  *event = v.EVENT;
  return static_cast<uint16_t>(v.VERB | (keep_out ? VERB_NOBUNDLE : 0));
}
