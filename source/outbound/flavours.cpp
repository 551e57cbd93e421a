// Flavours: letters, extensions, words and route flags, and the orders in
// which they are picked.
#include "outbound/flavours.h"

#include <cstddef>

#include "core/settings.h"
#include "outbound/texts.h"

namespace {

struct FlavourRow {
  char packet, flow;
  const char* packet_ext;
  const char* flow_ext;
  const char* word;
  uint16_t bit;
};

// The enum's value is the index, so the rows must stand in the order of Flavour; a flavour added
// there needs its row at the same place.
const FlavourRow& row(Flavour f) {
  static const FlavourRow rows[] = {
      {0, 0, "", "", "", 0},
      {'C', 'C', ".CUT", ".CLO", kWordCrash, kVerbCrash},
      {'H', 'H', ".HUT", ".HLO", kWordHold, kVerbHold},
      {'O', 'F', ".OUT", ".FLO", kWordNormal, kVerbNormal},
      {'D', 'D', ".DUT", ".DLO", kWordDirect, kVerbDirect},
      {'I', 'I', ".IUT", ".ILO", kWordImmediate, kVerbImmediate},
  };
  const auto i = static_cast<size_t>(f);
  // A value past the last row falls back to the None row, so callers get 0 or "" instead of a read
  // outside the table.
  return rows[i < sizeof rows / sizeof rows[0] ? i : 0];
}

// The first flavour of `order` whose bit is in `flags`, else `otherwise`.
template <size_t N>
Flavour first_of(uint16_t flags, const Flavour (&order)[N], Flavour otherwise) {
  // The place in `order` decides, not the size of the bit.
  for (Flavour f : order)
    if (flags & flavour_bit(f)) return f;
  return otherwise;
}

constexpr Flavour C = Flavour::Crash, H = Flavour::Hold, N = Flavour::Normal,
                  D = Flavour::Direct, I = Flavour::Immediate;

}  // namespace

char packet_letter(Flavour f) { return row(f).packet; }
char flow_letter(Flavour f) { return row(f).flow; }
const char* packet_ext(Flavour f) { return row(f).packet_ext; }
const char* flow_ext(Flavour f) { return row(f).flow_ext; }
const char* flavour_word(Flavour f) { return row(f).word; }
uint16_t flavour_bit(Flavour f) { return row(f).bit; }

Flavour in_mode(Flavour f) { return f == Flavour::Immediate && cfg.portal_outbound == 0 ? Flavour::Crash : f; }

Flavour unbundled_name_flavour(uint16_t flags) {
  static const Flavour order[] = {C, H, N, I, D};
  // Flags 96 (32 and 64) give Immediate here, turned to Crash when portal_outbound is 0, while
  // unbundled_log_flavour gives Direct.
  return in_mode(first_of(flags, order, N));
}

Flavour unbundled_log_flavour(uint16_t flags) {
  static const Flavour order[] = {C, H, N, D, I};
  return in_mode(first_of(flags, order, Flavour::None));
}

Flavour route_log_flavour(uint16_t flags) {
  static const Flavour order[] = {C, H, D, I};
  // Normal needs no place in the order: its bit alone falls through to the default, and beside
  // another flavour bit it loses.
  return in_mode(first_of(flags, order, N));
}

Flavour bundle_flow_flavour(uint16_t flags) {
  // Normal comes last: flags 80 (16 and 64) pick Immediate here but Normal in routed_flow_flavour.
  static const Flavour order[] = {C, H, D, I, N};
  return in_mode(first_of(flags, order, Flavour::None));
}

Flavour routed_flow_flavour(uint16_t flags) {
  static const Flavour order[] = {C, H, D, N, I};
  return in_mode(first_of(flags, order, Flavour::None));
}

Flavour poll_flow_flavour(uint16_t flags) {
  static const Flavour order[] = {C, H, D, N, I};
  // Without in_mode, flags 64 stay Immediate even when portal_outbound is 0.
  return first_of(flags, order, Flavour::None);
}

Flavour poll_log_flavour(uint16_t flags) {
  static const Flavour order[] = {C, H, D, I};
  // Flags with no flavour bit are logged as Normal, though poll_flow_flavour gives None for them.
  return first_of(flags, order, N);
}
