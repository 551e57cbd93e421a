// Zip bundles read by the program itself, so that an archiver that says
// all is well and lost mail is caught without a test command.
//
// Whether a bundle is a zip archive is told from its own first bytes (a
// local file header, or the end record of an empty archive), never from
// the archiver's name, which may be a wrapper.  A zip bundle is read with
// Debian's libzip, opened read-only with its consistency check (every
// local header matches the central directory), over bytes read through
// the platform layer: a bundle that cannot be read now is told apart from
// a damaged one, and the test doubles can fail the reads.  Only the tail
// and the local headers are asked for, in blocks, so a check reads the
// bundle about once and holds a block of it in memory, whatever its size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A member of a zip archive as its central directory lists it, or a
// packet as it was handed to the archiver.
struct ZipMember {
  std::string name;   // as stored (a packet: its bundled name)
  uint64_t size = 0;  // uncompressed
  uint32_t crc = 0;   // CRC-32 of the uncompressed bytes
};

enum class ZipRead {
  NotZip,      // the file does not start as a zip archive (another format, or empty)
  Sound,       // a zip archive that opens with the consistency check
  Damaged,     // it starts as a zip archive but does not open
  Unreadable,  // the file could not be read (the DOS error is given)
};

// True when the first bytes `head` (n of them) start a zip archive.
bool zip_signature(const char* head, size_t n);

// Reads the file `path`: whether it is a zip archive and, when it is one
// that opens, its members in the order of its central directory.
// *error gets the DOS error of an Unreadable file.
ZipRead read_zip(const std::string& path, std::vector<ZipMember>* members, int* error);

// The packet at `path` as a member: `name` as given, its size and CRC-32
// computed from its bytes.  0, or the DOS error when it cannot be read.
int packet_member(const std::string& path, const std::string& name, ZipMember* out);

// What a zip bundle made by an archiver lacks against what it must hold.
enum class ZipLack {
  None,
  Lost,      // a member of the old bundle is missing or changed: `name`
  NotAdded,  // a packet handed in is missing, or not as it was: `name`
  Extra,     // a new bundle holds a member that was not handed in: `name`
};

struct ZipVerdict {
  ZipLack lack = ZipLack::None;
  std::string name;
};

// Checks `after`, the members of the archiver's result, against `before`
// (the old bundle's members: each must be there under its name with its
// size and CRC-32) and `packets` (each must be there with its size and
// CRC-32, under its bundled name, ignoring case and any folder part the
// archiver stored with it).  With `exact` (a new bundle) nothing else may
// be there.  The first lack found, in that order.
ZipVerdict zip_lacks(const std::vector<ZipMember>& before, const std::vector<ZipMember>& packets, bool exact,
                     const std::vector<ZipMember>& after);
