// The records of a JAM message base and their byte codec: the fixed header
// of the .JHR, the message header, its subfields and the .JDX index record,
// all little-endian with no padding; the JAM CRC; JAM dates (the local wall
// clock counted as if it were UTC); the address text of the address
// subfields; and the mapping of JAM attribute bits onto the bits of a
// stored message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "core/address.h"
#include "message/stored_message.h"

// ---- Sizes and constants ------------------------------------------------------

inline constexpr size_t JAM_FIXED_SIZE = 1024;  // the fixed header at the start of the .JHR
inline constexpr size_t JAM_HDR_SIZE = 76;      // the fixed part of a message header
inline constexpr size_t JAM_SUB_SIZE = 8;       // LoID, HiID and DatLen of a subfield
inline constexpr size_t JAM_IDX_SIZE = 8;       // one index record
inline constexpr uint32_t JAM_NONE = 0xFFFFFFFF;
inline constexpr uint16_t JAM_REVISION = 1;
inline constexpr char JAM_SIGNATURE[4] = {'J', 'A', 'M', '\0'};

// ---- Attribute bits (message header offset 52) -------------------------------

inline constexpr uint32_t JAM_LOCAL = 0x00000001;
inline constexpr uint32_t JAM_INTRANSIT = 0x00000002;
inline constexpr uint32_t JAM_PRIVATE = 0x00000004;
inline constexpr uint32_t JAM_READ = 0x00000008;
inline constexpr uint32_t JAM_SENT = 0x00000010;
inline constexpr uint32_t JAM_KILLSENT = 0x00000020;
inline constexpr uint32_t JAM_ARCHIVESENT = 0x00000040;
inline constexpr uint32_t JAM_HOLD = 0x00000080;
inline constexpr uint32_t JAM_CRASH = 0x00000100;
inline constexpr uint32_t JAM_IMMEDIATE = 0x00000200;
inline constexpr uint32_t JAM_DIRECT = 0x00000400;
inline constexpr uint32_t JAM_GATE = 0x00000800;
inline constexpr uint32_t JAM_FILEREQUEST = 0x00001000;
inline constexpr uint32_t JAM_FILEATTACH = 0x00002000;
inline constexpr uint32_t JAM_TRUNCFILE = 0x00004000;
inline constexpr uint32_t JAM_KILLFILE = 0x00008000;
inline constexpr uint32_t JAM_RECEIPTREQ = 0x00010000;
inline constexpr uint32_t JAM_CONFIRMREQ = 0x00020000;
inline constexpr uint32_t JAM_ORPHAN = 0x00040000;
inline constexpr uint32_t JAM_ENCRYPT = 0x00080000;
inline constexpr uint32_t JAM_COMPRESS = 0x00100000;
inline constexpr uint32_t JAM_ESCAPED = 0x00200000;
inline constexpr uint32_t JAM_FPU = 0x00400000;
inline constexpr uint32_t JAM_TYPELOCAL = 0x00800000;
inline constexpr uint32_t JAM_TYPEECHO = 0x01000000;
inline constexpr uint32_t JAM_TYPENET = 0x02000000;
inline constexpr uint32_t JAM_NODISP = 0x20000000;
inline constexpr uint32_t JAM_LOCKED = 0x40000000;
inline constexpr uint32_t JAM_DELETED = 0x80000000;

// ---- Subfield types (LoID) ---------------------------------------------------

inline constexpr uint16_t JAM_OADDRESS = 0;
inline constexpr uint16_t JAM_DADDRESS = 1;
inline constexpr uint16_t JAM_SENDERNAME = 2;
inline constexpr uint16_t JAM_RECEIVERNAME = 3;
inline constexpr uint16_t JAM_MSGID = 4;
inline constexpr uint16_t JAM_REPLYID = 5;
inline constexpr uint16_t JAM_SUBJECT = 6;
inline constexpr uint16_t JAM_PID = 7;
inline constexpr uint16_t JAM_TRACE = 8;
inline constexpr uint16_t JAM_ENCLOSEDFILE = 9;
inline constexpr uint16_t JAM_ENCLOSEDFILEWALIAS = 10;
inline constexpr uint16_t JAM_ENCLOSEDFREQ = 11;
inline constexpr uint16_t JAM_ENCLOSEDFILEWCARD = 12;
inline constexpr uint16_t JAM_ENCLOSEDINDIRECTFILE = 13;
inline constexpr uint16_t JAM_EMBINDAT = 1000;
inline constexpr uint16_t JAM_FTSKLUDGE = 2000;
inline constexpr uint16_t JAM_SEENBY2D = 2001;
inline constexpr uint16_t JAM_PATH2D = 2002;
inline constexpr uint16_t JAM_FLAGS = 2003;
inline constexpr uint16_t JAM_TZUTCINFO = 2004;

// ---- Records -------------------------------------------------------------------

