// Address patterns written in tests as four numbers, -1 for the wildcard.
#pragma once

#include <tuple>

#include "core/address.h"

inline Address addr_pattern(int zone, int net, int node, int point) {
  Address a;
  uint8_t any = 0;
  for (auto [v, field, bit] : {std::tuple{zone, &a.zone, kAnyZone}, std::tuple{net, &a.net, kAnyNet},
                               std::tuple{node, &a.node, kAnyNode}, std::tuple{point, &a.point, kAnyPoint}}) {
    *field = static_cast<uint16_t>(v);
    if (v == -1) any = static_cast<uint8_t>(any | bit);
  }
  return with_any(a, any);
}
