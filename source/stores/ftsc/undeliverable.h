// The ends of undeliverable mail that write something: BAD (the message
// file copied into the BADMAIL folder) and BOUNCE (the reply to the
// sender).  The decision is outbound/undeliverable.h's; the scan removes
// or marks the original through the batch once these are on the disk.
#pragma once

#include <string>

#include "core/address.h"
#include "message/stored_message.h"

// Writes the message file's bytes as the next free number of cfg.badmail
// and records it (and the folder's entry) with the batch.  `where` gets
// the new file's path.  False when it could not be written whole.
bool write_badmail(const unsigned char* data, size_t n, std::string* where);

// The bounce of a message: from the node's address in the sender's zone
// (the primary address where it has none there) to `sender`, INTL, FMPT
// and TOPT lines, REPLY to the original's MSGID, the reason, the
// original's header and its first cfg.bounce_lines text lines quoted
// (kludge and SEEN-BY lines left out).  `text` is the original's text.
void build_bounce(const StoredHeader& original, const std::string& text, const Address& sender,
                  const Address& destination, const char* reason, StoredHeader* bounce, std::string* bounce_text);
