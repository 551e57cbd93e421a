// The texts of the run sequence: the banner, the settings summary, the
// announcements of the folder scans and passes, the statistics lines, the
// head and end of a dry run and the lines of the explain switch.  Each
// carries its own line end where it has one; they are printf formats,
// checked by the compiler where they are used.
#pragma once

// ---- The run sequence -------------------------------------------------------
inline constexpr char kBannerVersion[] = "ORX v%d.%02d%s; %s.\r\n";
inline constexpr char kBannerWhat[] = "Netmail packer, router and bundler for FidoNet-technology nodes.\r\n";
inline constexpr char kBannerHow[] = "Runs once per call beside the mailer; see README.md for the settings.\r\n";
inline constexpr char kLogBanner[] = "%s %d.%02d%s\r\n";
inline constexpr char kReadingCommandLine[] = "Reading command line parameters.\r\n";
inline constexpr char kReadingConfigFile[] = "Reading configuration file %s.\r\n";
inline constexpr char kReadingRouteFile[] = "Reading routing file %s.\r\n";
inline constexpr char kFatalConfigFile[] = "FATAL: Configuration file error (%d)!\r\n";
inline constexpr char kFatalRouteFile[] = "FATAL: Routing file error (%d)!\r\n";
inline constexpr char kVersionLine[] = "ORX v%d.%02d\n";
inline constexpr char kCommandLineError[] = "orx: %s\norx: -? shows the usage\n";
inline constexpr char kErrorCouldNotCreate[] = "ERROR: Could not create %s";
inline constexpr char kSharingViolationText[] = ": Sharing Violation";
inline constexpr char kFatalNoMemory[] = "FATAL: Not enough core.";
// The main log: held by another run (this one does nothing, and that is no
// failure), or not to be had (the run stops with kExitNoLog).
inline constexpr char kLogInUse[] = "WARNING: %s is in use by another run; this run does nothing\r\n";
inline constexpr char kFatalNoLogName[] = "FATAL: No LOGFILE line in %s: a run needs its main log.\r\n";

inline constexpr char kPrimaryAddress[] = "\r\nPrimary address is %d:%d/%d.%d";
inline constexpr char kPrimaryNetmailFolder[] = "Primary Netmail Directory: %s";
inline constexpr char kKindSquish[] = " (Squish *.SQD).\r\n";
inline constexpr char kKindJam[] = " (JAM *.JAM).\r\n";
inline constexpr char kKindHudson[] = " (Hudson *.BBS).\r\n";
inline constexpr char kKindFtsc[] = " (FTSC *.MSG).\r\n";
inline constexpr char kOutboundFolder[] = "Outbound Directory: %s\r\n";
inline constexpr char kRunningInMode[] = "Running in %s mode.\r\n";
inline constexpr char kModePortal[] = "Portal of Power";
inline constexpr char kModeBinkley[] = "BinkleyTerm/Opus";
inline constexpr char kDeletingAllBusyFlags[] = "Deleting and Ignoring ALL .BSY flags.\r\n";
inline constexpr char kSupportingBusyFlags[] = "Will support .BSY flags.\r\n";
inline constexpr char kSemaphoreFolder[] = "Semaphore directory: %s\r\n";
inline constexpr char kKillingEmptyMessages[] = "Killing NULL (Empty) messages %s\r\n";
inline constexpr char kIncludingBlankMessages[] = "(Including DwarZ-generated messages)";
inline constexpr char kKillingAllSent[] = "Killing ALL sent mail.\r\n";
inline constexpr char kKillingNoSent[] = "Killing NO sent mail.\r\n";
inline constexpr char kSuppressingArchiverOutput[] = "Suppressing screen writes during archive shells.\r\n";
inline constexpr char kUsingLog[] = "Using \"%s\" for logged output.\r\n";
inline constexpr char kUsingType2[] = "Using \"Stone Aged\" FTS-0001 (Type 2) packet format.\r\n";
inline constexpr char kUsingType22[] = "Using FSC-0045 (Type 2.2) packet format.\r\n";
inline constexpr char kUsingType2Plus[] = "Using FSC-0039 (Type 2+) packet format.\r\n";
inline constexpr char kKillingOldMail[] = "Killing mail more than %d days old.\r\n";
inline constexpr char kNotKillingOldMail[] = "Not killing old mail.\r\n";
inline constexpr char kNotAddingToBigBundles[] = "Not adding to bundles that exceed %dK in size.\r\n";
inline constexpr char kOldBundleNames[] = "Using old style (*.MO?) bundle naming convention.\r\n";
inline constexpr char kNewBundleNames[] = "Using new style (*.MO?, *.TU?, etc.) bundle naming convention.\r\n";
inline constexpr char kMaximumTextSize[] = "Maximum message text size: %u\r\n";
inline constexpr char kDomainSupport[] = "Domain support active! (Type 2.2 packet format only)\r\n";
inline constexpr char kScanningFtscFolder[] = "\rScanning FTSC message base %s for netmail...\r\n";
inline constexpr char kScanningSquishBase[] = "\rScanning Squish message base %s for netmail...\r\n";
inline constexpr char kScanningHudsonBase[] = "\rScanning Hudson message base %s for netmail...\r\n";
inline constexpr char kScanningJamBase[] = "\rScanning JAM message base %s for netmail...\r\n";
inline constexpr char kCheckingOutbound[] = "Checking outbound areas for unprocessed mail and .FLO files\r\n";
inline constexpr char kCheckingPolls[] = "Checking poll queue and event list...\r\n";
inline constexpr char kStatisticsNetmail[] = "Netmail: %-5llu  Net Out: %-5llu  Grunged:     %-5llu\r\n";
inline constexpr char kStatisticsPolls[] = "Polls:   %-5llu  Bundles: %-5llu  FLO Changes: %-5llu\r\n";

