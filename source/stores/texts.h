// The texts of the message stores: the scans of *.MSG folders, Squish and
// JAM bases, the reasons a JAM base gives, and the parts of a message's
// dry-run line.  Each carries its own line end where it has one; they are
// printf formats, checked by the compiler where they are used.
#pragma once

// ---- Every scan -------------------------------------------------------------
inline constexpr char kTextTooBig[] = "ERROR: %s of %ld bytes exceeds maximum size of %ld bytes!\r\n";
inline constexpr char kGarbled[] = "GMS: Detected that %s was grunged.\r\n";
inline constexpr char kGarbledExcluded[] = "GMS: Excluding message from packet.\r\n";
inline constexpr char kGarbledDeleted[] = "GMS: Deleting message.\r\n";
inline constexpr char kGarbledKept[] = "GMS: Processing message normally.\r\n";
inline constexpr char kCouldNotMark[] = "WARNING: Could not mark %s as sent, it is packed again next run\r\n";

// ---- Squish bases -----------------------------------------------------------
inline constexpr char kSquishNotFound[] = "Squish message base \"%s\" not found, creating a new one.\r\n";
inline constexpr char kFatalSquishFormat[] = "FATAL: Squish message base read error!  Invalid format.\r\n";
inline constexpr char kSquishMessage[] = "Squish Message";
inline constexpr char kSquishBusy[] = "Squish message base \"%s\" is in use by another program, left for the next run.\r\n";
inline constexpr char kSquishNotOpened[] = "ERROR: Could not open Squish message base \"%s\", left for the next run.\r\n";
inline constexpr char kSquishNotCreated[] = "ERROR: Could not create Squish message base \"%s\".\r\n";
inline constexpr char kSquishDamaged[] = "Squish message base \"%s\" is damaged: %s.\r\n";
inline constexpr char kSquishNotMarked[] = "ERROR: Could not mark message #%lu of Squish message base \"%s\" as sent.\r\n";
inline constexpr char kSquishNotRemoved[] = "ERROR: Could not remove message #%lu from Squish message base \"%s\".\r\n";
inline constexpr char kSquishNotClosed[] = "ERROR: Could not write the index and header of Squish message base \"%s\".\r\n";

// ---- JAM bases: the reasons a base gives ------------------------------------
// Why a base was left alone or a change could not be made: the reason text
// a caller puts into its own screen and log line.
inline constexpr char kJamCannotOpen[] = "cannot open %s (error %d)";
inline constexpr char kJamCannotLock[] = "cannot lock %s (error %d)";
inline constexpr char kJamLocked[] = "%s is locked by another program";
inline constexpr char kJamCannotRead[] = "cannot read %s (error %d)";
inline constexpr char kJamCannotWrite[] = "cannot write %s (error %d)";
inline constexpr char kJamCannotFlush[] = "cannot flush %s to disk (error %d)";
inline constexpr char kJamTooShort[] = "%s is shorter than its fixed header (%lld bytes)";
inline constexpr char kJamNoSignature[] = "%s has no JAM signature";
inline constexpr char kJamNumbersOverflow[] = "message numbers run past 4294967295 (BaseMsgNum %lu, %lu index records)";
inline constexpr char kJamIndexPointsNowhere[] = "index record %lu (message #%lu) points nowhere: header offset %lu in a .JHR of %lld bytes";
inline constexpr char kJamHeaderNoSignature[] = "the header of message #%lu at offset %lu has no JAM signature";
inline constexpr char kJamHeaderRevision[] = "the header of message #%lu at offset %lu has revision %u";
inline constexpr char kJamSubfieldsPastEnd[] = "the subfields of message #%lu (%lu bytes) run past the end of the .JHR";
inline constexpr char kJamSubfieldPastHeader[] = "a subfield of message #%lu runs past the end of its header";
inline constexpr char kJamTextPastEnd[] = "the text of message #%lu (%lu bytes at %lu) runs past the end of the .JDT (%lld bytes)";
inline constexpr char kJamSharedHeader[] = "messages #%lu and #%lu share the header at offset %lu";
inline constexpr char kJamOverlappingHeaders[] = "the headers of messages #%lu and #%lu overlap";
inline constexpr char kJamChangedUnderLock[] = "message #%lu changed while the base was locked";
inline constexpr char kJamMessageGone[] = "message #%lu is no longer in the base";

