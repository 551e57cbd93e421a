// An open JAM base: opening and locking, the checks, the walk over the
// index, loading texts, marking, deleting and the commit of the fixed header.
#include "stores/jam/base.h"

#include <algorithm>
#include <cstring>

#include "coding.h"
#include "common/text.h"
#include "stores/texts.h"

namespace {

using ul = unsigned long;

// Bytes read with the fixed part of a header, so that the subfields of most
// headers come with it.
constexpr size_t kHeaderRead = JAM_HDR_SIZE + 512;
// Index records read at once.
constexpr size_t kIndexChunk = 8192;

bool missing_error(int e) { return e == plat::kFileNotFound || e == plat::kPathNotFound; }

// True when the subfield records fill `len` bytes without one running past
// the end (fewer than 8 bytes left over are ignored).
bool subfields_fit(const unsigned char* p, size_t len) {
  // The length is compared with what is left, not added to `at`, so a huge value cannot wrap. With
  // 20 bytes, a first record of 12 data bytes just fits (20 - 0 - 8 = 12) and one of 13 fails.
  size_t at = 0;
  while (len - at >= JAM_SUB_SIZE) {
    const uint32_t n = get_u32(p + at + 4);
    if (n > len - at - JAM_SUB_SIZE) return false;
    at += JAM_SUB_SIZE + n;
  }
  return true;
}

}  // namespace

// Hands the status back so that a caller can set the reason and return in one statement. why_ is
// not cleared by later successes.
int JamBase::fail(int status, std::string text) {
  why_ = std::move(text);
  return status;
}

int JamBase::open(const std::string& path, std::unique_ptr<JamBase>* out, std::string* why) {
  // A base still held in *out is closed here, with its commit, before the new one is opened;
  // reopening the same base through the same pointer therefore does not meet its own lock.
  out->reset();
  std::unique_ptr<JamBase> b(new JamBase());
  b->path_ = path;
  b->jhr_name_ = path + ".JHR";
  b->jdx_name_ = path + ".JDX";
  b->jdt_name_ = path + ".JDT";
  plat::Env* env = plat::env();

  // Deny none: the base lock is the only lock of a JAM base.
  const plat::OpenMode rw = plat::OpenMode::updater(plat::Share::None);
  b->jhr_ = env->open(b->jhr_name_, rw);
  if (!b->jhr_) {
    // The error code is fetched before anything else can replace it. Only a .JHR that does not
    // exist counts as a missing base; the same error on the .JDX or .JDT below is JAM_ERROR.
    const int e = env->last_error();
    *why = strf(kJamCannotOpen, b->jhr_name_.c_str(), e);
    return missing_error(e) ? JAM_MISSING : JAM_ERROR;
  }
  // The lock before anything is read.
  if (!b->jhr_->try_lock(0, 1)) {
    const int e = env->last_error();
    if (e == plat::kLockViolation) {
      *why = strf(kJamLocked, b->jhr_name_.c_str());
      return JAM_BUSY;
    }
    *why = strf(kJamCannotLock, b->jhr_name_.c_str(), e);
    return JAM_ERROR;
  }
  b->jdx_ = env->open(b->jdx_name_, rw);
  if (!b->jdx_) {
    *why = strf(kJamCannotOpen, b->jdx_name_.c_str(), env->last_error());
    return JAM_ERROR;
  }
  // Read only: marks and deletions touch just the .JHR and .JDX.
  b->jdt_ = env->open(b->jdt_name_, plat::OpenMode::reader());
  if (!b->jdt_) {
    *why = strf(kJamCannotOpen, b->jdt_name_.c_str(), env->last_error());
    return JAM_ERROR;
  }
  // On a failure the reason is copied out, because `b` and its why_ are destroyed on return.
  const int rc = b->check();
  if (rc != JAM_OK) {
    *why = b->why_;
    b->closed_ = true;  // nothing to commit: nothing was changed
    return rc;
  }
  why->clear();
  *out = std::move(b);
  return JAM_OK;
}

