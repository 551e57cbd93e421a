// What a program run by a user at a terminal or from a script asks of the
// host besides files: the user's name and the whole standard input.
#pragma once

#include <string>

namespace plat {

// The name of the user this process runs as: the full name of the passwd
// entry (its GECOS field up to the first comma), else the login name of the
// entry, else $USER; "" when none is known.
std::string user_name();

// Reads the standard input to its end into *out.  False on a read error.
bool read_stdin(std::string* out);

}  // namespace plat
