/*
 * Hands the arguments, without the program name, to post_main and exits with its result.
 */
#include <string>
#include <vector>

#include "post/run.h"

int main(int argc, char** argv) { return post_main(std::vector<std::string>(argv + 1, argv + argc)); }
