// The garble test: a *.MSG file that is almost entirely garbage.
#pragma once

#include <cstddef>
#include <string>

#include "platform/env.h"

// 1 when the *.MSG file at `path` is grunged.
int grunged(const std::string& path);
// The same judgement on the bytes of a *.MSG file in memory (`size` bytes:
// the 190-byte header and what is behind it).
int grunged_bytes(const unsigned char* file, size_t size);
// The same judgement of an open file, read in pieces.
int grunged_file(plat::File* f);
