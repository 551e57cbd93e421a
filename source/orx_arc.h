// Archiving bundles: a packet routed to a destination is added to that
// destination's day-named bundle by the configured external archiver, and
// the bundle is listed in the destination's flow file.
#pragma once

#include <cstdint>
#include <string>

#include "orx_data.h"
#include "orx_exit.h"

// Bundles the packet `outname` for `destin` with the route flags
// `_STFLAG`.  Returns when the packet is in its bundle or the attempt is
// given up (the packet then stays for a later run); a fatal outcome (54,
// 124) ends the run.
Fatal make_arc(const ADDR& destin, uint16_t _STFLAG, const std::string& outname);

// Finishes what make_arc holds open (a bundle being filled by several
// packets in a row): the outbound pass calls it after the packets of each
// area and at its end.
Fatal arc_finish();
