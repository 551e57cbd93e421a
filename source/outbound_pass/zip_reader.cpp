// Zip bundles read by the program itself: the signature, the members of the
// central directory through libzip over the platform layer's reads, a
// packet's size and CRC-32, and the comparison of a result with what it
// must hold.
#include "outbound_pass/zip_reader.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "platform/env.h"

namespace {

// Sets both the size of the cached block and the request size from which read_at bypasses the
// cache; packet_member also reads in pieces of this size.
constexpr size_t kBlock = 64 * 1024;

// A read-only, seekable libzip source over a file opened through the Env.
// Reads are served from one block kept in memory: libzip asks for the
// tail, the central directory and then each local header in turn, mostly
// small reads close together.
struct EnvSource {
  // Borrowed: read_zip owns the file and keeps it open until libzip is done with the source.
  plat::File* file = nullptr;
  int64_t size = 0;
  int64_t pos = 0;
  std::vector<char> block;
  // The cache covers file offsets from block_at up to, not including, block_at + block_len; a
  // block_len of 0 means nothing is cached.
  int64_t block_at = 0;
  size_t block_len = 0;
  int read_error = 0;  // the DOS error of a failed read (0: none)
  zip_error_t error;

  // Copies up to `n` bytes at `at` to `out`: the count, or -1.
  int64_t read_at(char* out, size_t n, int64_t at) {
    // Reading at or past the end gives 0, which libzip takes as end of file, not as an error.
    if (at >= size) return 0;
    n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), size - at));
    size_t done = 0;
    while (done < n) {
      const int64_t where = at + static_cast<int64_t>(done);
      // Example: with the first 65536 bytes cached, a read of 100 bytes at 65500 copies 36 from
      // the block, loads the next block at 65536 and copies the other 64 on the next turn.
      if (where >= block_at && where < block_at + static_cast<int64_t>(block_len)) {
        const size_t from = static_cast<size_t>(where - block_at);
        const size_t k = std::min(n - done, block_len - from);
        std::memcpy(out + done, block.data() + from, k);
        done += k;
        continue;
      }
      if (n - done >= kBlock) {  // a large read goes straight to its place
        const long got = file->pread(out + done, n - done, where);
        // The request was clipped to the size taken at opening, so 0 bytes here means the file
        // ended early, and counts as a failed read.
        if (got <= 0) return fail();
        done += static_cast<size_t>(got);
        continue;
      }
      block.resize(kBlock);
      const long got = file->pread(block.data(), kBlock, where);
      if (got <= 0) return fail();
      block_at = where;
      block_len = static_cast<size_t>(got);
    }
    return static_cast<int64_t>(n);
  }

  // The error is kept twice: in `error` for libzip, and in read_error so that read_zip can tell a
  // failed read from bad contents. Emptying the cache matters because the failed read may have
  // overwritten part of the block.
  int64_t fail() {
    block_len = 0;
    const int err = plat::env()->last_error();
    // read_error must not stay 0 after a failure, since 0 means that no read failed.
    read_error = err ? err : plat::kReadFault;
    zip_error_set(&error, ZIP_ER_READ, 0);
    return -1;
  }
};

zip_int64_t source_cb(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  EnvSource* s = static_cast<EnvSource*>(user);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      s->pos = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      const int64_t n = s->read_at(static_cast<char*>(data), static_cast<size_t>(len), s->pos);
      if (n > 0) s->pos += n;
      return n;
    }
    // Nothing is released here: the EnvSource is a local of read_zip, which cleans up the file and
    // the error itself.
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_STAT: {
      if (len < sizeof(zip_stat_t)) {
        zip_error_set(&s->error, ZIP_ER_INVAL, 0);
        return -1;
      }
      zip_stat_t* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = static_cast<zip_uint64_t>(s->size);
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&s->error, data, len);
    case ZIP_SOURCE_SEEK: {
      // Works out the new position from the start, the current position or the end, and refuses
      // one outside the file, so pos stays within 0 to size.
      const zip_int64_t at =
          zip_source_seek_compute_offset(static_cast<zip_uint64_t>(s->pos), static_cast<zip_uint64_t>(s->size),
                                         data, len, &s->error);
      if (at < 0) return -1;
      s->pos = at;
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return s->pos;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                            ZIP_SOURCE_SUPPORTS, -1);
    default:
      zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// Changes only ASCII letters, whatever the locale; other bytes of a stored name are kept.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// A member's name without the folders an archiver may have stored, in
// lower case.
std::string bare_name(const std::string& name) {
  // Either separator counts, so "OUT\0001.PKT" and "out/0001.pkt" both become "0001.pkt".
  const size_t cut = name.find_last_of("/\\");
  return lower(cut == std::string::npos ? name : name.substr(cut + 1));
}

// Names are left out because callers have already matched them, exactly or by bare name.
bool same(const ZipMember& a, const ZipMember& b) { return a.size == b.size && a.crc == b.crc; }

}  // namespace

bool zip_signature(const char* head, size_t n) {
  return n >= 4 && head[0] == 'P' && head[1] == 'K' &&
         ((head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6));
}

