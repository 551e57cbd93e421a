// The dry run's Env: reads from the real Env, changes into the overlay.
#include "platform/dry_env.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/wildcard.h"

namespace plat {
namespace {

// Folds only A to Z and leaves other bytes alone. The keys of nodes_ are built and looked up with
// it, so a change here changes which names count as the same file.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The last part of a DOS path or a key ("" for none).
std::string last_part(const std::string& path) {
  // Trailing separators go first, so "C:\MAIL\" gives "MAIL" and not "". The colon cuts too:
  // "C:NODE" gives "NODE".
  std::string p = path;
  while (!p.empty() && (p.back() == '\\' || p.back() == '/')) p.pop_back();
  const size_t cut = p.find_last_of("\\/:");
  return cut == std::string::npos ? p : p.substr(cut + 1);
}

// The key of the folder holding `key` ("" for the root's own).
std::string parent_key(const std::string& key) {
  const size_t cut = key.find_last_of('/');
  // "/a/b" gives "/a", "/a" gives "/", and "/" itself or a key without a slash gives "".
  if (cut == std::string::npos || cut == 0) return cut == 0 && key.size() > 1 ? "/" : "";
  return key.substr(0, cut);
}

bool absolute_host(const std::string& s) { return !s.empty() && s[0] == '/'; }

// An open file of the overlay.
class DryFile final : public File {
 public:
  // The content is shared with the node and with other open handles: a write through one is seen
  // by all of them, and it stays readable here after the node is removed or replaced.
  DryFile(DryEnv* env, std::shared_ptr<DryContent> c, const OpenMode& m, std::unique_ptr<File> held)
      : env_(env), c_(std::move(c)), held_(std::move(held)), text_(m.text), append_(m.append),
        writable_(m.access != Access::Read) {}

  using File::write;

  long read(void* buf, size_t n) override {
    char* out = static_cast<char*>(buf);
    if (!text_) {
      const long k = raw(out, n, pos_);
      if (k > 0) pos_ += k;
      return k;
    }
    // In text mode an error of the real file looks like the end of the file: get() gives -1 for
    // both, so the caller sees a short count and not -1.
    size_t k = 0;
    while (k < n) {
      const int c = get();
      if (c < 0) break;
      out[k++] = static_cast<char>(c);
    }
    return static_cast<long>(k);
  }

  // The line keeps its '\n'. A line longer than `max` comes back in pieces over several calls, and
  // false means that not one character could be had.
  bool read_line(std::string* line, size_t max) override {
    line->clear();
    while (line->size() < max) {
      const int c = get();
      if (c < 0) break;
      line->push_back(static_cast<char>(c));
      if (c == '\n') break;
    }
    return !line->empty();
  }

  long write(const void* buf, size_t n) override {
    if (!writable_) return -1;
    const char* in = static_cast<const char*>(buf);
    std::string converted;
    if (text_) {
      converted.reserve(n + n / 16 + 2);
      // "a\nb" is stored as the four bytes a, CR, LF, b. pos_ moves by those four, while the
      // caller is told three, the count it passed in.
      for (size_t i = 0; i < n; ++i) {
        if (in[i] == '\n') converted.push_back('\r');
        converted.push_back(in[i]);
      }
      in = converted.data();
    }
    const size_t len = text_ ? converted.size() : n;
    // The end is looked up at each write, so two appenders on the same content add behind each
    // other, and an earlier seek has no effect on where the bytes go.
    const int64_t at = append_ ? c_->size : pos_;
    put(in, len, at);
    pos_ = at + static_cast<int64_t>(len);
    return static_cast<long>(n);
  }

  bool seek(int64_t offset, int whence) override {
    int64_t base = 0;
    if (whence == SEEK_CUR) base = pos_;
    if (whence == SEEK_END) base = c_->size;
    // A position past the end is accepted; a later write there leaves a gap that raw() reads as
    // zeros. A refused seek leaves pos_ where it was.
    if (base + offset < 0) return false;
    pos_ = base + offset;
    return true;
  }
  int64_t tell() override { return pos_; }
  int64_t size() override { return c_->size; }
  bool sync() override { return true; }

