// The JAM netmail base scan.
#pragma once

#include <string>

#include "common/exit.h"

// Scans the JAM base `path` (without extension) and packs its outbound netmail.  The base is locked from the
// first read to the last write; each message is marked Sent or deleted
// once the batch holding it is on the disk, and the fixed header is
// written once, when the scan of the base ends.  Returns the fatal outcome
// that ended the scan, if any (what was packed before it is marked first).
Fatal scan_jam(const std::string& path);
