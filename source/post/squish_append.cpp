// A new message at the end of a Squish base.
//
// The base is first walked whole with the base's own reader (a damaged
// base is refused as the packer refuses it; the reader's close puts the
// header and index right where a stopped program left them out of step).
// Then, holding the base's lock as every writer does, the new frame is
// written behind the end of the file and flushed; the header (count, last
// frame, end) is written, and the link from the last frame makes the
// message part of the chain: a process stopped before that leaves unused
// bytes behind the end of the file and a header that the next walk puts
// right from the chain, never part of a message.  The index record comes
// last (a missing one is rebuilt by the next walk).  A failed write before
// the link takes back what was written.
#include <memory>

#include "coding.h"
#include "common/text.h"
#include "message/stored_message.h"
#include "platform/env.h"
#include "post/full_address.h"
#include "post/place.h"
#include "stores/jam/records.h"
#include "stores/squish/base.h"
#include "stores/squish/index.h"
#include "stores/squish/records.h"

namespace {

// The bit that says replies[9] holds the message's unique id.
constexpr uint32_t kXmsgHasUid = 0x00020000;

PostOutcome fail(int code, std::string text) {
  PostOutcome o;
  o.code = code;
  o.error = std::move(text);
  return o;
}

template <size_t N>
void put_text(std::array<char, N>* f, const std::string& s) {
  f->fill(0);
  for (size_t i = 0; i < s.size() && i + 1 < N; ++i) (*f)[i] = s[i];
}

int64_t utc_minutes(const std::string& tzutc) {
  const bool west = !tzutc.empty() && tzutc[0] == '-';
  const std::string d = west ? tzutc.substr(1) : tzutc;
  if (d.size() != 4) return 0;
  const int64_t v = (d[0] - '0') * 600 + (d[1] - '0') * 60 + (d[2] - '0') * 10 + (d[3] - '0');
  return west ? -v : v;
}

}  // namespace