ZipRead read_zip(const std::string& path, std::vector<ZipMember>* members, int* error) {
  plat::Env* env = plat::env();
  members->clear();
  *error = 0;
  std::unique_ptr<plat::File> f = env->open(path, plat::OpenMode::reader(plat::Share::DenyWrite));
  if (!f) {
    *error = env->last_error() ? env->last_error() : plat::kReadFault;
    return ZipRead::Unreadable;
  }
  EnvSource src;
  src.file = f.get();
  src.size = f->size();
  if (src.size < 0) {
    *error = env->last_error() ? env->last_error() : plat::kReadFault;
    return ZipRead::Unreadable;
  }
  // Must come before the first read_at, whose failure path sets this error.
  zip_error_init(&src.error);
  char head[4];
  const int64_t got = src.read_at(head, sizeof head, 0);
  if (got < 0) {
    *error = src.read_error;
    zip_error_fini(&src.error);
    return ZipRead::Unreadable;
  }
  // A file shorter than four bytes, even an empty one, ends here as NotZip.
  if (!zip_signature(head, static_cast<size_t>(got))) {
    zip_error_fini(&src.error);
    return ZipRead::NotZip;
  }
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* zs = zip_source_function_create(source_cb, &src, &err);
  ZipRead result = ZipRead::Damaged;
  if (zs) {
    zip_t* za = zip_open_from_source(zs, ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!za) {
      // libzip takes over the source only when the open succeeds; after a failure it is still ours
      // to free.
      zip_source_free(zs);
    } else {
      result = ZipRead::Sound;
      const zip_int64_t n = zip_get_num_entries(za, 0);
      members->reserve(n > 0 ? static_cast<size_t>(n) : 0);
      for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        // Raw names are the stored bytes without character set conversion, so the lists from
        // before and after the archiver compare byte for byte.
        if (zip_stat_index(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st) != 0 || !st.name ||
            (st.valid & (ZIP_STAT_SIZE | ZIP_STAT_CRC)) != (ZIP_STAT_SIZE | ZIP_STAT_CRC)) {
          result = ZipRead::Damaged;
          break;
        }
        members->push_back({st.name, st.size, st.crc});
      }
      zip_discard(za);
    }
  }
  zip_error_fini(&err);
  zip_error_fini(&src.error);
  // Checked last because a failed read also makes libzip's open fail, which alone would look like
  // Damaged.
  if (src.read_error) {
    *error = src.read_error;
    result = ZipRead::Unreadable;
  }
  // A loop that stopped halfway leaves some members behind; callers get a full list or an empty
  // one.
  if (result != ZipRead::Sound) members->clear();
  return result;
}

int packet_member(const std::string& path, const std::string& name, ZipMember* out) {
  plat::Env* env = plat::env();
  std::unique_ptr<plat::File> f = env->open(path, plat::OpenMode::reader());
  if (!f) return env->last_error() ? env->last_error() : plat::kReadFault;
  std::vector<char> buf(kBlock);
  uLong crc = crc32(0L, Z_NULL, 0);
  uint64_t size = 0;
  for (;;) {
    const long n = f->read(buf.data(), buf.size());
    if (n < 0) return env->last_error() ? env->last_error() : plat::kReadFault;
    if (n == 0) break;
    crc = crc32(crc, reinterpret_cast<const Bytef*>(buf.data()), static_cast<uInt>(n));
    size += static_cast<uint64_t>(n);
  }
  // `out` is written only once the whole packet has been read, so a failure leaves it untouched.
  out->name = name;
  out->size = size;
  out->crc = static_cast<uint32_t>(crc);
  return 0;
}

ZipVerdict zip_lacks(const std::vector<ZipMember>& before, const std::vector<ZipMember>& packets, bool exact,
                     const std::vector<ZipMember>& after) {
  std::unordered_map<std::string, const ZipMember*> by_name;
  // A multimap, since members from different folders can share one bare name. Both maps point into
  // `after`, which must not change meanwhile.
  std::unordered_multimap<std::string, const ZipMember*> by_bare;
  by_name.reserve(after.size());
  by_bare.reserve(after.size());
  for (const ZipMember& m : after) {
    by_name.emplace(m.name, &m);
    by_bare.emplace(bare_name(m.name), &m);
  }
  for (const ZipMember& m : before) {
    auto it = by_name.find(m.name);
    if (it == by_name.end() || !same(*it->second, m)) return {ZipLack::Lost, m.name};
  }
  std::unordered_set<std::string> handed;
  for (const ZipMember& p : packets) {
    const std::string bare = bare_name(p.name);
    handed.insert(bare);
    auto [from, to] = by_bare.equal_range(bare);
    // One matching candidate is enough: for a packet of 500 bytes, a 300-byte member of the same
    // bare name does no harm if another has the right size and CRC-32.
    if (std::none_of(from, to, [&](const auto& e) { return same(*e.second, p); })) return {ZipLack::NotAdded, p.name};
  }
  if (exact) {
    // Only names are compared here, as the loop above has already found each packet's contents.
    for (const ZipMember& m : after)
      if (!handed.count(bare_name(m.name))) return {ZipLack::Extra, m.name};
  }
  return {};
}
