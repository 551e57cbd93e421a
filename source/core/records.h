// The settings record and the run's working state.
//
// Every setting, table, counter and shared working record of a run lives in
// one of two records: `cfg` (what the readers fill at start-up and the
// passes only read) and `run` (counters, the current message and the other
// working records the passes update).  Resetting either in a test is one
// assignment.  Field names are the names used throughout the program.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace plat {
class DirProbe;
}

// Product constants.
inline constexpr const char* ORX_NAME = "ORX Netmail Processor";
inline constexpr int16_t ORX_MAJ = 1;
inline constexpr int16_t ORX_MIN = 0;
inline constexpr uint8_t FTSC_CODE = 0xFE;

// Packet-type codes taken by `pkttype`.
inline constexpr int16_t TYPE2 = 0;   // FTS-0001 type 2
inline constexpr int16_t TYPE22 = 1;  // FSC-0045 type 2.2
inline constexpr int16_t TYPE2P = 2;  // FSC-0039 type 2+

// A network address zone:net/node.point; -1 in a field is the wildcard
// "any", zone 0 marks an address that could not be read.
struct ADDR {
  int16_t zone = 0;
  int16_t net = 0;
  int16_t node = 0;
  int16_t point = 0;
  friend bool operator==(const ADDR&, const ADDR&) = default;
};

// Bits of `multi_fig`.
inline constexpr uint16_t MF_BSY = 0x0001;
inline constexpr uint16_t MF_KILL_ALL = 0x0002;
inline constexpr uint16_t MF_KILL_NONE = 0x0004;
inline constexpr uint16_t MF_KILL_INTRANSIT = 0x0008;

// Bits of VERB_S::VERB.
inline constexpr uint16_t VERB_ROUTE = 0x0001;
inline constexpr uint16_t VERB_SEND = 0x0002;
inline constexpr uint16_t VERB_CRASH = 0x0004;
inline constexpr uint16_t VERB_HOLD = 0x0008;
inline constexpr uint16_t VERB_NORMAL = 0x0010;
inline constexpr uint16_t VERB_DIRECT = 0x0020;
inline constexpr uint16_t VERB_IMMEDIATE = 0x0040;
inline constexpr uint16_t VERB_POLL = 0x0200;
inline constexpr uint16_t VERB_NOBUNDLE = 0x1000;
inline constexpr uint16_t VERB_EXCLUDE = 0x2000;

// Netmail folder kinds in MBASE.
inline constexpr int16_t MB_FTSC = 0;
inline constexpr int16_t MB_SQUISH = 1;
inline constexpr int16_t MB_HUDSON = 2;
inline constexpr int16_t MB_JAM = 3;

// Capacities of the tables.
inline constexpr unsigned MAX_NETMAIL = 10;
inline constexpr unsigned MAX_AKAS = 100;
inline constexpr unsigned MAX_PASSES = 500;
inline constexpr unsigned MAX_VERBS = 500;
inline constexpr unsigned MAX_EVENTS = 26;
inline constexpr unsigned MAX_ARCD = 500;
inline constexpr unsigned MAX_CMDS = 20;
inline constexpr unsigned MAX_DIRECS = 256;
inline constexpr unsigned PASSWORD_LEN = 8;  // packet passwords, as in the header
inline constexpr unsigned DOMAIN_LEN = 14;   // the primary domain

struct PKT_PASS {
  ADDR address;          // may hold wildcard fields
  std::string password;  // 1 to 8 characters, upper case
};

struct VERB_S {
  uint16_t VERB = 0;
  ADDR dest_addr;
  ADDR src_addr;
  char EVENT = 0;        // schedule letter 'A'..'Z', 0 = always
  int16_t line_num = 0;  // counted route-file line, 0 for the command line
  // The line's number in the file as an editor shows it (every line
  // counted), 0 for the command line.
  uint32_t file_line = 0;
};

struct EVENT {
  char LETTER = 0;  // 'A'..'Z', 0 while unused
  uint8_t starthour = 0, startmin = 0;
  uint8_t endhour = 0, endmin = 0;
  uint8_t day_week = 0;  // 0x01 Sunday .. 0x40 Saturday, 0x80 every day
};

struct ARC_ADDR {
  ADDR address;         // may hold wildcard fields
  int16_t uutarc = 0;   // index into _cmds
};

struct DIREC {
  int16_t zone = 0, net = 0, node = 0;
  // 1 for a point directory: net 0 alone cannot tell one (the point
  // directory of a node of net 0) from a zone directory.
  uint8_t pnt = 0;
};

