// Flow files: a routed flow file's lines moved into the flow file of the
// route's target.
#pragma once

#include <cstdint>
#include <string>

#include "common/exit.h"
#include "core/address.h"

// Appends the lines of the flow file `flow_file` to the flow file of `fors`
// with the flavour of the route flags `flavour`, and deletes `flow_file` once
// the target is on the disk (with the batch of the outbound pass).  A flow
// file or target that cannot be opened (or written) ends the run: exit
// code 120 ("FATAL: Could not create %s" on the screen), `flow_file` as it was.
Fatal route_flow_file(const Address& fors, uint16_t flavour, const std::string& flow_file);
