// The 58-byte packet header in its three layouts (type 2, 2+ and 2.2),
// written field by field in little-endian order.
#include "packets/header.h"

#include <cstring>
#include <memory>
#include <string>

#include "coding.h"
#include "common/log.h"
#include "core/address.h"
#include "core/product.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "packets/origin.h"
#include "packets/passwords.h"
#include "packets/texts.h"

PacketHeader packet_header;

namespace {

void put_i16(unsigned char* p, int v) { put_u16(p, static_cast<uint16_t>(v)); }

// Up to 8 characters of `text`, NUL-padded (no NUL when 8 long).
void put_text8(unsigned char* p, const std::string& text) {
  for (size_t i = 0; i < 8 && i < text.size() && text[i] != '\0'; ++i)
    p[i] = static_cast<unsigned char>(text[i]);
}

// Fields 0-25 and 34-37 common to type 2 and 2+: addresses, date, version.
void put_stone_age(unsigned char* b, const Address& m, const Address& dest) {
  const struct tm& t = run.clock;
  put_i16(b + 0, m.node);
  put_i16(b + 2, dest.node);
  put_i16(b + 4, t.tm_year + 1900);
  put_i16(b + 6, t.tm_mon);
  put_i16(b + 8, t.tm_mday);
  put_i16(b + 10, t.tm_hour);
  put_i16(b + 12, t.tm_min);
  put_i16(b + 14, t.tm_sec);
  put_i16(b + 16, 0);  // baud
  put_i16(b + 18, 2);  // packet version
  put_i16(b + 20, m.net);
  put_i16(b + 22, dest.net);
  b[24] = FTSC_CODE;
  put_i16(b + 34, m.zone);
  put_i16(b + 36, dest.zone);
}

void put_type2plus(unsigned char* b, const Address& m, const Address& dest) {
  put_stone_age(b, m, dest);
  b[25] = static_cast<unsigned char>(ORX_MAJ & 0xFF);
  put_i16(b + 38, 0);       // spare
  put_u16(b + 40, 0x0100);  // byte-swapped copy of the capability word
  b[42] = 0;                // product code, high byte
  b[43] = static_cast<unsigned char>(ORX_MIN & 0xFF);
  put_u16(b + 44, 0x0001);  // capability word: type 2+
  put_i16(b + 46, m.zone);
  put_i16(b + 48, dest.zone);
  put_i16(b + 50, m.point);
  put_i16(b + 52, dest.point);
  // 54 product data and 56 terminator stay zero.
}

void put_type22(unsigned char* b, const LinkOrigin& o, bool domains, const Address& dest) {
  const Address& m = o.address;
  put_i16(b + 0, m.node);
  put_i16(b + 2, dest.node);
  put_i16(b + 4, m.point);
  put_i16(b + 6, dest.point);
  // 8-15 reserved, zero.
  put_i16(b + 16, 2);  // sub-version
  put_i16(b + 18, 2);  // packet version
  put_i16(b + 20, m.net);
  put_i16(b + 22, dest.net);
  b[24] = FTSC_CODE;
  b[25] = static_cast<unsigned char>(ORX_MAJ & 0xFF);
  put_i16(b + 34, m.zone);
  put_i16(b + 36, dest.zone);
  if (domains) {
    // The origin's domain, and the network of the destination's zone.
    put_text8(b + 38, o.domain);
    put_text8(b + 46, domain_of_zone(dest.zone));
  }
  // 54-57 product data, zero.
}

}  // namespace

int fill_packet_header(PacketHeader* packet, const Address& dest) {
  std::string password;
  find_packet_password(dest, &password);

  const LinkOrigin o = link_origin(dest);
  const LinkType t = link_type(dest);
  unsigned char* b = packet->bytes.data();
  std::memset(b, 0, kPacketHeaderSize);
  switch (t.type) {
    case PacketType::Type2Plus:
      put_type2plus(b, o.address, dest);
      break;
    case PacketType::Type22:
      put_type22(b, o, t.domains, dest);
      break;
    default:
      put_stone_age(b, o.address, dest);
      break;
  }
  if (password.empty()) return 0;
  put_text8(b + 26, password);
  return 1;
}