PostOutcome append_squish(const std::string& base, const PostMessage& m) {
  plat::Env* env = plat::env();
  const std::string sqd = base + ".SQD";
  {
    SquishBase b;
    int rc = b.open(base);
    if (rc == SQ_MISSING) return fail(kPostCannotWrite, strf("there is no Squish base %s (no %s)", base.c_str(), env->host_path(sqd).c_str()));
    if (rc == SQ_BUSY) return fail(kPostBusy, strf("the Squish base %s is in use by another program: try again", env->host_path(sqd).c_str()));
    if (rc == SQ_DAMAGED) return fail(kPostCannotWrite, strf("the Squish base %s is damaged (%s): nothing written", env->host_path(sqd).c_str(), b.damage().c_str()));
    if (rc != SQ_OK) return fail(kPostCannotWrite, strf("the Squish base %s cannot be read", env->host_path(sqd).c_str()));
    SqFrame f;
    while ((rc = b.next(&f)) == SQ_OK) {
    }
    if (rc == SQ_DAMAGED) return fail(kPostCannotWrite, strf("the Squish base %s is damaged (%s): nothing written", env->host_path(sqd).c_str(), b.damage().c_str()));
    if (rc != SQ_END) return fail(kPostCannotWrite, strf("the Squish base %s cannot be read", env->host_path(sqd).c_str()));
    if (b.close() != SQ_OK) return fail(kPostCannotWrite, strf("the Squish base %s cannot be written", env->host_path(sqd).c_str()));
  }

  // Others denied writing, as the base's own reader and every Squish writer
  // open it: the base's lock.
  std::unique_ptr<plat::File> file = env->open(sqd, plat::OpenMode::updater(plat::Share::DenyWrite));
  if (!file) {
    const int e = env->last_error();
    if (e == plat::kSharingViolation || e == plat::kLockViolation)
      return fail(kPostBusy, strf("the Squish base %s is in use by another program: try again", env->host_path(sqd).c_str()));
    return fail(kPostCannotWrite, strf("%s cannot be opened (error %d)", env->host_path(sqd).c_str(), e));
  }
  const int64_t size = file->size();
  unsigned char hb[SQBASE_SIZE];
  if (size < static_cast<int64_t>(SQBASE_SIZE) || file->pread(hb, sizeof hb, 0) != static_cast<long>(sizeof hb))
    return fail(kPostCannotWrite, strf("the header of %s cannot be read", env->host_path(sqd).c_str()));
  SQBASE head;
  decode_sqbase(hb, &head);
  const uint32_t last = head.begin_frame ? head.last_frame : 0;
  if (last) {
    // The frame the new one is linked behind: the end of the chain.
    unsigned char lb[SQHDR_SIZE];
    SQHDR lh;
    if (last < SQBASE_SIZE || static_cast<int64_t>(last) + static_cast<int64_t>(SQHDR_SIZE) > size ||
        file->pread(lb, sizeof lb, last) != static_cast<long>(sizeof lb))
      return fail(kPostCannotWrite, strf("the Squish base %s changed while it was read: try again", env->host_path(sqd).c_str()));
    decode_sqhdr(lb, &lh);
    if (lh.id != SQHDR_ID || (lh.frame_type & FRAME_FREE) || lh.next_frame != 0)
      return fail(kPostCannotWrite, strf("the Squish base %s changed while it was read: try again", env->host_path(sqd).c_str()));
  }
  if (size > static_cast<int64_t>(0xFFFF0000u))
    return fail(kPostCannotWrite, strf("the Squish base %s is full", env->host_path(sqd).c_str()));
  const uint32_t at = static_cast<uint32_t>(size);

  // The message header, its control information (the kludges, each behind
  // a ^A, and a NUL) and the text.
  const uint32_t uid = head.uid ? head.uid : head.num_msg + 1;
  XMSG x;
  x.attr = m.attribute | kXmsgHasUid;
  put_text(&x.from, m.from);
  put_text(&x.to, m.to);
  put_text(&x.subj, m.subject);
  x.orig = m.orig;
  x.dest = m.dest;
  x.date_written = x.date_arrived = jam_dostime(jam_now(m.written));
  x.utc_ofs = static_cast<int16_t>(utc_minutes(m.tzutc));
  x.replies.back() = uid;
  put_text(&x.ftsc_date, post_date_text(m));
  std::string ctrl;
  for (const std::string& k : post_kludges(m)) ctrl += "\x01" + k;
  ctrl.push_back('\0');

  SQHDR fh;
  fh.id = SQHDR_ID;
  fh.prev_frame = last;
  fh.msg_length = static_cast<uint32_t>(XMSG_SIZE + ctrl.size() + m.body.size());
  fh.frame_length = fh.msg_length;
  fh.clen = static_cast<uint32_t>(ctrl.size());
  std::string frame(SQHDR_SIZE + XMSG_SIZE, '\0');
  encode_sqhdr(fh, reinterpret_cast<unsigned char*>(frame.data()));
  encode_xmsg(x, reinterpret_cast<unsigned char*>(frame.data()) + SQHDR_SIZE);
  frame += ctrl;
  frame += m.body;

  const std::string shown = env->host_path(sqd);
  auto undo = [&](const char* what) {
    const int e = env->last_error();
    file->pwrite(hb, sizeof hb, 0);
    file->truncate(size);
    file->sync();
    return fail(kPostCannotWrite, strf("%s cannot be written (%s, error %d): nothing written", shown.c_str(), what, e));
  };
  if (file->pwrite(frame.data(), frame.size(), at) != static_cast<long>(frame.size()) || !file->sync())
    return undo("the message frame");

  SQBASE next = head;
  next.num_msg = head.num_msg + 1;
  next.high_msg = head.high_msg + 1;
  next.uid = uid + 1;
  if (!last) next.begin_frame = at;
  next.last_frame = at;
  next.end_frame = static_cast<uint32_t>(at + frame.size());
  unsigned char nb[SQBASE_SIZE];
  encode_sqbase(next, nb);
  if (file->pwrite(nb, sizeof nb, 0) != static_cast<long>(sizeof nb) || !file->sync()) return undo("the base header");
  if (last) {
    unsigned char link[4];
    put_u32(link, at);
    if (file->pwrite(link, sizeof link, static_cast<int64_t>(last) + static_cast<int64_t>(SQHDR_NEXT_AT)) != 4 || !file->sync()) {
      put_u32(link, 0);
      file->pwrite(link, sizeof link, static_cast<int64_t>(last) + static_cast<int64_t>(SQHDR_NEXT_AT));
      return undo("the link from the last message");
    }
  }

  PostOutcome o;
  o.written = strf("%s #%u", shown.c_str(), static_cast<unsigned>(next.num_msg));
  // The index record; the walk of the next scan rebuilds an index it does
  // not find in step with the chain.
  std::unique_ptr<plat::File> idx = env->open(base + ".SQI", plat::OpenMode::updater(plat::Share::None, /*create=*/true));
  unsigned char rec[SQIDX_SIZE];
  encode_sqidx(index_record(at, x, next.num_msg), rec);
  const int64_t records = idx ? idx->size() / static_cast<int64_t>(SQIDX_SIZE) : 0;
  if (!idx || idx->pwrite(rec, sizeof rec, records * static_cast<int64_t>(SQIDX_SIZE)) != static_cast<long>(sizeof rec) || !idx->sync())
    o.warning = strf("the index %s could not be written; ORX's next run builds it again from the base", env->host_path(base + ".SQI").c_str());
  return o;
}
