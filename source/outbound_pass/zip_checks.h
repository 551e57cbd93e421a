// The archiving's checks of zip bundles, which need no test command: an
// archiver may exit 0 and still have lost mail (zip, when its first open of
// the bundle fails, starts a new archive holding only the new packet; when
// a write fails it may leave a damaged one).
//
//   - A bundle the choice would add to that starts as a zip archive but
//     does not open with libzip's consistency check is never handed to an
//     archiver: it is left as it is for the mailer (said once per run) and
//     the choice goes on to the next free name.
//   - The members of the old bundle are read from the session's copy
//     before the first archiver call.
//   - When the session is committed, a zip result must open with the
//     consistency check and hold every member of the old bundle unchanged
//     (name, size, CRC-32) and every packet handed in (its bundled name,
//     size and CRC-32 computed from its bytes); a new bundle must hold
//     exactly those packets.  The result is checked once, after the last
//     call of the session: each call works on what the one before left, so
//     a member lost by any call is missing at the end too, and a session
//     that fails puts every packet back whichever call failed.  Archivers
//     of other formats keep the checks of every call (exit code, grown,
//     PACKER_TEST).
#pragma once

#include <string>
#include <vector>

#include "outbound_pass/zip_reader.h"
#include "platform/env.h"

// What a session read of its old bundle before the first archiver call.
struct ZipBefore {
  bool zip = false;  // it was a zip archive (a result must be one)
  bool had = false;  // there was a bundle (not empty): else a new bundle
  std::vector<ZipMember> members;
};

// True when the listed bundle `path` (as the bundle choice found it, `e`)
// is a damaged zip archive, which the choice passes over: said once per
// run, told in a dry run.  A bundle that cannot be read now is not
// (the session says so when it copies it).  In a dry run a bundle the dry
// run itself changed is not read.
bool listed_bundle_damaged(const std::string& path, const plat::DirEntry& e);

// Reads the session's copy `copy` of the bundle `bundle` into *before.
// False (logged) when the packet must wait: the copy is a damaged zip
// archive, or cannot be read.  (In a dry run a bundle the dry run changed
// itself is not read.)
bool read_before(const std::string& copy, const std::string& bundle, ZipBefore* before);

// True when the temporary bundle `temp` (for `bundle`) holds what it must
// after the archiver calls of a session that handed in `packets` (paths in
// the session's folder, their names the bundled names), or when neither it
// nor the old bundle is a zip archive.  False, with the reason logged
// (followed by the caller's kBundlerError).
bool result_holds(const std::string& temp, const std::string& bundle, const ZipBefore& before,
                  const std::vector<std::string>& packets);
