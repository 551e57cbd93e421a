// The outbound pass and the poll pass.  Not built yet: the outbound is left
// as the message scan wrote it and no poll is created.
#include "orx_bund.h"

int bundle_all() { return 0; }

int process_polls() { return 0; }
