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
#include "nodelist/route.h"
#include "outbound/flavours.h"
#include "outbound/texts.h"

namespace {

// True when `pattern` equals one of the five match forms of `d`: d itself,
// then with the point, node, net and zone made the wildcard one after the
// other.
bool covers(const Address& pattern, const Address& d) {
  if (pattern == d) return true;
  Address form = with_any(d, kAnyPoint);
  if (pattern == form) return true;
  form = with_any(form, kAnyNode);
  if (pattern == form) return true;
  form = with_any(form, kAnyNet);
  if (pattern == form) return true;
  return pattern == with_any(form, kAnyZone);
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

bool in_force(const RouteLine& v, int16_t now) { return v.schedule == 0 || v.schedule == now; }

// The route search for `d`: the index of the deciding send or route
// entry, or -1.
long search(const Address& d, int16_t now) {
  const size_t n = table_size();
  for (size_t i = 0; i < n; ++i) {
    const RouteLine& v = cfg.routes[i];
    if (!covers(v.src_addr, d)) continue;
    if (v.verbs & kVerbExclude) {
      i = end_of_line(i, n);
      continue;
    }
    if (!in_force(v, now)) continue;
    if (v.verbs & (kVerbSend | kVerbRoute)) return static_cast<long>(i);
  }
  return -1;
}

// True when a no-bundle entry in force covers the target `t`.  An
// exclusion keeps the rest of its line from applying, as in the route
// search: "NOBUNDLE !1:2/3 1:2/*" leaves 1:2/3 to be bundled.
bool no_bundle(const Address& t, int16_t now) {
  const size_t n = table_size();
  for (size_t i = 0; i < n; ++i) {
    const RouteLine& v = cfg.routes[i];
    if (!covers(v.src_addr, t)) continue;
    if (!in_force(v, now)) continue;
    if (v.verbs & kVerbExclude) {
      i = end_of_line(i, n);
      continue;
    }
    if (v.verbs & kVerbNoBundle) return true;
  }
  return false;
}

}  // namespace

int16_t current_schedule() {
  const struct tm& ti = run.clock;
  const int now = ti.tm_hour * 100 + ti.tm_min;
  const unsigned today = ti.tm_wday >= 0 && ti.tm_wday < 7 ? 1u << ti.tm_wday : 0u;
  for (const Schedule& e : cfg.schedules) {
    if (e.letter == 0) continue;
    const int start = e.starthour * 100 + e.startmin;
    const int end = e.endhour * 100 + e.endmin;
    if (start <= now && now <= end && (e.day_week & (0x80u | today))) return e.letter;
  }
  return 0;
}

bool route_line_covers(Address d) {
  const int16_t now = current_schedule();
  if (search(d, now) >= 0) return true;
  if (d.point == 0) return false;
  d.point = 0;
  return search(d, now) >= 0;
}

bool pattern_covers(const Address& pattern, const Address& d) { return covers(pattern, d); }

uint16_t resolve_route(Address* in_addr, Address* out_addr, int16_t* event, long* entry, nodelist::Route* by_list) {
  ORX_CHECK(in_addr != nullptr);
  ORX_CHECK(out_addr != nullptr);
  ORX_CHECK(event != nullptr);
  const int16_t now = current_schedule();
  Address& d = *in_addr;
  *out_addr = d;
  const Address asked = d;

  long hit = search(d, now);
  if (hit < 0 && d.point != 0) {
    d.point = 0;
    hit = search(d, now);
  }
  if (entry) *entry = hit;
  uint16_t verbs = 0;
  if (hit >= 0) {
    const RouteLine& v = cfg.routes[static_cast<size_t>(hit)];
    if (!(v.verbs & kVerbSend)) *out_addr = v.dest_addr;  // a route entry
    verbs = v.verbs;
    *event = v.schedule;
  } else {
    // No line covers it: the nodelists' default route, when they give one.
    const nodelist::Route r = nodelist::default_route(asked);
    if (by_list) *by_list = r;
    if (r.outcome != nodelist::Outcome::Routed) return 0;
    *out_addr = r.to;
    verbs = static_cast<uint16_t>((r.to == asked || r.to == d ? kVerbSend : kVerbRoute) | kVerbNormal);
    *event = 0;
  }
  const Address& t = *out_addr;
  const bool keep_out = no_bundle(t, now);

  log_line(kInfo, kSecondLog, kRoutingPacket, d.zone, d.net, d.node, d.point, t.zone, t.net, t.node, t.point);
  log_line(kContinued, kSecondLog, "%s\r\n", flavour_word(route_log_flavour(verbs)));
  if (hit < 0) log_line(kInfo, kSecondLog, kRoutedByNodelist);
  log_line(kInfo, kSecondLog, keep_out ? kPacketNotBundled : kPacketBundled);
  return static_cast<uint16_t>(verbs | (keep_out ? kVerbNoBundle : 0));
}
