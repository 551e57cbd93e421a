// Kludge scans, packet passwords, the Via line and the message date.
#pragma once

#include <string>

#include "core/records.h"
#include "platform/env.h"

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

// 1 when a ppass entry matches `dest`; its password (<= 8 characters) is
// then in *password.
int find_pass(const ADDR& dest, std::string* password);
// The index in cfg.ppass of the entry that gives `dest` its password, or -1.
int find_pass_entry(const ADDR& dest);

// false when the write failed or was short.
bool printvia(plat::File* file);
// The current local date and time in the 20-byte FTS-0001 form.
void msg_datetime(char* date);
