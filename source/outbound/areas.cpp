// The areas of the outbound found: zone directories in the order listed,
// each followed by its point directories; empty point directories removed
// where DEL_EMPTY asks for it.
#include "outbound/areas.h"

#include <algorithm>
#include <string>

#include "common/dry_run.h"
#include "common/files.h"
#include "common/log.h"
#include "common/text.h"
#include "core/settings.h"
#include "outbound/names.h"
#include "outbound/texts.h"
#include "platform/env.h"

std::vector<OutboundArea> find_dirs(bool remove_empty) {
  std::vector<OutboundArea> areas;
  std::vector<uint16_t> zones;
  for (const std::string& name : names_of(zone_dir_pattern(), plat::FindAttr::Directory)) {
    uint16_t zone = 0;
    if (!read_zone_dir(name, &zone)) continue;
    // Two directories read as the same zone would be one area walked twice.
    if (std::find(zones.begin(), zones.end(), zone) != zones.end()) continue;
    zones.push_back(zone);
    OutboundArea d;
    d.zone = zone;
    areas.push_back(d);
    find_points(zone, &areas, remove_empty);
  }
  // The outbounds of the other networks, each as its DOMAIN line lays it out.
  for (const DomainLine& dl : cfg.networks.domains) {
    for (const std::string& name : names_of(domain_dir_pattern(dl), plat::FindAttr::Directory)) {
      uint16_t zone = 0;
      if (!read_domain_dir(dl, name, &zone)) continue;
      if (std::find(zones.begin(), zones.end(), zone) != zones.end()) continue;
      zones.push_back(zone);
      OutboundArea d;
      d.zone = zone;
      areas.push_back(d);
      find_points(zone, &areas, remove_empty);
    }
  }
  return areas;
}

void find_points(uint16_t zone, std::vector<OutboundArea>* areas, bool remove_empty) {
  const std::string zdir = zone_dir(zone);
  for (const std::string& name : names_of(zdir + "*.PNT", plat::FindAttr::Directory)) {
    const std::string full = zdir + name;
    if (remove_empty && cfg.delete_empty_points && plat::env()->rmdir(full) == 0) {
      log_line(kWarning, kScreenAndMainLog, kPointFolderUnused, shown_path(full).c_str());
      dry_line(kDryPointFolderRemoved, dry_path(full).c_str());
      continue;
    }
    OutboundArea d;
    d.zone = zone;
    d.pnt = 1;
    if (!read_point_dir(name, &d.net, &d.node)) continue;
    areas->push_back(d);
  }
}

std::vector<std::string> names_of(const std::string& pattern, plat::FindAttr attr) {
  std::vector<std::string> out;
  plat::env()->find_each(pattern, attr, /*with_stat=*/false, [&out](const plat::DirEntry& e) {
    std::string n = e.name;
    str_upper(n);
    out.push_back(std::move(n));
    return true;
  });
  return out;
}
