// Archiving bundles: a packet routed to a destination is added to that
// destination's day-named bundle by the configured external archiver, and
// the bundle is listed in the destination's flow file.
//
// The archiver never works on the bundle itself.  The bundle is copied to
// a temporary bundle of the same name in a folder of its own in the bundle
// directory (or, for a new bundle, the archiver makes it there), where the
// archiver's own temporary files land too; the archiver adds the packet to
// that; the result is
// checked (exit code 0, the file there, not empty, grown, and accepted by
// the archiver's test command when one is configured; a zip bundle is also
// read by ourselves, see zip_checks.h); then it is flushed
// and takes the bundle's place in one rename, the bundle is listed in the
// flow file (flushed), and only then are the packets deleted.  So the
// bundle is at every moment the old one or the new one, and a packet
// exists until a bundle that holds it is in place and listed.
//
// Consecutive packets for one bundle share one temporary bundle (a
// session): one copy, one flush, one rename for all of them.  A session is
// committed by finish_bundles(), or by bundle_packet itself when the next packet is
// for another bundle.  The destination's busy flag is held until its
// session is committed.
#pragma once

#include <cstdint>
#include <string>

#include "common/exit.h"
#include "core/address.h"

// Bundles the packet `outname` for `destin` with the route flags
// `flavour`.  Returns when the packet is in its (temporary) bundle or the
// attempt is given up (the packet then stays for a later run).  A fatal
// outcome: 54 (the packet cannot be renamed for bundling) or 124 (an
// archiver or its test cannot be started or fails, or a bundle cannot be
// made durable or put in place; every packet of the open session is then
// renamed back and the bundle is left as it was).
Fatal bundle_packet(const Address& destin, uint16_t flavour, const std::string& outname);

// Commits the open session, if any: flush, rename over the bundle, flow-file
// listing, packets deleted; then the busy flag is removed.  Fatal 124 when
// the bundle cannot be flushed or put in place (its packets are renamed
// back).
Fatal finish_bundles();

// Removes what an earlier run left of its sessions in the bundle
// directory `dir` (the folders, their packets made loose packets of `dir`
// again), once per directory and run, with a log line.  The outbound pass
// sweeps each area before it files the area's loose packets.
void sweep_temp_folders(const std::string& dir);

// The archiver of the first `arcs` entry that covers `in_addr` (exact, then
// with point, node and net in turn taken as "any"; table order wins over
// exactness), or -1.
int16_t find_archiver(const Address& in_addr);

// 1 when the file `fname` is older than after_days days (never with
// after_days 0), else 0.
int old_file_check(const std::string& fname);
