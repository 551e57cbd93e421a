// The route-file reader.
#pragma once
#include <cstdint>

// Reads cfg.routef into cfg.verbs (behind any command-line polls) and
// cfg.evt.  Returns 0 or the error number of the first failure; ends the
// run itself (code 100) when the file cannot be opened.
int16_t parse_verbs();