  // In binary mode neither pread nor pwrite moves pos_, unlike read and write.
  long pread(void* buf, size_t n, int64_t offset) override {
    if (text_) return File::pread(buf, n, offset);
    return raw(static_cast<char*>(buf), n, offset);
  }
  long pwrite(const void* buf, size_t n, int64_t offset) override {
    if (text_) return File::pwrite(buf, n, offset);
    if (!writable_ || offset < 0) return -1;
    // An appender ignores `offset` and writes at the end, as Linux does for a file opened with
    // O_APPEND.
    put(static_cast<const char*>(buf), n, append_ ? c_->size : offset);
    return static_cast<long>(n);
  }
  bool truncate(int64_t size) override {
    if (text_ || size < 0 || !writable_) return false;
    // This also lengthens: the new size is then past the old bytes, and the added part reads as
    // zeros. pos_ stays as it was, even past the new end.
    c_->truncate(size);
    c_->mtime = env_->now();
    return true;
  }
  // The same pair that stat and find give for an overlay file. The number belongs to the content,
  // so it stays with the file through a move.
  bool identity(uint64_t* dev, uint64_t* ino) override {
    *dev = DryEnv::kDev;
    *ino = c_->ino;
    return true;
  }
  // No lock is taken; the answer is whether one could be had on the disk
  // (a lock another program holds is a lock violation, as in a run).
  bool try_lock(int64_t offset, int64_t len) override {
    if (!held_ || held_->lockable(offset, len)) return true;
    env_->set_error(kLockViolation);
    return false;
  }

 private:
  void put(const char* p, size_t n, int64_t at) {
    c_->write(p, n, at);
    c_->mtime = env_->now();
  }

  // c_->base names the file on the disk. It stays right after a move in the overlay, since the
  // real file is not moved.
  File* base_file() {
    if (held_) return held_.get();
    if (!lazy_) lazy_ = env_->real()->open(c_->base, OpenMode::reader());
    return lazy_.get();
  }

  // Bytes of the content at `at`: those of the real file below base_len,
  // then the extents over them, zeros elsewhere.
  long raw(char* out, size_t n, int64_t at) {
    if (at < 0) return -1;
    if (at >= c_->size || n == 0) return 0;
    // Cut to the end of the content first, so the copies below stay within what is returned; a
    // request over the end gives a short count.
    n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), c_->size - at));
    // Gaps rely on this. With size 10, base_len 4 and an extent of 2 bytes at 8, a read of 10 at 0
    // gives 4 real bytes, 4 zeros and the 2 bytes of the extent.
    std::memset(out, 0, n);
    if (at < c_->base_len) {
      const size_t m = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), c_->base_len - at));
      File* f = base_file();
      if (!f || f->pread(out, m, at) < 0) return -1;
    }
    const int64_t end = at + static_cast<int64_t>(n);
    // upper_bound gives the first extent that starts behind `at`; the one before it may still
    // reach into the range, so the walk starts one earlier.
    auto it = c_->extents.upper_bound(at);
    if (it != c_->extents.begin()) --it;
    for (; it != c_->extents.end() && it->first < end; ++it) {
      const int64_t s = std::max(it->first, at);
      const int64_t e = std::min(it->first + static_cast<int64_t>(it->second.size()), end);
      // The extent stepped back to may end before `at`; then s is not below e and nothing is
      // copied.
      if (s < e) std::memcpy(out + (s - at), it->second.data() + (s - it->first), static_cast<size_t>(e - s));
    }
    return static_cast<long>(n);
  }

  // The byte at `at` (-1 past the end), through a small read buffer.
  int byte_at(int64_t at) {
    if (at >= c_->size) return -1;
    // The version check drops the buffer after a write or truncate through any handle on the same
    // content. Without it this handle would go on reading the old bytes.
    if (buf_version_ != c_->version || at < buf_at_ || at >= buf_at_ + static_cast<int64_t>(buf_.size())) {
      buf_.resize(32 * 1024);
      const long got = raw(buf_.data(), buf_.size(), at);
      buf_.resize(got > 0 ? static_cast<size_t>(got) : 0);
      buf_at_ = at;
      buf_version_ = c_->version;
      if (buf_.empty()) return -1;
    }
    return static_cast<unsigned char>(buf_[static_cast<size_t>(at - buf_at_)]);
  }

  // The next character, CR LF as LF in text mode.
  int get() {
    const int c = byte_at(pos_);
    if (c < 0) return -1;
    ++pos_;
    // A CR that stands alone, or as the last byte, comes through unchanged. The look at the next
    // byte may refill the buffer, which is harmless since `c` is already taken.
    if (text_ && c == '\r' && byte_at(pos_) == '\n') {
      ++pos_;
      return '\n';
    }
    return c;
  }

  DryEnv* env_;
  std::shared_ptr<DryContent> c_;
  std::unique_ptr<File> held_;  // the real file, read-only, with the open's lock
  std::unique_ptr<File> lazy_;  // the real file opened for its bytes later
  bool text_, append_, writable_;
  int64_t pos_ = 0;
  std::vector<char> buf_;
  int64_t buf_at_ = 0;
  // Its first value does not matter: buf_ starts empty, so the first byte_at() fills it in any
  // case.
  uint64_t buf_version_ = 0;
};

