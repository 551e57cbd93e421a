// The networks of the outbound.
#include "outbound/domains.h"

#include "core/settings.h"

// A zone listed twice goes to the earlier line. The pointer reaches into cfg.networks.domains, so
// it holds only while that list is unchanged.
const DomainLine* domain_of(uint16_t zone) {
  for (const DomainLine& d : cfg.networks.domains)
    for (uint16_t z : d.zones)
      if (z == zone) return &d;
  return nullptr;
}

std::string domain_name_of(uint16_t zone) {
  const DomainLine* d = domain_of(zone);
  return d ? d->name : cfg.primary_domain;
}

bool zone_has_folder(uint16_t zone) {
  if (zone == cfg.primary_address.zone || zone <= 4095) return true;
  const DomainLine* d = domain_of(zone);
  // Zone 4096 is 1000 in hexadecimal, four digits, so it passes only as first of its line.
  return d && !d->zones.empty() && d->zones[0] == zone;
}
