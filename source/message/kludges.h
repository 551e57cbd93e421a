// Kludge scans: the addresses, the flavour and the rule for attached files
// that a message's kludge lines state.
#pragma once

#include "core/address.h"

// The flavour the FLAGS kludge asks for: DIR, or IMM (crash outside
// Portal of Power mode).
enum class FlavourHint { None = 0, Direct = 1, Immediate = 2, Crash = 3 };
// What becomes of attached files once sent, as the FLAGS kludge says: left
// as they are, deleted (KFS) or truncated (TFS).
enum class AttachRule { AsTheyAre = 0, KillSent = 1, TruncSent = 2 };

// What the kludge lines of the message being packed say.
struct MessageKludges {
  Address from, to;
  // The origin as the message's own header and its INTL and FMPT lines
  // state it, before any MSGID completes it: the origin that decides
  // whether the message's files are queued.  Its zone is 0 when no INTL
  // line states one (the header has none).
  Address written_from;
  FlavourHint flavour = FlavourHint::None;
  AttachRule files = AttachRule::AsTheyAre;
};

// The scans read the header in `mess` and the text in the store.
// read_intl: true when an INTL line gave both addresses their zones.
bool read_intl(Address* from, Address* to);
int read_fmpt();
int read_topt();
FlavourHint read_flags(AttachRule* files);
void read_msgid(Address* from);

// The whole derivation in its order: both addresses start as the primary
// address, then INTL, FMPT, TOPT, FLAGS and, within the primary zone,
// MSGID (which may move the destination into the origin's zone).  It reads
// the text once: it finds what the scans above would find, in one pass.
MessageKludges read_kludges();
