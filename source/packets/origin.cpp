// The origin and the packet type of a link.
#include "packets/origin.h"

#include "common/address_text.h"
#include "common/text.h"
#include "core/address.h"
#include "core/settings.h"
#include "outbound/domains.h"

namespace {

// True when the pattern `p` (wildcard fields in p.any) covers `a`.
bool covers(const Address& p, const Address& a) {
  // A field whose wildcard bit is clear must match exactly, the point too: a pattern for 2:5/1
  // without kAnyPoint does not cover 2:5/1.3.
  return ((p.any & kAnyZone) || p.zone == a.zone) && ((p.any & kAnyNet) || p.net == a.net) &&
         ((p.any & kAnyNode) || p.node == a.node) && ((p.any & kAnyPoint) || p.point == a.point);
}

// address_count includes the primary, so 3 gives 2 extras; 0 and 1 both give 0 instead of wrapping
// below zero.
unsigned extra_count() {
  const unsigned n = cfg.address_count > 1 ? cfg.address_count - 1u : 0u;
  return n < kMaxAddresses ? n : kMaxAddresses;
}

// Index 0 is the primary and i stands for extra_addresses[i - 1], so callers must keep i within
// 0..extra_count().
LinkOrigin own(unsigned i, OriginReason why) {
  LinkOrigin o;
  o.reason = why;
  if (i == 0) {
    o.address = cfg.primary_address;
    o.domain = cfg.primary_domain;
    o.file_line = cfg.networks.primary_line;
  } else {
    o.address = cfg.extra_addresses[i - 1];
    o.domain = cfg.networks.extra_domains[i - 1];
    // Only an extra address falls back to its zone's domain; the primary's is passed on even when
    // empty.
    if (o.domain.empty()) o.domain = domain_of_zone(o.address.zone);
    o.file_line = cfg.networks.extra_lines[i - 1];
  }
  return o;
}

const char* reason_word(OriginReason r) {
  switch (r) {
    case OriginReason::PacketAddress: return "PKT_ADDRESS";
    case OriginReason::ZoneAndNet: return "ADDRESS in its zone and net";
    case OriginReason::Zone: return "ADDRESS in its zone";
    case OriginReason::Main: return "the main address";
  }
  return "";
}

// zone:net/node, and .point where there is one.
std::string short_text(const Address& a) {
  std::string s = strf("%u:%u/%u", a.zone, a.net, a.node);
  if (a.point != 0) s += strf(".%u", a.point);
  return s;
}

}  // namespace

LinkOrigin link_origin(const Address& dest) {
  // A covering line counts only if its origin equals one of the node's own addresses; otherwise
  // the search goes on with the next line, and in the end with the zone rules below.
  for (const PacketAddressLine& e : cfg.networks.packet_addresses) {
    if (!covers(e.pattern, dest)) continue;
    const unsigned n = extra_count();
    for (unsigned i = 0; i <= n; ++i) {
      LinkOrigin o = own(i, OriginReason::PacketAddress);
      if (o.address == e.origin) {
        // Replaces the ADDRESS line number set by own(), so that link_text() points to the line
        // that decided.
        o.file_line = e.file_line;
        return o;
      }
    }
  }
  const unsigned n = extra_count();
  // The main address first, then the others in the order of their lines;
  // the primary's point counts as the main address does.
  for (unsigned i = 0; i <= n; ++i) {
    const Address& a = i == 0 ? cfg.primary_address : cfg.extra_addresses[i - 1];
    if (a.point == 0 && a.zone == dest.zone && a.net == dest.net) return own(i, OriginReason::ZoneAndNet);
  }
  // A separate pass, so that a net match late in the list beats an earlier zone match: for 2:5/1
  // with extras 2:9/1 and 2:5/7, the pass above has already returned 2:5/7.
  for (unsigned i = 0; i <= n; ++i) {
    const Address& a = i == 0 ? cfg.primary_address : cfg.extra_addresses[i - 1];
    if (a.point == 0 && a.zone == dest.zone) return own(i, OriginReason::Zone);
  }
  return own(0, OriginReason::Main);
}

LinkType link_type(const Address& dest) {
  // The first covering line wins, so a wildcard line hides narrower ones behind it.
  for (const PacketTypeLine& e : cfg.networks.packet_types) {
    if (!covers(e.pattern, dest)) continue;
    LinkType t;
    t.type = e.type;
    t.domains = e.domains;
    t.file_line = e.file_line;
    return t;
  }
  LinkType t;
  t.type = cfg.packet_type;
  // The default turns domains on for type 2.2 alone, as put_type22() uses bytes 38-53 for them,
  // where type 2+ keeps other fields.
  t.domains = cfg.packet_type == PacketType::Type22 && cfg.domain_support;
  return t;
}

std::string domain_of_zone(uint16_t zone) { return domain_name_of(zone); }

bool networks_told() {
  const Networks& n = cfg.networks;
  return !n.packet_addresses.empty() || !n.packet_types.empty() || !n.domains.empty() || n.any_domain;
}

std::string link_text(const Address& dest) {
  const LinkOrigin o = link_origin(dest);
  const LinkType t = link_type(dest);
  std::string s = "origin: " + short_text(o.address);
  if (!o.domain.empty() && !cfg.networks.domains.empty()) s += "@" + o.domain;
  s += " (";
  s += reason_word(o.reason);
  if (o.file_line != 0) s += strf(", %s:%u", cfg.config_file.c_str(), o.file_line);
  s += "), packet type ";
  s += t.type == PacketType::Type2 ? "2" : t.type == PacketType::Type22 ? "2.2" : "2+";
  if (t.domains) s += " with domains";
  if (t.file_line != 0) s += strf(" (PKT_TYPE, %s:%u)", cfg.config_file.c_str(), t.file_line);
  return s;
}

bool is_own_address(const Address& a) {
  // The point is left out of the comparison: modify_packet() passes point 0 whatever the packet's
  // origin point was.
  auto same = [&a](const Address& m) { return (a.zone == 0 || a.zone == m.zone) && a.net == m.net && a.node == m.node; };
  if (same(cfg.primary_address)) return true;
  const unsigned n = extra_count();
  for (unsigned i = 0; i < n; ++i)
    if (same(cfg.extra_addresses[i])) return true;
  return false;
}
