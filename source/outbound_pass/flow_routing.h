// Flow files: a routed flow file's lines moved into the flow file of the
// route's target.
#pragma once

#include <cstdint>
#include <string>

#include "common/exit.h"
#include "core/address.h"

// Appends the lines of the flow file `hogosh` to the flow file of `fors`
// with the flavour of the route flags `_STFLAG`, and deletes `hogosh` once
// the target is on the disk (with the batch of the outbound pass).  A flow
// file or target that cannot be opened (or written) ends the run: exit
// code 120 ("FATAL: Could not create %s" on the screen), `hogosh` as it was.
Fatal do_flo(const ADDR& fors, uint16_t _STFLAG, const std::string& hogosh);
