// Reading the configuration and route files line by line.
#pragma once

#include <memory>
#include <string>

#include "platform/env.h"

// Opens a settings file for reading in text mode, others denied writing.
// Null when it cannot be opened or is a directory.
std::unique_ptr<plat::File> open_settings_file(const std::string& path);

// Reads one whole line, its line feed included, however long it is (the
// file is read in pieces of 254 characters).  The line ends at its first
// NUL byte, as a C text would.  False when nothing could be read.
bool read_settings_line(plat::File& f, std::string* line);
