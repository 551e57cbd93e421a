// orx-post from its command line to its exit code.
#pragma once

#include <string>
#include <vector>

// The words behind the program name.  Writes the message, prints what was
// written on the standard output, or the fault on the standard error
// stream; returns the exit code (post/place.h).
int post_main(const std::vector<std::string>& args);
