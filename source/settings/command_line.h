// The command-line reader and the usage screen.
#pragma once

// Sets the command-line start values and applies the switches of
// argv[1..argc-1] (changed in place: upper case, "-" turned into "/").
// Returns 0 when every argument was accepted, 1 when one was not, 2 when
// the usage screen was asked for ("/?"); after 1 or 2 the run sequence
// shows the usage screen and ends the run with exit code 0.
int scan_cmd(int argc, char** argv);
// Shows the usage screen (waiting for a key after its first part, on a
// terminal).
void syntax();
