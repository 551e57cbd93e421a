// A Squish message base held open for one scan: creating a base, the walk
// over the message chain, the text of a message, marking, removal and the
// closing index and header.
//
// The walk trusts nothing it reads: a frame is handed on only when it lies
// inside the file, has the frame id, is no free frame and its lengths stay
// inside the file.  Before the first frame is handed on, the chain is
// followed once over its frame headers alone (two pointers, no memory kept
// per frame), which tells whether and where it leads back to a frame already
// met; the walk stops there.  Writes of this module change only frames the
// walk has already met (and free frames), so the chain ahead stays as that
// first pass saw it.
//
// The order of the writes.  A process killed between any two writes leaves
// every message not yet removed on the message chain from the begin_frame
// that the header on the disk names, with no free frame, no loop and no link
// outside the file on the way; the walk here reports no damage for it.
//   Removing a frame F (P before it on the message chain, N behind it, L the
//   end of the free chain):
//     1. P.next_frame = N     F is off the chain, but still a message frame;
//     2. N.prev_frame = P     (the walk follows next_frame alone);
//     3. F rewritten free: next_frame 0, prev_frame L;
//     4. L.next_frame = F     F is on the free chain.
//   A frame at the head of the chain (no P) is the one the header on the disk
//   names as begin_frame until close: it keeps its message type and its
//   next_frame, which leads on to N, and only N.prev_frame = 0 is written.
//   Close, when frames were removed:
//     1. the .SQD flushed;
//     2. the new index written beside the old one, flushed, put in its place;
//     3. the header written once, flushed;
//     4. the frames removed from the head rewritten free and linked behind
//        the free chain, flushed.
// What remains open, none of it losing a message or showing the walk damage:
//   - between removal steps 1 and 2, N.prev_frame still names F;
//   - between removal steps 3 and 4, F is free but on no chain: its space is
//     lost, not a message;
//   - until close step 3, the header's counts, last_frame and free chain are
//     those found at the open (last_frame may name a frame freed since), and
//     the index still holds the records of removed messages;
//   - between close steps 2 and 3, the index no longer lists the removed
//     frames that the header still counts;
//   - between close steps 3 and 4, the header's free chain names frames from
//     the head that are not yet rewritten free; their next_frame still leads
//     into the message chain, so another program that takes frames off the
//     free chain in that moment could take a message's frame.  The format has
//     no way to change the header and those frames in one write.
#include "stores/squish/base.h"

#include <algorithm>
#include <cstring>

#include "coding.h"
#include "common/files.h"
#include "common/text.h"
#include "message/current_message.h"
#include "message/stored_message.h"
#include "stores/squish/index.h"
#include "stores/squish/text.h"

