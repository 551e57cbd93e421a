// From a JAM message (its header and subfields) to the stored-message form
// the packet writer reads: the StoredHeader header, the 4D addresses, and the
// kludge lines rebuilt from the subfields around the text of the .JDT.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/address.h"
#include "message/stored_message.h"
#include "stores/jam/records.h"

// Where a message of a base is found again for a later mark or deletion
// (valid only while the base stays open).
struct JAMREF {
  uint32_t record = 0;      // index record number
  uint32_t hdr_offset = 0;  // where its header lies in the .JHR
};

// One message as the scan hands it out.
struct JAMMSG {
  JAMREF ref;
  uint32_t number = 0;  // message number: BaseMsgNum + record number
  JAMHDR hdr;           // hdr.attribute: the JAM attribute bits
  std::vector<JAMSUB> subs;

  // Filled by jam_convert:
  StoredHeader msg;  // the stored-message header
  // The first OADDRESS and DADDRESS (zone 0 where the text named none).
  Address orig, dest;
  std::string orig_domain, dest_domain;
  bool has_orig = false;  // an OADDRESS that could be read
  bool has_dest = false;  // a DADDRESS that could be read; without one the message cannot be routed
  unsigned dest_count = 0;  // DADDRESS subfields; beyond the first they are carbon copies, not used
};

// Fills msg, the addresses and dest_count from hdr and subs.
void jam_convert(JAMMSG* m);

// The lines that go before the .JDT text and behind it, each ending in CR:
//   head: ^AINTL (from the first DADDRESS and OADDRESS when both name a
//         zone), ^AFMPT and ^ATOPT (points other than 0), ^AMSGID:,
//         ^AREPLY:, ^APID:, ^AFLAGS (words of the bits, then the words of
//         the FLAGS subfields not yet there), ^ATZUTC:, then every FTSKLUDGE
//         in stored order but Via, Recd and Forwarded lines, and INTL,
//         FMPT or TOPT lines that the address subfields already give;
//   tail: the ^AVia lines of the TRACE subfields and the FTSKLUDGE lines
//         set aside, in stored order.
// Subfield data is cut at its first CR, LF or NUL, so that each stays one
// line.  SEEN-BY and PATH subfields (echomail) are left out.
void jam_text_parts(const JAMMSG& m, std::string* head, std::string* tail);
