// The FTSC *.MSG folder scan.
#pragma once

#include <string>

#include "common/exit.h"

// Scans the *.MSG folder `folder` (its path ends in "\") and packs its
// outbound netmail; each message is marked Sent or deleted once the batch
// holding it is on the disk.  Returns the fatal outcome that ended the
// scan, if any.
Fatal scan_ftsc(const std::string& folder);
// 1 when the message `name` of `folder` is to be packed (loaded into the
// store, its file held for the mark), 0 when it is skipped.
int scan_msg(const std::string& folder, const std::string& name);
// Packs the message scan_msg loaded and defers its mark or deletion to the
// batch.  Returns 1 when it went into a packet or was dropped as empty, 0
// when it was left as it is; *fatal is set when the run is to end (the
// message then stays as it was).
int pack_msg(const std::string& name, Fatal* fatal);
