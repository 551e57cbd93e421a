// The program's message texts.  Each carries its own line end where it has
// one; they are printf formats, checked by the compiler where they are used.
#pragma once

// ---- Run sequence -----------------------------------------------------------
inline constexpr char _BANNER1[] = "ORX v%d.%02d%s; %s.\r\n";
// Has no arguments, but it is still a format where it is passed as one: a literal percent sign
// added here would have to be doubled.
inline constexpr char _BANNER2[] = "Netmail packer, router and bundler for FidoNet-technology nodes.\r\n";
inline constexpr char _BANNER3[] = "Runs once per call beside the mailer; see README.md for the settings.\r\n";
// A text, major and minor number, and a closing text that follows the number without a blank. The
// minor number is padded to two digits, so 3 and 7 print as "3.07".
inline constexpr char _BANNER4[] = "%s %d.%02d%s\r\n";
inline constexpr char _READCMD[] = "Reading command line parameters.\r\n";
inline constexpr char _READCFG[] = "Reading configuration file %s.\r\n";
inline constexpr char _READRTE[] = "Reading routing file %s.\r\n";
// Starts with "FATAL", so show() copies it to the standard error stream as well. Changing that
// first word would change where the text goes, not only how it reads.
inline constexpr char _FATALCFG[] = "FATAL: Configuration file error (%d)!\r\n";
inline constexpr char _FATALRTE[] = "FATAL: Routing file error (%d)!\r\n";
// No line end, so that a reason can follow on the same line: with _SHARVIO behind it, "FATAL:
// Could not create x.log: Sharing Violation". The caller has to end the line.
inline constexpr char _FATALWRT[] = "FATAL: Could not create %s";
inline constexpr char _ERRWRT[] = "ERROR: Could not create %s";
// Brings its own colon and blank. It starts with none of the words show() looks for, but still
// reaches the standard error stream when it continues a line begun there.
inline constexpr char _SHARVIO[] = ": Sharing Violation";
// Without a line end: if the run stops right after it, end_error_output supplies the missing one
// on the standard error stream.
inline constexpr char _FATALCOR[] = "FATAL: Not enough core.";
// The four numbers are zone, net, node and point, the order of every "%d:%d/%d.%d" in these texts.
// All are int, so the compiler cannot notice two of them exchanged.
inline constexpr char _PRIMARY[] = "\r\nPrimary address is %d:%d/%d.%d";
// Left open for one of the four base kinds below, which start with a blank and carry the line end:
// "Primary Netmail Directory: /mail (JAM *.JAM)."
inline constexpr char _PRIMENET[] = "Primary Netmail Directory: %s";
inline constexpr char _SQBASE[] = " (Squish *.SQD).\r\n";
inline constexpr char _JMBASE[] = " (JAM *.JAM).\r\n";
inline constexpr char _HDBASE[] = " (Hudson *.BBS).\r\n";
inline constexpr char _FDBASE[] = " (FTSC *.MSG).\r\n";
inline constexpr char _POUTB[] = "Outbound Directory: %s\r\n";
// Takes a bare name such as the two below, which therefore have neither blanks around them nor a
// line end.
inline constexpr char _RUNNING[] = "Running in %s mode.\r\n";
inline constexpr char _PPORT[] = "Portal of Power";
inline constexpr char _PBINK[] = "BinkleyTerm/Opus";
inline constexpr char _BASHBSY[] = "Deleting and Ignoring ALL .BSY flags.\r\n";
inline constexpr char _OKBSY[] = "Will support .BSY flags.\r\n";
inline constexpr char _SEMDIR[] = "Semaphore directory: %s\r\n";
// The place for the additional text is at the very end of the line, so that text must not bring a
// line end of its own.
inline constexpr char _KNULL[] = "Killing NULL (Empty) messages %s\r\n";
inline constexpr char _DWARZ[] = "(Including DwarZ-generated messages)";
inline constexpr char _NODWARZ[] = "";
inline constexpr char _KALLSENT[] = "Killing ALL sent mail.\r\n";
inline constexpr char _KNOSENT[] = "Killing NO sent mail.\r\n";
inline constexpr char _ISQUIET[] = "Suppressing screen writes during archive shells.\r\n";
// The quotes belong to the text; the name is passed without them.
inline constexpr char _USELOG[] = "Using \"%s\" for logged output.\r\n";
inline constexpr char _TYPE2[] = "Using \"Stone Aged\" FTS-0001 (Type 2) packet format.\r\n";
inline constexpr char _TYPE22[] = "Using FSC-0045 (Type 2.2) packet format.\r\n";
inline constexpr char _TYPE2P[] = "Using FSC-0039 (Type 2+) packet format.\r\n";
// Counts in whole days, as an int; _NOTKILL is the wording for the case without an age limit.
inline constexpr char _KILLOLD[] = "Killing mail more than %d days old.\r\n";
inline constexpr char _NOTKILL[] = "Not killing old mail.\r\n";
// The K is literal and follows the number directly: 500 prints as "500K", so the value is passed
// in K and not in bytes.
inline constexpr char _NOADDK[] = "Not adding to bundles that exceed %dK in size.\r\n";
inline constexpr char _OLDNAMING[] = "Using old style (*.MO?) bundle naming convention.\r\n";
inline constexpr char _NEWNAMING[] = "Using new style (*.MO?, *.TU?, etc.) bundle naming convention.\r\n";
// Takes an unsigned, while _ERRTOBIG prints its sizes as long; a value used in both needs the
// matching type in each call.
inline constexpr char _MAXSIZE[] = "Maximum message text size: %u\r\n";
inline constexpr char _DOMAINS[] = "Domain support active! (Type 2.2 packet format only)\r\n";
// The leading "\r" takes the cursor back to the start of the screen line, so the text writes over
// whatever stands there. The three scan texts below do the same.
inline constexpr char _SCANFTSC[] = "\rScanning FTSC message base %s for netmail...\r\n";
inline constexpr char _SCANSQ[] = "\rScanning Squish message base %s for netmail...\r\n";
inline constexpr char _SCANHUD[] = "\rScanning Hudson message base %s for netmail...\r\n";
inline constexpr char _SCANJAM[] = "\rScanning JAM message base %s for netmail...\r\n";
inline constexpr char _CHKFLO[] = "Checking outbound areas for unprocessed mail and .FLO files\r\n";
inline constexpr char _CHKPOLL[] = "Checking poll queue and event list...\r\n";
// The two statistics lines form one table: the labels are padded to 9, 9 and 13 characters in
// both, and each number fills at least 5 places. A change to a label needs the same width in the
// other line; a number above 99999 pushes the later columns right.
inline constexpr char _STNET[] = "Netmail: %-5d  Net Out: %-5d  Grunged:     %-5d\r\n";
inline constexpr char _STPOLL[] = "Polls:   %-5d  Bundles: %-5d  FLO Changes: %-5d\r\n";

