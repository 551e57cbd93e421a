// The configuration file reader.
#pragma once
#include <cstdint>

// Reads cfg._configfile into the settings.  Returns 0 or the error number
// of the first line it could not accept; ends the run itself (codes 10 and
// 100) when the file cannot be opened or no line buffer can be had.
int16_t parse_config();
