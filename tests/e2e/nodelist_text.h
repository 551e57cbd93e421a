// A test nodelist: the given lines under a first line that states their
// CRC (Wednesday, December 16, 2026, day number 350), ending in ^Z.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "nodelist/reader.h"

namespace e2e {

inline std::string nodelist_text(std::initializer_list<const char*> lines) {
  std::string body;
  for (const char* l : lines) body += std::string(l) + "\r\n";
  const uint16_t crc = nodelist::crc16(0, reinterpret_cast<const unsigned char*>(body.data()), body.size());
  char head[128];
  std::snprintf(head, sizeof head, ";A Test Nodelist for Wednesday, December 16, 2026 -- Day number 350 : %05u\r\n", crc);
  return head + body + "\x1a";
}

}  // namespace e2e
