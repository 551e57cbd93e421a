// The undeliverable decision: only unlisted and Down destinations no route
// line covers are undeliverable; the first UNDELIVERABLE line whose
// pattern matches gives the end, HOLD where none does.
#include "outbound/undeliverable.h"

#include <gtest/gtest.h>

#include <vector>

#include "address_pattern.h"

namespace {

using nodelist::Outcome;
using End = UndeliverableEnd;
using Reason = UndeliverableReason;

UndeliverableRule rule(Address pattern, End end, const char* text) {
  UndeliverableRule r;
  r.pattern = pattern;
  r.end = end;
  r.text = text;
  return r;
}

TEST(UndeliverableDecision, Table) {
  const std::vector<UndeliverableRule> rules = {
      rule(addr_pattern(2, 250, 202, -1), End::Bad, "UNDELIVERABLE 2:250/202 BAD"),
      rule(addr_pattern(2, 250, -1, -1), End::Bounce, "UNDELIVERABLE 2:250/* BOUNCE"),
      rule(addr_pattern(2, -1, -1, -1), End::Bad, "UNDELIVERABLE 2:* BAD"),
  };
  struct Case {
    Address to;
    Outcome listed;
    bool by_route_line;
    Reason reason;
    End end;
    const char* rule;  // the deciding line's text
  };
  const Case cases[] = {
      // Deliverable: routed, no nodelist, no hop found, or a route line covers it.
      {{2, 250, 999, 0}, Outcome::Routed, false, Reason::None, End::Hold, "no UNDELIVERABLE line"},
      {{2, 250, 999, 0}, Outcome::NoNodelist, false, Reason::None, End::Hold, "no UNDELIVERABLE line"},
      {{2, 250, 999, 0}, Outcome::NoHop, false, Reason::None, End::Hold, "no UNDELIVERABLE line"},
      {{2, 250, 999, 0}, Outcome::Unlisted, true, Reason::None, End::Hold, "no UNDELIVERABLE line"},
      {{2, 250, 202, 0}, Outcome::Down, true, Reason::None, End::Hold, "no UNDELIVERABLE line"},
      // The first matching line wins, in the order given.
      {{2, 250, 202, 0}, Outcome::Down, false, Reason::Down, End::Bad, "UNDELIVERABLE 2:250/202 BAD"},
      {{2, 250, 202, 3}, Outcome::Down, false, Reason::Down, End::Bad, "UNDELIVERABLE 2:250/202 BAD"},
      {{2, 250, 999, 0}, Outcome::Unlisted, false, Reason::Unlisted, End::Bounce, "UNDELIVERABLE 2:250/* BOUNCE"},
      {{2, 250, 999, 7}, Outcome::Unlisted, false, Reason::Unlisted, End::Bounce, "UNDELIVERABLE 2:250/* BOUNCE"},
      {{2, 251, 5, 0}, Outcome::Down, false, Reason::Down, End::Bad, "UNDELIVERABLE 2:* BAD"},
      // None matches: HOLD.
      {{1, 250, 999, 0}, Outcome::Unlisted, false, Reason::Unlisted, End::Hold, "no UNDELIVERABLE line"},
      {{2250, 250, 202, 0}, Outcome::Down, false, Reason::Down, End::Hold, "no UNDELIVERABLE line"},
  };
  for (const Case& c : cases) {
    const Undeliverable u = judge_undeliverable(c.to, c.listed, c.by_route_line, rules);
    SCOPED_TRACE(testing::Message() << c.to.zone << ":" << c.to.net << "/" << c.to.node << "." << c.to.point);
    EXPECT_EQ(u.reason, c.reason);
    if (u.reason == Reason::None) continue;
    EXPECT_EQ(u.end, c.end);
    EXPECT_EQ(undeliverable_rule_text(u), c.rule);
  }
  // Without any line, HOLD.
  const Undeliverable u = judge_undeliverable({2, 250, 999, 0}, Outcome::Unlisted, false, {});
  EXPECT_EQ(u.end, End::Hold);
  EXPECT_STREQ(undeliverable_reason_text(u.reason), "not in the nodelist");
  EXPECT_STREQ(undeliverable_reason_text(Reason::Down), "listed Down");
  // A looping message takes the end of the line matching its destination.
  const Undeliverable loop = undeliverable_end({2, 250, 5, 0}, Reason::Looping, rules);
  EXPECT_EQ(loop.end, End::Bounce);
  EXPECT_STREQ(undeliverable_reason_text(loop.reason), "looping");
}

}  // namespace