// ---- FTSC folder scan ---------------------------------------------------------
inline constexpr char _ERRTOBIG[] = "ERROR: %s of %ld bytes exceeds maximum size of %ld bytes!\r\n";
// Names the garbled message; the three texts below tell what becomes of it: left out, deleted or
// processed normally. The dry run has the same three outcomes in _DRYGEXCL, _DRYGDEL and
// _DRYGKEEP.
inline constexpr char _GMSGRUNGE[] = "GMS: Detected that %s was grunged.\r\n";
inline constexpr char _GMSEXCLUD[] = "GMS: Excluding message from packet.\r\n";
inline constexpr char _GMSDELETE[] = "GMS: Deleting message.\r\n";
inline constexpr char _GMSKEEP[] = "GMS: Processing message normally.\r\n";
// The message was packed but its mark is missing, so the next run takes it for unsent: the failure
// costs a duplicate, not a lost message.
inline constexpr char _WARNMARK[] = "WARNING: Could not mark %s as sent, it is packed again next run\r\n";
inline constexpr char _WARNKILL[] = "WARNING: Could not delete %s\r\n";

// ---- Squish message base scan ---------------------------------------------------
inline constexpr char _SQNF[] = "Squish message base \"%s\" not found, creating a new one.\r\n";
inline constexpr char _FATALSQR[] = "FATAL: Squish message base read error!  Invalid format.\r\n";
inline constexpr char _SQMSG[] = "Squish Message";
// A base in use is an expected state and has no "ERROR", unlike _SQNOOPEN below, although both
// leave the base for the next run.
inline constexpr char _SQBUSY[] = "Squish message base \"%s\" is in use by another program, left for the next run.\r\n";
inline constexpr char _SQNOOPEN[] = "ERROR: Could not open Squish message base \"%s\", left for the next run.\r\n";
inline constexpr char _SQNOCREATE[] = "ERROR: Could not create Squish message base \"%s\".\r\n";
// The second text is the reason. The format adds the full stop and line end, so the reason comes
// without them. It starts with "Squish", so show() alone does not copy it to the standard error
// stream; show_error does.
inline constexpr char _SQDAMAGE[] = "Squish message base \"%s\" is damaged: %s.\r\n";
// Message number first, as unsigned long, then the base; _SQNOKILL takes the same order.
inline constexpr char _SQNOMARK[] = "ERROR: Could not mark message #%lu of Squish message base \"%s\" as sent.\r\n";
inline constexpr char _SQNOKILL[] = "ERROR: Could not remove message #%lu from Squish message base \"%s\".\r\n";
inline constexpr char _SQNOCLOSE[] = "ERROR: Could not write the index and header of Squish message base \"%s\".\r\n";