// A folder opened to be flushed: there is nothing to flush.
class DryDirFile final : public File {
 public:
  using File::write;
  long read(void*, size_t) override { return -1; }
  bool read_line(std::string*, size_t) override { return false; }
  long write(const void*, size_t) override { return -1; }
  bool seek(int64_t, int) override { return false; }
  int64_t tell() override { return -1; }
  int64_t size() override { return -1; }
  bool sync() override { return true; }
};

}  // namespace

// ---- DryContent -----------------------------------------------------------------

void DryContent::write(const char* p, size_t n, int64_t at) {
  ++version;
  if (n == 0) return;
  const int64_t end = at + static_cast<int64_t>(n);
  size = std::max(size, end);
  // Extents neither overlap nor touch, and both ways through this method keep it so. Hence only
  // the extent just before `it` can reach `at` from the left.
  auto it = extents.upper_bound(at);
  // Within (or right behind) one extent and touching no other: in place, so
  // that appending costs no copy of what is there.
  if (it != extents.begin()) {
    auto prev = std::prev(it);
    const int64_t prev_end = prev->first + static_cast<int64_t>(prev->second.size());
    // Appending 20 bytes at 100 to an extent covering 0 to 99 grows it to 120 bytes in place. An
    // extent that starts exactly at `end` does not qualify: it would then touch this one, so the
    // merge below handles it.
    if (prev_end >= at && (it == extents.end() || it->first > end)) {
      const size_t off = static_cast<size_t>(at - prev->first);
      if (off + n > prev->second.size()) prev->second.resize(off + n);
      std::memcpy(prev->second.data() + off, p, n);
      return;
    }
    if (prev_end >= at) it = prev;
  }
  // Every extent that overlaps or touches [at, end) becomes one with it.
  int64_t from = at, to = end;
  // Example: extents cover 0-3 and 6-9, and 3 bytes are written at 4. Both old ones touch or
  // overlap the write, so `from` is 0 and `to` is 10, and one extent of 10 bytes replaces them.
  auto last = it;
  for (; last != extents.end() && last->first <= end; ++last) {
    from = std::min(from, last->first);
    to = std::max(to, last->first + static_cast<int64_t>(last->second.size()));
  }
  std::string merged(static_cast<size_t>(to - from), '\0');
  for (auto e = it; e != last; ++e) std::memcpy(merged.data() + (e->first - from), e->second.data(), e->second.size());
  // Copied last, so that the new bytes win wherever an old extent overlaps them.
  std::memcpy(merged.data() + (at - from), p, n);
  extents.erase(it, last);
  extents.emplace(from, std::move(merged));
}

void DryContent::truncate(int64_t to) {
  ++version;
  size = to;
  // base_len only shrinks here. A real file of 100 bytes cut to 10 and then written at 50 reads
  // zeros from 10 to 49; the old bytes of the disk do not come back.
  base_len = std::min(base_len, to);
  auto it = extents.lower_bound(to);
  extents.erase(it, extents.end());
  // What is left starts below `to`, and since extents do not overlap, just the last of them can
  // reach past it.
  if (!extents.empty()) {
    auto& back = *extents.rbegin();
    const int64_t end = back.first + static_cast<int64_t>(back.second.size());
    if (end > to) back.second.resize(static_cast<size_t>(to - back.first));
  }
}

// ---- DryEnv ------------------------------------------------------------------------

DryEnv::DryEnv(Env* real) : real_(real) {}
DryEnv::~DryEnv() = default;

// The host path in lower case, so spellings that differ only in case meet in one node. Each lookup
// and change of nodes_ for a caller's path has to go through this.
std::string DryEnv::key_of(const std::string& path) { return lower(real_->host_path(path)); }

