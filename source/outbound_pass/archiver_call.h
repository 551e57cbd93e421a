// Starting an archiver or a bundle test: the argument list of a command
// template and the call itself.
#pragma once

#include <string>
#include <vector>

// The argument list of the command template `tmpl` (words separated by
// blanks, as PACKER_DEF and PACKER_TEST store them): its words in lower
// case, then each of `paths` as one argument, unchanged.
std::vector<std::string> command_args(const std::string& tmpl, const std::vector<std::string>& paths);

// Starts the program argv[0] (looked up along the search path) with
// `argv` and waits for it, its standard output sent to the null device
// while OPPRESS is set.  What the logs and the screen hold back is written
// out first, so that it comes before anything the program writes.  Returns
// true with *exit_code set; false when the program could not be started,
// after showing "FATAL: <system text> (<program>)." on the screen (the
// system text also in *error, when given).
bool run_command(const std::vector<std::string>& argv, int* exit_code, std::string* error = nullptr);
