// Numbers for the names of packets handed to an archiver: a counter in a
// file of the outbound, reserved in flushed blocks and kept ahead of the
// clock.
#include "outbound_pass/packet_numbers.h"

#include <memory>
#include <string>

#include "coding.h"
#include "common/files.h"
#include "common/log.h"
#include "core/run_state.h"
#include "outbound/names.h"
#include "outbound_pass/texts.h"
#include "platform/env.h"

namespace {

// The packet numbers reserved for this run: `next` up to, not including,
// `end`.
struct Block {
  uint64_t next = 0;
  uint64_t end = 0;
};
PassState<Block> g_block;

// The file: "ORXN" as a little-endian word, the counter (low word, high
// word), and a check word over the three.
constexpr uint32_t kMagic = 0x4E58524F;
constexpr size_t kFileSize = 16;

uint32_t check_word(uint32_t lo, uint32_t hi) { return kMagic ^ lo ^ (hi * 0x9E3779B1u) ^ 0xA5A5A5A5u; }

int failed(const std::string& path, int err) {
  if (err == 0) err = plat::kGeneralFailure;
  log_line(kError, kScreenAndMainLog, kCannotUpdateNumbers, shown_path(path).c_str(), err);
  return err;
}

// Reserves the next block for this run.
int reserve_block() {
  plat::Env* env = plat::env();
  const std::string path = packet_number_file();
  std::unique_ptr<plat::File> f = env->open(path, plat::OpenMode::updater(plat::Share::DenyAll, /*create=*/true));
  if (!f) return failed(path, env->last_error());
  unsigned char b[kFileSize] = {};
  const long got = f->pread(b, kFileSize, 0);
  if (got < 0) return failed(path, env->last_error());
  const uint64_t floor = clock_number(env->now());
  uint64_t start = floor + kNumberMargin;
  const bool fresh = got == 0;
  if (got == static_cast<long>(kFileSize) && get_u32(b) == kMagic &&
      get_u32(b + 12) == check_word(get_u32(b + 4), get_u32(b + 8))) {
    const uint64_t kept = get_u32(b + 4) | (static_cast<uint64_t>(get_u32(b + 8)) << 32);
    start = kept > floor ? kept : floor;
  } else if (!fresh) {
    log_line(kWarning, kScreenAndMainLog, kNumbersFromClock, shown_path(path).c_str());
  }
  const uint64_t end = start + kNumberBlock;
  const auto lo = static_cast<uint32_t>(end), hi = static_cast<uint32_t>(end >> 32);
  put_u32(b, kMagic);
  put_u32(b + 4, lo);
  put_u32(b + 8, hi);
  put_u32(b + 12, check_word(lo, hi));
  if (f->pwrite(b, kFileSize, 0) != static_cast<long>(kFileSize) || !f->sync())
    return failed(path, env->last_error());
  f.reset();
  // A file made now must be found after a crash too.
  if (fresh && env->sync_dir(dir_of(path)) != 0) return failed(path, env->last_error());
  g_block->next = start;
  g_block->end = end;
  return 0;
}

}  // namespace

uint64_t clock_number(time_t now) {
  if (now <= kNumberEpoch) return 0;
  return static_cast<uint64_t>(now - kNumberEpoch) * kNumbersPerSecond;
}

int next_packet_number(uint64_t* number) {
  if (g_block->next >= g_block->end) {
    if (int err = reserve_block()) return err;
  }
  *number = g_block->next++;
  return 0;
}
