// Group commit of the message scan: recorded files and directories are
// flushed once per batch, then the deferred marks and deletions are made.
#include "orx_batch.h"


#include <cstdio>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "coding.h"
#include "orx.h"
#include "orx_str.h"

struct BatchSlot {
  std::string path;
  std::unique_ptr<plat::File> file;
  int64_t size = 0;  // size as this program left it
  uint64_t dev = 0, ino = 0;
  bool known = false;  // identity known: the descriptor may be used again
  bool live = false;   // a packet writer that may still be appended to
};

namespace {

struct Action {
  bool mark = false;  // true: set Sent; false: delete
  std::string path;
  // The message file, open since the scan (null: none is held).  With
  // `locked` it is open for reading and writing with others denied and
  // `attribute` is the word read under that lock.
  std::unique_ptr<plat::File> file;
  bool locked = false;
  uint16_t attribute = 0;
};

// The message file the scan has open, until an action takes it.
struct Held {
  std::string path;
  std::unique_ptr<plat::File> file;
  bool locked = false;
  uint16_t attribute = 0;
};

struct Batch {
  std::vector<std::unique_ptr<BatchSlot>> slots;
  std::unordered_map<std::string, BatchSlot*> live;  // packet path -> live writer
  std::vector<std::string> dirs;
  std::vector<Action> actions;
  std::vector<std::string> flags;  // busy flags made for this batch, in order
  std::unordered_set<std::string> flag_set;
  Held held;
  unsigned messages = 0;
  unsigned open_files = 0;  // message descriptors held by the actions
};

Batch& B() {
  static Batch b;
  return b;
}

plat::OpenMode packet_mode() {
  plat::OpenMode m;
  m.access = plat::Access::ReadWrite;
  m.create = true;
  m.share = plat::Share::DenyAll;
  return m;
}

// Turns a live writer into a descriptor kept for the flush only.
void retire(BatchSlot* s) {
  if (!s->live) return;
  s->live = false;
  auto it = B().live.find(s->path);
  if (it != B().live.end() && it->second == s) B().live.erase(it);
}

// A read-only descriptor without lock of the file now open in `writer`
// (taken while the writer still holds its lock, so it names the same file).
std::unique_ptr<plat::File> reader_of(const std::string& path) {
  plat::OpenMode m;
  m.access = plat::Access::Read;
  return plat::env()->open(path, m);
}

// When the identity of `path` is known and already recorded, true.
bool recorded(uint64_t dev, uint64_t ino) {
  for (const auto& s : B().slots)
    if (s->known && s->dev == dev && s->ino == ino) return true;
  return false;
}

void mark_sent_now(const std::string& path) {
  plat::OpenMode m;
  m.access = plat::Access::ReadWrite;
  m.share = plat::Share::DenyAll;
  std::unique_ptr<plat::File> f = plat::env()->open(path, m);
  if (!f) return;  // stays unmarked; met again in the next run
  unsigned char w[2];
  if (f->pread(w, 2, 186) != 2) return;
  put_u16(w, static_cast<uint16_t>(get_u16(w) | 0x0008));
  f->pwrite(w, 2, 186);
}

// Sets Sent through the descriptor held since the scan, with the word read
// under its lock; without a lock, by a fresh open.
void mark_sent(Action& a) {
  if (a.file && a.locked) {
    unsigned char w[2];
    put_u16(w, static_cast<uint16_t>(a.attribute | 0x0008));
    a.file->pwrite(w, 2, 186);
    a.file.reset();
    return;
  }
  a.file.reset();
  mark_sent_now(a.path);
}

void add_action(bool mark, const std::string& path) {
  Batch& b = B();
  Action a;
  a.mark = mark;
  a.path = path;
  if (b.held.file && b.held.path == path) {
    a.file = std::move(b.held.file);
    a.locked = b.held.locked;
    a.attribute = b.held.attribute;
    ++b.open_files;
  }
  b.actions.push_back(std::move(a));
}

void remove_flags() {
  Batch& b = B();
  for (const std::string& f : b.flags) plat::env()->remove(f);
  b.flags.clear();
  b.flag_set.clear();
}

}  // namespace

unsigned batch_file_budget() {
  static unsigned budget = [] {
    // The descriptors of the open message and packet files are what a batch
    // is made of: allow as many as the platform lets this process have.
    const unsigned limit = plat::env()->open_file_limit();
    return limit > kSpareFiles + 16 ? limit - kSpareFiles : 16u;
  }();
  return budget;
}

void batch_hold_message(const std::string& path, std::unique_ptr<plat::File> file, bool locked,
                        uint16_t attribute) {
  batch_file_budget();
  Held& h = B().held;
  h.path = path;
  h.file = std::move(file);
  h.locked = locked;
  h.attribute = attribute;
}

void batch_release_message() { B().held.file.reset(); }

bool batch_holds_flag(const std::string& flag) { return B().flag_set.count(flag) != 0; }

void batch_hold_flag(const std::string& flag) {
  Batch& b = B();
  if (b.flag_set.insert(flag).second) b.flags.push_back(flag);
}

void batch_forget_flags() {
  B().flags.clear();
  B().flag_set.clear();
}