bool DryEnv::hidden(const std::string& key) const {
  // For "/a/b/c" this tests "/a" and "/a/b", not the key itself. A removed folder hides what the
  // disk has below it, and so does a folder made in the overlay: whatever is in that one has a
  // node of its own.
  for (size_t cut = key.find('/', 1); cut != std::string::npos; cut = key.find('/', cut + 1)) {
    auto it = nodes_.find(key.substr(0, cut));
    if (it != nodes_.end() && (!it->second.present || it->second.is_dir)) return true;
  }
  return false;
}

// The node of the key decides first, then its parent folders, and the disk is asked last. `node`
// is set only for a present overlay entry and `real_st` is filled only for Real; callers may read
// them only in those cases.
DryEnv::Seen DryEnv::look(const std::string& path, const std::string& key, Node** node, DirEntry* real_st) {
  *node = nullptr;
  auto it = nodes_.find(key);
  if (it != nodes_.end()) {
    if (!it->second.present) return Seen::Absent;
    *node = &it->second;
    return it->second.is_dir ? Seen::OverlayDir : Seen::OverlayFile;
  }
  if (hidden(key)) return Seen::Absent;
  if (real_->stat(path, real_st) == 0) return Seen::Real;
  return Seen::Absent;
}

bool DryEnv::parent_exists(const std::string& key) {
  const std::string pk = parent_key(key);
  // The root, or a key with no folder part, counts as there without a look. A parent that is an
  // overlay file falls to the default below and gives false.
  if (pk.empty() || pk == "/") return true;
  Node* n = nullptr;
  DirEntry st;
  switch (look(pk, pk, &n, &st)) {
    case Seen::OverlayDir: return true;
    case Seen::Real: return st.is_dir;
    default: return false;
  }
}

// No bytes are read: only the path and size are noted, and DryFile fetches from the disk what is
// asked for later. So opening or moving a large file costs little.
std::shared_ptr<DryContent> DryEnv::content_of_real(const std::string& path, const DirEntry& st) {
  auto c = std::make_shared<DryContent>();
  c->base = real_->host_path(path);
  c->base_len = c->size = st.size;
  c->mtime = st.mtime;
  c->ino = next_ino();
  return c;
}

std::string DryEnv::host_path(const std::string& path) {
  const std::string h = real_->host_path(path);
  // With an empty overlay there is no spelling to replace, so the walk below is spared.
  if (nodes_.empty()) return h;
  // The parts the overlay made are spelt as it made them.
  std::string out, key;
  size_t at = 0;
  while (at < h.size()) {
    size_t next = h.find('/', at + 1);
    if (next == std::string::npos) next = h.size();
    // Each part is looked up by the lower-case key of the path so far. If a folder was made as
    // "Out", "/node/out/x" becomes "/node/Out/x"; parts without a present node keep the spelling
    // of `h`.
    const std::string part = h.substr(at, next - at);  // with its leading "/"
    key += lower(part);
    auto it = nodes_.find(key);
    out += it != nodes_.end() && it->second.present && !it->second.name.empty() ? "/" + it->second.name : part;
    at = next;
  }
  return out;
}