JamBase::~JamBase() {
  // The result of this commit is lost; a caller that needs it calls close itself.
  if (!closed_) close();
}

int JamBase::check() {
  plat::Env* env = plat::env();
  // The sizes are taken once, under the lock, and kept: read_header and load test every offset
  // against them.
  jhr_size_ = jhr_->size();
  jdt_size_ = jdt_->size();
  const int64_t jdx_size = jdx_->size();
  if (jhr_size_ < 0) return fail(JAM_ERROR, strf(kJamCannotRead, jhr_name_.c_str(), env->last_error()));
  if (jdt_size_ < 0) return fail(JAM_ERROR, strf(kJamCannotRead, jdt_name_.c_str(), env->last_error()));
  if (jdx_size < 0) return fail(JAM_ERROR, strf(kJamCannotRead, jdx_name_.c_str(), env->last_error()));
  if (jhr_size_ < static_cast<int64_t>(JAM_FIXED_SIZE))
    return fail(JAM_DAMAGED, strf(kJamTooShort, jhr_name_.c_str(), static_cast<long long>(jhr_size_)));

  unsigned char fixed[JAM_FIXED_SIZE];
  if (jhr_->pread(fixed, sizeof fixed, 0) != static_cast<long>(sizeof fixed))
    return fail(JAM_ERROR, strf(kJamCannotRead, jhr_name_.c_str(), env->last_error()));
  if (!jam_decode_fixed(fixed, &fixed_)) return fail(JAM_DAMAGED, strf(kJamNoSignature, jhr_name_.c_str()));

  // The whole index (an incomplete last record is ignored).
  const uint64_t records = static_cast<uint64_t>(jdx_size) / JAM_IDX_SIZE;
  // The last message number must fit into 32 bits, or number_of would wrap. The sum is made in 64
  // bits: base FFFFFFFE with 2 records ends at FFFFFFFF and passes, with 3 it fails.
  if (records > 0 && static_cast<uint64_t>(fixed_.base_msg_num) + records - 1 > JAM_NONE)
    return fail(JAM_DAMAGED, strf(kJamNumbersOverflow, static_cast<ul>(fixed_.base_msg_num), static_cast<ul>(records)));
  offsets_.clear();
  offsets_.reserve(static_cast<size_t>(records));
  std::vector<unsigned char> chunk(kIndexChunk * JAM_IDX_SIZE);
  for (uint64_t r = 0; r < records;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kIndexChunk, records - r));
    const long want = static_cast<long>(n * JAM_IDX_SIZE);
    if (jdx_->pread(chunk.data(), static_cast<size_t>(want), static_cast<int64_t>(r * JAM_IDX_SIZE)) != want)
      return fail(JAM_ERROR, strf(kJamCannotRead, jdx_name_.c_str(), env->last_error()));
    // Only the second half of an index record, the header offset, is kept. The position in
    // offsets_ is the record number, so cleared records must stay in it as JAM_NONE.
    for (size_t i = 0; i < n; ++i) offsets_.push_back(get_u32(chunk.data() + i * JAM_IDX_SIZE + 4));
    r += n;
  }

  // Every header the index names.
  struct Extent {
    // 64 bits, since a header that starts near the top of the 32-bit range can end beyond it.
    uint64_t end;
    uint32_t start;
    uint32_t record;
  };
  std::vector<Extent> extents;
  extents.reserve(offsets_.size());
  live_ = 0;
  unsigned char raw[JAM_HDR_SIZE];
  for (uint32_t r = 0; r < offsets_.size(); ++r) {
    const uint32_t off = offsets_[r];
    // A cleared record names no header; it still uses up its message number.
    if (off == JAM_NONE) continue;
    JAMHDR h;
    if (int rc = read_header(r, off, /*subs=*/true, raw, &h)) return rc;
    uint64_t end = static_cast<uint64_t>(off) + JAM_HDR_SIZE;
    // A deleted header counts with its fixed part alone, because its subfields were not read and
    // their length was not checked. At offset 2000 with 100 subfield bytes, a live header covers
    // 2000 to 2176 and a deleted one 2000 to 2076.
    if (!(h.attribute & JAM_DELETED)) {
      if (!subfields_fit(sub_.data(), sub_.size()))
        return fail(JAM_DAMAGED, strf(kJamSubfieldPastHeader, static_cast<ul>(number_of(r))));
      ++live_;
      end += h.subfield_len;
    }
    extents.push_back({end, off, r});
  }
  // Once sorted by start, comparing neighbours is enough: if two extents overlap at all, some
  // neighbouring pair does too.
  std::sort(extents.begin(), extents.end(),
            [](const Extent& a, const Extent& b) { return a.start < b.start; });
  for (size_t i = 1; i < extents.size(); ++i) {
    const Extent& a = extents[i - 1];
    const Extent& b = extents[i];
    // The sort is by offset, so the two numbers are put in order for the message.
    const ul na = static_cast<ul>(number_of(std::min(a.record, b.record)));
    const ul nb = static_cast<ul>(number_of(std::max(a.record, b.record)));
    // Tested before the overlap, which would also be true here, so that two records sharing one
    // header get their own reason.
    if (a.start == b.start) return fail(JAM_DAMAGED, strf(kJamSharedHeader, na, nb, static_cast<ul>(a.start)));
    if (a.end > b.start) return fail(JAM_DAMAGED, strf(kJamOverlappingHeaders, na, nb));
  }
  // The swap gives the memory back, which clear would not; next lets it grow again as needed.
  std::vector<unsigned char>().swap(sub_);
  // A run stopped between its last deletion and the fixed header leaves
  // ActiveMsgs too high: the count of the index is written back by the
  // commit, once, under the lock, also when nothing else changes.
  if (fixed_.active_msgs != live_) dirty_ = true;
  return JAM_OK;
}