// ---- Message to packet ----------------------------------------------------------
inline constexpr char _MSGP[] = "Message #%lld => %d:%d/%d.%d";
// Two digits are a minimum, not a cut: 5 prints as "05", but a year passed as 2024 prints all four
// digits. The date order is up to the caller, as the format does not name its fields.
inline constexpr char _MSGTIME[] = "Message Time/Date: %02d:%02d:%02d  %02d-%02d-%02d\r\n";
// Neither this text nor _ADDRBAD starts with a failure word, so show() leaves both on the screen
// only; the standard error stream needs show_error or a log kind of 1 or 2.
inline constexpr char _ZONEHIGH[] = "Cannot create packet to %d:%d/%d.%d, zone number is too high.\r\n";
inline constexpr char _ADDRBAD[] = "Cannot create packet to %d:%d/%d.%d, address is not valid.\r\n";
// These notes start with a blank and have no line end, so any number of them can be strung
// together behind _MSGP: "Message #12 => 1:2/3.4 (PASSWORD) (KILL)".
inline constexpr char _PASS[] = " (PASSWORD)";
inline constexpr char _KILLED[] = " (KILL)";
inline constexpr char _TRUNCD[] = " (TRUNC)";
inline constexpr char _NKMSG[] = " (NULL KILLED)";
inline constexpr char _KSMSG[] = " (KILL/SENT)";
// Both kinds of file work are skipped, not just one of them.
inline constexpr char _ERRATTREQ[] = "ERROR: Attach and Request not allowed in same message, files skipped.\r\n";
// No line end here or in _ATTACHED, whereas _REQUESTED and the transit and control character texts
// end their line themselves. Adding a line end after those would leave a blank line on the screen.
inline constexpr char _ATMISSING[] = "        ATTACH: %s (MISSING)";
inline constexpr char _ATTACHED[] = "        ATTACH: %s";
inline constexpr char _REQUESTED[] = "        REQUEST: %s\r\n";
inline constexpr char _WARNEND[] = "WARNING: Unexpected end of packet in \"%s\"\r\n";
// For a message only passing through: its file names are reported but the files are not queued.
// _DRYNOQUEUE is the dry run's wording for this.
inline constexpr char _ATTRANSIT[] = "        ATTACH: %s (IN TRANSIT, NOT QUEUED)\r\n";
inline constexpr char _RQTRANSIT[] = "        REQUEST: %s (IN TRANSIT, NOT QUEUED)\r\n";
// The name holds control bytes, so it should go through visible_text before it is put in here; an
// embedded line end would otherwise split the log line.
inline constexpr char _ATCTRL[] = "        ATTACH: %s (CONTROL CHARACTERS, NOT QUEUED)\r\n";
inline constexpr char _RQCTRL[] = "        REQUEST: %s (CONTROL CHARACTERS, NOT QUEUED)\r\n";
// First the packet, then the file the extra bytes went to; the packet itself is not what was
// moved. In _WARNNOPKT below the whole file moves.
inline constexpr char _WARNJUNK[] = "WARNING: Bytes behind the end of packet \"%s\" moved to \"%s\"\r\n";
inline constexpr char _WARNNOPKT[] = "WARNING: \"%s\" is not a packet, moved to \"%s\"\r\n";
// A damaged packet that is to be passed on and cannot be repaired now.
inline constexpr char _ERRMEND[] = "ERROR: Could not repair damaged packet \"%s\", left for the next run.\r\n";
inline constexpr char _WARNBSY[] = "WARNING: Could not remove busy flag %s\r\n";
// The process number is a long: a pid_t has to be cast to pass the format check.
inline constexpr char _STALEBSY[] = "WARNING: Removed busy flag %s, left by an ORX run that stopped (process %ld)\r\n";
// Without the flag other programs would not know that the destination is being worked on, so its
// mail waits.
inline constexpr char _WARNMKBSY[] = "WARNING: Could not create busy flag %s, its mail stays for the next run\r\n";
// A destination whose busy flag (or one that covers it) another program
// holds: the destination and the flag by its host path.
inline constexpr char _BUSYDEST[] = "%d:%d/%d.%d is busy (%s held by another program): left for the next run\r\n";
// Takes a long long, the name of what was cut, and an int; a length held in a size_t needs a cast.
inline constexpr char _NOTECUT[] = "Message #%lld: %s cut to %d characters in the packet.\r\n";
// Goes with _ERRUNMARK below: messages count as packed only once their packets are on disk, so
// after a failed flush they stay unmarked and are packed a second time.
inline constexpr char _ERRFLUSH[] = "ERROR: Could not flush %s to disk.\r\n";
inline constexpr char _ERRUNMARK[] = "ERROR: Messages packed since the last flush stay unmarked and are packed again next run.\r\n";

// ---- Flavour words ----------------------------------------------------------------
inline constexpr char _CRASH[] = " (CRASH)";
inline constexpr char _IMM[] = " (IMMEDIATE)";
inline constexpr char _HOLD[] = " (HOLD)";
inline constexpr char _DIRECT[] = " (DIRECT)";
inline constexpr char _NORM[] = " (NORMAL)";