// ---- The JAM scan -----------------------------------------------------------
// A message of a base in the screen and log lines: the base path and the
// message number.
inline constexpr char kBaseMessageName[] = "%s #%lu";
inline constexpr char kJamNotFound[] = "JAM message base %s not found, nothing to scan.\r\n";
inline constexpr char kJamLeft[] = "WARNING: JAM message base %s left for the next run: %s.\r\n";
inline constexpr char kJamDamaged[] = "ERROR: JAM message base %s is damaged and left as it is: %s.\r\n";
inline constexpr char kJamMessageUnreadable[] = "ERROR: JAM message base %s: %s; the message is left as it is.\r\n";
inline constexpr char kJamNoDestination[] = "WARNING: %s has no destination address that can be read, left as it is.\r\n";
inline constexpr char kJamNotPlain[] = "WARNING: %s is encrypted, compressed or escaped, left as it is.\r\n";
inline constexpr char kJamCarbonCopies[] = "WARNING: %s names %u more destination addresses (carbon copies); packed for the first only.\r\n";
inline constexpr char kJamNotMarked[] = "ERROR: %s could not be marked Sent: %s.\r\n";
inline constexpr char kJamNotDeleted[] = "ERROR: %s could not be deleted: %s.\r\n";
inline constexpr char kJamNotCommitted[] = "ERROR: JAM message base %s: %s.\r\n";

// ---- Parts of the dry-run line of a message, and lines of a base ------------
// Parts of the line of a message.
// A *.MSG folder that is not there: said, and the run goes on with the
// next netmail entry.
inline constexpr char kNetmailFolderMissing[] = "WARNING: netmail folder %s not found\r\n";
inline constexpr char kDryNetmailFolderMissing[] = "%s: netmail folder not found, nothing to scan\r\n";
inline constexpr char kDrySent[] = "skipped: Sent";
inline constexpr char kDryReceived[] = "skipped: Received";
inline constexpr char kDryLocalOnly[] = "skipped: for local use only";
inline constexpr char kDryNoForward[] = "skipped: in transit, NOFORWARD";
inline constexpr char kDryNoDestination[] = "skipped: no destination address that can be read";
inline constexpr char kDryNotPlain[] = "skipped: encrypted, compressed or escaped";
inline constexpr char kDryUnreadable[] = "skipped: cannot be read (%s)";
inline constexpr char kDryNotOpened[] = "skipped: cannot be opened (error %d)";
inline constexpr char kDryShortMessage[] = "skipped: shorter than a message header";
inline constexpr char kDryTooBig[] = "skipped: text of %ld bytes exceeds MAXSIZE %ld";
inline constexpr char kDryGarbledExcluded[] = "skipped: garbled (GRUNGY EXCLUDE)";
inline constexpr char kDryGarbledDeleted[] = "deleted: garbled (GRUNGY DELETE)";
inline constexpr char kDryGarbledKept[] = "garbled (GRUNGY IGNORE)";
inline constexpr char kDryMarked[] = "then marked Sent";
inline constexpr char kDryMarkedDeleted[] = "then marked Sent and deleted";
// Lines of a message base.
inline constexpr char kDrySquishNew[] = "%s: not found, a new Squish base would be made\r\n";
inline constexpr char kDryBaseBusy[] = "%s: in use by another program, left for the next run\r\n";
inline constexpr char kDryBaseNotOpened[] = "%s: cannot be opened, left for the next run\r\n";
inline constexpr char kDryBaseDamaged[] = "%s: damaged (%s)\r\n";
inline constexpr char kDryJamNotFound[] = "%s: not found, nothing to scan\r\n";
inline constexpr char kDryJamLeft[] = "%s: left for the next run (%s)\r\n";
inline constexpr char kDryJamDamaged[] = "%s: damaged, left as it is (%s)\r\n";

// ---- Undeliverable mail (with nodelists in use) -------------------------------
inline constexpr char kUndeliverableHeld[] = "Message #%lld for %s: %s, held (%s)\r\n";
inline constexpr char kUndeliverableHeldBecause[] = "Message #%lld for %s: %s, held (%s; %s)\r\n";
inline constexpr char kUndeliverableMoved[] = "Message #%lld for %s: %s, moved to BADMAIL as %s (%s)\r\n";
inline constexpr char kUndeliverableBounced[] = "Message #%lld for %s: %s, bounced to %s (%s)\r\n";
inline constexpr char kLoopingReason[] = "looping (its Via lines name this node %u times, VIA_LIMIT %u)";
inline constexpr char kLoopingVia[] = "  %s\r\n";
inline constexpr char kNoBadmail[] = "no BADMAIL folder";
inline constexpr char kBadmailFailed[] = "it could not be written to BADMAIL";
inline constexpr char kOwnNotBounced[] = "the node's own mail is not bounced";
inline constexpr char kBounceNotPacked[] = "its bounce could not be packed";
inline constexpr char kDryUndeliverableHeld[] = "undeliverable: %s, held (%s)";
inline constexpr char kDryUndeliverableBad[] = "undeliverable: %s, to BADMAIL (%s)";
inline constexpr char kDryUndeliverableBounce[] = "undeliverable: %s, bounced to %s (%s)";
