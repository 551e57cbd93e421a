// The route-file reader.
#pragma once

#include <cstdint>

#include "common/exit.h"

// Reads cfg.routef into cfg.verbs (behind any command-line polls) and
// cfg.evt.  Returns 0 or the error number of the first failure.  When the
// file cannot be opened it shows its line and sets *fatal (exit code 100).
int16_t parse_verbs(Fatal* fatal);
