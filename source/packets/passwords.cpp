// Packet passwords: the PacketPassword line that covers a destination.
#include "packets/passwords.h"

#include "core/address.h"
#include "core/settings.h"

// The first entry in list order wins, not the closest one: each entry is held against all four
// forms of `dest` before the next is looked at, so an early wildcard entry hides a later exact
// one.
int find_pass_entry(const Address& dest) {
  size_t n = cfg.packet_password_count;
  if (n > cfg.packet_passwords.size()) n = cfg.packet_passwords.size();
  for (size_t i = 0; i < n; ++i) {
    const PacketPassword& e = cfg.packet_passwords[i];
    Address d = dest;
    bool hit = e.address == d;
    if (!hit) {
      d = with_any(d, kAnyPoint);
      hit = e.address == d;
    }
    if (!hit) {
      // The widenings add up in `d`: here the point is already "any".
      d = with_any(d, kAnyNode);
      hit = e.address == d;
    }
    if (!hit) {
      d = with_any(d, kAnyNet);
      hit = e.address == d;
    }
    if (hit) return static_cast<int>(i);
  }
  return -1;
}

int find_packet_password(const Address& dest, std::string* password) {
  const int i = find_pass_entry(dest);
  if (i < 0) return 0;
  *password = cfg.packet_passwords[static_cast<size_t>(i)].password.substr(0, PASSWORD_LEN);
  return 1;
}