// Everything the command line, the configuration file and the route file
// set.  The passes only read it.
struct Settings {
  // Paths and names.
  std::string _configfile = "CONFIG.ORX";
  std::string routef;
  std::string outbound;   // ends in "\" once set
  std::string semaphore;  // ends in "\" once set
  std::array<std::string, MAX_NETMAIL> netmail{};
  std::array<int16_t, MAX_NETMAIL> MBASE{};
  int16_t nbase = 0;
  std::string _logname;
  uint8_t LOGOK = 0;
  std::string _logname1;
  uint8_t LOGOK1 = 0;

  // Addresses.
  ADDR main_addr;
  std::string _main_domain;  // lower case, cut at its first ".", <= 14 chars
  std::array<ADDR, MAX_AKAS> akas{};
  uint8_t AKAS = 0;  // ADDRESS lines accepted, the primary included

  // Switches and values.
  int16_t _pOp = -1;
  uint16_t multi_fig = 0;
  int16_t _BASH = 0;
  int16_t KILLNULL = 0;
  int16_t DwarZ = 0;
  int16_t _RFLO = 0;
  int16_t OPPRESS = 0;
  uint8_t QUIET = 0;
  uint8_t OLD_ARC = 0;
  uint8_t DEL_EPO = 0;
  uint8_t NOFORWARD = 0;
  int16_t grungy = 2;  // 0 exclude, 1 delete, 2 ignore
  int16_t pkttype = TYPE2P;
  int16_t DOMAIN_SUPPORT = 0;
  int32_t max_arc = 0;
  uint16_t after_days = 0;
  uint16_t _MAX_MSG_SIZE = 16384;
  // The dry run (/TRY): the whole run, changing nothing, telling what it
  // would do.  The addresses the explain switch (/WHY) asks about: when
  // there are any, the route table's decision for each is shown instead of
  // a run.
  uint8_t DRY_RUN = 0;
  std::vector<ADDR> why;

  // Command-line markers.
  uint8_t d_m = 0, d_n = 0, d_o = 1, d_r = 0, d_x = 0, d_c = 0, d_k = 0, d_b = 0;

  // Tables.  ppass and verbs are allocated at start-up (farsalloc); their
  // counts say how many entries are in use.
  std::vector<PKT_PASS> ppass;
  uint16_t num_passes = 0;
  std::vector<VERB_S> verbs;
  uint16_t num_verbs = 0;
  std::array<EVENT, MAX_EVENTS> evt{};
  std::array<ARC_ADDR, MAX_ARCD> arcs{};
  uint16_t n_arcd = 0;
  std::array<std::string, MAX_CMDS> _cmds{};
  uint16_t t_arcs = 0;
  int16_t DEF_ARC = 0;
  // The test command of archiver i (its PACKER_TEST words, each followed by
  // one blank), or empty: run on a bundle the archiver made, it must exit 0.
  std::array<std::string, MAX_CMDS> _tests{};
};

// The counters and working records a run updates.
struct RunState {
  int16_t cbase = 0;  // netmail entry being scanned

  // Statistics counters.
  int16_t tmess = 0;    // "Netmail:"
  int16_t omess = 0;    // "Net Out:"
  int16_t gms = 0;      // "Grunged:"
  int16_t polls = 0;    // "Polls:"
  int16_t tpkts = 0;    // "Bundles:"
  int16_t troutes = 0;  // "FLO Changes:"

  struct tm ti {};  // the run clock: "now" for schedules, names and headers

  ADDR k;  // the remembered address of parse_addr

  int16_t flags = 0;      // attach handling from the FLAGS kludge: 0, 1 KFS, 2 TFS
  int16_t intransit = 0;  // the message being packed is in transit
  int16_t pass = 0;       // enters the names of packets handed to an archiver

  // Archiving: the temporary bundle folders this run made (every other one
  // is an earlier run's: one run at a time holds the log), the folders
  // already cleared of such leftovers, and the packet numbers reserved for
  // this run (arc_next up to, not including, arc_end).
  std::vector<std::string> arc_made;
  std::vector<std::string> arc_swept;
  // The damaged zip bundles said so far (once per run each).
  std::vector<std::string> arc_damaged;
  uint64_t arc_next = 0;
  uint64_t arc_end = 0;

  // Busy flags (outbound/busy.h): the flags this run holds, each with the
  // number of claims on it, and the destinations already said to be busy,
  // or without a flag, this run.
  std::unordered_map<std::string, int> flags_held;
  std::unordered_set<std::string> busy_said;
  // The probes of the folders where flags are looked for (null: none).
  std::unordered_map<std::string, std::shared_ptr<plat::DirProbe>> flag_probes;
};

// The settings and the run state of the one run; their start values are
// the initializers above.
inline Settings cfg;
inline RunState run;