// ---- Outbound pass ------------------------------------------------------------------------
inline constexpr char _FOUNDPKT[] = "Found packet to %d:%d/%d.%d\r\n";
inline constexpr char _BUNDLETO[] = "Bundle is to %d:%d/%d.%d";
inline constexpr char _ROUTEFLO[] = "Routing .?LO file via %d:%d/%d.%d";
inline constexpr char _NOTUSE[] = "%s is not in use, removing.\r\n";
inline constexpr char _PKTDEST[] = "Packet is to %d:%d/%d.%d";
// The packet's name comes before its address. The packet is not touched, so it will be reported
// again as long as it lies there.
inline constexpr char _NODEST[] = "Packet %s is for %d:%d/%d.%d, which is no node: left where it is.\r\n";
// A packet whose header could not be rewritten for its new destination.
inline constexpr char _ERRHEADER[] = "ERROR: Could not rewrite the header of %s for %d:%d/%d.%d.\r\n";
// A packet that could not take what was to be merged into it.
inline constexpr char _ERRMERGE[] = "ERROR: Could not write %s, what was to be merged into it is left for the next run.\r\n";
// A loose packet too short to name its destination.
inline constexpr char _LOOSESHORT[] = "WARNING: Packet \"%s\" is shorter than a packet header, left alone.\r\n";
// A packet that could be neither renamed to nor merged into its new name.
inline constexpr char _NOTFILED[] = "WARNING: Packet \"%s\" could not be filed as \"%s\", left for the next run.\r\n";
// A packet or flow file gone between the listing of its folder and its
// rename, merge or move (the mailer sent it meanwhile).
inline constexpr char _GONE[] = "%s is gone (taken by another program meanwhile), passed over.\r\n";

// ---- Polls --------------------------------------------------------------------------------
inline constexpr char _POLLING[] = "Poll => %d:%d/%d.%d";
// Ends its line, unlike _POLLING above, and starts with none of the failure words.
inline constexpr char _ERRPOLL[] = "Cannot poll %d:%d/%d.%d\r\n";

// ---- Packet merge and header rewrite ----------------------------------------------------
inline constexpr char _PKTPASS[] = "Password-protecting packet to %d:%d/%d.%d\r\n";

// ---- Route resolution ---------------------------------------------------------------
inline constexpr char _V_ROUTE_PKT[] = "Routing packet to %d:%d/%d.%d via %d:%d/%d.%d";
inline constexpr char _BUNDLED[] = "Packet was bundled.\r\n";
inline constexpr char _NOTBUNDLE[] = "Packet was NOT bundled.\r\n";

// ---- Archiving bundles ----------------------------------------------------------
inline constexpr char _WARNBIG[] = "WARNING: Bundle %s is too big.\r\n";
// When all bundles are over the limit the current one is still used, so the limit is a preference
// here and a bundle can grow past it.
inline constexpr char _NOSMBUND[] = "No bundles smaller than %dK available, using current one.\r\n";
// "ALERT" is not among the words show() looks for, so this text stays on the screen unless it is
// logged as a warning or an error.
inline constexpr char _WARNOLD[] = "ALERT: Bundle %s has expired, deleting.\r\n";
inline constexpr char _DELTRUNC[] = "Deleting truncated bundle %s\r\n";
inline constexpr char _ADDEXIST[] = "Adding to existing bundle.\r\n";
inline constexpr char _NEWFLO[] = "New .?LO file created (%s)\r\n";
// Names the entry that was added, not the .?LO file; _NEWFLO above names the file.
inline constexpr char _ADDFLO[] = "Added %s to .?LO file.\r\n";
inline constexpr char _FQUEUE[] = "File already in queue for transmission.\r\n";
// Follows the line with the reason. It starts with "Bundler", not with "FATAL", so show() alone
// does not copy it to the standard error stream.
inline constexpr char _FATALBND[] = "Bundler execution error (%d)\r\n";
// What failed, then the detail in brackets; the full stop and line end are part of the format.
inline constexpr char _FATALERROR[] = "FATAL: %s (%s).\r\n";
// Why an archiver run was not taken: each line is followed by _FATALBND.
inline constexpr char _ARCNONE[] = "ERROR: The archiver left no bundle in %s.\r\n";
inline constexpr char _ARCEMPTY[] = "ERROR: The archiver left %s empty.\r\n";
// The size after the run comes first, the earlier one second, both as long long: "(900 bytes, 1000
// before)". A bundle that has been added to is expected to have grown.
inline constexpr char _ARCSHRUNK[] = "ERROR: The archiver did not add to %s (%lld bytes, %lld before).\r\n";
inline constexpr char _ARCTEST[] = "ERROR: The bundle test rejected %s.\r\n";
// A bundle that cannot be worked on now: the packet waits for the next run.
inline constexpr char _ARCNOREAD[] = "ERROR: Could not read bundle %s (error %d), packet left for the next run.\r\n";
// Source, target, error number. This text and the two below leave the packet where it is, so the
// work can be tried again.
inline constexpr char _ARCNOCOPY[] = "ERROR: Could not copy bundle %s to %s (error %d), packet left for the next run.\r\n";
inline constexpr char _ARCNODIR[] = "ERROR: Could not create %s (error %d), packet left for the next run.\r\n";
inline constexpr char _ARCNONUM[] = "ERROR: Could not update %s (error %d), packet left for the next run.\r\n";
// Unlike _ARCNONUM this is only a warning: a damaged number file is replaced by numbers from the
// clock and bundling goes on.
inline constexpr char _ARCNEWNUM[] = "WARNING: %s is damaged, packet numbers go on from the clock.\r\n";
// The new file first, then the one it should have replaced.
inline constexpr char _ARCNOREPL[] = "ERROR: Could not put %s in the place of %s (error %d).\r\n";
// The flow file first, then the bundle. A bundle that is not listed would not be sent, hence
// "yet"; _ARCKEPT below tells that its packets are kept for another try.
inline constexpr char _ARCNOFLO[] = "ERROR: Could not open %s, bundle %s is not listed yet.\r\n";
inline constexpr char _ARCKEPT[] = "ERROR: Packets of bundle %s are kept and bundled again next run.\r\n";
// A folder left by a run that did not finish; _DRYSTALE adds that its packets become loose packets
// again.
inline constexpr char _ARCSTALE[] = "Removing temporary bundle folder %s of an earlier run.\r\n";
inline constexpr char _ARCNORMDIR[] = "WARNING: Could not remove temporary bundle folder %s, left for the next run.\r\n";
// Zip bundles, read by the program itself.  A listed bundle that is a damaged
// zip archive is never handed to an archiver (said once per run); the
// result of an archiver run on a zip bundle that lacks something is a
// failed run (each line is followed by _FATALBND).
inline constexpr char _ZIPDAMAGED[] =
    "WARNING: Bundle %s is damaged (not a readable zip file): left for the mailer, a new bundle is started.\r\n";
