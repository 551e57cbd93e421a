// The stored-message header, encoded field by field.
#include "message/stored_message.h"

#include <cstring>

#include "coding.h"

namespace {

// Copies all N bytes, so whatever lies behind the NUL is kept; N comes from the array's type,
// which ties each field's width to its declaration.
template <size_t N>
void put_field(unsigned char* out, const std::array<char, N>& f) {
  std::memcpy(out, f.data(), N);
}

template <size_t N>
void get_field(const unsigned char* in, std::array<char, N>* f) {
  std::memcpy(f->data(), in, N);
}

}  // namespace

// The offsets leave no gap: the text fields fill bytes 0 to 163 and thirteen 16-bit words bytes
// 164 to 189. The origin net stands before the destination net, the reverse of the two node words.
void encode_msg(const StoredHeader& m, unsigned char* out) {
  put_field(out + 0, m.from);
  put_field(out + 36, m.to);
  put_field(out + 72, m.subj);
  put_field(out + 144, m.da_ti);
  put_u16(out + 164, m.t_read);
  put_u16(out + 166, m.destnode);
  put_u16(out + 168, m.orignode);
  put_u16(out + 170, m.cost);
  put_u16(out + 172, m.orignet);
  put_u16(out + 174, m.destnet);
  put_u16(out + 176, m.written.date);
  put_u16(out + 178, m.written.time);
  put_u16(out + 180, m.arrived.date);
  put_u16(out + 182, m.arrived.time);
  put_u16(out + 184, m.replyto);
  put_u16(out + 186, m.attribute);
  put_u16(out + 188, m.nextreply);
}

// Mirrors encode_msg() offset for offset, so the two must change together. No length is passed in:
// the caller must have 190 readable bytes at `in`.
void decode_msg(const unsigned char* in, StoredHeader* m) {
  get_field(in + 0, &m->from);
  get_field(in + 36, &m->to);
  get_field(in + 72, &m->subj);
  get_field(in + 144, &m->da_ti);
  m->t_read = get_u16(in + 164);
  m->destnode = get_u16(in + 166);
  m->orignode = get_u16(in + 168);
  m->cost = get_u16(in + 170);
  m->orignet = get_u16(in + 172);
  m->destnet = get_u16(in + 174);
  m->written.date = get_u16(in + 176);
  m->written.time = get_u16(in + 178);
  m->arrived.date = get_u16(in + 180);
  m->arrived.time = get_u16(in + 182);
  m->replyto = get_u16(in + 184);
  m->attribute = get_u16(in + 186);
  m->nextreply = get_u16(in + 188);
}
