// The outbound pass: every zone and point directory of the outbound, its
// loose packets filed under their destination's packet name, its packets
// routed and bundled (or filed unbundled), its flow files routed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/exit.h"
#include "core/records.h"

// The whole pass.  make_arc and do_flo can end the run (the Fatal).
Fatal bundle_all();

// The areas of the outbound: each zone directory followed by its point
// directories, in the order found (no limit on their number).  With
// `remove_empty` (the outbound pass) and DEL_EMPTY, empty point
// directories are removed, with their line, and are no areas.
std::vector<DIREC> find_dirs(bool remove_empty = true);
// Appends the point directories of the zone directory of `_zone` to
// `areas`, as find_dirs says.
void find_points(int16_t _zone, std::vector<DIREC>* areas, bool remove_empty = true);

// Removes the busy flags that an ORX run which stopped left in the
// semaphore folder and in every area of the outbound (sweep_stale_flags).
// The run sequence calls it once the logs are open (only one ORX runs at
// a time: the log is held).
void sweep_busy_flags();

// What the pass does with a packet for `t`: the route table's decision
// (find_dest, which may set the point of *t to 0) and, for a destination
// that no entry covers, the pass's own default: straight to it, normal
// flavour, bundled.
enum class PacketWay {
  Stays,      // a send entry of normal flavour and NOBUNDLE: left as it is
  Unbundled,  // NOBUNDLE: filed unbundled under the target's packet name
  Bundled,    // handed to the bundler
};
struct PacketRoute {
  uint16_t flags = 0;  // the route flags (VERB_SEND | VERB_NORMAL for the default)
  ADDR to;             // the target
  PacketWay way = PacketWay::Bundled;
  long entry = -1;     // the deciding entry of cfg.verbs; -1: the default
  int16_t event = 0;   // its schedule letter
};
PacketRoute route_packet(ADDR* t);

// Files the packet `pkt1` unbundled under the packet name of `r` with the
// flavour of the route flags `_b` (merging it into a packet already
// there), in the directory `direct` (made when missing) of the area where
// it was found, and rewrites its header for `r`.  Returns 1 when the packet
// was moved but its header could not be rewritten, else 0.
int mk_nob(const ADDR& r, uint16_t _b, const std::string& pkt1, const std::string& direct);
