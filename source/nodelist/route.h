// The default route from the nodelists, for a destination no route line
// covers: a hub, host or coordinator gets its mail itself; any other node
// gets it via its hub, else its host, else its region's coordinator, else
// its zone's, the first of them that is listed and not Down.  (Pvt and
// Hold nodes are routed that way too.)  A point takes its boss node's
// route.  When the hop is one of this node's own addresses the mail goes
// to the destination itself.
#pragma once

#include <string>

#include "core/address.h"
#include "nodelist/nodelists.h"

namespace nodelist {

enum class Outcome {
  NoNodelist,  // no list is in use: the route file alone decides
  Routed,      // `to` is the hop
  Unlisted,    // the destination's node is in no list
  Down,        // it is listed Down: it gets no mail
  NoHop,       // none of its hub, host and coordinators is usable
};

// Which of the chain gave the hop.
enum class Via { Itself, Hub, Host, Region, Zone };

struct Route {
  Outcome outcome = Outcome::NoNodelist;
  Address to;          // the hop (the destination itself for Via::Itself)
  Via via = Via::Itself;
  bool ours = false;   // the hop was one of our addresses: sent to the destination itself
  Found destination;   // the destination's node's listing
  Found decided;       // the listing of the hop
};

Route default_route(const Address& destination);

// A word for the way: "itself", "its hub", "its host", "its region's
// coordinator", "its zone's coordinator".
const char* via_text(Via v);

// What the nodelists said, for -WHY and -TRY, with the deciding lines:
//   "via its hub by NODELIST.002 line 17: Hub,100,...; the destination's NODELIST.002 line 19: ,5,..."
//   "not in the nodelist"
//   "listed Down by NODELIST.002 line 20: Down,6,..."
std::string nodelist_decision(const Route& r);

}  // namespace nodelist