int JamBase::read_header(uint32_t record, uint32_t off, bool subs, unsigned char* raw, JAMHDR* h) {
  const ul num = static_cast<ul>(number_of(record));
  // A header can neither lie in the fixed header nor run past the end of the file. The sum is made
  // in 64 bits, as `off` may be close to the 32-bit limit.
  if (off < JAM_FIXED_SIZE || static_cast<int64_t>(off) + static_cast<int64_t>(JAM_HDR_SIZE) > jhr_size_)
    return fail(JAM_DAMAGED, strf(kJamIndexPointsNowhere, static_cast<ul>(record), num, static_cast<ul>(off),
                                  static_cast<long long>(jhr_size_)));
  // The fixed part and, in the same read, as much of the subfields as is
  // likely to be there.
  unsigned char buf[kHeaderRead];
  // Near the end of the file less is asked for, so a last header with few subfields is still read
  // in one go.
  const size_t want = static_cast<size_t>(
      std::min<int64_t>(static_cast<int64_t>(kHeaderRead), jhr_size_ - static_cast<int64_t>(off)));
  const long got = jhr_->pread(buf, want, off);
  if (got < 0) return fail(JAM_ERROR, strf(kJamCannotRead, jhr_name_.c_str(), plat::env()->last_error()));
  // The size test above said these bytes exist, so a short read means the file shrank since the
  // open.
  if (got < static_cast<long>(JAM_HDR_SIZE)) return fail(JAM_DAMAGED, strf(kJamChangedUnderLock, num));
  std::memcpy(raw, buf, JAM_HDR_SIZE);
  if (!jam_decode_hdr(raw, h)) return fail(JAM_DAMAGED, strf(kJamHeaderNoSignature, num, static_cast<ul>(off)));
  if (h->revision != JAM_REVISION)
    return fail(JAM_DAMAGED, strf(kJamHeaderRevision, num, static_cast<ul>(off), static_cast<unsigned>(h->revision)));
  // A deleted header is never read further nor written.
  if (!subs || (h->attribute & JAM_DELETED)) return JAM_OK;

  // Computed in 64 bits so that a damaged length cannot wrap round and pass the test.
  const int64_t sub_end = static_cast<int64_t>(off) + static_cast<int64_t>(JAM_HDR_SIZE) + h->subfield_len;
  if (sub_end > jhr_size_) return fail(JAM_DAMAGED, strf(kJamSubfieldsPastEnd, num, static_cast<ul>(h->subfield_len)));
  // A message without text is not tested, whatever its offset says.
  if (h->txt_len != 0 && static_cast<int64_t>(h->txt_offset) + h->txt_len > jdt_size_)
    return fail(JAM_DAMAGED, strf(kJamTextPastEnd, num, static_cast<ul>(h->txt_len),
                                  static_cast<ul>(h->txt_offset), static_cast<long long>(jdt_size_)));
  // Sized only after the test against the file, so a damaged length cannot ask for more memory
  // than the .JHR has bytes.
  sub_.resize(h->subfield_len);
  // The first read brings at most 512 subfield bytes. With a subfield_len of 700 in a long enough
  // file, 512 are copied here and the other 188 are read below.
  const size_t have = std::min(static_cast<size_t>(got) - JAM_HDR_SIZE, sub_.size());
  if (have) std::memcpy(sub_.data(), buf + JAM_HDR_SIZE, have);  // (no subfields: no buffer either)
  if (have < sub_.size()) {
    const long rest = static_cast<long>(sub_.size() - have);
    const long g = jhr_->pread(sub_.data() + have, static_cast<size_t>(rest),
                               static_cast<int64_t>(off) + static_cast<int64_t>(JAM_HDR_SIZE + have));
    if (g < 0) return fail(JAM_ERROR, strf(kJamCannotRead, jhr_name_.c_str(), plat::env()->last_error()));
    if (g != rest) return fail(JAM_DAMAGED, strf(kJamChangedUnderLock, num));
  }
  return JAM_OK;
}

