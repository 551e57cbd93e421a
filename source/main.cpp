/*
 * The program's entry point, which passes the command line unchanged to orx_main.
 */
#include "run/sequence.h"

int main(int argc, char** argv) { orx_main(argc, argv); }
