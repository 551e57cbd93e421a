// The texts of the packets: the packet writer's message line and its
// words, attaches and requests, damaged packets, the group commit, the
// header rewrite, and the parts of a message's dry-run line that the
// writer adds.  Texts of files that cannot be created, written, flushed or
// deleted live here too: the stores and the passes above use them as well.
// Each carries its own line end where it has one; they are printf
// formats, checked by the compiler where they are used.
#pragma once

// ---- Files that cannot be created, written, flushed or deleted --------------
inline constexpr char kFatalCouldNotCreate[] = "FATAL: Could not create %s";
inline constexpr char kCouldNotDelete[] = "WARNING: Could not delete %s\r\n";
inline constexpr char kCouldNotFlush[] = "ERROR: Could not flush %s to disk.\r\n";
inline constexpr char kDryCannotWrite[] = "%s cannot be written";

// ---- The packet writer ------------------------------------------------------
inline constexpr char kMessageLine[] = "Message #%lld => %d:%d/%d.%d";
inline constexpr char kMessageTime[] = "Message Time/Date: %02d:%02d:%02d  %02d-%02d-%02d\r\n";
inline constexpr char kZoneTooHigh[] = "Cannot create packet to %d:%d/%d.%d, zone number is too high.\r\n";
inline constexpr char kAddressNotValid[] = "Cannot create packet to %d:%d/%d.%d, address is not valid.\r\n";
inline constexpr char kWordPassword[] = " (PASSWORD)";
inline constexpr char kWordKill[] = " (KILL)";
inline constexpr char kWordTrunc[] = " (TRUNC)";
inline constexpr char kWordNullKilled[] = " (NULL KILLED)";
inline constexpr char kWordKillSent[] = " (KILL/SENT)";
inline constexpr char kFieldCut[] = "Message #%lld: %s cut to %d characters in the packet.\r\n";
inline constexpr char kAttachAndRequest[] = "ERROR: Attach and Request not allowed in same message, files skipped.\r\n";
inline constexpr char kAttachMissing[] = "        ATTACH: %s (MISSING)";
inline constexpr char kAttached[] = "        ATTACH: %s";
inline constexpr char kRequested[] = "        REQUEST: %s\r\n";
inline constexpr char kAttachInTransit[] = "        ATTACH: %s (IN TRANSIT, NOT QUEUED)\r\n";
inline constexpr char kRequestInTransit[] = "        REQUEST: %s (IN TRANSIT, NOT QUEUED)\r\n";
inline constexpr char kAttachControlCharacters[] = "        ATTACH: %s (CONTROL CHARACTERS, NOT QUEUED)\r\n";
inline constexpr char kRequestControlCharacters[] = "        REQUEST: %s (CONTROL CHARACTERS, NOT QUEUED)\r\n";

// ---- Damaged packets --------------------------------------------------------
inline constexpr char kUnexpectedEnd[] = "WARNING: Unexpected end of packet in \"%s\"\r\n";
inline constexpr char kBytesMovedAside[] = "WARNING: Bytes behind the end of packet \"%s\" moved to \"%s\"\r\n";
inline constexpr char kNotAPacketMovedAside[] = "WARNING: \"%s\" is not a packet, moved to \"%s\"\r\n";
// A damaged packet that is to be passed on and cannot be repaired now.
inline constexpr char kCouldNotRepair[] = "ERROR: Could not repair damaged packet \"%s\", left for the next run.\r\n";

// ---- The group commit, the merge and the header rewrite ---------------------
inline constexpr char kStayUnmarked[] = "ERROR: Messages packed since the last flush stay unmarked and are packed again next run.\r\n";
// A packet that could not take what was to be merged into it.
inline constexpr char kCouldNotMerge[] = "ERROR: Could not write %s, what was to be merged into it is left for the next run.\r\n";
inline constexpr char kPasswordProtecting[] = "Password-protecting packet to %d:%d/%d.%d\r\n";

// ---- Parts of the dry-run line of a message ---------------------------------
inline constexpr char kDryForThisNode[] = "skipped: for this node (%s)";
inline constexpr char kDryZoneTooHigh[] = "skipped: zone %d is too high for a packet to %s";
inline constexpr char kDryNamesNoNode[] = "skipped: %s names no node";
inline constexpr char kDryBusy[] = "skipped: %s is busy (%s)";
inline constexpr char kDryPacked[] = "packed into %s%s for %s";
inline constexpr char kDryNewPacketPassword[] = "a new packet with a packet password";
inline constexpr char kDryFilesQueued[] = "files queued into %s";
inline constexpr char kDryRequestQueued[] = "request queued into %s";
inline constexpr char kPackedForHeld[] =
    "%d:%d/%d.%d is held by the mailer until %04d-%02d-%02d %02d:%02d:%02d: its mail waits until then\r\n";
inline constexpr char kDryRequestFlowFile[] = "the mailer called by %s";
inline constexpr char kDryFilesNotQueued[] = "files not queued (in transit)";
inline constexpr char kDryEmptyDeleted[] = "not packed: empty (KILLNULL), deleted";
