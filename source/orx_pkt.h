// Message to packet: the packet writer and the packet headers.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "orx_api.h"
#include "orx_data.h"
#include "platform/env.h"

inline constexpr size_t PKT_HEADER_SIZE = 58;

// The packet header being written or examined, as its 58 bytes.
struct PKT {
  std::array<unsigned char, PKT_HEADER_SIZE> bytes{};
};
extern PKT pakt;

// Fills `packet` for `dest` in the layout of cfg.pkttype; 1 when a packet
// password was found and written.
int _set_pkt_info(PKT* packet, const ADDR& dest);

// Packs the message loaded in the store; see orx_pkt.cpp.
int make_pkt(const std::string& name);

// Working names of the message being packed: the busy flag, the packet
// file, the flow or request file and the lines for it.
extern std::string bsyfile;
extern std::string _outdir;
extern std::string _outfile;
extern std::string _full_att;

// Number of the Squish message being packed (set by the Squish scan).
extern uint32_t SQCURRENT;

// Writes the packed message for `msg` and the current text.
void msgtopkt(FTSCMSG* msg, plat::File* file);