namespace {

// The layout of a header as its fields tell it: 2+ by its capability word
// and the word's byte-swapped copy, 2.2 by its sub-version, else 2.
PacketType layout_of(const unsigned char* b) {
  const uint16_t cw = get_u16(b + 44);
  const uint16_t copy = get_u16(b + 40);
  if ((cw & 0x0001) && copy == static_cast<uint16_t>((cw << 8) | (cw >> 8))) return PacketType::Type2Plus;
  if (get_u16(b + 16) == 2) return PacketType::Type22;
  return PacketType::Type2;
}

// The origin fields of layout `type`.
void put_origin(unsigned char* b, PacketType type, const LinkOrigin& o, bool domains) {
  const Address& m = o.address;
  put_i16(b + 0, m.node);
  put_i16(b + 20, m.net);
  put_i16(b + 34, m.zone);
  if (type == PacketType::Type2Plus) {
    put_i16(b + 46, m.zone);
    put_i16(b + 50, m.point);
  } else if (type == PacketType::Type22) {
    put_i16(b + 4, m.point);
    if (domains) {
      std::memset(b + 38, 0, 8);
      put_text8(b + 38, o.domain);
    }
  }
}

// The fields the rewrite writes, by the link's packet type.
void rewrite_fields(unsigned char* b, const Address& d, const LinkType& t) {
  switch (t.type) {
    case PacketType::Type2Plus:
      put_i16(b + 2, d.node);
      put_i16(b + 22, d.net);
      put_i16(b + 36, d.zone);  // qdestzone
      put_i16(b + 48, d.zone);
      put_i16(b + 52, d.point);
      b[24] = FTSC_CODE;
      b[42] = 0;
      b[25] = static_cast<unsigned char>(ORX_MAJ & 0xFF);
      b[43] = static_cast<unsigned char>(ORX_MIN & 0xFF);
      put_u16(b + 44, 0x0001);
      put_u16(b + 40, 0x0100);
      break;
    case PacketType::Type22:
      put_i16(b + 2, d.node);
      put_i16(b + 22, d.net);
      put_i16(b + 36, d.zone);
      put_i16(b + 6, d.point);
      b[24] = FTSC_CODE;
      b[25] = static_cast<unsigned char>(ORX_MAJ & 0xFF);
      if (!t.domains) {
        std::memset(b + 38, 0, 8);
        std::memset(b + 46, 0, 8);
      }
      break;
    case PacketType::Type2:
      put_i16(b + 2, d.node);
      put_i16(b + 22, d.net);
      put_i16(b + 36, d.zone);
      b[24] = FTSC_CODE;
      b[25] = 0;
      break;
    default:
      break;
  }
}

}  // namespace

int modify_packet(const std::string& packet_path, const Address& dest, plat::File* open) {
  std::unique_ptr<plat::File> own;
  plat::File* f = open;
  if (!f) {
    own = plat::env()->open(packet_path, plat::OpenMode::updater(plat::Share::DenyAll));
    if (!own) return 1;
    f = own.get();
  }
  unsigned char* b = packet_header.bytes.data();
  if (f->pread(b, kPacketHeaderSize, 0) != static_cast<long>(kPacketHeaderSize)) return 1;
  std::string password;
  const bool pw = find_packet_password(dest, &password) == 1 && !password.empty();
  const LinkType t = link_type(dest);
  if (t.type != PacketType::Type2Plus && t.type != PacketType::Type22 && t.type != PacketType::Type2) return 0;
  // A packet of this node's own gets the origin that fits its new link,
  // in the link's layout; another's origin and date stay as they are.
  const Address from{get_u16(b + 34), get_u16(b + 20), get_u16(b + 0), 0, 0};
  if (is_own_address(from)) {
    if (layout_of(b) != t.type) {
      fill_packet_header(&packet_header, dest);
    } else {
      rewrite_fields(b, dest, t);
      put_origin(b, t.type, link_origin(dest), t.domains);
      if (t.type == PacketType::Type22 && t.domains) {
        std::memset(b + 46, 0, 8);
        put_text8(b + 46, domain_of_zone(dest.zone));
      }
    }
  } else {
    rewrite_fields(b, dest, t);
  }
  if (pw) {
    std::memset(b + 26, 0, 8);
    put_text8(b + 26, password);
  }
  if (f->pwrite(b, kPacketHeaderSize, 0) != static_cast<long>(kPacketHeaderSize)) return 1;
  if (pw) log_line(kInfo, kScreenAndLogs, kPasswordProtecting, dest.zone, dest.net, dest.node, dest.point);
  return 0;
}