int DryEnv::find(const std::string& pattern, FindAttr attr, std::vector<DirEntry>* out) {
  out->clear();
  const size_t cut = pattern.find_last_of("\\/:");
  // The separator stays with the folder: "C:\OUT\*.PKT" gives "C:\OUT\" and "*.PKT". Without a
  // folder part the current one, ".", is used for the key.
  const std::string dir = cut == std::string::npos ? std::string() : pattern.substr(0, cut + 1);
  const std::string pat = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
  const std::string dkey = key_of(dir.empty() ? std::string(".") : dir);
  auto dn = nodes_.find(dkey);
  // A node that is removed or is a plain file cannot be searched. Without a node the folder may
  // still lie below a removed one, which the next test catches.
  if (dn != nodes_.end() && (!dn->second.present || !dn->second.is_dir)) return fail(kPathNotFound);
  if (dn == nodes_.end() && hidden(dkey)) return fail(kPathNotFound);
  const std::string prefix = dkey == "/" ? dkey : dkey + "/";
  // The disk is searched only when the folder has no node; one made in the overlay is listed from
  // nodes_ alone.
  if (dn == nodes_.end()) {
    std::vector<DirEntry> real;
    const int err = real_->find(pattern, attr, &real);
    if (err != 0) {
      passed();
      return err;
    }
    // A real entry that has a node is left out, whether the node is present or removed. The loop
    // below adds the present ones, so a changed file is listed once, with its overlay size.
    for (DirEntry& e : real)
      if (nodes_.find(prefix + lower(e.name)) == nodes_.end()) out->push_back(std::move(e));
  }
  // The keys are sorted, so everything below the folder stands in one run that begins at the
  // prefix; the first key without the prefix ends it.
  for (auto it = nodes_.lower_bound(prefix); it != nodes_.end() && it->first.compare(0, prefix.size(), prefix) == 0;
       ++it) {
    const Node& n = it->second;
    // The run also holds entries of deeper folders; a further '/' behind the prefix gives them
    // away.
    if (!n.present || it->first.find('/', prefix.size()) != std::string::npos) continue;
    if (n.name.empty() || n.name[0] == '.' || pat.empty() || !dos_match(pat, n.name)) continue;
    if ((attr == FindAttr::Directory) != n.is_dir) continue;
    DirEntry e;
    e.name = n.name;
    e.is_dir = n.is_dir;
    e.size = n.is_dir ? 0 : n.data->size;
    e.mtime = n.data->mtime;
    e.dev = kDev;
    e.ino = n.data->ino;
    out->push_back(std::move(e));
  }
  // No match is still a success: the result is 0 with an empty list, so callers have to test the
  // list too.
  own_error_ = true;
  error_ = 0;
  return 0;
}

std::unique_ptr<File> DryEnv::open(const std::string& path, const OpenMode& mode) {
  const std::string key = key_of(path);
  Node* n = nullptr;
  DirEntry st;
  const Seen seen = look(path, key, &n, &st);
  // Reading makes no node. A file untouched so far is opened on the disk directly, and that handle
  // does not see overlay writes made after it was opened.
  if (mode.access == Access::Read) {
    switch (seen) {
      case Seen::OverlayFile: return std::make_unique<DryFile>(this, n->data, mode, nullptr);
      case Seen::Real:
        passed();
        return real_->open(path, mode);
      default:
        fail(parent_exists(key) ? kFileNotFound : kPathNotFound);
        return nullptr;
    }
  }
  std::shared_ptr<DryContent> c;
  std::unique_ptr<File> held;
  switch (seen) {
    case Seen::OverlayDir:
      fail(kAccessDenied);
      return nullptr;
    case Seen::OverlayFile:
      // An exclusive create must fail for a file that exists only in the overlay as well, since
      // the disk knows nothing of it.
      if (mode.create && mode.exclusive) {
        fail(kFileExists);
        return nullptr;
      }
      c = n->data;
      break;
    case Seen::Real: {
      if (st.is_dir) {
        fail(kAccessDenied);
        return nullptr;
      }
      if (mode.create && mode.exclusive) {
        fail(kFileExists);
        return nullptr;
      }
      // Read-only on the disk, with the lock a writer would take.
      held = real_->open(path, OpenMode::reader(mode.share == Share::None ? Share::None : Share::DenyAll));
      // A refusal here comes before any node is made, so a failed open leaves the overlay
      // unchanged.
      if (!held) {
        passed();
        return nullptr;
      }
      c = content_of_real(path, st);
      const int64_t now_size = held->size();
      // The size is taken again from the open file, which may have changed since look() asked for
      // it. If it cannot be had, the size from stat stands.
      if (now_size >= 0) c->base_len = c->size = now_size;
      // From here on the file lives in the overlay, even if nothing is written: later lookups find
      // this node and no longer ask the disk.
      Node& fresh = nodes_[key];
      fresh = Node{};
      // The spelling of the disk is kept where stat gives one; the key would give the name in
      // lower case.
      fresh.name = st.name.empty() ? last_part(key) : st.name;
      fresh.data = c;
      break;
    }
    default: {
      if (!parent_exists(key)) {
        fail(kPathNotFound);
        return nullptr;
      }
      if (!mode.create) {
        fail(kFileNotFound);
        return nullptr;
      }
      c = std::make_shared<DryContent>();
      c->mtime = real_->now();
      c->ino = next_ino();
      Node& fresh = nodes_[key];
      // The key may still hold the mark of a removed file; resetting the node clears it, so the
      // new file is seen again.
      fresh = Node{};
      fresh.name = last_part(key);
      fresh.data = c;
      break;
    }
  }
  // Done after all refusals, so a failed open does not empty a file. Other handles on the same
  // content see the cut too.
  if (mode.truncate) {
    c->truncate(0);
    c->mtime = real_->now();
  }
  own_error_ = true;
  error_ = 0;
  return std::make_unique<DryFile>(this, c, mode, std::move(held));
}