namespace {

// The base path into the header: lower case, at most 79 characters and a NUL.
void set_base(SQBASE* b, const std::string& path) {
  b->base.fill(0);
  const size_t n = std::min(path.size(), b->base.size() - 1);
  for (size_t i = 0; i < n; ++i) {
    char c = path[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    b->base[i] = c;
  }
}

}  // namespace

SquishBase::~SquishBase() { close(); }

int SquishBase::create(const std::string& path) {
  plat::Env* env = plat::env();
  plat::OpenMode mode = plat::OpenMode::creator(plat::Share::DenyAll);
  std::unique_ptr<plat::File> sqd = env->open(path + ".SQD", mode);
  if (!sqd) return env->last_error() == plat::kFileExists ? SQ_BUSY : SQ_IOERR;

  SQBASE b;
  b.len = static_cast<uint16_t>(SQBASE_SIZE);
  b.sz_sqhdr = static_cast<uint16_t>(SQHDR_SIZE);
  set_base(&b, path);
  unsigned char buf[SQBASE_SIZE];
  encode_sqbase(b, buf);
  if (sqd->write(buf, sizeof buf) != static_cast<long>(sizeof buf) || !sqd->sync()) {
    sqd.reset();
    env->remove(path + ".SQD");
    return SQ_IOERR;
  }
  // The index and the last-read pointers, empty (also when old ones lay
  // about without their .SQD).
  mode.exclusive = false;
  mode.truncate = true;
  for (const char* ext : {".SQI", ".SQL"}) {
    std::unique_ptr<plat::File> f = env->open(path + ext, mode);
    if (!f || !f->sync()) return SQ_IOERR;
  }
  const std::string dir = dir_of(path);
  env->sync_dir(dir.empty() ? std::string(".") : dir);
  return SQ_OK;
}

int SquishBase::open(const std::string& path) {
  close();
  s_ = State{};
  s_.path = path;
  plat::Env* env = plat::env();
  file_ = env->open(path + ".SQD", plat::OpenMode::updater(plat::Share::DenyWrite));
  if (!file_) {
    const int e = env->last_error();
    if (e == plat::kSharingViolation || e == plat::kLockViolation) return SQ_BUSY;
    if (e == plat::kFileNotFound || e == plat::kPathNotFound) return SQ_MISSING;
    return SQ_IOERR;
  }
  s_.size = file_->size();
  unsigned char buf[SQBASE_SIZE];
  if (s_.size < static_cast<int64_t>(SQBASE_SIZE) ||
      file_->pread(buf, sizeof buf, 0) != static_cast<long>(sizeof buf)) {
    s_.damage = "the base header cannot be read";
    file_.reset();
    return SQ_DAMAGED;
  }
  decode_sqbase(buf, &s_.hdr);
  s_.begin = s_.hdr.begin_frame;
  s_.last = s_.hdr.last_frame;
  // Removed frames go behind the free chain, at its end as found by
  // following it from its first frame: the header's last_free_frame names
  // it unless a run stopped after it had linked frames behind that one, or
  // before it had freed or linked the frames the header names.  A chain that
  // leaves the free frames is not used.
  const uint32_t first_free = s_.hdr.free_frame;
  const uint32_t end = first_free != 0 && free_frame_ok(first_free) ? free_chain_end(first_free) : 0;
  s_.had_free = end != 0;
  s_.free_last = end;
  s_.free_stale = s_.had_free && end != s_.hdr.last_free_frame;
  return SQ_OK;
}

// The end of the free chain from the free frame `from`: the frame whose
// next_frame is 0; 0 when the chain leaves the free frames or does not end.
uint32_t SquishBase::free_chain_end(uint32_t from) {
  const int64_t most = s_.size / static_cast<int64_t>(SQHDR_SIZE);
  uint32_t at = from;
  for (int64_t n = 0; n <= most; ++n) {
    unsigned char buf[SQHDR_SIZE];
    if (file_->pread(buf, sizeof buf, at) != static_cast<long>(sizeof buf)) return 0;
    SQHDR h;
    decode_sqhdr(buf, &h);
    if (h.next_frame == 0) return at;
    if (!free_frame_ok(h.next_frame)) return 0;
    at = h.next_frame;
  }
  return 0;
}

// ---- Frames -------------------------------------------------------------------

int SquishBase::check_frame(uint32_t at, SQHDR* h, std::string* why) {
  auto bad = [&](const char* what) {
    if (why) *why = strf("the frame at %u %s", static_cast<unsigned>(at), what);
    return SQ_DAMAGED;
  };
  if (at < SQBASE_SIZE) return bad("lies in the base header");
  if (static_cast<int64_t>(at) + static_cast<int64_t>(SQHDR_SIZE) > s_.size) return bad("lies outside the file");
  unsigned char buf[SQHDR_SIZE];
  if (file_->pread(buf, sizeof buf, at) != static_cast<long>(sizeof buf)) return SQ_IOERR;
  decode_sqhdr(buf, h);
  if (h->id != SQHDR_ID) return bad("has a wrong id");
  if (h->frame_type & FRAME_FREE) return bad("is a free frame on the message chain");
  if (h->msg_length < XMSG_SIZE) return bad("is too short for a message header");
  const int64_t body = std::max(h->msg_length, h->frame_length);
  if (static_cast<int64_t>(at) + static_cast<int64_t>(SQHDR_SIZE) + body > s_.size) return bad("runs past the end of the file");
  return SQ_OK;
}

bool SquishBase::free_frame_ok(uint32_t at) {
  if (at < SQBASE_SIZE || static_cast<int64_t>(at) + static_cast<int64_t>(SQHDR_SIZE) > s_.size) return false;
  unsigned char buf[SQHDR_SIZE];
  if (file_->pread(buf, sizeof buf, at) != static_cast<long>(sizeof buf)) return false;
  SQHDR h;
  decode_sqhdr(buf, &h);
  return h.id == SQHDR_ID && (h.frame_type & FRAME_FREE);
}

uint32_t SquishBase::chain_next(uint32_t at) {
  SQHDR h;
  return check_frame(at, &h, nullptr) == SQ_OK ? h.next_frame : 0;
}

// The number of frames met from `start` before the chain leads back to one
// of them (Brent's cycle search over next_frame, stopping where the walk
// would stop), or 0 when it ends.
uint64_t SquishBase::loop_position(uint32_t start) {
  uint64_t power = 1, lam = 1;
  uint32_t tortoise = start, hare = chain_next(start);
  while (hare != 0 && hare != tortoise) {
    if (power == lam) {
      tortoise = hare;
      power *= 2;
      lam = 0;
    }
    hare = chain_next(hare);
    ++lam;
  }
  if (hare == 0) return 0;
  // The first frame of the loop: `lam` frames apart, both step until they meet.
  tortoise = hare = start;
  for (uint64_t i = 0; i < lam; ++i) hare = chain_next(hare);
  uint64_t mu = 0;
  while (tortoise != hare) {
    tortoise = chain_next(tortoise);
    hare = chain_next(hare);
    ++mu;
  }
  return mu + lam;
}

// Every change of the .SQD goes through here.  A write that failed may have
// changed some of its bytes (a write inside the file is not cut back): the
// bytes it was to replace are written back, and the base takes no further
// change in this scan (what this scan holds in memory may no longer be what
// the file says; the next scan's walk finds the file as it is).
bool SquishBase::write_at(int64_t at, const unsigned char* bytes, size_t n) {
  if (s_.failed) return false;
  unsigned char old[SQBASE_SIZE];
  if (n > sizeof old || file_->pread(old, n, at) != static_cast<long>(n)) {
    s_.failed = true;
    return false;
  }
  if (file_->pwrite(bytes, n, at) != static_cast<long>(n)) {
    s_.failed = true;
    file_->pwrite(old, n, at);
    return false;
  }
  s_.wrote = true;
  return true;
}

bool SquishBase::put32(uint64_t at, uint32_t v) {
  unsigned char b[4];
  put_u32(b, v);
  return write_at(static_cast<int64_t>(at), b, sizeof b);
}

bool SquishBase::write_free(uint32_t at, SQHDR h, uint32_t prev, uint32_t next) {
  h.next_frame = next;
  h.prev_frame = prev;
  h.frame_type = FRAME_FREE;
  unsigned char b[SQHDR_SIZE];
  encode_sqhdr(h, b);
  return write_at(at, b, sizeof b);
}

// ---- The walk -----------------------------------------------------------------

int SquishBase::next(SqFrame* f) {
  if (!file_) return SQ_USAGE;
  switch (s_.walk) {
    case Walk::Done: return SQ_END;
    case Walk::Damaged: return SQ_DAMAGED;
    case Walk::Failed: return SQ_IOERR;
    case Walk::Fresh:
      s_.walk = Walk::Going;
      s_.cur = s_.hdr.begin_frame;
      if (s_.cur == 0) {  // a base without messages: nothing read, nothing written
        s_.walk = Walk::Done;
        return SQ_END;
      }
      s_.loop_at = loop_position(s_.cur);
      s_.idx = plat::env()->open(s_.path + ".SQI", plat::OpenMode::reader());
      if (s_.idx) {
        const int64_t n = s_.idx->size();
        s_.idx_records = n > 0 ? n / static_cast<int64_t>(SQIDX_SIZE) : 0;
        if (n < 0 || n % static_cast<int64_t>(SQIDX_SIZE) != 0) s_.index_stale = true;
      }
      break;
    case Walk::Going: break;
  }
  if (s_.cur == 0) {
    s_.walk = Walk::Done;
    if (static_cast<int64_t>(s_.ordinal) != s_.idx_records) s_.index_stale = true;
    s_.idx.reset();
    s_.walked_last = s_.came_from;
    // (The last frame may have been removed meanwhile; the removal then
    // named the one in front of it.)
    if (s_.last_removed != s_.came_from || s_.came_from == 0) s_.last = s_.came_from;
    return SQ_END;
  }
  if (s_.loop_at && s_.ordinal == s_.loop_at) {
    s_.damage = strf("the message chain leads back to the frame at %u", static_cast<unsigned>(s_.cur));
    s_.walk = Walk::Damaged;
    return SQ_DAMAGED;
  }
  SQHDR h;
  const int rc = check_frame(s_.cur, &h, &s_.damage);
  if (rc != SQ_OK) {
    s_.walk = rc == SQ_DAMAGED ? Walk::Damaged : Walk::Failed;
    return rc;
  }
  unsigned char xb[XMSG_SIZE];
  const uint32_t x = s_.cur + static_cast<uint32_t>(SQHDR_SIZE);
  if (file_->pread(xb, sizeof xb, x) != static_cast<long>(sizeof xb)) {
    s_.walk = Walk::Failed;
    return SQ_IOERR;
  }
  f->offset = s_.cur;
  f->hdr = h;
  f->xmsg_offset = x;
  decode_xmsg(xb, &f->xmsg);
  f->ordinal = ++s_.ordinal;
  check_index(f->ordinal, f->offset);
  // The frame in front of it, as the removals so far leave the chain.
  const uint32_t front = s_.came_from != 0 && s_.came_from == s_.last_removed ? s_.last_removed_pred : s_.came_from;
  if (h.prev_frame != front && s_.cur != s_.begin) s_.links_stale = true;
  if (h.prev_frame != 0 && s_.cur == s_.begin) s_.links_stale = true;
  f->walk_prev = s_.came_from;
  s_.came_from = s_.cur;
  s_.cur = h.next_frame;
  return SQ_OK;
}

// Whether the index record of the `ordinal`-th message names `offset`.
void SquishBase::check_index(uint32_t ordinal, uint32_t offset) {
  if (s_.index_stale) return;
  const int64_t rec = static_cast<int64_t>(ordinal) - 1;
  if (!s_.idx || rec >= s_.idx_records) {
    s_.index_stale = true;
    return;
  }
  constexpr int64_t kChunk = 4096;
  if (s_.idx_first < 0 || rec < s_.idx_first || rec >= s_.idx_first + kChunk) {
    s_.idx_first = rec;
    const int64_t n = std::min(kChunk, s_.idx_records - rec);
    s_.idx_chunk.resize(static_cast<size_t>(n) * SQIDX_SIZE);
    if (s_.idx->pread(s_.idx_chunk.data(), s_.idx_chunk.size(), rec * static_cast<int64_t>(SQIDX_SIZE)) !=
        static_cast<long>(s_.idx_chunk.size())) {
      s_.index_stale = true;
      return;
    }
  }
  SQIDX r;
  decode_sqidx(s_.idx_chunk.data() + static_cast<size_t>(rec - s_.idx_first) * SQIDX_SIZE, &r);
  if (r.ofs != offset) s_.index_stale = true;
}

int SquishBase::load_text(const SqFrame& f, char* buf, size_t size, size_t* loaded) {
  *loaded = 0;
  if (!file_) return SQ_USAGE;
  const size_t n = f.text_length();
  if (size == 0 || n > size - 1) {
    if (size) buf[0] = '\0';
    return SQ_TOOBIG;
  }
  if (text_.size() < n) text_.resize(n);
  if (n && file_->pread(text_.data(), n, f.text_offset()) != static_cast<long>(n)) {
    buf[0] = '\0';
    return SQ_IOERR;
  }
  return squish_text(text_.data(), n, buf, size, loaded) ? SQ_OK : SQ_TOOBIG;
}

int SquishBase::mark_sent(const SqFrame& f) {
  if (!file_) return SQ_USAGE;
  if (s_.failed) return SQ_IOERR;
  SQHDR h;
  if (int rc = check_frame(f.offset, &h, nullptr)) return rc;
  unsigned char xb[XMSG_SIZE];
  if (file_->pread(xb, sizeof xb, f.xmsg_offset) != static_cast<long>(sizeof xb)) return SQ_IOERR;
  XMSG x;
  decode_xmsg(xb, &x);
  x.attr |= MSG_SENT | XMSG_SCANNED;
  encode_xmsg(x, xb);
  return write_at(f.xmsg_offset, xb, sizeof xb) ? SQ_OK : SQ_IOERR;
}

// ---- Removal ------------------------------------------------------------------

int SquishBase::remove(const SqFrame& f) {
  if (!file_) return SQ_USAGE;
  if (s_.failed) return SQ_IOERR;
  if (f.ordinal == 0 || f.ordinal > s_.ordinal || f.ordinal <= s_.last_removed_ordinal) return SQ_USAGE;
  SQHDR fh;
  if (int rc = check_frame(f.offset, &fh, nullptr)) return rc;
  // The message frame in front of it now: none at the head; the one in
  // front of the frame removed last when the walk came from that one;
  // else the one the walk came from.
  uint32_t p;
  if (f.offset == s_.begin)
    p = 0;
  else if (f.walk_prev != 0 && f.walk_prev == s_.last_removed)
    p = s_.last_removed_pred;
  else
    p = f.walk_prev;
  if (p == 0 && f.offset != s_.begin) return SQ_DAMAGED;
  const uint32_t n = fh.next_frame;
  if (n == f.offset || (n != 0 && n == p)) return SQ_DAMAGED;
  if (p) {
    SQHDR ph;
    if (int rc = check_frame(p, &ph, nullptr)) return rc;
    if (ph.next_frame != f.offset) return SQ_DAMAGED;
  }
  if (n) {
    SQHDR nh;
    if (int rc = check_frame(n, &nh, nullptr)) return rc;
  }

  if (p && !put32(static_cast<uint64_t>(p) + SQHDR_NEXT_AT, n)) return SQ_IOERR;
  // From here on the frame is off the message chain.
  s_.removed.push_back(f.offset);
  s_.last_removed = f.offset;
  s_.last_removed_pred = p;
  s_.last_removed_ordinal = f.ordinal;
  if (!p) s_.begin = n;
  if (!n) s_.last = p;
  int rc = SQ_OK;
  if (n && !put32(static_cast<uint64_t>(n) + SQHDR_PREV_AT, p)) rc = SQ_IOERR;
  if (!p) {
    s_.heads.push_back(f.offset);
    return rc;
  }
  if (!write_free(f.offset, fh, s_.free_last, 0)) return SQ_IOERR;
  if (s_.free_last && !put32(static_cast<uint64_t>(s_.free_last) + SQHDR_NEXT_AT, f.offset)) return SQ_IOERR;
  if (!s_.first_freed) s_.first_freed = f.offset;
  s_.last_freed = f.offset;
  s_.free_last = f.offset;
  return rc;
}

// ---- Close ----------------------------------------------------------------------

int SquishBase::flush() {
  if (!file_) return SQ_USAGE;
  return file_->sync() ? SQ_OK : SQ_IOERR;
}

int SquishBase::close() {
  if (!file_) return SQ_OK;
  int rc = SQ_OK;
  auto keep = [&rc](int r) {
    if (rc == SQ_OK) rc = r;
  };
  if (s_.failed) {
    // A change failed: what was written goes to the disk, and the index and
    // header stay as they are (the next scan writes them from the chain).
    if (s_.wrote) file_->sync();
    keep(SQ_IOERR);
  } else if (s_.removed.empty() && !needs_repair()) {
    if (s_.wrote && !file_->sync()) keep(SQ_IOERR);
  } else {
    if (s_.links_stale && s_.walk == Walk::Done) keep(mend_links());
    if (rc == SQ_OK && !file_->sync()) keep(SQ_IOERR);
    // The index and header describe the chain only once it is on the disk.
    if (rc == SQ_OK) keep(write_index());
    if (rc == SQ_OK) keep(write_header());
    if (rc == SQ_OK) keep(free_heads());
    // (The index is in place, but its name may not be on the disk yet: said.
    // Were the old one back after a crash, the next walk writes it anew.)
    if (s_.index_unflushed) keep(SQ_IOERR);
  }
  file_.reset();
  return rc;
}

// A walk that went to the end found the index, or the header's counts or
// last frame, not as the chain is.
bool SquishBase::needs_repair() const {
  // A header whose begin_frame is 0 says the base holds no message: its
  // counts, index and free chain are left as they are.
  if (s_.walk != Walk::Done || s_.hdr.begin_frame == 0) return false;
  return s_.index_stale || s_.links_stale || s_.free_stale || s_.hdr.num_msg != s_.ordinal ||
         s_.hdr.high_msg != s_.ordinal || s_.hdr.last_frame != s_.walked_last;
}

// Every frame of the chain as it now is gets the frame in front of it as
// its prev_frame (a run stopped between the two link writes of a removal
// left one naming the removed frame).
int SquishBase::mend_links() {
  uint32_t at = s_.begin, front = 0;
  const uint64_t loop = at ? loop_position(at) : 0;
  for (uint64_t n = 0; at; ++n) {
    if (loop && n == loop) return SQ_DAMAGED;
    SQHDR h;
    if (int rc = check_frame(at, &h, nullptr)) return rc;
    if (h.prev_frame != front && !put32(static_cast<uint64_t>(at) + SQHDR_PREV_AT, front)) return SQ_IOERR;
    front = at;
    at = h.next_frame;
  }
  return SQ_OK;
}

int SquishBase::write_index() {
  std::sort(s_.removed.begin(), s_.removed.end());
  SqIndexWriter w;
  if (w.begin(s_.path) != SQ_OK) return SQ_IOERR;
  int rc = s_.index_stale && s_.walk == Walk::Done ? SQ_DAMAGED : copy_index_without(s_.path, s_.removed, &w);
  if (rc == SQ_MISSING || rc == SQ_DAMAGED) {
    // No index, or one that does not match the chain: built from the chain.
    if (w.begin(s_.path) != SQ_OK) return SQ_IOERR;
    rc = rebuild_index(&w);
  }
  if (rc != SQ_OK) return rc;
  rc = w.commit();
  if (!w.folder_flushed()) s_.index_unflushed = true;
  return rc;
}

int SquishBase::rebuild_index(SqIndexWriter* w) {
  if (!s_.begin) return SQ_OK;
  const uint64_t loop = loop_position(s_.begin);
  uint32_t at = s_.begin;
  uint32_t n = 0;
  while (at) {
    if (loop && n == loop) return SQ_DAMAGED;
    SQHDR h;
    if (int rc = check_frame(at, &h, nullptr)) return rc;
    unsigned char xb[XMSG_SIZE];
    if (file_->pread(xb, sizeof xb, static_cast<int64_t>(at) + static_cast<int64_t>(SQHDR_SIZE)) !=
        static_cast<long>(sizeof xb))
      return SQ_IOERR;
    XMSG x;
    decode_xmsg(xb, &x);
    if (int rc = w->add(index_record(at, x, ++n))) return rc;
    at = h.next_frame;
  }
  return SQ_OK;
}

int SquishBase::write_header() {
  SQBASE h = s_.hdr;
  unsigned char buf[SQBASE_SIZE];
  if (file_->pread(buf, sizeof buf, 0) == static_cast<long>(sizeof buf)) decode_sqbase(buf, &h);
  const uint32_t k = static_cast<uint32_t>(s_.removed.size());
  if (s_.walk == Walk::Done) {
    h.num_msg = h.high_msg = h.high_water = s_.ordinal - k;
  } else {
    // A walk that did not finish counted only part of the base.
    auto less = [k](uint32_t v) { return v > k ? v - k : 0u; };
    h.num_msg = less(h.num_msg);
    h.high_msg = less(h.high_msg);
    h.high_water = less(h.high_water);
  }
  h.begin_frame = s_.begin;
  h.last_frame = s_.last;
  const uint32_t first = s_.first_freed ? s_.first_freed : (s_.heads.empty() ? 0 : s_.heads.front());
  const uint32_t last = s_.heads.empty() ? s_.last_freed : s_.heads.back();
  if (first) {
    h.last_free_frame = last;
    if (!s_.had_free) h.free_frame = first;
  } else if (s_.free_stale) {
    h.last_free_frame = s_.free_last;
  }
  set_base(&h, s_.path);
  encode_sqbase(h, buf);
  if (!write_at(0, buf, sizeof buf)) return SQ_IOERR;
  return file_->sync() ? SQ_OK : SQ_IOERR;
}

int SquishBase::free_heads() {
  if (s_.heads.empty()) return SQ_OK;
  int rc = SQ_OK;
  const size_t n = s_.heads.size();
  for (size_t i = 0; i < n; ++i) {
    SQHDR h;
    if (check_frame(s_.heads[i], &h, nullptr) != SQ_OK) {
      rc = SQ_DAMAGED;
      continue;
    }
    const uint32_t prev = i ? s_.heads[i - 1] : s_.free_last;
    const uint32_t next = i + 1 < n ? s_.heads[i + 1] : 0;
    if (!write_free(s_.heads[i], h, prev, next)) rc = SQ_IOERR;
  }
  if (s_.free_last && !put32(static_cast<uint64_t>(s_.free_last) + SQHDR_NEXT_AT, s_.heads.front())) rc = SQ_IOERR;
  if (!file_->sync()) rc = SQ_IOERR;
  return rc;
}
