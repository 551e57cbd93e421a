// Where orx-post writes and what became of it: the three kinds of netmail
// store, each written whole or not at all.
#pragma once

#include <string>

#include "post/message.h"

// Exit codes of orx-post.
enum PostExit : int {
  kPostOk = 0,
  kPostBadInput = 1,   // the command line, the text, the configuration
  kPostCannotWrite = 2,  // the folder or base is missing, damaged or cannot be written
  kPostBusy = 3,         // another program holds the base
};

struct PostOutcome {
  int code = kPostOk;
  std::string written;  // on success: the file, or the base and the message number
  std::string error;    // otherwise: the fault, one line
  std::string warning;  // a success with something the sysop should know
};

// `folder` is a *.MSG folder (its path ends in a separator or not), `base`
// a base without extension, all as the configuration writes paths.
PostOutcome write_msg_folder(const std::string& folder, const PostMessage& m, long process_id);
PostOutcome append_squish(const std::string& base, const PostMessage& m);
PostOutcome append_jam(const std::string& base, const PostMessage& m);