int DryEnv::move(const std::string& from, const std::string& to, bool replace) {
  const std::string kf = key_of(from), kt = key_of(to);
  Node* n = nullptr;
  DirEntry st;
  const Seen sf = look(from, kf, &n, &st);
  if (sf == Seen::Absent) return fail(parent_exists(kf) ? kFileNotFound : kPathNotFound);
  if (sf == Seen::OverlayDir || (sf == Seen::Real && st.is_dir)) return fail(kAccessDenied);  // folders stay
  // The content is taken before any node changes, because the source node is reset further down.
  // For a real file this only notes where its bytes are.
  std::shared_ptr<DryContent> c = sf == Seen::OverlayFile ? n->data : content_of_real(from, st);
  // Both names have the same key, also when they differ only in case: replace() then succeeds with
  // nothing changed, and rename() reports that the file exists.
  if (kf == kt) return replace ? 0 : fail(kFileExists);
  Node* m = nullptr;
  DirEntry tst;
  const Seen st_to = look(to, kt, &m, &tst);
  if (st_to == Seen::OverlayDir || (st_to == Seen::Real && tst.is_dir)) return fail(kAccessDenied);
  if (st_to != Seen::Absent && !replace) return fail(kFileExists);
  if (!parent_exists(kt)) return fail(kPathNotFound);
  // The source is marked as removed and not erased from nodes_. The real file is still on the disk
  // and would show again without the mark.
  Node& gone = nodes_[kf];
  gone = Node{};
  gone.present = false;
  Node& moved = nodes_[kt];
  moved = Node{};
  moved.name = last_part(kt);
  moved.data = std::move(c);
  own_error_ = true;
  error_ = 0;
  return 0;
}

int DryEnv::rename(const std::string& from, const std::string& to) { return move(from, to, false); }
int DryEnv::replace(const std::string& from, const std::string& to) { return move(from, to, true); }

int DryEnv::remove(const std::string& path) {
  const std::string key = key_of(path);
  Node* n = nullptr;
  DirEntry st;
  const Seen seen = look(path, key, &n, &st);
  if (seen == Seen::Absent) return fail(parent_exists(key) ? kFileNotFound : kPathNotFound);
  if (seen == Seen::OverlayDir || (seen == Seen::Real && st.is_dir)) return fail(kAccessDenied);
  // The mark stays in nodes_ to hide the file on the disk. Handles still open keep the content
  // through their own reference.
  Node& gone = nodes_[key];
  gone = Node{};
  gone.present = false;
  own_error_ = true;
  error_ = 0;
  return 0;
}

int DryEnv::make_dir(const std::string& path, bool as_spelt) {
  const std::string key = key_of(path);
  Node* n = nullptr;
  DirEntry st;
  if (look(path, key, &n, &st) != Seen::Absent) return fail(kFileExists);
  if (!parent_exists(key)) return fail(kPathNotFound);
  Node& fresh = nodes_[key];
  fresh = Node{};
  fresh.is_dir = true;
  // The name stored here is what find() and host_path() show later: the caller's spelling, or
  // lower case from the key.
  fresh.name = as_spelt ? last_part(path) : last_part(key);
  // A folder has no bytes, but stat() and find() take its time and number from `data`, so it must
  // not be null.
  fresh.data = std::make_shared<DryContent>();
  fresh.data->mtime = real_->now();
  fresh.data->ino = next_ino();
  own_error_ = true;
  error_ = 0;
  return 0;
}

int DryEnv::mkdir(const std::string& path) { return make_dir(path, false); }
int DryEnv::mkdir_as_spelt(const std::string& path) { return make_dir(path, true); }

