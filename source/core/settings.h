// The settings record: everything the command line, the configuration file
// and the route file set, with the constants and tables it is made of.
// The readers (settings/) fill it at start-up; the passes only read it.
// Resetting it in a test is one assignment.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/address.h"

// The packet format written (PKTTYPE).
enum class PacketType : int16_t {
  Type2 = 0,      // FTS-0001 type 2
  Type22 = 1,     // FSC-0045 type 2.2
  Type2Plus = 2,  // FSC-0039 type 2+
};

// Bits of `kill_rules` (KILL, -kA/N): which packed messages are deleted
// besides those marked KillSent.
inline constexpr uint8_t kKillAll = 0x01;
inline constexpr uint8_t kKillNone = 0x02;
inline constexpr uint8_t kKillInTransit = 0x04;

// What becomes of a damaged message (GRUNGY).
enum class GarbledRule : int16_t {
  Exclude = 0,  // left as it is, not packed
  Delete = 1,   // deleted
  Ignore = 2,   // packed as any other
};

// Bits of RouteLine::verbs: what a route line says to do.
inline constexpr uint16_t kVerbRoute = 0x0001;
inline constexpr uint16_t kVerbSend = 0x0002;
inline constexpr uint16_t kVerbCrash = 0x0004;
inline constexpr uint16_t kVerbHold = 0x0008;
inline constexpr uint16_t kVerbNormal = 0x0010;
inline constexpr uint16_t kVerbDirect = 0x0020;
inline constexpr uint16_t kVerbImmediate = 0x0040;
inline constexpr uint16_t kVerbPoll = 0x0200;
inline constexpr uint16_t kVerbNoBundle = 0x1000;
inline constexpr uint16_t kVerbExclude = 0x2000;

// The kind of a netmail entry (NETMAIL).
enum class NetmailKind : int16_t { Ftsc = 0, Squish = 1, Hudson = 2, Jam = 3 };

// A netmail entry: a *.MSG folder (its path ends in "\"), or a Squish,
// JAM or Hudson base (its path without extension).
struct NetmailEntry {
  std::string path;
  NetmailKind kind = NetmailKind::Ftsc;
};

// Capacities of the tables.
inline constexpr unsigned kMaxNetmailEntries = 10;
inline constexpr unsigned kMaxAddresses = 100;
inline constexpr unsigned kMaxPacketPasswords = 500;
inline constexpr unsigned kMaxRouteLines = 500;
inline constexpr unsigned kMaxSchedules = 26;
inline constexpr unsigned kMaxPackupLines = 500;
inline constexpr unsigned kMaxArchivers = 20;
inline constexpr unsigned kMaxAreas = 256;
inline constexpr unsigned PASSWORD_LEN = 8;  // packet passwords, as in the header
inline constexpr unsigned DOMAIN_LEN = 14;   // the primary domain

// A PKT_PASS line: the password of packets for the matching destinations.
struct PacketPassword {
  Address address;       // may hold wildcard fields
  std::string password;  // 1 to 8 characters, upper case
};

// A line of the route file (or a route switch of the command line).
struct RouteLine {
  uint16_t verbs = 0;  // kVerb* bits
  Address dest_addr;
  Address src_addr;
  char schedule = 0;     // schedule letter 'A'..'Z', 0 = always
  int16_t line_num = 0;  // counted route-file line, 0 for the command line
  // The line's number in the file as an editor shows it (every line
  // counted), 0 for the command line.
  uint32_t file_line = 0;
};

// An EVENT line: the window of a schedule letter.
struct Schedule {
  char letter = 0;  // 'A'..'Z', 0 while unused
  uint8_t starthour = 0, startmin = 0;
  uint8_t endhour = 0, endmin = 0;
  uint8_t day_week = 0;  // 0x01 Sunday .. 0x40 Saturday, 0x80 every day
};

// A PACKUP line's pattern and the archiver it names.
struct PackupLine {
  Address address;       // may hold wildcard fields
  int16_t archiver = 0;  // index into cfg.archivers
};

// A node in several networks.
// A PKT_ADDRESS line: the origin of packets for the matching destinations.
struct PacketAddressLine {
  Address pattern;  // may hold wildcard fields
  Address origin;
  uint32_t file_line = 0;  // the line's number in CONFIG.ORX
};
// A PKT_TYPE line: the packet type for the matching destinations.
struct PacketTypeLine {
  Address pattern;  // may hold wildcard fields
  PacketType type = PacketType::Type2Plus;
  bool domains = false;  // TYPE2.2 DOMAIN
  uint32_t file_line = 0;
};
// A DOMAIN line: another network's zones and its outbound, the first zone
// in `folder`, every other zone in `folder` + ".zzz".
struct DomainLine {
  std::string name;    // lower case
  std::string folder;  // a DOS path without its final "\"
  std::vector<uint16_t> zones;
  uint32_t file_line = 0;
};
struct Networks {
  std::vector<PacketAddressLine> packet_addresses;
  std::vector<PacketTypeLine> packet_types;
  std::vector<DomainLine> domains;
  // The @domain of each ADDRESS line after the first ("" where none).
  std::array<std::string, kMaxAddresses> extra_domains{};
  uint32_t primary_line = 0;  // the line of the primary ADDRESS
  std::array<uint32_t, kMaxAddresses> extra_lines{};
  // True when an ADDRESS line after the first named a domain (the
  // primary's has always named the main network).
  bool any_domain = false;
};

