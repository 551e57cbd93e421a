// Flavours: how urgently a packet or flow file goes, as the letters of
// the outbound's names, their extensions, the words of the log lines and
// the flags of the route table carry it, and the order in which each user
// picks a flavour out of route flags.
#pragma once

#include <cstdint>

enum class Flavour : uint8_t { None, Crash, Hold, Normal, Direct, Immediate };

// 'C', 'H', 'O', 'D', 'I' (packets); 0 for None.
char packet_letter(Flavour f);
// 'C', 'H', 'F', 'D', 'I' (flow files); 0 for None.
char flow_letter(Flavour f);
// ".CUT" ".HUT" ".OUT" ".DUT" ".IUT"; "" for None.
const char* packet_ext(Flavour f);
// ".CLO" ".HLO" ".FLO" ".DLO" ".ILO"; "" for None.
const char* flow_ext(Flavour f);
// " (CRASH)" " (HOLD)" " (NORMAL)" " (DIRECT)" " (IMMEDIATE)"; "" for None.
const char* flavour_word(Flavour f);
// The route flag of a flavour (kVerbCrash ...); 0 for None.
uint16_t flavour_bit(Flavour f);

// Immediate exists only in Portal of Power mode: with `cfg.portal_outbound` 0 it is
// crash.  Every other flavour is returned as it is.
Flavour in_mode(Flavour f);

// Route flags to a flavour: the first flavour bit that applies, in the
// order each user tests them.  Route flags carry one flavour bit, so the
// orders differ only for flags that carry several, or none.
//
// The unbundled filing's packet name: 4, 8, 16, 64, 32; immediate as
// in_mode; no bit gives Normal (the name stays ".OUT").
Flavour unbundled_name_flavour(uint16_t flags);
// The unbundled filing's log word: 4, 8, 16, 32, 64; immediate as in_mode;
// no bit gives None (the line ends without a word).
Flavour unbundled_log_flavour(uint16_t flags);
// The routing log lines of route resolution and of the outbound pass:
// 4, 8, 32, 64, else Normal; immediate as in_mode.
Flavour route_log_flavour(uint16_t flags);
// The flow file a bundle is listed in: 4, 8, 32, 64, 16; immediate as
// in_mode; no bit gives None.
Flavour bundle_flow_flavour(uint16_t flags);
// The flow file a routed flow file moves into: 4, 8, 32, 16, 64; immediate
// as in_mode; no bit gives None.
Flavour routed_flow_flavour(uint16_t flags);
// A poll's flow file: 4, 8, 32, 16, 64; immediate stays immediate in
// either mode; no bit gives None.
Flavour poll_flow_flavour(uint16_t flags);
// A poll's log word: 4, 8, 32, 64, else Normal; immediate stays immediate.
Flavour poll_log_flavour(uint16_t flags);
