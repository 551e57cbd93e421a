// The outbound pass and the poll pass.  Still to come: the outbound is left
// as the message scan wrote it and no poll is created.
#include "orx_bund.h"

Fatal bundle_all() { return Fatal{}; }

Fatal process_polls() { return Fatal{}; }
