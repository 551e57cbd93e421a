// A new message at the end of a JAM base.
//
// The base's own reader opens it: it takes the base lock (held until the
// end), checks the whole base (a damaged one is refused) and first writes
// a message count it found wrong.  The new message then goes in behind the
// ends of the files in this order, each flushed: the text (.JDT), the
// header with its subfields (.JHR), the fixed header (ActiveMsgs one up,
// ModCounter one up) and last the index record (.JDX), which makes the
// message part of the base.  A process stopped before that leaves bytes no
// index record names and at worst ActiveMsgs one too high, which JAM
// readers take and the packer's next open puts right; a failed write takes
// back what was written.
//
// In the base, as JAM keeps them: the addresses in OADDRESS and DADDRESS
// (INTL, FMPT and TOPT come from them when the message is packed), the
// MSGID and TZUTCINFO subfields, CHRS as a kludge subfield, and the
// flavour, Direct included, as attribute bits.
#include <memory>

#include "coding.h"
#include "common/text.h"
#include "message/stored_message.h"
#include "platform/env.h"
#include "post/full_address.h"
#include "post/place.h"
#include "stores/jam/base.h"
#include "stores/jam/records.h"

namespace {

PostOutcome fail(int code, std::string text) {
  PostOutcome o;
  o.code = code;
  o.error = std::move(text);
  return o;
}

uint32_t jam_attributes(const PostMessage& m) {
  uint32_t a = JAM_LOCAL | JAM_TYPENET;
  if (m.attribute & kPostPrivate) a |= JAM_PRIVATE;
  if (m.attribute & MSG_CRASH) a |= JAM_CRASH;
  if (m.attribute & MSG_HOLD) a |= JAM_HOLD;
  if (m.direct) a |= JAM_DIRECT;
  if (m.attribute & MSG_KILLSENT) a |= JAM_KILLSENT;
  if (m.attribute & MSG_FILEATT) a |= JAM_FILEATTACH;
  if (m.attribute & MSG_FILEREQ) a |= JAM_FILEREQUEST;
  return a;
}

}  // namespace

PostOutcome append_jam(const std::string& base, const PostMessage& m) {
  plat::Env* env = plat::env();
  std::unique_ptr<JamBase> b;
  std::string why;
  switch (JamBase::open(base, &b, &why)) {
    case JAM_OK: break;
    case JAM_MISSING: return fail(kPostCannotWrite, strf("there is no JAM base %s (%s)", base.c_str(), why.c_str()));
    case JAM_BUSY: return fail(kPostBusy, strf("%s: try again", why.c_str()));
    case JAM_DAMAGED: return fail(kPostCannotWrite, strf("the JAM base %s is damaged: %s; nothing written", base.c_str(), why.c_str()));
    default: return fail(kPostCannotWrite, why);
  }
  if (b->commit() != JAM_OK) return fail(kPostCannotWrite, b->why());

  const plat::OpenMode rw = plat::OpenMode::updater(plat::Share::None);
  std::unique_ptr<plat::File> jhr = env->open(base + ".JHR", rw);
  std::unique_ptr<plat::File> jdt = env->open(base + ".JDT", rw);
  std::unique_ptr<plat::File> jdx = env->open(base + ".JDX", rw);
  if (!jhr || !jdt || !jdx) return fail(kPostCannotWrite, strf("the files of the JAM base %s cannot be opened for writing", base.c_str()));
  const int64_t hdr_at = jhr->size(), txt_at = jdt->size();
  const uint32_t records = b->records();
  const uint64_t number = static_cast<uint64_t>(b->fixed().base_msg_num) + records;
  if (hdr_at < 0 || txt_at < 0 || hdr_at >= JAM_NONE || txt_at + static_cast<int64_t>(m.body.size()) >= JAM_NONE || number >= JAM_NONE)
    return fail(kPostCannotWrite, strf("the JAM base %s is full", base.c_str()));

  std::string subs;
  jam_append_subfield(&subs, JAM_OADDRESS, post_address_text(m.orig));
  jam_append_subfield(&subs, JAM_DADDRESS, post_address_text(m.dest));
  jam_append_subfield(&subs, JAM_SENDERNAME, m.from);
  jam_append_subfield(&subs, JAM_RECEIVERNAME, m.to);
  jam_append_subfield(&subs, JAM_SUBJECT, m.subject);
  jam_append_subfield(&subs, JAM_MSGID, m.msgid);
  jam_append_subfield(&subs, JAM_TZUTCINFO, m.tzutc);
  jam_append_subfield(&subs, JAM_FTSKLUDGE, "CHRS: " + m.chrs);

  JAMHDR h;
  h.subfield_len = static_cast<uint32_t>(subs.size());
  h.msgid_crc = jam_crc(m.msgid);
  h.date_written = jam_now(m.written);
  h.message_number = static_cast<uint32_t>(number);
  h.attribute = jam_attributes(m);
  h.txt_offset = static_cast<uint32_t>(txt_at);
  h.txt_len = static_cast<uint32_t>(m.body.size());
  std::string header(JAM_HDR_SIZE, '\0');
  jam_encode_hdr(h, reinterpret_cast<unsigned char*>(header.data()));
  header += subs;

  unsigned char old_fixed[JAM_FIXED_SIZE];
  if (jhr->pread(old_fixed, sizeof old_fixed, 0) != static_cast<long>(sizeof old_fixed))
    return fail(kPostCannotWrite, strf("the fixed header of %s cannot be read", env->host_path(base + ".JHR").c_str()));
  JAMFIXED fixed;
  jam_decode_fixed(old_fixed, &fixed);
  fixed.active_msgs = b->live() + 1;
  ++fixed.mod_counter;
  unsigned char new_fixed[JAM_FIXED_SIZE];
  jam_encode_fixed(fixed, new_fixed);

  const int64_t idx_at = static_cast<int64_t>(records) * static_cast<int64_t>(JAM_IDX_SIZE);
  const int64_t idx_size = jdx->size();
  unsigned char rec[JAM_IDX_SIZE];
  jam_encode_idx(JAMIDX{jam_crc(m.to), static_cast<uint32_t>(hdr_at)}, rec);

  int step = 0;
  auto undo = [&](const char* what) {
    const int e = env->last_error();
    if (step >= 3) {
      jdx->truncate(idx_size);
      jdx->sync();
    }
    if (step >= 2) jhr->pwrite(old_fixed, sizeof old_fixed, 0);
    jhr->truncate(hdr_at);
    jhr->sync();
    jdt->truncate(txt_at);
    jdt->sync();
    return fail(kPostCannotWrite, strf("the JAM base %s cannot be written (%s, error %d): nothing written", base.c_str(), what, e));
  };
  step = 0;
  if (jdt->pwrite(m.body.data(), m.body.size(), txt_at) != static_cast<long>(m.body.size()) || !jdt->sync()) return undo("the text");
  step = 1;
  if (jhr->pwrite(header.data(), header.size(), hdr_at) != static_cast<long>(header.size()) || !jhr->sync()) return undo("the header");
  step = 2;
  if (jhr->pwrite(new_fixed, sizeof new_fixed, 0) != static_cast<long>(sizeof new_fixed) || !jhr->sync()) return undo("the fixed header");
  step = 3;
  if (jdx->pwrite(rec, sizeof rec, idx_at) != static_cast<long>(sizeof rec) || !jdx->sync()) return undo("the index");

  // The base's reader has nothing left to write: the lock goes with it.
  b->close();
  PostOutcome o;
  o.written = strf("%s #%llu", env->host_path(base + ".JHR").c_str(), static_cast<unsigned long long>(number));
  return o;
}