// The same damage as above, but here the packet waits for the next run instead of going into a new
// bundle.
inline constexpr char _ZIPDAMAGEDLEFT[] =
    "ERROR: Bundle %s is damaged (not a readable zip file), packet left for the next run.\r\n";
inline constexpr char _ZIPBROKEN[] = "ERROR: The archiver left %s damaged (not a readable zip file).\r\n";
// Three texts of the same type, which the compiler cannot tell apart: the entry, the bundle it
// belonged to, and the file that was checked.
inline constexpr char _ZIPLOST[] = "ERROR: The archiver lost %s of bundle %s: it is missing or changed in %s.\r\n";
// Here the added entry comes first and the bundle second; _ZIPEXTRA below has them the other way
// round.
inline constexpr char _ZIPNOTADDED[] = "ERROR: The archiver did not add %s to %s as it was handed in.\r\n";
inline constexpr char _ZIPEXTRA[] = "ERROR: The new bundle %s holds %s, which was not handed in.\r\n";
// The check could not be made at all, which is different from a check that found the bundle wrong.
inline constexpr char _ZIPNOCHECK[] = "ERROR: Could not read %s to check the bundle (error %d).\r\n";

// ---- JAM message bases ------------------------------------------------------------
// Why a base was left alone or a change could not be made: the reason text
// a caller puts into its own screen and log line.
inline constexpr char _JAMNOOPEN[] = "cannot open %s (error %d)";
// The JAM reasons have no leading word, full stop or line end, because they are formatted first,
// for instance with strf, and then passed as the last text of a line such as _JAMLEFT: "WARNING:
// JAM message base x left for the next run: cannot lock x.jhr (error 11)."
inline constexpr char _JAMNOLOCK[] = "cannot lock %s (error %d)";
inline constexpr char _JAMLOCKED[] = "%s is locked by another program";
inline constexpr char _JAMREADERR[] = "cannot read %s (error %d)";
inline constexpr char _JAMWRITEERR[] = "cannot write %s (error %d)";
inline constexpr char _JAMSYNCERR[] = "cannot flush %s to disk (error %d)";
// The size found is a long long, as file sizes are in all the JAM reasons.
inline constexpr char _JAMSHORT[] = "%s is shorter than its fixed header (%lld bytes)";
inline constexpr char _JAMBADSIG[] = "%s has no JAM signature";
// A message number is BaseMsgNum plus the place in the index and must fit 32 bits. With a base of
// 4294967290 and 10 records the last number would be 4294967299, past the limit.
inline constexpr char _JAMNUMBERS[] = "message numbers run past 4294967295 (BaseMsgNum %lu, %lu index records)";
// Record, message number and offset are unsigned long, the file size is long long; a uint32_t
// field needs a cast to pass the format check.
inline constexpr char _JAMNOWHERE[] = "index record %lu (message #%lu) points nowhere: header offset %lu in a .JHR of %lld bytes";
inline constexpr char _JAMHDRSIG[] = "the header of message #%lu at offset %lu has no JAM signature";
inline constexpr char _JAMHDRREV[] = "the header of message #%lu at offset %lu has revision %u";
inline constexpr char _JAMSUBPAST[] = "the subfields of message #%lu (%lu bytes) run past the end of the .JHR";
// Inside one header: a single subfield's length reaches beyond the subfield area. _JAMSUBPAST
// above is about the whole area against the file.
inline constexpr char _JAMSUBLEN[] = "a subfield of message #%lu runs past the end of its header";
// The length comes before the offset. 500 bytes at 2000 end at 2500, so a .JDT of 2300 bytes is
// too short.
inline constexpr char _JAMTXTPAST[] = "the text of message #%lu (%lu bytes at %lu) runs past the end of the .JDT (%lld bytes)";
// Two index records with one header: marking or deleting either message would change both.
inline constexpr char _JAMSAMEHDR[] = "messages #%lu and #%lu share the header at offset %lu";
inline constexpr char _JAMOVERLAP[] = "the headers of messages #%lu and #%lu overlap";
// For a change seen in spite of the lock, as by a program that does not honour it.
inline constexpr char _JAMCHANGED[] = "message #%lu changed while the base was locked";
inline constexpr char _JAMGONE[] = "message #%lu is no longer in the base";

