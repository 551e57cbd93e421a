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

// Packet-type codes taken by `pkttype`.
inline constexpr int16_t TYPE2 = 0;   // FTS-0001 type 2
inline constexpr int16_t TYPE22 = 1;  // FSC-0045 type 2.2
inline constexpr int16_t TYPE2P = 2;  // FSC-0039 type 2+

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

// The settings of the one run; their start values are the initializers
// above.
inline Settings cfg;
