// Archiving bundles.  Still to come: a packet handed over stays where it is.
#include "orx_arc.h"

Fatal make_arc(const ADDR& destin, uint16_t _STFLAG, const std::string& outname) {
  (void)destin;
  (void)_STFLAG;
  (void)outname;
  return Fatal{};
}

Fatal arc_finish() { return Fatal{}; }
