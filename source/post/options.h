// The command line of orx-post: Linux-style long options, each value as
// the next word or after "=" ("--to NAME", "--to=NAME").
#pragma once

#include <string>
#include <vector>

// Where the message goes, as a folder option names it.
enum class PostPlace { FromConfig, Msg, Squish, Jam };
enum class PostFlavour { Normal, Crash, Hold, Direct };

struct PostOptions {
  bool help = false;
  bool version = false;
  std::string config;  // --config; "" for CONFIG.ORX in the current folder
  PostPlace place = PostPlace::FromConfig;
  std::string place_path;  // --msg DIR, --squish BASE or --jam BASE
  std::string to, to_addr, from, from_addr, subject;
  bool has_from = false, has_from_addr = false, has_subject = false;
  std::string text_file;  // --text; "" reads the standard input ("-" too)
  PostFlavour flavour = PostFlavour::Normal;
  bool kill_sent = false;
  bool is_private = false;
  std::vector<std::string> attach, request;
};

// Reads the words behind the program name.  True with *out filled; false
// with the fault in *error (one line, naming the option as typed).  After
// --help or --version nothing else is checked.
bool read_post_options(const std::vector<std::string>& args, PostOptions* out, std::string* error);

// The usage text of --help.
const char* post_usage();
