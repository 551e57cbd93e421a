// What a program run by a user at a terminal or from a script asks of the
// host besides the program's own files: the user's name, the whole
// standard input and a file the user named.
#pragma once

#include <string>

namespace plat {

// The name of the user this process runs as: the full name of the passwd
// entry (its GECOS field up to the first comma), else the login name of the
// entry, else $USER; "" when none is known.
std::string user_name();

// Reads the standard input to its end into *out.  False on a read error.
bool read_stdin(std::string* out);

// Reads the file the user named, by its host path as given (no mapping of
// the program's paths), to its end into *out: any file that can be read,
// a pipe or a device too ("--text /dev/null", "--text <(command)").  False
// with the system's text of the fault in *error.
bool read_user_file(const std::string& path, std::string* out, std::string* error);

}  // namespace plat