// ---- JAM netmail base scan ------------------------------------------------------------
// A message of a base in the screen and log lines: the base path and the
// message number.
inline constexpr char _JAMMSGNAME[] = "%s #%lu";
// A missing JAM base is passed over, whereas a missing Squish base is created (_SQNF).
inline constexpr char _JAMMISSING[] = "JAM message base %s not found, nothing to scan.\r\n";
// A passing condition, worth another try, and so a warning; _JAMDAMAGED below is an error, since
// waiting does not mend a base.
inline constexpr char _JAMLEFT[] = "WARNING: JAM message base %s left for the next run: %s.\r\n";
inline constexpr char _JAMDAMAGED[] = "ERROR: JAM message base %s is damaged and left as it is: %s.\r\n";
// Concerns a single message; the reason stands in the middle, so it must not end in a full stop.
inline constexpr char _JAMMSGBAD[] = "ERROR: JAM message base %s: %s; the message is left as it is.\r\n";
inline constexpr char _JAMNODEST[] = "WARNING: %s has no destination address that can be read, left as it is.\r\n";
inline constexpr char _JAMNOTPLAIN[] = "WARNING: %s is encrypted, compressed or escaped, left as it is.\r\n";
// The count leaves out the first address: a message with three destinations reports 2 more.
inline constexpr char _JAMCOPIES[] = "WARNING: %s names %u more destination addresses (carbon copies); packed for the first only.\r\n";
// The first text is the message as _JAMMSGNAME forms it, "base #12", the second a JAM reason.
// _JAMNODEL is built the same way.
inline constexpr char _JAMNOMARK[] = "ERROR: %s could not be marked Sent: %s.\r\n";
inline constexpr char _JAMNODEL[] = "ERROR: %s could not be deleted: %s.\r\n";
inline constexpr char _JAMNOCOMMIT[] = "ERROR: JAM message base %s: %s.\r\n";

