// The index of a nodelist: its hash table and its file.
#include "nodelist/index_file.h"

#include <zlib.h>

#include "coding.h"

namespace nodelist {
namespace {

constexpr char kMagic[8] = {'O', 'R', 'X', 'N', 'L', 'I', 'D', 'X'};
constexpr uint32_t kVersion = 1;
// 64 bytes of fixed fields and, at offset 64, one byte for the name's length.
constexpr size_t kHeadSize = 65;  // up to the name
// 26 bytes of fields and two zero bytes, as put_listing() lays them out.
constexpr size_t kListingSize = 28;

// The three numbers occupy separate bits of the key, so different addresses start from different
// keys before mixing. The slot table is stored in the file as placed by this hash; a change here
// would make find() miss entries in indexes already written, unless kVersion changes too.
uint32_t hash_of(uint16_t zone, uint16_t net, uint16_t node) {
  uint64_t k = (static_cast<uint64_t>(zone) << 32) | (static_cast<uint64_t>(net) << 16) | node;
  k ^= k >> 33;
  k *= 0xff51afd7ed558ccdULL;
  k ^= k >> 33;
  return static_cast<uint32_t>(k);
}

void put_u64(unsigned char* p, uint64_t v) {
  put_u32(p, static_cast<uint32_t>(v));
  put_u32(p + 4, static_cast<uint32_t>(v >> 32));
}
uint64_t get_u64(const unsigned char* p) { return get_u32(p) | (static_cast<uint64_t>(get_u32(p + 4)) << 32); }

void put_listing(unsigned char* p, const Listing& l) {
  put_u16(p, l.zone);
  put_u16(p + 2, l.net);
  put_u16(p + 4, l.node);
  p[6] = static_cast<unsigned char>(l.kind);
  p[7] = l.reach;
  put_u16(p + 8, l.hub);
  put_u16(p + 10, l.region);
  p[12] = l.window_from;
  p[13] = l.window_to;
  put_u32(p + 14, l.hours);
  put_u32(p + 18, l.line);
  put_u32(p + 22, l.offset);
  p[26] = p[27] = 0;
}

// The kind is checked before the cast, so no value outside Zone to Down becomes a Kind. On false,
// `l` is already partly filled.
bool get_listing(const unsigned char* p, Listing* l) {
  l->zone = get_u16(p);
  l->net = get_u16(p + 2);
  l->node = get_u16(p + 4);
  if (p[6] < static_cast<uint8_t>(Kind::Zone) || p[6] > static_cast<uint8_t>(Kind::Down)) return false;
  l->kind = static_cast<Kind>(p[6]);
  l->reach = p[7];
  l->hub = get_u16(p + 8);
  l->region = get_u16(p + 10);
  l->window_from = p[12];
  l->window_to = p[13];
  l->hours = get_u32(p + 14);
  l->line = get_u32(p + 18);
  l->offset = get_u32(p + 22);
  return true;
}

// The smallest power of two, from 16 up, that exceeds twice n: 7 listings get 16 slots, 8 get 32.
// The table is thus less than half full, which keeps probe runs short and leaves empty slots to
// end them.
size_t slot_count_for(size_t n) {
  size_t m = 16;
  while (m < 2 * n + 1) m <<= 1;
  return m;
}

}  // namespace

const Listing* Index::find(uint16_t zone, uint16_t net, uint16_t node) const {
  if (slots.empty()) return nullptr;
  const size_t mask = slots.size() - 1;
  // Linear probing: start at the hash's slot, step by one and wrap through the mask. An empty slot
  // proves the address absent, because build_index() would have used it.
  for (size_t i = hash_of(zone, net, node) & mask;; i = (i + 1) & mask) {
    const uint32_t v = slots[i];
    if (v == 0) return nullptr;
    // Slots hold the listing's position plus one, which leaves 0 free to mean empty.
    const Listing& l = listings[v - 1];
    if (l.zone == zone && l.net == net && l.node == node) return &l;
  }
}

// Of several listings for one address the first is kept and the rest are only counted. The list's
// name, size and time are not set here, and the source's listings are emptied at the end.
void build_index(ReadList&& list, Index* out) {
  out->head = list.head;
  out->crc = list.crc;
  out->passed_over = list.passed_over;
  out->first_passed_over = list.first_passed_over;
  out->point_lines = list.point_lines;
  out->duplicates = 0;
  out->listings.clear();
  out->listings.reserve(list.listings.size());
  // Sized for the listings before duplicates are dropped, so the table cannot fill up while it is
  // built.
  out->slots.assign(slot_count_for(list.listings.size()), 0);
  const size_t mask = out->slots.size() - 1;
  for (const Listing& l : list.listings) {
    size_t i = hash_of(l.zone, l.net, l.node) & mask;
    bool dup = false;
    for (; out->slots[i] != 0; i = (i + 1) & mask) {
      const Listing& o = out->listings[out->slots[i] - 1];
      if (o.zone == l.zone && o.net == l.net && o.node == l.node) {
        dup = true;
        break;
      }
    }
    if (dup) {
      ++out->duplicates;
      continue;
    }
    out->listings.push_back(l);
    // The probe ended on this empty slot; the size after push_back() is the new listing's position
    // plus one.
    out->slots[i] = static_cast<uint32_t>(out->listings.size());
  }
  list.listings.clear();
}

// Lays out the fixed head, the name, the listings, the slots and last a CRC-32 of everything
// before it. decode_index() reads the same offsets, so a change to one needs the other and a new
// kVersion.
std::string encode_index(const Index& ix) {
  // The length has a single byte in the head, so a longer name is cut to 255 characters.
  const size_t name_len = ix.list_name.size() > 255 ? 255 : ix.list_name.size();
  const size_t size = kHeadSize + name_len + ix.listings.size() * kListingSize + ix.slots.size() * 4 + 4;
  std::string out(size, '\0');
  unsigned char* p = reinterpret_cast<unsigned char*>(out.data());
  for (size_t i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(kMagic[i]);
  put_u32(p + 8, kVersion);
  put_u64(p + 12, ix.list_size);
  put_u64(p + 20, static_cast<uint64_t>(ix.list_mtime));
  // A negative value is stored as all ones, which decode_index() turns back into -1.
  put_u32(p + 28, ix.head.crc < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(ix.head.crc));
  put_u16(p + 32, ix.crc);
  put_u16(p + 34, static_cast<uint16_t>(ix.head.day));
  put_u16(p + 36, static_cast<uint16_t>(ix.head.year));
  p[38] = static_cast<unsigned char>(ix.head.month);
  p[39] = static_cast<unsigned char>(ix.head.mday);
  put_u32(p + 40, ix.passed_over);
  put_u32(p + 44, ix.first_passed_over);
  put_u32(p + 48, ix.point_lines);
  put_u32(p + 52, ix.duplicates);
  put_u32(p + 56, static_cast<uint32_t>(ix.listings.size()));
  put_u32(p + 60, static_cast<uint32_t>(ix.slots.size()));
  p[64] = static_cast<unsigned char>(name_len);
  unsigned char* q = p + kHeadSize;
  for (size_t i = 0; i < name_len; ++i) *q++ = static_cast<unsigned char>(ix.list_name[i]);
  for (const Listing& l : ix.listings) {
    put_listing(q, l);
    q += kListingSize;
  }
  for (uint32_t s : ix.slots) {
    put_u32(q, s);
    q += 4;
  }
  put_u32(q, static_cast<uint32_t>(crc32(0L, p, static_cast<uInt>(q - p))));
  return out;
}

const char* index_fault_text(IndexFault f) {
  switch (f) {
    case IndexFault::None: return "sound";
    case IndexFault::Short: return "too short";
    case IndexFault::Magic: return "not an index";
    case IndexFault::Version: return "another version";
    case IndexFault::Length: return "wrong length";
    case IndexFault::Checksum: return "checksum wrong";
    case IndexFault::Table: return "table inconsistent";
  }
  return "?";
}

// The checks run in an order that matters: the minimum size comes before any field is read, and
// the exact length before the checksum and the tables. `out` is reset first, but a Table fault
// found late leaves it partly filled, so use it only after None.
IndexFault decode_index(std::string_view bytes, Index* out) {
  *out = Index();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
  if (bytes.size() < kHeadSize + 4) return IndexFault::Short;
  for (size_t i = 0; i < 8; ++i)
    if (p[i] != static_cast<unsigned char>(kMagic[i])) return IndexFault::Magic;
  if (get_u32(p + 8) != kVersion) return IndexFault::Version;
  // Held in 64 bits so that the size computed from two 32-bit counts cannot wrap round and match
  // by accident.
  const uint64_t n = get_u32(p + 56), m = get_u32(p + 60), name_len = p[64];
  const uint64_t size = kHeadSize + name_len + n * kListingSize + m * 4 + 4;
  if (size != bytes.size()) return IndexFault::Length;
  const size_t body = bytes.size() - 4;
  if (get_u32(p + body) != static_cast<uint32_t>(crc32(0L, p, static_cast<uInt>(body)))) return IndexFault::Checksum;
  // find() masks with the slot count less one, which works only for a power of two. With one slot
  // per listing, having more slots than listings leaves an empty one to end a failed search.
  if (m < 16 || (m & (m - 1)) != 0 || m <= n) return IndexFault::Table;
  out->list_size = get_u64(p + 12);
  out->list_mtime = static_cast<int64_t>(get_u64(p + 20));
  const uint32_t stated = get_u32(p + 28);
  out->head.crc = stated == 0xFFFFFFFFu ? -1 : static_cast<long>(stated);
  out->crc = get_u16(p + 32);
  out->head.day = get_u16(p + 34);
  out->head.year = get_u16(p + 36);
  out->head.month = p[38];
  out->head.mday = p[39];
  out->passed_over = get_u32(p + 40);
  out->first_passed_over = get_u32(p + 44);
  out->point_lines = get_u32(p + 48);
  out->duplicates = get_u32(p + 52);
  out->list_name.assign(bytes.data() + kHeadSize, name_len);
  const unsigned char* q = p + kHeadSize + name_len;
  out->listings.resize(n);
  for (Listing& l : out->listings) {
    if (!get_listing(q, &l)) return IndexFault::Table;
    q += kListingSize;
  }
  out->slots.resize(m);
  for (uint32_t& s : out->slots) {
    s = get_u32(q);
    // Slot values count from one, so n itself is valid and names the last listing; anything larger
    // would make find() read past the listings.
    if (s > n) return IndexFault::Table;
    q += 4;
  }
  return IndexFault::None;
}

}  // namespace nodelist
