// The texts of the outbound pass and the poll pass: filing and routing
// packets and flow files, bundling and its archivers, zip bundles, and the
// parts of an outbound file's dry-run line.  Each carries its own line end
// where it has one; they are printf formats, checked by the compiler where
// they are used.
#pragma once

// ---- The outbound pass ------------------------------------------------------
inline constexpr char kFoundPacket[] = "Found packet to %d:%d/%d.%d\r\n";
inline constexpr char kBundleIsTo[] = "Bundle is to %d:%d/%d.%d";
inline constexpr char kRoutingFlowFile[] = "Routing .?LO file via %d:%d/%d.%d";
inline constexpr char kPacketIsTo[] = "Packet is to %d:%d/%d.%d";
inline constexpr char kPacketForNoNode[] = "Packet %s is for %d:%d/%d.%d, which is no node: left where it is.\r\n";
// A packet whose header could not be rewritten for its new destination.
inline constexpr char kCouldNotRewriteHeader[] = "ERROR: Could not rewrite the header of %s for %d:%d/%d.%d.\r\n";
// A loose packet too short to name its destination.
inline constexpr char kLooseTooShort[] = "WARNING: Packet \"%s\" is shorter than a packet header, left alone.\r\n";
// A packet that could be neither renamed to nor merged into its new name.
inline constexpr char kCouldNotFile[] = "WARNING: Packet \"%s\" could not be filed as \"%s\", left for the next run.\r\n";
// A packet or flow file gone between the listing of its folder and its
// rename, merge or move (the mailer sent it meanwhile).
inline constexpr char kGoneMeanwhile[] = "%s is gone (taken by another program meanwhile), passed over.\r\n";

// ---- Polls ------------------------------------------------------------------
inline constexpr char kPolling[] = "Poll => %d:%d/%d.%d";
inline constexpr char kCannotPoll[] = "Cannot poll %d:%d/%d.%d\r\n";

// ---- Bundling ---------------------------------------------------------------
inline constexpr char kBundleTooBig[] = "WARNING: Bundle %s is too big.\r\n";
inline constexpr char kNoSmallerBundle[] = "No bundles smaller than %dK available, using current one.\r\n";
inline constexpr char kBundleExpired[] = "ALERT: Bundle %s has expired, deleting.\r\n";
inline constexpr char kDeletingTruncated[] = "Deleting truncated bundle %s\r\n";
inline constexpr char kAddingToExisting[] = "Adding to existing bundle.\r\n";
inline constexpr char kNewFlowFile[] = "New .?LO file created (%s)\r\n";
inline constexpr char kAddedToFlowFile[] = "Added %s to .?LO file.\r\n";
inline constexpr char kAlreadyQueued[] = "File already in queue for transmission.\r\n";
inline constexpr char kBundlerError[] = "Bundler execution error (%d)\r\n";
inline constexpr char kFatalCannotStart[] = "FATAL: %s (%s).\r\n";
// Why an archiver run was not taken: each line is followed by kBundlerError.
inline constexpr char kArchiverLeftNoBundle[] = "ERROR: The archiver left no bundle in %s.\r\n";
inline constexpr char kArchiverLeftEmpty[] = "ERROR: The archiver left %s empty.\r\n";
inline constexpr char kArchiverDidNotAdd[] = "ERROR: The archiver did not add to %s (%lld bytes, %lld before).\r\n";
inline constexpr char kBundleTestRejected[] = "ERROR: The bundle test rejected %s.\r\n";
// A bundle that cannot be worked on now: the packet waits for the next run.
inline constexpr char kCannotReadBundle[] = "ERROR: Could not read bundle %s (error %d), packet left for the next run.\r\n";
inline constexpr char kCannotCopyBundle[] = "ERROR: Could not copy bundle %s to %s (error %d), packet left for the next run.\r\n";
inline constexpr char kCannotMakeFolder[] = "ERROR: Could not create %s (error %d), packet left for the next run.\r\n";
inline constexpr char kCannotUpdateNumbers[] = "ERROR: Could not update %s (error %d), packet left for the next run.\r\n";
inline constexpr char kNumbersFromClock[] = "WARNING: %s is damaged, packet numbers go on from the clock.\r\n";
inline constexpr char kCannotReplaceBundle[] = "ERROR: Could not put %s in the place of %s (error %d).\r\n";
inline constexpr char kCannotOpenFlowFile[] = "ERROR: Could not open %s, bundle %s is not listed yet.\r\n";
inline constexpr char kPacketsKept[] = "ERROR: Packets of bundle %s are kept and bundled again next run.\r\n";
inline constexpr char kRemovingStaleFolder[] = "Removing temporary bundle folder %s of an earlier run.\r\n";
inline constexpr char kCannotRemoveFolder[] = "WARNING: Could not remove temporary bundle folder %s, left for the next run.\r\n";
// Zip bundles, read by the program itself.  A listed bundle that is a damaged
// zip archive is never handed to an archiver (said once per run); the
// result of an archiver run on a zip bundle that lacks something is a
// failed run (each line is followed by kBundlerError).
inline constexpr char kZipDamaged[] =
    "WARNING: Bundle %s is damaged (not a readable zip file): left for the mailer, a new bundle is started.\r\n";