// The fixed header (.JHR bytes 0 to 1023).  The 1000 reserved bytes are
// kept as read: some tools keep values of their own there.
struct JAMFIXED {
  uint32_t date_created = 0;
  uint32_t mod_counter = 0;
  uint32_t active_msgs = 0;
  uint32_t password_crc = JAM_NONE;
  uint32_t base_msg_num = 1;
  unsigned char reserved[1000] = {};
};

// The 76-byte fixed part of a message header (without its signature).
struct JAMHDR {
  uint16_t revision = JAM_REVISION;
  uint16_t reserved_word = 0;
  uint32_t subfield_len = 0;
  uint32_t times_read = 0;
  uint32_t msgid_crc = JAM_NONE;
  uint32_t reply_crc = JAM_NONE;
  uint32_t reply_to = 0;
  uint32_t reply_1st = 0;
  uint32_t reply_next = 0;
  uint32_t date_written = 0;
  uint32_t date_received = 0;
  uint32_t date_processed = 0;
  uint32_t message_number = 0;
  uint32_t attribute = 0;
  uint32_t attribute2 = 0;
  uint32_t txt_offset = 0;
  uint32_t txt_len = 0;
  uint32_t password_crc = JAM_NONE;
  uint32_t cost = 0;
};

struct JAMSUB {
  uint16_t lo_id = 0;
  uint16_t hi_id = 0;
  std::string data;  // DatLen bytes, no terminator of its own
};

struct JAMIDX {
  uint32_t to_crc = JAM_NONE;
  uint32_t hdr_offset = JAM_NONE;  // JAM_NONE: no message with this number
};

// Encode into / decode from exactly the record's size in bytes.  The
// decoders return false when the signature is not "JAM" and a NUL (the
// fields are filled all the same).
void jam_encode_fixed(const JAMFIXED& f, unsigned char* out);
bool jam_decode_fixed(const unsigned char* in, JAMFIXED* f);
void jam_encode_hdr(const JAMHDR& h, unsigned char* out);
bool jam_decode_hdr(const unsigned char* in, JAMHDR* h);
void jam_encode_idx(const JAMIDX& x, unsigned char* out);
JAMIDX jam_decode_idx(const unsigned char* in);

// Splits `len` bytes of subfields into records, walking while at least 8
// bytes remain (fewer left over are ignored).  false when a DatLen runs
// past the end; `out` then holds the subfields before it.
bool jam_parse_subfields(const unsigned char* p, size_t len, std::vector<JAMSUB>* out);
// Appends one subfield record.
void jam_append_subfield(std::string* out, uint16_t lo_id, std::string_view data, uint16_t hi_id = 0);

// ---- CRC -----------------------------------------------------------------------

// The JAM CRC of the bytes: A to Z folded to a to z (nothing else), CRC-32
// over the reflected polynomial EDB88320 from FFFFFFFF, not inverted.
uint32_t jam_crc(std::string_view bytes);

// ---- Dates -----------------------------------------------------------------------

// A broken-down wall-clock time as JAM time (seconds from 1970-01-01 as if
// it were UTC); times before 1970 give 0, after 2106 JAM_NONE.
uint32_t jam_time(const struct tm& wall);
// JAM time back to the broken-down wall clock.
struct tm jam_wall(uint32_t t);
// "Now" as JAM time: the local wall clock of `now`.
uint32_t jam_now(time_t now);
// The date text of a stored message, "DD Mon YY  HH:MM:SS" (19 bytes).
std::string jam_da_ti(uint32_t t);
// The DOS date and time; all zero for 0 and for years outside 1980-2107.
DosTime jam_dostime(uint32_t t);

// ---- Addresses -----------------------------------------------------------------

// The text of an address subfield: "zone:net/node", an optional ".point"
// and an optional "@domain", blanks around it ignored.  "net/node" alone is
// read with zone 0 (not known).  Each number is 0 to 32767.
struct JAMADDR {
  Address a;              // zone 0: the text named no zone
  std::string domain;  // "" when there is none
};
bool jam_parse_addr(std::string_view text, JAMADDR* out);

// ---- Attributes ----------------------------------------------------------------

// The stored-message attribute bits of JAM attribute bits: Private, Crash,
// Received (from MSG_READ), Sent, FileAttached, InTransit, Orphan, KillSent,
// Local, HoldForPickup, FileRequest and ReturnReceiptRequest.
uint16_t jam_ftsc_attr(uint32_t attr);

// The FLAGS kludge words of the JAM bits that have one and no stored-message
// bit, in this order: DIR, IMM, KFS, TFS, A/S, CFM, FPU.  (MSG_GATE and
// MSG_LOCKED are not passed on: the word of the one is one editor's own,
// the other is a lock against editing here.)
std::vector<std::string_view> jam_flag_words(uint32_t attr);
