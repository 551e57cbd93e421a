// The records of a Squish message base: the base header at the start of the
// .SQD, the frame header in front of every frame, the message header behind
// the frame header of a message frame, and the index record of the .SQI;
// each with its explicit little-endian encoding.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/address.h"
#include "message/stored_message.h"

inline constexpr size_t SQBASE_SIZE = 256;
inline constexpr size_t SQHDR_SIZE = 28;
inline constexpr size_t XMSG_SIZE = 238;
inline constexpr size_t SQIDX_SIZE = 12;

inline constexpr uint32_t SQHDR_ID = 0xAFAE4453;
inline constexpr uint16_t FRAME_FREE = 0x0001;        // bit 0 of frame_type
inline constexpr uint32_t XMSG_SCANNED = 0x00010000;  // in attr: scanned for netmail

// Results of the Squish base calls.
enum SqStatus : int {
  SQ_OK = 0,
  SQ_END = 1,      // the walk has met the end of the message chain
  SQ_MISSING = 2,  // no such base (or no such file of it)
  SQ_BUSY = 3,     // the .SQD is held by another process
  SQ_DAMAGED = 4,  // invalid format: the base is left as it is from there on
  SQ_TOOBIG = 5,   // the text does not fit the buffer
  SQ_IOERR = 6,    // a read or write failed
  SQ_USAGE = 7,    // a call out of turn (a frame not walked, removals out of order)
};

// Offsets of the fields rewritten alone inside a frame header.
inline constexpr size_t SQHDR_NEXT_AT = 4;
inline constexpr size_t SQHDR_PREV_AT = 8;

// Base header, the first 256 bytes of the .SQD.
struct SQBASE {
  uint16_t len = 0;
  uint16_t rsvd1 = 0;
  uint32_t num_msg = 0;
  uint32_t high_msg = 0;
  uint32_t skip_msg = 0;
  uint32_t high_water = 0;
  uint32_t uid = 0;
  std::array<char, 80> base{};
  uint32_t begin_frame = 0;
  uint32_t last_frame = 0;
  uint32_t free_frame = 0;
  uint32_t last_free_frame = 0;
  uint32_t end_frame = 0;
  uint32_t max_msg = 0;
  uint16_t keep_days = 0;
  uint16_t sz_sqhdr = 0;
  std::array<unsigned char, 124> rsvd2{};
};

// Frame header, 28 bytes at the start of every frame.
struct SQHDR {
  uint32_t id = 0;
  uint32_t next_frame = 0;
  uint32_t prev_frame = 0;
  uint32_t frame_length = 0;
  uint32_t msg_length = 0;
  uint32_t clen = 0;
  uint16_t frame_type = 0;
  uint16_t rsvd = 0;
};

// Message header, 238 bytes behind the frame header of a message frame.
struct XMSG {
  uint32_t attr = 0;
  std::array<char, 36> from{};
  std::array<char, 36> to{};
  std::array<char, 72> subj{};
  Address orig;
  Address dest;
  DosTime date_written;
  DosTime date_arrived;
  int16_t utc_ofs = 0;
  uint32_t replyto = 0;
  std::array<uint32_t, 10> replies{};
  std::array<char, 20> ftsc_date{};
};

// Index record, one per message in message order.
struct SQIDX {
  uint32_t ofs = 0;
  uint32_t umsgid = 0;
  uint32_t hash = 0;
};

// Each `out`/`in` holds the record's size in bytes.
void encode_sqbase(const SQBASE& b, unsigned char* out);
void decode_sqbase(const unsigned char* in, SQBASE* b);
void encode_sqhdr(const SQHDR& h, unsigned char* out);
void decode_sqhdr(const unsigned char* in, SQHDR* h);
void encode_xmsg(const XMSG& m, unsigned char* out);
void decode_xmsg(const unsigned char* in, XMSG* m);
void encode_sqidx(const SQIDX& x, unsigned char* out);
void decode_sqidx(const unsigned char* in, SQIDX* x);
