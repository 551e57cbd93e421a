// The run sequence: one pass over the node's mail, from the command line to
// the statistics lines.
#pragma once

// The whole life of one run; returns only through orx_exit().
[[noreturn]] void orx_main(int argc, char** argv);
