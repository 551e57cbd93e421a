// The pieces the parts of the proof share (proof.cpp: the nodes and the
// runs; proof_store.cpp: the kinds of store; proof_check.cpp: the
// checker): small text helpers, the outbound names of the node as a mailer
// reads them, and the interface of a kind of store.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "proof.h"

namespace proof {

std::string lower(std::string s);
bool ends_with(const std::string& s, const std::string& tail);

// ---- Outbound names (relative to the node, "/"; compared ignoring case) --

// The zone folder: the outbound for zone 2 (the main zone), else the
// outbound + ".%03x", spelt as the plan spells the outbound; the names in
// it in lower case.
std::string zone_folder(const Plan& p, int zone);
// The stem of an address's files: zone folder + "/nnnnnnnn", or for a
// point zone folder + "/nnnnnnnn.pnt/0000pppp".
std::string stem_of(const Plan& p, const Addr& a);
// Its packet file and flow file of a flavour letter ('c', 'h', 'o' / 'f',
// 'd', 'i'), and its request file.
std::string packet_of(const Plan& p, const Addr& a, char flavour);
std::string flow_of(const Plan& p, const Addr& a, char flavour);
std::string request_of(const Plan& p, const Addr& a);

// The flavour of the packet the packet writer makes for a message: 'c'
// crash, 'h' hold, 'd' direct (its FLAGS DIR), else 'o'.
char writer_flavour(const Mail& m);

// What a path in the outbound names: the address of the zone or point
// folder and file name it has, and the extension (lower case).  False when
// it has no such name.
bool read_place(const Plan& p, const std::string& rel, Addr* a, std::string* ext);

// The packet header's destination (type 2+, 2.2 or 2 as the header says).
Addr header_destination(const std::string& header);

// ---- Kinds of store ---------------------------------------------------------

// What became of a message in its store.
enum class State { Unsent, Sent, Deleted, Changed };

using Mails = std::vector<const Mail*>;

// A kind of store: how its messages are laid out, and what became of each
// (with the reason for a Changed one); its checks of the store as a whole
// (nothing in it that nobody put there, the base consistent) go to
// *failures.
struct StoreKindOps {
  void (*lay_out)(const Plan& p, const std::string& store, const Mails& mails);
  void (*check)(const Plan& p, const std::string& store, const Mails& mails, std::vector<State>* states,
                std::vector<std::string>* why, std::vector<std::string>* failures);
};
const StoreKindOps& ops(StoreKind k);

// The plan's messages by store, in plan order.
std::vector<std::pair<std::pair<StoreKind, std::string>, Mails>> by_store(const Plan& p);

}  // namespace proof