int JamBase::next(JAMMSG* m) {
  while (cursor_ < offsets_.size()) {
    // The cursor moves on before anything can fail, so a damaged message is reported once and the
    // next call goes on behind it.
    const uint32_t r = cursor_++;
    const uint32_t off = offsets_[r];
    if (off == JAM_NONE) continue;
    // Set before the header is read, so that the caller can name the message when the read fails.
    m->ref = JAMREF{r, off};
    m->number = number_of(r);
    unsigned char raw[JAM_HDR_SIZE];
    if (int rc = read_header(r, off, /*subs=*/true, raw, &m->hdr)) return rc;
    // For a deleted header read_header leaves sub_ as it was, so the bytes in it belong to another
    // message and must not be parsed.
    if (m->hdr.attribute & JAM_DELETED) continue;
    if (!jam_parse_subfields(sub_.data(), sub_.size(), &m->subs))
      return fail(JAM_DAMAGED, strf(kJamSubfieldPastHeader, static_cast<ul>(m->number)));
    jam_convert(m);
    return JAM_OK;
  }
  return JAM_END;
}

int JamBase::load(const JAMMSG& m, char* buf, size_t size, size_t* loaded, size_t* needed) {
  *loaded = 0;
  *needed = 0;
  // Tested first: *needed stays 0 in this case, since the stored length says nothing about the
  // plain text.
  if (m.hdr.attribute & (JAM_ENCRYPT | JAM_COMPRESS | JAM_ESCAPED)) return JAM_NOTPLAIN;
  std::string head, tail;
  jam_text_parts(m, &head, &tail);
  const uint32_t txt_len = m.hdr.txt_len;
  *needed = head.size() + txt_len + tail.size() + 1;
  if (!tail.empty() && txt_len != 0) ++*needed;  // at most one CR between them
  // The tail is left out here, because a NUL in the text may still make room for it. With a head
  // of 50, a text of 1000, a tail of 30 and a buffer of 1060, 1051 passes; a NUL at byte 900 of an
  // unfinished line brings the total to 982, while without a NUL it is 1082 and fails below.
  if (head.size() + static_cast<size_t>(txt_len) + 1 > size) return JAM_TOOBIG;

  std::memcpy(buf, head.data(), head.size());
  size_t at = head.size();
  if (txt_len != 0) {
    // Tested again because `m` comes from the caller, and the read length is taken from it.
    if (static_cast<int64_t>(m.hdr.txt_offset) + txt_len > jdt_size_)
      return fail(JAM_ERROR, strf(kJamTextPastEnd, static_cast<ul>(m.number), static_cast<ul>(txt_len),
                                  static_cast<ul>(m.hdr.txt_offset), static_cast<long long>(jdt_size_)));
    const long got = jdt_->pread(buf + at, txt_len, m.hdr.txt_offset);
    if (got < 0) return fail(JAM_ERROR, strf(kJamCannotRead, jdt_name_.c_str(), plat::env()->last_error()));
    if (got != static_cast<long>(txt_len)) return fail(JAM_ERROR, strf(kJamChangedUnderLock, static_cast<ul>(m.number)));
    // A NUL ends a text.
    const void* nul = std::memchr(buf + at, '\0', txt_len);
    at = nul ? static_cast<size_t>(static_cast<const char*>(nul) - buf) : at + txt_len;
  }
  // The tail's kludges must start on a line of their own. An empty text needs no CR, as each line
  // of the head ends with one.
  const bool open_line = at > head.size() && buf[at - 1] != '\r' && buf[at - 1] != '\n';
  const size_t sep = !tail.empty() && open_line ? 1 : 0;
  *needed = at + sep + tail.size() + 1;
  // The exact size, known only now. On a refusal the buffer already holds head and text, but
  // *loaded stays 0.
  if (*needed > size) return JAM_TOOBIG;
  if (sep) buf[at++] = '\r';
  std::memcpy(buf + at, tail.data(), tail.size());
  at += tail.size();
  buf[at] = '\0';
  *loaded = at;
  return JAM_OK;
}

