// Mail that cannot be delivered: with nodelists in use, a destination (or,
// for a point, its boss node) that is in no list or is listed Down, and
// that no route line covers, and (with VIA_LIMIT) a message whose Via
// lines show it passed this node that often already, get the end the first
// UNDELIVERABLE line matching the destination names (HOLD where none
// matches).
#pragma once

#include <string>
#include <vector>

#include "core/address.h"
#include "core/settings.h"
#include "nodelist/route.h"

enum class UndeliverableReason { None, Unlisted, Down, Looping };

struct Undeliverable {
  UndeliverableReason reason = UndeliverableReason::None;  // None: deliverable
  UndeliverableEnd end = UndeliverableEnd::Hold;
  const UndeliverableRule* rule = nullptr;  // the deciding line, or null (HOLD by default)
};

// The decision itself: what the nodelists said of the destination, whether
// a route line covers it, and the UNDELIVERABLE lines.
Undeliverable judge_undeliverable(const Address& to, nodelist::Outcome listed, bool by_route_line,
                                  const std::vector<UndeliverableRule>& rules);

// The end the first line matching `to` gives to mail undeliverable for
// `reason`.
Undeliverable undeliverable_end(const Address& to, UndeliverableReason reason,
                                const std::vector<UndeliverableRule>& rules);

// The decision for `to` in this run, for a message whose Via lines name
// this node `via_passes` times: looping when VIA_LIMIT is set and that is
// VIA_LIMIT or more; else by the nodelists, cfg.routes and
// cfg.undeliverable (deliverable whenever no nodelist is in use).
Undeliverable undeliverable(const Address& to, unsigned via_passes);

// "not in the nodelist", "listed Down", "looping".
const char* undeliverable_reason_text(UndeliverableReason r);
// The deciding line as the log quotes it: "UNDELIVERABLE 2:* HOLD", or
// "no UNDELIVERABLE line".
std::string undeliverable_rule_text(const Undeliverable& u);