// ---- The dry run's head and end ---------------------------------------------
// The first line of a dry run, after the primary address, and its end.
inline constexpr char kDryHead[] = "\r\nDry run: nothing is changed; each line tells what a run would do now.\r\n";
inline constexpr char kDryEnd[] = "\r\nA run would end with exit code %d after these statistics:\r\n";
inline constexpr char kDryLogFails[] = "The main log %s cannot be opened%s: a run would stop here.\r\n";
inline constexpr char kDryLogInUse[] = "The main log %s is in use by another run: a run would do nothing now.\r\n";
inline constexpr char kDryFatalEnd[] = "The run would end here with exit code %d.\r\n";

// ---- The route table's decisions (explain) ----------------------------------
inline constexpr char kExplainHead[] = "\r\nThe route table's decisions at %02d:%02d on %s:\r\n";
inline constexpr char kExplainTarget[] = "%s => %s%s, %s\r\n";
inline constexpr char kExplainBundled[] = "bundled";
inline constexpr char kExplainNotBundled[] = "not bundled (NOBUNDLE)";
inline constexpr char kExplainDecidedBy[] = "    decided by %s\r\n";
inline constexpr char kExplainDecidedByNode[] = "    decided by %s, for its node %s\r\n";
inline constexpr char kExplainByNodelist[] = "    no route line matched: the nodelist decided, %s\r\n";
inline constexpr char kExplainNotByNodelist[] = "    no route line matched, %s: sent to itself with the normal flavour\r\n";
inline constexpr char kExplainNoRoute[] = "    no route line matched: sent to itself with the normal flavour\r\n";
inline constexpr char kExplainArchiver[] = "    archiver: %s\r\n";
inline constexpr char kExplainDefaultArchiver[] = "    archiver: %s (the default: no PACKUP line covers %s)\r\n";
inline constexpr char kExplainNoArchiver[] = "    archiver: none defined, the packets would wait\r\n";
inline constexpr char kExplainFiledAs[] = "    filed unbundled as %s\r\n";
inline constexpr char kExplainStays[] = "    the packet stays where it is, unchanged\r\n";
inline constexpr char kExplainPassword[] = "    packet password: yes, from PKT_PASS %s (not shown)\r\n";
inline constexpr char kExplainNoPassword[] = "    packet password: none\r\n";
// Mail of another flavour than normal is packed for its destination and
// left to the mailer: the outbound pass routes only normal packets.
inline constexpr char kExplainFlavourMail[] = "    %s mail: => %s%s, not routed: packed into %s\r\n";
