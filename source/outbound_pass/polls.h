// Polls: a flow file for every poll entry in force, so that the mailer
// calls the node.
#pragma once

#include "common/exit.h"

// The poll pass.  A zone directory that cannot be created ends the run
// (exit code 100).
Fatal process_polls();
