// Little-endian encoding and decoding of the Squish records, field by field.
#include "stores/squish/records.h"

#include <cstring>

#include "coding.h"
#include "core/address.h"
#include "message/stored_message.h"

namespace {

// Turns the Squish records into their fixed little-endian bytes and back, one field at a time at
// explicit offsets, so the layout on disk does not depend on struct padding or the machine's byte
// order. Small helpers handle byte arrays, addresses and time stamps; each record has an encoder
// and a decoder whose offsets must change together. Nothing here checks sizes or values: the
// caller supplies a buffer of the record's full size.
template <typename T, size_t N>
void put_bytes(unsigned char* out, const std::array<T, N>& f) {
  static_assert(sizeof(T) == 1);
  std::memcpy(out, f.data(), N);
}

template <typename T, size_t N>
void get_bytes(const unsigned char* in, std::array<T, N>* f) {
  // N counts elements but memcpy counts bytes, so a wider T would be copied only in part.
  static_assert(sizeof(T) == 1);
  std::memcpy(f->data(), in, N);
}

// Takes 8 bytes, keeping the low 16 bits of each field.
void put_addr(unsigned char* out, const Address& a) {
  put_u16(out + 0, static_cast<uint16_t>(a.zone));
  put_u16(out + 2, static_cast<uint16_t>(a.net));
  put_u16(out + 4, static_cast<uint16_t>(a.node));
  put_u16(out + 6, static_cast<uint16_t>(a.point));
}

void get_addr(const unsigned char* in, Address* a) {
  a->zone = static_cast<uint16_t>(get_u16(in + 0));
  a->net = static_cast<uint16_t>(get_u16(in + 2));
  a->node = static_cast<uint16_t>(get_u16(in + 4));
  a->point = static_cast<uint16_t>(get_u16(in + 6));
}

// The date word comes first: for date_written it lies at 164 and the time at 166.
void put_time(unsigned char* out, const DosTime& t) {
  put_u16(out + 0, t.date);
  put_u16(out + 2, t.time);
}

void get_time(const unsigned char* in, DosTime* t) {
  t->date = get_u16(in + 0);
  t->time = get_u16(in + 2);
}

}  // namespace

void encode_sqbase(const SQBASE& b, unsigned char* out) {
  put_u16(out + 0, b.len);
  put_u16(out + 2, b.rsvd1);
  put_u32(out + 4, b.num_msg);
  put_u32(out + 8, b.high_msg);
  put_u32(out + 12, b.skip_msg);
  put_u32(out + 16, b.high_water);
  put_u32(out + 20, b.uid);
  put_bytes(out + 24, b.base);
  put_u32(out + 104, b.begin_frame);
  put_u32(out + 108, b.last_frame);
  put_u32(out + 112, b.free_frame);
  put_u32(out + 116, b.last_free_frame);
  put_u32(out + 120, b.end_frame);
  put_u32(out + 124, b.max_msg);
  put_u16(out + 128, b.keep_days);
  put_u16(out + 130, b.sz_sqhdr);
  // Reserved bytes are carried too, so a decoded header encodes to the same 256 bytes (132 + 124).
  put_bytes(out + 132, b.rsvd2);
}

void decode_sqbase(const unsigned char* in, SQBASE* b) {
  b->len = get_u16(in + 0);
  b->rsvd1 = get_u16(in + 2);
  b->num_msg = get_u32(in + 4);
  b->high_msg = get_u32(in + 8);
  b->skip_msg = get_u32(in + 12);
  b->high_water = get_u32(in + 16);
  b->uid = get_u32(in + 20);
  get_bytes(in + 24, &b->base);
  b->begin_frame = get_u32(in + 104);
  b->last_frame = get_u32(in + 108);
  b->free_frame = get_u32(in + 112);
  b->last_free_frame = get_u32(in + 116);
  b->end_frame = get_u32(in + 120);
  b->max_msg = get_u32(in + 124);
  b->keep_days = get_u16(in + 128);
  b->sz_sqhdr = get_u16(in + 130);
  get_bytes(in + 132, &b->rsvd2);
}

void encode_sqhdr(const SQHDR& h, unsigned char* out) {
  put_u32(out + 0, h.id);
  // The links use the shared offsets, so that rewriting one alone hits the same bytes.
  put_u32(out + SQHDR_NEXT_AT, h.next_frame);
  put_u32(out + SQHDR_PREV_AT, h.prev_frame);
  put_u32(out + 12, h.frame_length);
  put_u32(out + 16, h.msg_length);
  put_u32(out + 20, h.clen);
  put_u16(out + 24, h.frame_type);
  put_u16(out + 26, h.rsvd);
}

void decode_sqhdr(const unsigned char* in, SQHDR* h) {
  // The id is taken as found, not compared with SQHDR_ID.
  h->id = get_u32(in + 0);
  h->next_frame = get_u32(in + SQHDR_NEXT_AT);
  h->prev_frame = get_u32(in + SQHDR_PREV_AT);
  h->frame_length = get_u32(in + 12);
  h->msg_length = get_u32(in + 16);
  h->clen = get_u32(in + 20);
  h->frame_type = get_u16(in + 24);
  h->rsvd = get_u16(in + 26);
}

void encode_xmsg(const XMSG& m, unsigned char* out) {
  put_u32(out + 0, m.attr);
  put_bytes(out + 4, m.from);
  // The whole array is copied; a name of 36 characters has no NUL behind it.
  put_bytes(out + 40, m.to);
  put_bytes(out + 76, m.subj);
  put_addr(out + 148, m.orig);
  put_addr(out + 156, m.dest);
  put_time(out + 164, m.date_written);
  put_time(out + 168, m.date_arrived);
  put_u16(out + 172, static_cast<uint16_t>(m.utc_ofs));
  put_u32(out + 174, m.replyto);
  // Ten words fill 178 to 217; the last, at 214, is the one index_record prefers as the unique id.
  for (size_t i = 0; i < m.replies.size(); ++i) put_u32(out + 178 + 4 * i, m.replies[i]);
  put_bytes(out + 218, m.ftsc_date);
}

void decode_xmsg(const unsigned char* in, XMSG* m) {
  m->attr = get_u32(in + 0);
  get_bytes(in + 4, &m->from);
  get_bytes(in + 40, &m->to);
  get_bytes(in + 76, &m->subj);
  get_addr(in + 148, &m->orig);
  get_addr(in + 156, &m->dest);
  get_time(in + 164, &m->date_written);
  get_time(in + 168, &m->date_arrived);
  // The cast restores the sign: -60 is stored as 65476 and read back as -60.
  m->utc_ofs = static_cast<int16_t>(get_u16(in + 172));
  m->replyto = get_u32(in + 174);
  for (size_t i = 0; i < m->replies.size(); ++i) m->replies[i] = get_u32(in + 178 + 4 * i);
  get_bytes(in + 218, &m->ftsc_date);
}

// Three words fill the 12 bytes that SqIndexWriter::add reserves for each record.
void encode_sqidx(const SQIDX& x, unsigned char* out) {
  put_u32(out + 0, x.ofs);
  put_u32(out + 4, x.umsgid);
  put_u32(out + 8, x.hash);
}

void decode_sqidx(const unsigned char* in, SQIDX* x) {
  x->ofs = get_u32(in + 0);
  x->umsgid = get_u32(in + 4);
  // Bit 31, the received flag, comes through unchanged, so copying an index keeps it.
  x->hash = get_u32(in + 8);
}