// The settings the command line gave, which the configuration file does
// not change.
struct OnCommandLine {
  bool max_bundle_kb = false;     // -m
  bool netmail = false;           // -n
  bool outbound = false;          // -o
  bool route_file = false;        // -r
  bool kill_old_days = false;     // -x
  bool old_bundle_names = false;  // -c
  bool kill_rules = false;        // -kA/N
  bool busy_flags = false;        // -b
};

// The end of undeliverable mail to the addresses an UNDELIVERABLE line's
// pattern matches.
enum class UndeliverableEnd { Hold, Bad, Bounce };
struct UndeliverableRule {
  Address pattern;
  UndeliverableEnd end = UndeliverableEnd::Hold;
  std::string text;  // the line as the log quotes it: "UNDELIVERABLE 2:* HOLD"
};

// Everything the command line, the configuration file and the route file
// set.  The passes only read it.
struct Settings {
  // Paths and names.
  std::string config_file = "CONFIG.ORX";
  std::string route_file;
  std::string outbound;   // ends in "\" once set
  std::string semaphore;  // ends in "\" once set
  std::array<NetmailEntry, kMaxNetmailEntries> netmail{};
  int16_t netmail_count = 0;
  std::string main_log;  // LOGFILE
  bool main_log_on = false;
  std::string second_log;  // VLOGFILE
  bool second_log_on = false;

  // Addresses.
  Address primary_address;
  std::string primary_domain;  // lower case, cut at its first ".", <= 14 chars
  std::array<Address, kMaxAddresses> extra_addresses{};
  uint8_t address_count = 0;  // ADDRESS lines accepted, the primary included

  // Switches and values.
  // The outbound style: 1 Portal of Power, 0 BinkleyTerm/Opus, -1 while
  // neither is set (then BinkleyTerm/Opus).
  int16_t portal_outbound = -1;
  bool busy_flags = false;
  uint8_t kill_rules = 0;          // kKillAll, kKillNone, kKillInTransit
  bool delete_busy_flags = false;  // -BASHBSY: every busy flag deleted and ignored
  bool kill_empty = false;         // KILLNULL
  bool blank_is_empty = false;     // KILLNULL DWARZ: a text of blanks is empty too
  bool no_flow_routing = false;    // NOROUTEFLO
  bool suppress_archiver_output = false;
  bool quiet = false;
  bool old_bundle_names = false;     // OLDARCNAME: ".MO?" only
  bool delete_empty_points = false;  // DEL_EMPTY
  bool no_forward = false;
  GarbledRule garbled = GarbledRule::Ignore;
  PacketType packet_type = PacketType::Type2Plus;
  bool domain_support = false;  // PKTTYPE TYPE2.2 DOMAIN
  int32_t max_bundle_kb = 0;    // MAXARCSIZE, 0: any size
  uint16_t kill_old_days = 0;   // KILLOLD, 0: never
  uint16_t max_text_size = 16384;
  // The dry run (-TRY): the whole run, changing nothing, telling what it
  // would do.  The addresses the explain switch (-WHY) asks about: when
  // there are any, the route table's decision for each is shown instead of
  // a run.
  bool dry_run_asked = false;
  std::vector<Address> explain;

  OnCommandLine on_command_line;
  Networks networks;  // PKT_ADDRESS, PKT_TYPE, DOMAIN, @domain

  // Tables.  packet_passwords and routes are allocated at start-up
  // (reserve_table); their counts say how many entries are in use.
  std::vector<PacketPassword> packet_passwords;
  uint16_t packet_password_count = 0;
  std::vector<RouteLine> routes;
  uint16_t route_count = 0;
  std::array<Schedule, kMaxSchedules> schedules{};
  std::array<PackupLine, kMaxPackupLines> packups{};
  uint16_t packup_count = 0;
  // The archivers (PACKER_DEF): the command words of each, each followed by
  // one blank; the first is the default.
  std::array<std::string, kMaxArchivers> archivers{};
  uint16_t archiver_count = 0;
  int16_t default_archiver = 0;
  // The test command of archiver i (its PACKER_TEST words, each followed by
  // one blank), or empty: run on a bundle the archiver made, it must exit 0.
  std::array<std::string, kMaxArchivers> archiver_tests{};

  // The nodelists (NODELIST lines) in the order given: a file, or a name
  // without extension meaning the newest NAME.nnn of its folder.
  std::vector<std::string> nodelists;
  // VIA_FORM FTS4009: the node's own Via line in the FTS-4009 form
  // ("^AVia 2:250/100 @20261216.120000.UTC ORX 1.00").
  bool via_fts4009 = false;

  // Mail that cannot be delivered (UNDELIVERABLE, BADMAIL, BOUNCE_LINES):
  // the end of each pattern, the first that matches wins (HOLD where none
  // does); the *.MSG folder BAD moves messages to; the lines of the
  // original a bounce quotes.
  std::vector<UndeliverableRule> undeliverable;
  std::string badmail;
  uint16_t bounce_lines = 10;
  // VIA_LIMIT: a message whose Via lines name one of the node's addresses
  // this often is looping (0: not checked).
  uint16_t via_limit = 0;
};

// The settings of the one run; their start values are the initializers
// above.
inline Settings cfg;
