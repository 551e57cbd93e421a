// The command-line reader.
#pragma once

// Sets the command-line start values and applies the switches of
// argv[1..argc-1] (changed in place: upper case, "-" turned into "/").
// Returns 0 when every argument was accepted, 1 when one was not.
int scan_cmd(int _argc, char** _argv);
// Shows the usage screen and ends the run with exit code 0.
[[noreturn]] void syntax();
