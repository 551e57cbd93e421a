// Writing the index of a Squish base: one pass over the old index (or over
// the message chain), into a new file that replaces the old one at once.
#include "stores/squish/index.h"

#include <algorithm>

#include "common/files.h"
#include "message/stored_message.h"

namespace {

constexpr size_t kChunkRecords = 4096;

// The directory part of a path, with its separator ("" when there is none).

}  // namespace

uint32_t name_hash(const std::array<char, 36>& name) {
  uint32_t h = 0;
  for (char ch : name) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == 0) break;
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + ('a' - 'A'));
    h = (h << 4) + c;
    const uint32_t g = h & 0xF0000000u;
    if (g) h |= g | (g >> 24);
  }
  return h & 0x7FFFFFFFu;
}

SQIDX index_record(uint32_t frame, const XMSG& x, uint32_t ordinal) {
  SQIDX r;
  r.ofs = frame;
  r.umsgid = x.replies.back() ? x.replies.back() : ordinal;
  r.hash = name_hash(x.to) | ((x.attr & MSG_RECEIVED) ? 0x80000000u : 0u);
  return r;
}

SqIndexWriter::~SqIndexWriter() {
  if (file_) {
    file_.reset();
    plat::env()->remove(base_ + ".SQN");
  }
}

int SqIndexWriter::begin(const std::string& base) {
  file_.reset();  // a second begin starts the file again
  base_ = base;
  failed_ = false;
  buf_.clear();
  buf_.reserve(kChunkRecords * SQIDX_SIZE);
  plat::OpenMode mode = plat::OpenMode::updater(plat::Share::DenyAll, /*create=*/true);
  mode.access = plat::Access::Write;
  mode.truncate = true;
  file_ = plat::env()->open(base + ".SQN", mode);
  return file_ ? SQ_OK : SQ_IOERR;
}

int SqIndexWriter::flush_buffer() {
  if (failed_ || !file_) return SQ_IOERR;
  if (buf_.empty()) return SQ_OK;
  if (file_->write(buf_.data(), buf_.size()) != static_cast<long>(buf_.size())) {
    failed_ = true;
    return SQ_IOERR;
  }
  buf_.clear();
  return SQ_OK;
}

int SqIndexWriter::add(const SQIDX& r) {
  if (failed_ || !file_) return SQ_IOERR;
  const size_t at = buf_.size();
  buf_.resize(at + SQIDX_SIZE);
  encode_sqidx(r, buf_.data() + at);
  return buf_.size() >= kChunkRecords * SQIDX_SIZE ? flush_buffer() : SQ_OK;
}

int SqIndexWriter::commit() {
  if (flush_buffer() != SQ_OK || !file_->sync()) {
    failed_ = true;
    return SQ_IOERR;
  }
  file_.reset();
  plat::Env* env = plat::env();
  const std::string dir = dir_part(base_);
  // The new index takes the old one's place in one step, under the old
  // one's spelling on the disk (a name given anew would be spelt in lower
  // case): at every moment the base has the old index or the new one.
  const std::string target = base_ + ".SQI";
  plat::DirEntry old;
  const int rc = env->stat_id(target, &old) == 0 ? env->replace(base_ + ".SQN", target)
                                                 : env->rename(base_ + ".SQN", target);
  if (rc != 0) {
    env->remove(base_ + ".SQN");
    return SQ_IOERR;
  }
  folder_flushed_ = env->sync_dir(dir.empty() ? std::string(".") : dir) == 0;
  return SQ_OK;
}

int copy_index_without(const std::string& base, const std::vector<uint32_t>& removed,
                       SqIndexWriter* w) {
  std::unique_ptr<plat::File> in = plat::env()->open(base + ".SQI", plat::OpenMode::reader());
  if (!in) {
    const int e = plat::env()->last_error();
    return e == plat::kFileNotFound || e == plat::kPathNotFound ? SQ_MISSING : SQ_IOERR;
  }
  const int64_t size = in->size();
  if (size < 0) return SQ_IOERR;
  if (size % static_cast<int64_t>(SQIDX_SIZE) != 0) return SQ_DAMAGED;
  std::vector<unsigned char> chunk(kChunkRecords * SQIDX_SIZE);
  size_t dropped = 0;
  for (int64_t at = 0; at < size;) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(size - at, static_cast<int64_t>(chunk.size())));
    if (in->pread(chunk.data(), want, at) != static_cast<long>(want)) return SQ_IOERR;
    for (size_t k = 0; k < want; k += SQIDX_SIZE) {
      SQIDX r;
      decode_sqidx(chunk.data() + k, &r);
      if (std::binary_search(removed.begin(), removed.end(), r.ofs)) {
        ++dropped;
        continue;
      }
      if (int rc = w->add(r)) return rc;
    }
    at += static_cast<int64_t>(want);
  }
  // Every removed message had its one record.
  return dropped == removed.size() ? SQ_OK : SQ_DAMAGED;
}