int DryEnv::rmdir(const std::string& path) {
  const std::string key = key_of(path);
  Node* n = nullptr;
  DirEntry st;
  const Seen seen = look(path, key, &n, &st);
  if (seen == Seen::Absent) return fail(kFileNotFound);
  if (seen == Seen::OverlayFile || (seen == Seen::Real && !st.is_dir)) return fail(kPathNotFound);
  std::string inside = path;
  while (!inside.empty() && (inside.back() == '\\' || inside.back() == '/')) inside.pop_back();
  inside += "\\*.*";
  std::vector<DirEntry> files, dirs;
  // The emptiness test uses this object's own find(): files made in the overlay keep the folder,
  // and files removed there do not. A search that fails also refuses the removal.
  if (find(inside, FindAttr::Normal, &files) != 0 || find(inside, FindAttr::Directory, &dirs) != 0 ||
      !files.empty() || !dirs.empty())
    return fail(kAccessDenied);
  Node& gone = nodes_[key];
  gone = Node{};
  gone.present = false;
  gone.is_dir = true;
  own_error_ = true;
  error_ = 0;
  return 0;
}

int DryEnv::stat(const std::string& path, DirEntry* out) {
  const std::string key = key_of(path);
  Node* n = nullptr;
  DirEntry st;
  switch (look(path, key, &n, &st)) {
    case Seen::OverlayFile:
    case Seen::OverlayDir:
      *out = DirEntry{};
      out->name = n->name;
      out->is_dir = n->is_dir;
      out->size = n->is_dir ? 0 : n->data->size;
      out->mtime = n->data->mtime;
      out->dev = kDev;
      out->ino = n->data->ino;
      own_error_ = true;
      error_ = 0;
      return 0;
    case Seen::Real:
      *out = st;
      passed();
      return 0;
    default:
      return fail(parent_exists(key) ? kFileNotFound : kPathNotFound);
  }
}

int DryEnv::sync_dir(const std::string& path) {
  (void)path;
  // Changes are held in memory, so there is nothing to flush and success is reported for any path,
  // without a look whether the folder exists.
  return 0;
}

std::unique_ptr<File> DryEnv::open_dir(const std::string& path) {
  (void)path;
  return std::make_unique<DryDirFile>();
}

// The dry run's archiver when no scratch folder can be had: the bundle
// takes the packet's bytes as they are, and any other command (a bundle
// test) ends with exit code 0.
int DryEnv::append_only(const std::vector<std::string>& argv, int* exit_code) {
  *exit_code = 0;
  // At least a program, a bundle and a packet are needed; the last two arguments are taken as
  // bundle and packet.
  if (argv.size() < 3) return 0;
  const std::string& bundle = argv[argv.size() - 2];
  const std::string& packet = argv.back();
  if (!absolute_host(bundle) || !absolute_host(packet) || bundle == argv[0]) return 0;
  std::unique_ptr<File> in = open(packet, OpenMode::reader());
  if (!in) return 0;
  // Both opens are this object's own, so the bundle grows in the overlay and the one on the disk
  // is left alone. A packet of 500 bytes makes it 500 bytes longer.
  std::unique_ptr<File> out = open(bundle, OpenMode::appender(Share::None, /*text=*/false));
  if (!out) return 0;
  std::vector<char> buf(64 * 1024);
  for (int64_t at = 0;;) {
    const long got = in->pread(buf.data(), buf.size(), at);
    if (got <= 0) break;
    out->write(buf.data(), static_cast<size_t>(got));
    at += got;
  }
  return 0;
}

namespace {

// Copies the file `from` as `src` sees it to `to` in `dst` (made anew).
bool copy_between(Env* src, const std::string& from, Env* dst, const std::string& to) {
  std::unique_ptr<File> in = src->open(from, OpenMode::reader());
  if (!in) return false;
  OpenMode m = OpenMode::updater(Share::None, /*create=*/true);
  // Without this, a shorter file copied over a longer one would keep the old tail.
  m.truncate = true;
  std::unique_ptr<File> out = dst->open(to, m);
  if (!out) return false;
  std::vector<char> buf(64 * 1024);
  for (int64_t at = 0;;) {
    const long got = in->pread(buf.data(), buf.size(), at);
    if (got < 0) return false;
    if (got == 0) return true;
    if (out->pwrite(buf.data(), static_cast<size_t>(got), at) != got) return false;
    at += got;
  }
}

// Removes the scratch folder `dir` and the folders and files in it.
void remove_scratch(Env* env, const std::string& dir) {
  // Goes down into the subfolders first, because a folder must be empty before rmdir. Failures are
  // passed over, so something may be left behind.
  std::vector<DirEntry> found;
  if (env->find(dir + "/*.*", FindAttr::Directory, &found) == 0)
    for (const DirEntry& e : found) remove_scratch(env, dir + "/" + e.name);
  if (env->find(dir + "/*.*", FindAttr::Normal, &found) == 0)
    for (const DirEntry& e : found) env->remove(dir + "/" + e.name);
  env->rmdir(dir);
}

}  // namespace