int JamBase::write_header(const JAMREF& r, uint32_t set, bool stamp, bool* was_deleted) {
  // The reference must still match the index as held in memory. This refuses one from another base
  // whose offset differs, and one that delete_msg has already cleared; the JAM_NONE test keeps an
  // empty reference from matching a cleared record.
  if (closed_ || r.record >= offsets_.size() || offsets_[r.record] != r.hdr_offset || r.hdr_offset == JAM_NONE)
    return fail(JAM_GONE, strf(kJamMessageGone, static_cast<ul>(number_of(r.record))));
  const ul num = static_cast<ul>(number_of(r.record));
  // The fixed part read again under the lock, only its own bits changed.
  unsigned char raw[JAM_HDR_SIZE];
  const long got = jhr_->pread(raw, sizeof raw, r.hdr_offset);
  if (got < 0) return fail(JAM_ERROR, strf(kJamCannotRead, jhr_name_.c_str(), plat::env()->last_error()));
  JAMHDR h;
  if (got != static_cast<long>(sizeof raw) || !jam_decode_hdr(raw, &h) || h.revision != JAM_REVISION)
    return fail(JAM_DAMAGED, strf(kJamChangedUnderLock, num));
  *was_deleted = (h.attribute & JAM_DELETED) != 0;
  // A mark on a deleted message ends here, but a deletion goes on, so that delete_msg can still
  // clear an index record that names a deleted header.
  if (*was_deleted && !(set & JAM_DELETED)) return fail(JAM_GONE, strf(kJamMessageGone, num));
  uint32_t attr = h.attribute | set;
  // A message that is already Sent keeps its first DateProcessed.
  if (!stamp || (h.attribute & JAM_SENT)) stamp = false;
  // Nothing to change, so no write, and dirty_ stays as it is.
  if (attr == h.attribute) return JAM_OK;
  put_u32(raw + 52, attr);
  if (stamp) put_u32(raw + 44, jam_now(plat::env()->now()));
  // Attributes and date go out in a single write of the fixed part; the subfields behind it are
  // not touched.
  if (jhr_->pwrite(raw, sizeof raw, r.hdr_offset) != static_cast<long>(sizeof raw))
    return fail(JAM_ERROR, strf(kJamCannotWrite, jhr_name_.c_str(), plat::env()->last_error()));
  dirty_ = true;
  return JAM_OK;
}

