// Route resolution: which schedule event is in force, and where the route
// table sends an outbound packet or flow file, with which flavour, and
// whether it may go into a bundle.
#pragma once

#include <cstdint>

#include "core/address.h"

namespace nodelist {
struct Route;
}

// The letter ('A'..'Z') of the event whose window holds run.clock now, the
// lowest letter when several do; 0 when none does.
int16_t current_schedule();

// Resolves the destination *in_addr through cfg.routes.  *out_addr gets the
// target.  Returns 0 when no entry decides (then *event is left alone and
// nothing is logged), else the VERB of the deciding entry, with
// kVerbNoBundle added when a no-bundle entry covers the target; *event
// gets the deciding entry's Schedule.  When the destination is a point that
// no entry covers, its point in *in_addr is set to 0 and the node is tried
// (the target is still the destination as first given).  The decision is
// written to the second log.  All three pointers must be given; `entry`
// (when given) gets the index in cfg.routes of the deciding entry, or -1.
// When no entry decides and nodelists are in use, the nodelists' default
// route decides (kVerbRoute or, to the destination itself, kVerbSend, with
// kVerbNormal; no schedule); `by_list` (when given) gets what the
// nodelists said, also when they gave no hop.
uint16_t resolve_route(Address* in_addr, Address* out_addr, int16_t* event, long* entry = nullptr,
                       nodelist::Route* by_list = nullptr);

// True when a SEND or ROUTE entry in force covers `d` (or, for a point no
// entry covers, its node): the route lines decide for it.
bool route_line_covers(Address d);

// True when `pattern` matches `d` the way a route entry's address does.
bool pattern_covers(const Address& pattern, const Address& d);
