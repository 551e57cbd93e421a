// Numbers for the names of packets handed to an archiver.
//
// An archiver that is given a member of a name the bundle already holds
// replaces it, so no two packets this node hands to an archiver may share a
// name while a bundle that could hold both exists: for months.  A name
// carries 28 bits of a 64-bit counter that only grows:
//   - the counter is kept in a small file in the outbound
//     (packet_number_file()), locked while it is read and written;
//   - a run reserves a block of kNumberBlock numbers at a time: the file is
//     set to the end of the block and flushed before the first number of
//     the block is used, so a crash can only skip numbers, never give one
//     out twice;
//   - the counter never falls behind the clock: a block starts at least at
//     kNumbersPerSecond for every second since 1 January 2020.  Where the
//     file is missing or damaged, the block starts kNumberMargin above that,
//     so that numbers given out ahead of the clock (by bursts of more than
//     16 packets a second) are not met again.
// So a name repeats only after 2^28 numbers: at 16 a second about 194 days,
// sooner only at a lasting rate of more than 1.4 million packets a day.
#pragma once

#include <cstdint>
#include <ctime>

inline constexpr uint64_t kNumbersPerSecond = 16;
inline constexpr uint64_t kNumberBlock = 256;
inline constexpr uint64_t kNumberMargin = uint64_t{1} << 22;
inline constexpr time_t kNumberEpoch = 1577836800;  // 1 January 2020, 00:00 UTC

// The least counter value at time `now`.
uint64_t clock_number(time_t now);

// The next counter value for a packet name (its low 28 bits are the name's
// number).  Returns 0, or the DOS error when the number file could not be
// read, written or flushed (logged; nothing may be named then).
int next_packet_number(uint64_t* number);