// ---- Dry run ------------------------------------------------------------------------
// The first line of a dry run, after the primary address, and its end.
inline constexpr char _DRYHEAD[] = "\r\nDry run: nothing is changed; each line tells what a run would do now.\r\n";
// The exit code is the one a real run would return, not that of the dry run itself. The statistics
// lines follow.
inline constexpr char _DRYEND[] = "\r\nA run would end with exit code %d after these statistics:\r\n";
// The second text follows "opened" without a blank, so it must bring its own separator, as
// _SHARVIO does.
inline constexpr char _DRYLOGFAIL[] = "The main log %s cannot be opened%s: a run would stop here.\r\n";
inline constexpr char _DRYFATAL[] = "The run would end here with exit code %d.\r\n";
// Parts of the line of a message.
inline constexpr char _DRYSENT[] = "skipped: Sent";
// The parts of a message line have no line end: the caller joins them and closes the line. A line
// end put into one of them would break the joined line.
inline constexpr char _DRYRECV[] = "skipped: Received";
inline constexpr char _DRYLOCAL[] = "skipped: for local use only";
inline constexpr char _DRYOWN[] = "skipped: for this node (%s)";
inline constexpr char _DRYNOFWD[] = "skipped: in transit, NOFORWARD";
inline constexpr char _DRYNODEST[] = "skipped: no destination address that can be read";
inline constexpr char _DRYNOTPLAIN[] = "skipped: encrypted, compressed or escaped";
inline constexpr char _DRYMSGBAD[] = "skipped: cannot be read (%s)";
inline constexpr char _DRYNOOPEN[] = "skipped: cannot be opened (error %d)";
inline constexpr char _DRYSHORT[] = "skipped: shorter than a message header";
// The text's size, then the limit, both long, in the same order as _ERRTOBIG.
inline constexpr char _DRYTOOBIG[] = "skipped: text of %ld bytes exceeds MAXSIZE %ld";
inline constexpr char _DRYGEXCL[] = "skipped: garbled (GRUNGY EXCLUDE)";
inline constexpr char _DRYGDEL[] = "deleted: garbled (GRUNGY DELETE)";
inline constexpr char _DRYGKEEP[] = "garbled (GRUNGY IGNORE)";
// The zone is a number of its own, and the address is passed as finished text, not as four numbers
// as in _ZONEHIGH.
inline constexpr char _DRYZONE[] = "skipped: zone %d is too high for a packet to %s";
inline constexpr char _DRYADDRBAD[] = "skipped: %s names no node";
inline constexpr char _DRYBUSY[] = "skipped: %s is busy (%s)";
// The first two texts touch, so the second has to start with its own blank if it is not empty.
inline constexpr char _DRYPACKED[] = "packed into %s%s for %s";
inline constexpr char _DRYPKTPASS[] = "a new packet with a packet password";
inline constexpr char _DRYATTACH[] = "files queued into %s";
inline constexpr char _DRYREQUEST[] = "request queued into %s";
inline constexpr char _DRYNOQUEUE[] = "files not queued (in transit)";
inline constexpr char _DRYNOWRITE[] = "%s cannot be written";
// Starts with "then", so it only reads right behind a part that tells what was packed.
inline constexpr char _DRYMARK[] = "then marked Sent";
inline constexpr char _DRYMARKDEL[] = "then marked Sent and deleted";
inline constexpr char _DRYNULL[] = "not packed: empty (KILLNULL), deleted";
// Lines of a message base.
inline constexpr char _DRYSQNEW[] = "%s: not found, a new Squish base would be made\r\n";
// From here to _DRYJAMBAD the texts are whole lines with their line end, not parts to be joined.
inline constexpr char _DRYBASEBUSY[] = "%s: in use by another program, left for the next run\r\n";
inline constexpr char _DRYBASENOOPEN[] = "%s: cannot be opened, left for the next run\r\n";
inline constexpr char _DRYBASEBAD[] = "%s: damaged (%s)\r\n";
inline constexpr char _DRYJAMNONE[] = "%s: not found, nothing to scan\r\n";
// The reason goes in brackets, so the JAM reasons fit here too; one with its own brackets gives a
// nested pair: "(cannot lock x.jhr (error 11))".
inline constexpr char _DRYJAMLEFT[] = "%s: left for the next run (%s)\r\n";
inline constexpr char _DRYJAMBAD[] = "%s: damaged, left as it is (%s)\r\n";
// Parts of the line of an outbound file.
inline constexpr char _DRYFOR[] = "for %s";
inline constexpr char _DRYASNODE[] = "matched as %s";
// Address, flavour and deciding line. The first two touch because the flavour words carry their
// own blank: "via 1:2/3.0 (CRASH) by ...".
inline constexpr char _DRYVIA[] = "via %s%s by %s";
inline constexpr char _DRYNOROUTE[] = "via %s%s: no route line matched";
inline constexpr char _DRYNOMATCH[] = "no route line matched: left as it is";
// A flow file whose route gives the normal flavour is not moved, though a line did match.
inline constexpr char _DRYFLONORM[] = "via %s%s by %s: left as it is (normal flavour)";
inline constexpr char _DRYFLOMOVE[] = "its lines move into %s";
// The first of five outcomes for a packet that is not to be bundled: it stays, is renamed, is
// merged, is already in place, or cannot be merged.
inline constexpr char _DRYSTAYS[] = "not bundled (NOBUNDLE): stays where it is";
inline constexpr char _DRYNOBREN[] = "not bundled (NOBUNDLE): renamed to %s";
inline constexpr char _DRYNOBMRG[] = "not bundled (NOBUNDLE): merged into %s";
inline constexpr char _DRYNOBHERE[] = "not bundled (NOBUNDLE): already where it belongs";
inline constexpr char _DRYNOBFAIL[] = "not bundled (NOBUNDLE): cannot be merged into %s, left where it is";
// The destination first, then the new name. A merge instead of a rename has its own text below.
inline constexpr char _DRYLOOSEREN[] = "loose packet for %s, renamed to %s";
inline constexpr char _DRYLOOSEMRG[] = "loose packet for %s, merged into %s";
inline constexpr char _DRYLOOSENO[] = "loose packet, cannot be opened (error %d): left for the next run";
inline constexpr char _DRYLOOSESHORT[] = "shorter than a packet header: left alone";
inline constexpr char _DRYNONODE[] = "for %s, which is no node: left where it is";
inline constexpr char _DRYBADNAME[] = "name does not read as an address: left alone";
// A whole line with its line end among parts that have none.
inline constexpr char _DRYEMPTYPNT[] = "%s: empty point folder, removed (DEL_EMPTY)\r\n";
// The packet, the bundle, a word for its state and the flow file; the words "new" and "existing"
// below fit the brackets.
inline constexpr char _DRYBUNDLE[] = "bundled with %s into %s (%s), listed in %s";
inline constexpr char _DRYNEWBND[] = "new";
inline constexpr char _DRYOLDBND[] = "existing";
inline constexpr char _DRYBNDBUSY[] = "left for a later run: %s is busy (%s)";
inline constexpr char _DRYNOFLAG[] = "busy flag %s cannot be made";
inline constexpr char _DRYGONE[] = "gone meanwhile: passed over";
inline constexpr char _DRYNOARC[] = "left for a later run: no archiver defined";
// Takes a reason without a full stop. This wording is for work put off, _DRYBNDFAIL below for work
// that fails.
inline constexpr char _DRYBNDLEFT[] = "left for a later run: %s";
inline constexpr char _DRYBNDFAIL[] = "cannot be bundled: %s";
// A whole line again; it is the dry run's counterpart of _ARCNOFLO and _ARCKEPT together.
inline constexpr char _DRYNOTLISTED[] = "%s: cannot be listed in %s, its packets are kept for the next run\r\n";
inline constexpr char _DRYBIG[] = "bundle %s is too big";
inline constexpr char _DRYEXPIRED[] = "bundle %s has expired: deleted";
inline constexpr char _DRYTRUNC[] = "truncated bundle %s deleted";
inline constexpr char _DRYDAMAGED[] = "bundle %s is damaged (not a readable zip file): left for the mailer";
inline constexpr char _DRYSTALE[] = "%s: left by an earlier run, removed (its packets become loose packets again)\r\n";
// From here to _DRYNOSESSION the texts are bare clauses without arguments, which can be put in as
// they are where a reason is asked for.
inline constexpr char _DRYNOHDR[] = "its header cannot be rewritten";
inline constexpr char _DRYNOTPKT[] = "not a packet: moved aside, not bundled";
inline constexpr char _DRYNOMEND[] = "it cannot be read or repaired now";
inline constexpr char _DRYNORENAME[] = "it cannot be renamed for bundling";
inline constexpr char _DRYARCFAIL[] = "the archiver fails";
inline constexpr char _DRYNOSESSION[] = "the bundle, its folder or the packet number file cannot be used now";
// A poll's line.
inline constexpr char _DRYPOLL[] = "Poll %s%s from %s";
inline constexpr char _DRYPOLLNEW[] = "creates %s";
// An existing file is enough for the poll, so nothing is written to it.
inline constexpr char _DRYPOLLOLD[] = "%s exists: left as it is";
// The schedule is a single character, passed as a char and not as a text.
inline constexpr char _DRYPOLLNOT[] = "not now (SCHED %c is not in force)";
inline constexpr char _DRYPOLLFAIL[] = "cannot poll: %s cannot be opened";

