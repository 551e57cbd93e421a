// The outbound pass: every zone and point directory of the outbound, its
// loose packets filed under their destination's packet name, its packets
// routed and bundled (or filed unbundled), its flow files routed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/exit.h"
#include "core/address.h"
#include "core/settings.h"
#include "nodelist/route.h"

// The whole pass.  bundle_packet and route_flow_file can end the run (the Fatal).
Fatal bundle_all();

// What the pass does with a packet for `t`: the route table's decision
// (resolve_route, which may set the point of *t to 0) and, for a destination
// that no entry covers, the pass's own default: straight to it, normal
// flavour, bundled.
enum class PacketWay {
  Stays,      // a send entry of normal flavour and NOBUNDLE: left as it is
  Unbundled,  // NOBUNDLE: filed unbundled under the target's packet name
  Bundled,    // handed to the bundler
};
struct PacketRoute {
  uint16_t flags = 0;  // the route flags (kVerbSend | kVerbNormal for the default)
  Address to;             // the target
  PacketWay way = PacketWay::Bundled;
  long entry = -1;     // the deciding entry of cfg.routes; -1: the default
  int16_t event = 0;   // its schedule letter
  nodelist::Route by_list;  // what the nodelists said when no entry decided
};
PacketRoute route_packet(Address* t);

// Files the packet `pkt1` unbundled under the packet name of `r` with the
// flavour of the route flags `_b` (merging it into a packet already
// there), in the directory `direct` (made when missing) of the area where
// it was found, and rewrites its header for `r`.  Returns 1 when the packet
// was moved but its header could not be rewritten, else 0.
int move_unbundled_packet(const Address& r, uint16_t _b, const std::string& pkt1, const std::string& direct);
