// Address patterns written in tests as four numbers, -1 for the wildcard.
#pragma once

#include "core/address.h"

inline Address addr_pattern(int zone, int net, int node, int point) {
  Address a;
  uint8_t any = 0;
  auto field = [&any](int v, uint8_t bit) -> uint16_t {
    if (v == -1) {
      any = static_cast<uint8_t>(any | bit);
      return 0;
    }
    return static_cast<uint16_t>(v);
  };
  a.zone = field(zone, kAnyZone);
  a.net = field(net, kAnyNet);
  a.node = field(node, kAnyNode);
  a.point = field(point, kAnyPoint);
  a.any = any;
  return a;
}