std::string batch_dir_of(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && (p.back() == '\\' || p.back() == '/') &&
         !(p.size() == 3 && p[1] == ':'))
    p.pop_back();
  size_t cut = p.find_last_of("\\/");
  if (cut == std::string::npos) {
    if (p.size() >= 2 && p[1] == ':') return p.substr(0, 2) + "\\";
    return "";
  }
  if (cut == 0) return p.substr(0, 1);
  if (cut == 2 && p[1] == ':') return p.substr(0, 3);
  return p.substr(0, cut);
}

int batch_packet(const std::string& path, PacketFile* out) {
  Batch& b = B();
  auto it = b.live.find(path);
  if (it != b.live.end()) {
    BatchSlot* s = it->second;
    plat::DirEntry st;
    bool same = s->known && plat::env()->stat(path, &st) == 0 && !st.is_dir &&
                st.dev == s->dev && st.ino == s->ino && (st.dev != 0 || st.ino != 0);
    if (same) {
      // The same inode: its size is the one the path shows.
      out->file = s->file.get();
      out->size = st.size;
      out->clean = st.size == s->size;
      out->slot = s;
      return 0;
    }
    retire(s);  // taken away meanwhile: keep the old descriptor for the flush
  }
  std::unique_ptr<plat::File> f = plat::env()->open(path, packet_mode());
  if (!f) {
    int err = plat::env()->last_error();
    return err ? err : plat::kGeneralFailure;
  }
  auto s = std::make_unique<BatchSlot>();
  s->path = path;
  s->known = f->identity(&s->dev, &s->ino) && (s->dev != 0 || s->ino != 0);
  s->file = std::move(f);
  s->size = s->file->size();
  s->live = true;
  out->file = s->file.get();
  out->size = s->size;
  out->clean = false;
  out->slot = s.get();
  b.live[path] = s.get();
  b.slots.push_back(std::move(s));
  return 0;
}

void batch_packet_written(PacketFile* pf, int64_t size) {
  BatchSlot* s = pf->slot;
  if (!s) return;
  s->size = size;
  if (!s->known) {
    // Without an identity the writer cannot be checked before a later use,
    // and its lock would shut out the next open: keep a reader for the
    // flush and let the writer go.
    std::unique_ptr<plat::File> r = reader_of(s->path);
    retire(s);
    if (r) s->file = std::move(r);
  }
  pf->slot = nullptr;
  pf->file = nullptr;
}

void batch_packet_failed(PacketFile* pf) {
  if (pf->slot) retire(pf->slot);
  pf->slot = nullptr;
  pf->file = nullptr;
}

void batch_note_file(const std::string& path, plat::File* writer) {
  uint64_t dev = 0, ino = 0;
  bool known = writer && writer->identity(&dev, &ino) && (dev != 0 || ino != 0);
  if (known && recorded(dev, ino)) return;
  std::unique_ptr<plat::File> r = reader_of(path);
  auto s = std::make_unique<BatchSlot>();
  s->path = path;
  s->dev = dev;
  s->ino = ino;
  s->known = known;
  s->file = std::move(r);
  if (!s->file) {
    // No second descriptor: flush through the writer now instead.
    if (writer && !writer->sync()) {
      log3(2, 5, _ERRFLUSH, path.c_str());
      s->size = -1;  // makes the commit fail
    }
  }
  B().slots.push_back(std::move(s));
}

void batch_note_dir(const std::string& dir) {
  std::string d = dir.empty() ? std::string(".") : dir;
  for (const std::string& x : B().dirs)
    if (x == d) return;
  B().dirs.push_back(d);
}

void batch_mark_sent(const std::string& path) { add_action(true, path); }

void batch_delete(const std::string& path) { add_action(false, path); }

bool batch_pending() {
  const Batch& b = B();
  return !b.slots.empty() || !b.dirs.empty() || !b.actions.empty() || !b.flags.empty();
}

void batch_message_done() {
  Batch& b = B();
  ++b.messages;
  // Room is left for the next message: its file, a packet, a flow file and
  // the reader kept for that flow file's flush.
  if (b.messages >= BATCH_MESSAGES || b.open_files + b.slots.size() + 4 >= batch_file_budget())
    batch_commit();
}

int batch_commit() {
  Batch& b = B();
  bool ok = true;
  // Every file's write-back is started first, so that the disk writes them
  // together; then each flush only waits for its own.
  for (const auto& s : b.slots)
    if (s->file) s->file->start_sync();
  for (const auto& s : b.slots) {
    if (s->size < 0 || (s->file && !s->file->sync())) {
      if (s->size >= 0) log3(2, 5, _ERRFLUSH, s->path.c_str());
      ok = false;
    }
  }
  for (const std::string& d : b.dirs) {
    if (plat::env()->sync_dir(d) != 0) {
      log3(2, 5, _ERRFLUSH, d.c_str());
      ok = false;
    }
  }
  std::vector<Action> actions;
  actions.swap(b.actions);
  b.live.clear();
  b.slots.clear();  // closes the files and releases their locks
  b.dirs.clear();
  b.messages = 0;
  b.open_files = 0;
  if (!ok) {
    if (!actions.empty()) log3(2, 5, _ERRUNMARK);
    actions.clear();  // the message files are closed unmarked
  }
  for (Action& a : actions) {
    if (a.mark) {
      mark_sent(a);
    } else {
      a.file.reset();
      plat::env()->remove(a.path);
    }
  }
  actions.clear();
  remove_flags();
  flush_logs();
  return ok ? 0 : 1;
}
