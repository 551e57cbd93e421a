/*
 * Decides whether mail to an address is undeliverable and which rule settles its end.
 * undeliverable() tests for looping first, then gives the nodelist outcome and the route-line
 * check to judge_undeliverable(); a reason found either way goes to undeliverable_end(), which
 * picks the rule.
 */
#include "outbound/undeliverable.h"

#include "nodelist/nodelists.h"
#include "outbound/routes.h"

Undeliverable judge_undeliverable(const Address& to, nodelist::Outcome listed, bool by_route_line,
                                  const std::vector<UndeliverableRule>& rules) {
  Undeliverable u;
  if (by_route_line) return u;
  if (listed == nodelist::Outcome::Unlisted) u.reason = UndeliverableReason::Unlisted;
  else if (listed == nodelist::Outcome::Down) u.reason = UndeliverableReason::Down;
  else return u;
  return undeliverable_end(to, u.reason, rules);
}

Undeliverable undeliverable_end(const Address& to, UndeliverableReason reason,
                                const std::vector<UndeliverableRule>& rules) {
  Undeliverable u;
  u.reason = reason;
  for (const UndeliverableRule& r : rules) {
    if (pattern_covers(r.pattern, to)) {
      // Points into the caller's vector, so the result holds only while `rules` stays unchanged.
      // The first match wins: a broad pattern hides narrower ones after it.
      u.rule = &r;
      u.end = r.end;
      return u;
    }
  }
  return u;
}

Undeliverable undeliverable(const Address& to, unsigned via_passes) {
  // With a limit of 3 the third pass already counts as looping, even when a route line covers
  // `to`; 0 turns the test off.
  if (cfg.via_limit != 0 && via_passes >= cfg.via_limit) {
    return undeliverable_end(to, UndeliverableReason::Looping, cfg.undeliverable);
  }
  if (nodelist::nodelists().empty()) return Undeliverable{};
  const nodelist::Route r = nodelist::default_route(to);
  return judge_undeliverable(to, r.outcome, route_line_covers(to), cfg.undeliverable);
}

const char* undeliverable_reason_text(UndeliverableReason r) {
  switch (r) {
    case UndeliverableReason::Unlisted: return "not in the nodelist";
    case UndeliverableReason::Down: return "listed Down";
    case UndeliverableReason::Looping: return "looping";
    case UndeliverableReason::None: break;
  }
  return "deliverable";
}

std::string undeliverable_rule_text(const Undeliverable& u) {
  return u.rule ? u.rule->text : std::string("no UNDELIVERABLE line");
}
