// Packet merge: the messages of one packet file appended to another (or
// the file simply renamed when the other does not exist yet).
#pragma once

#include <string>

// Appends the messages of the packet file `_2ndname` to the packet file
// `_1stname` and, once the batch holding the result is on the disk, deletes
// `_2ndname`; when `_1stname` does not exist and `_2ndname` is a whole
// packet, `_2ndname` is renamed to it.  Both names are upper-cased in
// place.  The packet appended to is looked at first as the packet writer
// does (a missing terminator put in place, damage moved aside); of
// `_2ndname` only its readable messages are taken (into a new `_1stname`
// behind its own header when there is none), and a `_2ndname` with
// anything unreadable in it is moved aside whole instead of deleted.
// Returns 0, or 1 when nothing could be done (both files stay).
int merge_bundle(std::string& _1stname, std::string& _2ndname);

// The same for a loose packet `loose` whose whole content the caller read
// (`bytes`, under its lock) and that `target` is to take (a new packet
// when there is none, never a rename): nothing of the loose packet is read
// again.
int merge_read(const std::string& target, const std::string& loose, const std::string& bytes);