// A new scratch folder outside the node (in $TMPDIR, else /tmp); "" when
// none can be made.
std::string DryEnv::make_scratch() {
  const char* tmp = std::getenv("TMPDIR");
  // A TMPDIR that is not an absolute path is ignored.
  std::string base = tmp && tmp[0] == '/' ? tmp : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // The counter rises with every try, so a name is not used twice by this object. A name already
  // taken or a denied one leads to the next try, while another error ends the search at once.
  for (int tries = 0; tries < 100; ++tries) {
    const std::string dir =
        base + "/orx-try." + std::to_string(real_->process_id()) + "." + std::to_string(++scratches_);
    if (real_->mkdir(dir) == 0) return dir;
    if (real_->last_error() != kFileExists && real_->last_error() != kAccessDenied) break;
  }
  return "";
}

int DryEnv::spawn(const std::vector<std::string>& argv, bool null_stdout, int* exit_code, std::string* error) {
  (void)null_stdout;  // (its output would land among the dry run's lines)
  const std::string scratch = make_scratch();
  if (scratch.empty()) return append_only(argv, exit_code);
  // Every argument that names a file of the node (or one that may be made
  // in a folder of it) is handed over as a copy in a folder of its own,
  // under its own name.
  struct Carried {
    size_t arg;
    std::string copy;
    bool had;
  };
  std::vector<std::string> args = argv;
  std::vector<Carried> carried;
  // Argument 0, the program, is passed on as it is, and so are arguments that are not absolute
  // paths, such as switches.
  for (size_t i = 1; i < argv.size(); ++i) {
    if (!absolute_host(argv[i])) continue;
    DirEntry st;
    // This object's own stat, so a packet that exists only in the overlay is found and copied out
    // too.
    const bool had = stat(argv[i], &st) == 0;
    if (had && st.is_dir) continue;
    if (!had && !parent_exists(key_of(argv[i]))) continue;
    // Numbered by argument, so two files of the same name in different folders do not collide:
    // argument 2, "/node/out/1.pkt", becomes "2/1.pkt" in the scratch folder.
    const std::string sub = scratch + "/" + std::to_string(i);
    const std::string copy = sub + "/" + last_part(argv[i]);
    // One failed copy gives up the whole attempt before the program runs; nothing has come back
    // into the overlay by then, so append_only starts from the same state.
    if (real_->mkdir(sub) != 0 || (had && !copy_between(this, argv[i], real_, copy))) {
      remove_scratch(real_, scratch);
      return append_only(argv, exit_code);
    }
    // A file that does not exist yet is noted as well, so that one the program creates, such as a
    // new bundle, is found afterwards.
    carried.push_back({i, copy, had});
    args[i] = copy;
  }
  const int rc = real_->spawn(args, /*null_stdout=*/true, exit_code, error);
  // Fetched at once, because the calls on real_ for copying back and cleaning up can replace it.
  const int err = real_->last_error();
  // Only `rc` is tested: files are brought back whatever exit code the program ended with.
  if (rc == 0) {
    // What the program left of the files goes back into the overlay.
    for (const Carried& c : carried) {
      DirEntry st;
      if (real_->stat(c.copy, &st) == 0 && !st.is_dir) {
        copy_between(real_, c.copy, this, argv[c.arg]);
      } else if (c.had) {
        // The file was handed over and is gone, so the program deleted it, as an archiver does
        // that moves files into its archive; it is marked as removed here too.
        remove(argv[c.arg]);
      }
    }
  }
  remove_scratch(real_, scratch);
  // A failure without an error number is still reported as one, since 0 would read as success.
  if (rc != 0) return fail(err ? err : kFileNotFound);
  own_error_ = true;
  error_ = 0;
  return 0;
}

// While muted_ is set, the text of this and the two calls below is dropped, not kept for later.
void DryEnv::console(const std::string& text) {
  if (!muted_) real_->console(text);
}

void DryEnv::console_error(const std::string& text) {
  if (!muted_) real_->console_error(text);
}

void DryEnv::clear_eol() {
  if (!muted_) real_->clear_eol();
}

}  // namespace plat