int JamBase::mark_sent(const JAMREF& r) {
  bool was_deleted = false;
  return write_header(r, JAM_SENT, /*stamp=*/true, &was_deleted);
}

int JamBase::delete_msg(const JAMREF& r, bool sent) {
  bool was_deleted = false;
  // The header goes first. Stopped after it, the run leaves a message that reads as deleted; the
  // other order would leave a live header that no index record names.
  const int rc = write_header(r, JAM_DELETED | (sent ? JAM_SENT : 0), /*stamp=*/sent, &was_deleted);
  if (rc != JAM_OK) return rc;
  // A header that was deleted before was not counted in live_ by check, so it must not be taken
  // off again.
  if (!was_deleted && live_ > 0) --live_;
  // The header says deleted from here on; now the index record.
  unsigned char idx[JAM_IDX_SIZE];
  jam_encode_idx(JAMIDX{JAM_NONE, JAM_NONE}, idx);
  // From here on next skips the record and write_header answers JAM_GONE, even if the write below
  // fails.
  offsets_[r.record] = JAM_NONE;
  // Set here as well, because write_header leaves it alone when the header already had the wanted
  // bits.
  dirty_ = true;
  if (jdx_->pwrite(idx, sizeof idx, static_cast<int64_t>(r.record) * JAM_IDX_SIZE) != static_cast<long>(sizeof idx))
    return fail(JAM_ERROR, strf(kJamCannotWrite, jdx_name_.c_str(), plat::env()->last_error()));
  return JAM_OK;
}

int JamBase::commit() {
  if (closed_ || !dirty_) return JAM_OK;
  plat::Env* env = plat::env();
  // Read back whole and written back whole: the reserved bytes stay as
  // other tools left them.
  unsigned char fixed[JAM_FIXED_SIZE];
  if (jhr_->pread(fixed, sizeof fixed, 0) != static_cast<long>(sizeof fixed))
    return fail(JAM_ERROR, strf(kJamCannotRead, jhr_name_.c_str(), env->last_error()));
  JAMFIXED f;
  if (!jam_decode_fixed(fixed, &f)) return fail(JAM_ERROR, strf(kJamNoSignature, jhr_name_.c_str()));
  ++f.mod_counter;  // wraps to 0 after FFFFFFFF
  f.active_msgs = live_;
  jam_encode_fixed(f, fixed);
  if (jhr_->pwrite(fixed, sizeof fixed, 0) != static_cast<long>(sizeof fixed))
    return fail(JAM_ERROR, strf(kJamCannotWrite, jhr_name_.c_str(), env->last_error()));
  fixed_ = f;
  // Cleared as soon as the header is written, so a later commit does not raise ModCounter a second
  // time for the same changes.
  dirty_ = false;
  if (!jdx_->sync()) return fail(JAM_ERROR, strf(kJamCannotFlush, jdx_name_.c_str(), env->last_error()));
  // Flushed after the fixed header is written, so this one flush covers the message headers as
  // well.
  if (!jhr_->sync()) return fail(JAM_ERROR, strf(kJamCannotFlush, jhr_name_.c_str(), env->last_error()));
  return JAM_OK;
}

int JamBase::close() {
  if (closed_) return JAM_OK;
  // This has to come before closed_ is set, since commit does nothing on a closed base.
  const int rc = commit();
  // Set even when the commit failed, so the destructor does not try it again.
  closed_ = true;
  jdt_.reset();
  jdx_.reset();
  jhr_.reset();  // the lock goes with it
  return rc;
}
