// Listing a bundle in the flow file of the node it is for.
#pragma once

#include <string>

enum class Listing {
  Done,        // listed (now or before), flushed where it changed
  NotOpened,   // the flow file could not be opened or created: not listed
  NotFlushed,  // the line could not be written or flushed: the listing may be lost
};

// Lists the bundle `bundle` (its path, the bundle existing) in the flow
// file `flow` for `packets` packets just added to it.  A line that begins
// with the bundle's host path, or with it after one leading character ("#",
// or the "~" of a line the mailer has sent), counts as the listing
// (ignoring case); otherwise "#" and the host path are appended.  Logs the
// flow file's creation, then for the first packet whether the line was
// added or already there and for each further one that it was there, and
// adds `packets` to the bundle counter (tpkts) once the file is open.
Listing list_bundle(const std::string& flow, const std::string& bundle, int packets);

// True when the flow-file line `line` (without its line end) lists the
// host path `host` as above.
bool lists_path(const std::string& line, const std::string& host);
