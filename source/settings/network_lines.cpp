// The lines of a node in several networks.
#include "settings/network_lines.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/address_text.h"
#include "common/files.h"
#include "common/text.h"
#include "core/address.h"
#include "core/settings.h"
#include "platform/env.h"

namespace {

constexpr char kZoneNeedsFourDigits[] =
    "DOMAIN line %u: zone %u is above 4095, and only a domain's first zone may be: its folder would need a "
    "four-digit extension.\r\n";

std::vector<std::string> words(const std::string& value) { return split_words(value, " \t\n\v\f\r"); }

// A destination pattern as PKT_PASS reads it.
bool read_pattern(const std::string& w, Address* a) {
  // The outcome is judged from the address itself, through was_read.
  parse_addr(w, a, 1);
  return was_read(*a);
}

bool is_own(const Address& a) {
  if (a == cfg.primary_address) return true;
  // The count includes the primary address: with a count of 3, extras 0 and 1 are compared.
  // Writing i + 1 on the left keeps a count of 0 from wrapping round, as address_count - 1 could
  // if unsigned.
  for (unsigned i = 0; i + 1 < cfg.address_count && i < kMaxAddresses; ++i)
    if (a == cfg.extra_addresses[i]) return true;
  return false;
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

int16_t read_pkt_address(const std::string& value, uint32_t line) {
  const std::vector<std::string> w = words(value);
  if (w.size() != 2) return 24;
  PacketAddressLine e;
  if (!read_pattern(w[0], &e.pattern)) return 24;
  std::string domain;
  real_addr(w[1], &e.origin, &domain);
  // A zone of 0 refuses the line. Whether the origin is one of the node's own addresses is left to
  // finish_networks, when the whole configuration has been read.
  if (e.origin.zone == 0) return 24;
  e.file_line = line;
  cfg.networks.packet_addresses.push_back(e);
  return 0;
}

int16_t read_pkt_type(const std::string& value, uint32_t line) {
  const std::vector<std::string> w = words(value);
  if (w.size() < 2 || w.size() > 3) return 25;
  PacketTypeLine e;
  if (!read_pattern(w[0], &e.pattern)) return 25;
  if (w[1] == "TYPE2.2") e.type = PacketType::Type22;
  else if (w[1] == "TYPE2+") e.type = PacketType::Type2Plus;
  else if (w[1] == "TYPE2") e.type = PacketType::Type2;
  else return 25;
  if (w.size() == 3) {
    // The third word can only be DOMAIN, and only after TYPE2.2; "TYPE2+ DOMAIN" gives error 25.
    if (w[2] != "DOMAIN" || e.type != PacketType::Type22) return 25;
    e.domains = true;
  }
  e.file_line = line;
  cfg.networks.packet_types.push_back(e);
  return 0;
}

int16_t read_domain(const std::string& value, uint32_t line) {
  const std::vector<std::string> w = words(value);
  // At least three words: the name, the folder and one zone.
  if (w.size() < 3) return 26;
  DomainLine e;
  e.name = lower(w[0]);
  if (e.name.size() > DOMAIN_LEN) return 26;
  e.folder = w[1];
  drop_backslash(e.folder);
  if (e.folder.empty()) return 26;
  for (size_t i = 2; i < w.size(); ++i) {
    const std::string& z = w[i];
    // Digits only and at most five of them, so std::stoul can neither throw nor overflow; 99999
    // gets through here and fails the range test below.
    if (z.empty() || z.size() > 5 || z.find_first_not_of("0123456789") != std::string::npos) return 26;
    const unsigned long v = std::stoul(z);
    if (v == 0 || v > 65535) return 26;
    // A zone beside the first is in a folder with a three-digit extension.
    if (i > 2 && v > 4095) {
      // 4095 is FFF in hexadecimal, 4096 is 1000. The first zone, at i == 2, may go up to 65535.
      plat::env()->console(strf(kZoneNeedsFourDigits, line, static_cast<unsigned>(v)));
      return 27;
    }
    const uint16_t zone = static_cast<uint16_t>(v);
    // Catches a zone repeated within this line; finish_networks compares the zones of different
    // lines.
    if (std::find(e.zones.begin(), e.zones.end(), zone) != e.zones.end()) return 26;
    e.zones.push_back(zone);
  }
  e.file_line = line;
  // Stored only once every word is accepted, so a refused line leaves no partial entry.
  cfg.networks.domains.push_back(e);
  return 0;
}

int16_t finish_networks() {
  Networks& n = cfg.networks;
  for (const PacketAddressLine& e : n.packet_addresses)
    if (!is_own(e.origin)) return 24;
  // Shared by all DOMAIN lines: zone 5 in two of them is found at the second and gives 26.
  std::vector<uint16_t> seen;
  for (const DomainLine& d : n.domains) {
    for (uint16_t z : d.zones) {
      if (z == cfg.primary_address.zone) return 26;
      if (std::find(seen.begin(), seen.end(), z) != seen.end()) return 26;
      seen.push_back(z);
    }
  }
  return 0;
}
