// What this program is called and which version it is, as the banner, the
// logs, the packet headers and the names of bundled packets carry it.
#pragma once

#include <cstdint>

inline constexpr const char* ORX_NAME = "ORX Netmail Processor";
inline constexpr int16_t ORX_MAJ = 1;
inline constexpr int16_t ORX_MIN = 0;
inline constexpr uint8_t FTSC_CODE = 0xFE;
