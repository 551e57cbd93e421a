// Kludge scans: the addresses and the flavour a message's kludge lines state.
#pragma once

#include <string>

#include "core/address.h"

// The scans read the header in `mess` and the text in the store.
// find_intl: true when an INTL line gave both addresses their zones.
bool find_intl(ADDR* from, ADDR* to);
int find_fmpt();
int find_topt();
int find_direct();
void find_msgid(ADDR* from);

// The whole address derivation in its order: both addresses start as
// main_addr, then INTL, FMPT, TOPT, FLAGS and, within the primary zone,
// MSGID (which may move the destination into the origin's zone).  Returns
// the flavour hint (0 none, 1 direct, 2 immediate, 3 crash); sets run.flags.
// *written_from, when asked for, gets the origin as the message's own
// header and its INTL and FMPT lines state it, before any MSGID completes
// it: the origin that decides whether the message's files are queued.
// Its zone is 0 when no INTL line states one (the header has none).
int kludge_addrs(ADDR* from, ADDR* to, ADDR* written_from = nullptr);