inline constexpr char kZipDamagedWaiting[] =
    "ERROR: Bundle %s is damaged (not a readable zip file), packet left for the next run.\r\n";
inline constexpr char kZipBroken[] = "ERROR: The archiver left %s damaged (not a readable zip file).\r\n";
inline constexpr char kZipLost[] = "ERROR: The archiver lost %s of bundle %s: it is missing or changed in %s.\r\n";
inline constexpr char kZipNotAdded[] = "ERROR: The archiver did not add %s to %s as it was handed in.\r\n";
inline constexpr char kZipExtra[] = "ERROR: The new bundle %s holds %s, which was not handed in.\r\n";
inline constexpr char kZipCannotCheck[] = "ERROR: Could not read %s to check the bundle (error %d).\r\n";

// ---- Parts of the dry-run line of an outbound file or a poll ----------------
// Parts of the line of an outbound file.
inline constexpr char kDryFor[] = "for %s";
inline constexpr char kDryAsNode[] = "matched as %s";
inline constexpr char kDryVia[] = "via %s%s by %s";
inline constexpr char kDryByNodelist[] = "via %s%s: no route line matched, %s";
inline constexpr char kDryNoRoute[] = "via %s%s: no route line matched";
inline constexpr char kDryNoMatch[] = "no route line matched: left as it is";
inline constexpr char kDryFlowNormal[] = "via %s%s by %s: left as it is (normal flavour)";
inline constexpr char kDryFlowMoves[] = "its lines move into %s";
inline constexpr char kDryStays[] = "not bundled (NOBUNDLE): stays where it is";
inline constexpr char kDryUnbundledRenamed[] = "not bundled (NOBUNDLE): renamed to %s";
inline constexpr char kDryUnbundledMerged[] = "not bundled (NOBUNDLE): merged into %s";
inline constexpr char kDryUnbundledHere[] = "not bundled (NOBUNDLE): already where it belongs";
inline constexpr char kDryUnbundledFails[] = "not bundled (NOBUNDLE): cannot be merged into %s, left where it is";
inline constexpr char kDryLooseRenamed[] = "loose packet for %s, renamed to %s";
inline constexpr char kDryLooseMerged[] = "loose packet for %s, merged into %s";
inline constexpr char kDryLooseNotOpened[] = "loose packet, cannot be opened (error %d): left for the next run";
inline constexpr char kDryLooseShort[] = "shorter than a packet header: left alone";
inline constexpr char kDryForNoNode[] = "for %s, which is no node: left where it is";
inline constexpr char kDryBadName[] = "name does not read as an address: left alone";
inline constexpr char kDryBundled[] = "bundled with %s into %s (%s), listed in %s";
inline constexpr char kDryNewBundle[] = "new";
inline constexpr char kDryExistingBundle[] = "existing";
inline constexpr char kDryLaterBusy[] = "left for a later run: %s is busy (%s)";
inline constexpr char kDryNoFlag[] = "busy flag %s cannot be made";
inline constexpr char kDryGone[] = "gone meanwhile: passed over";
inline constexpr char kDryNoArchiver[] = "left for a later run: no archiver defined";
inline constexpr char kDryLater[] = "left for a later run: %s";
inline constexpr char kDryCannotBundle[] = "cannot be bundled: %s";
inline constexpr char kDryNotListed[] = "%s: cannot be listed in %s, its packets are kept for the next run\r\n";
inline constexpr char kDryBundleTooBig[] = "bundle %s is too big";
inline constexpr char kDryBundleExpired[] = "bundle %s has expired: deleted";
inline constexpr char kDryTruncatedDeleted[] = "truncated bundle %s deleted";
inline constexpr char kDryBundleDamaged[] = "bundle %s is damaged (not a readable zip file): left for the mailer";
inline constexpr char kDryStaleFolder[] = "%s: left by an earlier run, removed (its packets become loose packets again)\r\n";
inline constexpr char kDryNoHeader[] = "its header cannot be rewritten";
inline constexpr char kDryNotAPacket[] = "not a packet: moved aside, not bundled";
inline constexpr char kDryCannotRepair[] = "it cannot be read or repaired now";
inline constexpr char kDryCannotRename[] = "it cannot be renamed for bundling";
inline constexpr char kDryNoFolder[] = "its bundle folder %s does not exist";
inline constexpr char kDryArchiverFails[] = "the archiver fails";
inline constexpr char kDryCannotStart[] = "%s cannot be started (%s)";
inline constexpr char kDryEndsWith[] = "%s ends with exit code %d";
inline constexpr char kDryTestCannotStart[] = "the bundle test %s cannot be started (%s)";
inline constexpr char kDryTestEndsWith[] = "the bundle test %s ends with exit code %d";
inline constexpr char kDryNoSession[] = "the bundle or its folder or the packet number file cannot be used now";
// A poll's line.
inline constexpr char kDryPoll[] = "Poll %s%s from %s";
inline constexpr char kDryPollCreates[] = "creates %s";
inline constexpr char kDryPollExists[] = "%s exists: left as it is";
inline constexpr char kDryPollNotNow[] = "not now (SCHED %c is not in force)";
inline constexpr char kDryPollFails[] = "cannot poll: %s cannot be opened";
