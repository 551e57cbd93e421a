// The end of undeliverable mail in every store's scan: the decision
// (outbound/undeliverable.h) for the message in the store, said on the
// screen, in the main log and in the dry run, and carried out where it
// writes something: BAD (the message as a *.MSG file in the BADMAIL
// folder) and BOUNCE (the reply to the sender, packed).  The scan removes
// or marks the original through the batch, once these are on the disk.
#pragma once

#include <functional>
#include <string>

#include "common/exit.h"

#include "core/address.h"
#include "message/stored_message.h"

enum class UndeliverableDone {
  Deliverable,  // pack it as any other
  Left,         // held (or the dry run, or a fatal error in *fatal): left as it is
  Moved,        // written to BADMAIL: the original is to be removed
  Bounced,      // its bounce is packed: the original is to be marked Sent
};

// For the message in the store (store.msg, its text `text` up to its NUL),
// numbered `number` in the log.  `as_msg_file` gives its bytes as a *.MSG
// file (asked only for BAD).
UndeliverableDone end_if_undeliverable(long long number, const std::string& text,
                                       const std::function<std::string()>& as_msg_file, Fatal* fatal);

// A message as the bytes of a *.MSG file: the header, the text, a NUL.
std::string msg_file_bytes(const StoredHeader& header, const std::string& text);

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
