// Mail that cannot be delivered: with nodelists in use, a destination (or,
// for a point, its boss node) that is in no list or is listed Down, and
// that no route line covers, gets the end the first UNDELIVERABLE line
// matching it names (HOLD where none matches).
#pragma once

#include <string>
#include <vector>

#include "core/address.h"
#include "core/settings.h"
#include "nodelist/route.h"

enum class UndeliverableReason { None, Unlisted, Down };

struct Undeliverable {
  UndeliverableReason reason = UndeliverableReason::None;  // None: deliverable
  UndeliverableEnd end = UndeliverableEnd::Hold;
  const UndeliverableRule* rule = nullptr;  // the deciding line, or null (HOLD by default)
};

// The decision itself: what the nodelists said of the destination, whether
// a route line covers it, and the UNDELIVERABLE lines.
Undeliverable judge_undeliverable(const Address& to, nodelist::Outcome listed, bool by_route_line,
                                  const std::vector<UndeliverableRule>& rules);

// The decision for `to` in this run (the nodelists, cfg.routes and
// cfg.undeliverable).  Deliverable whenever no nodelist is in use.
Undeliverable undeliverable(const Address& to);

// "not in the nodelist", "listed Down".
const char* undeliverable_reason_text(UndeliverableReason r);
// The deciding line as the log quotes it: "UNDELIVERABLE 2:* HOLD", or
// "no UNDELIVERABLE line".
std::string undeliverable_rule_text(const Undeliverable& u);
