// The command-line reader and the usage screen.
#pragma once

#include <string>

// Sets the command-line start values and applies the switches of
// argv[1..argc-1] (changed in place: upper case, "-" turned into "/").
// Returns 0 when every argument was accepted; 1 when one was not
// (command_line_error() then names it as typed, and the run ends with exit
// code 2); 2 when the usage screen was asked for ("-?", "-h", "--help"),
// 3 when the version was ("--version"), both ending the run with exit
// code 0.
int scan_cmd(int argc, char** argv);
// What scan_cmd refused, as "unknown switch -POLLXX"; "" when nothing.
const std::string& command_line_error();
// Shows the usage screen (waiting for a key after its first part when
// both standard input and standard output are terminals).
void syntax();