// ---- The route table's decisions (explain) ---------------------------------------------
inline constexpr char _WHYHEAD[] = "\r\nThe route table's decisions at %02d:%02d on %s:\r\n";
// Destination, next address with its flavour, and whether the packet is bundled: the last place
// takes _WHYBUNDLED or _WHYNOBUNDLE, and the format ends the line.
inline constexpr char _WHYTO[] = "%s => %s%s, %s\r\n";
inline constexpr char _WHYBUNDLED[] = "bundled";
inline constexpr char _WHYNOBUNDLE[] = "not bundled (NOBUNDLE)";
// The lines from here on are indented by four blanks, so that they read as details of the _WHYTO
// line above them.
inline constexpr char _WHYBY[] = "    decided by %s\r\n";
inline constexpr char _WHYBYNODE[] = "    decided by %s, for its node %s\r\n";
// Without a match the packet still goes out, directly to its own destination, so an empty route
// table is a valid one.
inline constexpr char _WHYDEFAULT[] = "    no route line matched: sent to itself with the normal flavour\r\n";
inline constexpr char _WHYARC[] = "    archiver: %s\r\n";
// The default archiver first, then the address that no PACKUP line covers.
inline constexpr char _WHYARCDEF[] = "    archiver: %s (the default: no PACKUP line covers %s)\r\n";
// Without an archiver the packets are kept, not sent unbundled.
inline constexpr char _WHYNOARC[] = "    archiver: none defined, the packets would wait\r\n";
inline constexpr char _WHYFILED[] = "    filed unbundled as %s\r\n";
inline constexpr char _WHYSTAYS[] = "    the packet stays where it is, unchanged\r\n";
// The argument names the PKT_PASS entry. The password itself must never be passed here, as the
// text promises that it is not shown.
inline constexpr char _WHYPASS[] = "    packet password: yes, from PKT_PASS %s (not shown)\r\n";
inline constexpr char _WHYNOPASS[] = "    packet password: none\r\n";
