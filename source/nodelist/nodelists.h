// The nodelists of the run: each NODELIST line's list found (the newest
// edition of a folder), its index loaded from beside it or built again,
// and the lookup of an address over all of them (the first list that
// lists it counts).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nodelist/index_file.h"

namespace nodelist {

struct LoadedList {
  std::string path;  // the list as a DOS path
  Index index;
};

struct Found {
  const Listing* listing = nullptr;
  const LoadedList* list = nullptr;
  explicit operator bool() const { return listing != nullptr; }
};

// Finds and loads the lists of cfg.nodelists; what is wrong with a list or
// an index is said on the screen and in the main log.  A list whose stated
// CRC does not match is not used (of a folder, the next newest edition
// whose CRC matches is taken).  With `may_write` an index not there, not
// belonging to its list or damaged is written anew beside the list; else
// it is only built in memory.  Returns how many lists are in use.
size_t load_nodelists(bool may_write);

// The lists in use (empty when no NODELIST line gave a usable list).
const std::vector<LoadedList>& nodelists();
// Drops every list (the tests).
void clear_nodelists();
// Adds a list already indexed (the tests).
void add_nodelist(LoadedList&& list);

// The listing of zone:net/node in the first list that has it.
Found find_listing(uint16_t zone, uint16_t net, uint16_t node);

// The line of the list a listing came from, as "NAME.nnn line n: text"
// (the text read from the list; without it when it cannot be read).
std::string listing_text(const Found& f);

}  // namespace nodelist
