// The configuration file reader.
#pragma once

#include <cstdint>

#include "common/exit.h"

// Reads cfg.config_file into the settings.  Returns 0 or the error number
// of the first line it could not accept.  When the file cannot be opened
// it shows its line and sets *fatal (exit code 10).
int16_t parse_config(Fatal* fatal);
