// Packet passwords: the PacketPassword line that covers a destination (exact,
// then with point, node and net in turn taken as "any").
#pragma once

#include <string>

#include "core/address.h"

// 1 when a ppass entry matches `dest`; its password (<= 8 characters) is
// then in *password.
int find_packet_password(const Address& dest, std::string* password);
// The index in cfg.packet_passwords of the entry that gives `dest` its password, or -1.
int find_pass_entry(const Address& dest);
