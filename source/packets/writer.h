// Message to packet: the packet writer.  A scanner loads a message (the
// header and the text in the store) and hands it over; the packet writer
// appends it as a packed message to the packet file of its destination,
// queues its attaches or requests, logs it, and says what became of it.
// Marking or deleting the message is the scanner's, once the batch holding
// its packet is on the disk (packets/batch.h).
#pragma once

#include <string>

#include "common/exit.h"
#include "message/stored_message.h"

// What a scanner hands the packet writer.  The text is the store's.
struct PackMessage {
  const StoredHeader* header = nullptr;  // the stored header
  long long number = 0;             // the message number of the log line
  // An empty message under KILLNULL is not written into a packet, only
  // deleted (the rule of *.MSG folders).
  bool drop_empty = false;
};

enum PackOutcome {
  kNotPacked,     // for this node, busy destination, zone too high: left as it is
  kPacked,        // in a packet: to be marked Sent
  kPackedKill,    // in a packet, and the kill rules say the message goes
  kDroppedEmpty,  // empty under KILLNULL: not packed, to be deleted
  kPackFatal,     // a packet, flow or request file could not be written
};

struct PackResult {
  PackOutcome outcome = kNotPacked;
  Fatal fatal;  // with kPackFatal: exit code 50, its line logged
};

PackResult write_into_packet(const PackMessage& m);

// A packet, flow or request file cannot be written: logs "FATAL: Could not
// create" with its path and gives the fatal outcome (exit code 50).
Fatal pkt_create_failed(const std::string& path);
