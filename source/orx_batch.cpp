// Group commit of the message scan: recorded files and directories are
// flushed once per batch, then the deferred marks and deletions are made.
#include "orx_batch.h"

#include <condition_variable>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "coding.h"
#include "orx.h"
#include "orx_pkt.h"
#include "orx_pktcheck.h"
#include "orx_str.h"

struct BatchSlot {
  std::string path;
  std::unique_ptr<plat::File> file;
  int64_t disk = 0;  // size on the disk as this program left it
  uint64_t dev = 0, ino = 0;
  bool known = false;    // identity known: the descriptor may be used again
  bool live = false;     // a packet writer that may still be appended to
  bool failed = false;   // its flush failed already (logged): the batch fails
  uint64_t batch = 0;    // the last batch that recorded it for its flush
  // Packed messages not yet written (write-behind), for offset pending_at.
  std::string pending;
  int64_t pending_at = 0;
  // The batch whose messages in this packet were not all written where
  // they belong (the packet was taken or changed meanwhile): they stay
  // unmarked.  0: none.
  uint64_t lost = 0;
  // Where the last message appended starts (0: it began the packet), until
  // the next message: it can be taken back.  -1: nothing to take back.
  int64_t undo_at = -1;

  // The size the packet has with what it holds back.
  int64_t end() const {
    return pending.empty() ? disk : pending_at + static_cast<int64_t>(pending.size());
  }
};

namespace {

using SlotPtr = std::shared_ptr<BatchSlot>;

struct Action {
  bool mark = false;  // true: set Sent; false: delete
  std::string path;
  // The message file, open since the scan (null: none is held).  With
  // `locked` it is open for reading and writing with others denied and
  // `attribute` is the word read under that lock.
  std::unique_ptr<plat::File> file;
  bool locked = false;
  uint16_t attribute = 0;
  bool done = false;  // marked by the flusher
  BatchSlot* packet = nullptr;  // where the message was packed (null: nowhere)
};

// The message file the scan has open, until an action takes it.
struct Held {
  std::string path;
  std::unique_ptr<plat::File> file;
  bool locked = false;
  uint16_t attribute = 0;
};

// A batch cut off for its flush: what to flush, and what to do after.
struct Flight {
  uint64_t batch = 0;
  std::vector<SlotPtr> slots;
  std::vector<std::string> dirs;
  // In the background the directories are flushed through handles opened
  // beforehand (the Env's calls stay on the scanning thread).
  std::vector<std::unique_ptr<plat::File>> dir_files;
  std::vector<Action> actions;
  unsigned files = 0;  // descriptors it holds
  // Results.
  bool ok = true;
  std::vector<std::string> failed;  // what could not be flushed, for the log
};

// The batch being filled, and what lasts across batches.
struct Batch {
  uint64_t number = 1;        // of the batch being filled
  std::vector<SlotPtr> slots;  // to be flushed with this batch
  std::unordered_map<std::string, SlotPtr> live;  // packet path -> live writer
  std::vector<std::string> dirs;
  std::vector<Action> actions;
  Held held;
  unsigned messages = 0;
  unsigned open_files = 0;  // message descriptors held by the actions
  // Busy flags made by this program, in the order made, with the last
  // batch that wrote to the destination: a flag goes when that batch is
  // done.
  std::vector<std::pair<std::string, uint64_t>> flags;
  std::unordered_map<std::string, size_t> flag_index;  // flag -> position in `flags`
  unsigned in_flight = 0;  // descriptors held by the batch being flushed
  BatchSlot* current = nullptr;  // the packet of the message being packed
  size_t pending = 0;            // bytes held back in all packets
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
  if (it != B().live.end() && it->second.get() == s) B().live.erase(it);
}

// Records the slot for the flush of the batch being filled.
void record(const SlotPtr& s) {
  Batch& b = B();
  if (s->batch == b.number) return;
  s->batch = b.number;
  b.slots.push_back(s);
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
// under its lock.  Uses only the file, never the Env: safe in the flusher.
void mark_held(Action& a) {
  unsigned char w[2];
  put_u16(w, static_cast<uint16_t>(a.attribute | 0x0008));
  a.file->pwrite(w, 2, 186);
  a.file.reset();
  a.done = true;
}

// Sets Sent: through the held descriptor, or without a lock by a fresh open.
void mark_sent(Action& a) {
  if (a.done) return;
  if (a.file && a.locked) {
    mark_held(a);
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
  a.packet = b.current;
  if (b.held.file && b.held.path == path) {
    a.file = std::move(b.held.file);
    a.locked = b.held.locked;
    a.attribute = b.held.attribute;
    ++b.open_files;
  }
  b.actions.push_back(std::move(a));
}

// Removes the flags whose last batch is `upto` or earlier.
void remove_flags(uint64_t upto) {
  Batch& b = B();
  std::vector<std::pair<std::string, uint64_t>> keep;
  for (auto& f : b.flags) {
    if (f.second <= upto) {
      // A flag left behind would keep the destination busy for ever.
      if (plat::env()->remove(f.first) != 0 && plat::env()->last_error() != plat::kFileNotFound) {
        log3(1, 5, _WARNBSY, f.first.c_str());
      }
    } else {
      keep.push_back(std::move(f));
    }
  }
  b.flags.swap(keep);
  b.flag_index.clear();
  for (size_t i = 0; i < b.flags.size(); ++i) b.flag_index[b.flags[i].first] = i;
}

// Runs fn(0) .. fn(n-1), spread over up to `threads` threads (this one
// among them).  Without a second thread all run here.
void spread(size_t n, unsigned threads, const std::function<void(size_t)>& fn) {
  const size_t k = std::min<size_t>(threads, n);
  std::vector<std::thread> helpers;
  auto part = [&fn, n, k](size_t first) {
    for (size_t i = first; i < n; i += k) fn(i);
  };
  size_t started = 1;
  for (; started < k; ++started) {
    try {
      helpers.emplace_back(part, started);
    } catch (...) {
      break;
    }
  }
  if (started < k) {
    // Fewer helpers than planned: the rest runs here, in the same stride.
    for (size_t first = started; first < k; ++first) part(first);
  }
  part(0);
  for (std::thread& t : helpers) t.join();
}

// Threads that flush one batch (the disk takes several flushes at once,
// and the journal joins them).
constexpr unsigned kFlushThreads = 4;

// Flushes what the flight recorded.  `own_files` (the Env allows threads):
// the directories are flushed through the handles opened before, several
// files are flushed at once, and after a good flush the Sent bits are set
// through the held descriptors; the flight's own files are all this
// touches, never the Env.  Else everything runs here, one file after the
// other, and the marks wait for finish().
void flush(Flight& f, bool own_files) {
  // Every file's write-back is started first, so that the disk writes them
  // together; then each flush only waits for its own.
  for (const auto& s : f.slots)
    if (s->file) s->file->start_sync();
  const unsigned threads = own_files ? kFlushThreads : 1;
  std::vector<char> bad(f.slots.size() + f.dirs.size(), 0);
  spread(bad.size(), threads, [&](size_t i) {
    if (i < f.slots.size()) {
      const BatchSlot& s = *f.slots[i];
      if (s.failed) {
        bad[i] = 2;  // logged already
      } else if (s.file && !s.file->sync()) {
        bad[i] = 1;
      }
    } else {
      const size_t d = i - f.slots.size();
      const bool synced = own_files ? f.dir_files[d] && f.dir_files[d]->sync()
                                    : plat::env()->sync_dir(f.dirs[d]) == 0;
      if (!synced) bad[i] = 1;
    }
  });
  for (size_t i = 0; i < bad.size(); ++i) {
    if (bad[i]) f.ok = false;
    if (bad[i] == 1) f.failed.push_back(i < f.slots.size() ? f.slots[i]->path : f.dirs[i - f.slots.size()]);
  }
  if (own_files && f.ok) {
    spread(f.actions.size(), threads, [&f](size_t i) {
      Action& a = f.actions[i];
      if (a.mark && a.file && a.locked) mark_held(a);
    });
  }
}

// The directory handles of a flight flushed on other threads.
void open_dirs(Flight& f) {
  for (const std::string& d : f.dirs) f.dir_files.push_back(plat::env()->open_dir(d));
}

// After the flush, on the scanning thread: the log lines, the rest of the
// marks, the deletions (in order) and the busy flags of the batch.
void finish(Flight& f) {
  for (const std::string& p : f.failed) log3(2, 5, _ERRFLUSH, p.c_str());
  if (!f.ok) {
    if (!f.actions.empty()) log3(2, 5, _ERRUNMARK);
    f.actions.clear();  // the message files are closed unmarked
  }
  for (Action& a : f.actions) {
    if (a.mark) {
      mark_sent(a);
    } else {
      a.file.reset();
      plat::env()->remove(a.path);
    }
  }
  f.actions.clear();
  f.slots.clear();
  f.dir_files.clear();
  remove_flags(f.batch);
  flush_logs();
}

// Packets hold back at most this much each, and all together at most
// kPendingAll, before it is written.
constexpr size_t kPendingEach = 64 * 1024;
constexpr size_t kPendingAll = 1024 * 1024;

// Writes what the packet holds back.  When its path no longer names the
// file of the size this program left (the mailer took it, or another
// program changed it), nothing is written: the slot is retired and this
// batch leaves the messages packed into it unmarked, to be packed again by
// the next run.  Returns false when the write failed.
bool write_out(BatchSlot* s) {
  Batch& b = B();
  if (s->pending.empty()) return true;
  const std::string bytes = std::move(s->pending);
  s->pending.clear();
  b.pending -= std::min(b.pending, bytes.size());
  plat::DirEntry st;
  // (Without time stamps: looking at them would make every later write
  // to the packet update them.)
  const bool same = !s->known || (plat::env()->stat_id(s->path, &st) == 0 && !st.is_dir &&
                                  st.dev == s->dev && st.ino == s->ino && st.size == s->disk);
  if (!same) {
    s->lost = b.number;
    retire(s);
    return true;
  }
  if (s->file->pwrite(bytes.data(), bytes.size(), s->pending_at) != static_cast<long>(bytes.size())) {
    // The failed write left the file at its size before: the terminator
    // goes back where the messages were to start, and a packet that was
    // new (nothing of it is left) goes.
    if (s->pending_at >= static_cast<int64_t>(PKT_HEADER_SIZE)) {
      s->file->pwrite("\0\0", 2, s->pending_at);
    } else if (s->pending_at == 0 && s->file->size() == 0) {
      plat::env()->remove(s->path);
    }
    s->lost = b.number;
    retire(s);
    return false;
  }
  s->disk = s->pending_at + static_cast<int64_t>(bytes.size());
  return true;
}

// Writes what every packet of the batch holds back; the path of one that
// could not be written, or "".
std::string write_out_all() {
  std::string bad;
  for (const SlotPtr& s : B().slots)
    if (!write_out(s.get()) && bad.empty()) bad = s->path;
  return bad;
}

// A packet could not be written: the run ends as when a packet cannot be
// created.  What was packed before into other packets keeps its marks.
[[noreturn]] void fatal_write(const std::string& path) {
  log3(2, 5, _FATALWRT, path.c_str());
  log3(3, 5, "\r\n");
  batch_commit();
  orx_exit(50);
}

// Cuts the batch being filled off into a flight (its packets written
// out); the messages of lost packets are left out of it, unmarked.
std::unique_ptr<Flight> cut() {
  Batch& b = B();
  auto f = std::make_unique<Flight>();
  f->batch = b.number++;
  f->slots.swap(b.slots);
  f->dirs.swap(b.dirs);
  for (Action& a : b.actions) {
    if (a.packet && a.packet->lost == f->batch) {
      if (a.file) --b.open_files;
      continue;  // closed unmarked
    }
    f->actions.push_back(std::move(a));
  }
  b.actions.clear();
  b.current = nullptr;
  f->files = b.open_files + static_cast<unsigned>(f->slots.size() + f->dirs.size());
  b.messages = 0;
  b.open_files = 0;
  return f;
}

// The flusher: one thread that flushes one flight at a time while the scan
// fills the next batch (the group commit).  Its state is never destroyed,
// so that a run ending meanwhile pulls nothing away from under it.
class Flusher {
 public:
  // Takes `f`; false (and `f` left with the caller, who flushes it) when
  // no thread could be started.
  bool submit(std::unique_ptr<Flight>& f) {
    std::unique_lock<std::mutex> lock(mu_);
    if (!started_) {
      try {
        std::thread(&Flusher::loop, this).detach();
      } catch (...) {
        return false;
      }
      started_ = true;
    }
    job_ = std::move(f);
    done_ = false;
    cv_.notify_all();
    return true;
  }
  bool busy() {
    std::lock_guard<std::mutex> lock(mu_);
    return job_ != nullptr;
  }
  // The flight once flushed, waiting for it; null when there is none.
  std::unique_ptr<Flight> take() {
    std::unique_lock<std::mutex> lock(mu_);
    if (!job_) return nullptr;
    cv_.wait(lock, [this] { return done_; });
    done_ = false;
    return std::move(job_);
  }

 private:
  void loop() {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      cv_.wait(lock, [this] { return job_ && !done_; });
      Flight* f = job_.get();
      lock.unlock();
      flush(*f, true);
      lock.lock();
      done_ = true;
      cv_.notify_all();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::unique_ptr<Flight> job_;
  bool done_ = false;
  bool started_ = false;
};

Flusher& flusher() {
  static Flusher* f = new Flusher;  // never destroyed (see above)
  return *f;
}

// Waits for the flight being flushed, if any, and finishes it.  Returns 1
// when its flush failed, else 0.
int settle() {
  std::unique_ptr<Flight> f = flusher().take();
  if (!f) return 0;
  B().in_flight = 0;
  finish(*f);
  return f->ok ? 0 : 1;
}

// Hands the batch being filled to the flusher.
void launch() {
  Batch& b = B();
  const std::string bad = write_out_all();
  if (!bad.empty()) fatal_write(bad);
  std::unique_ptr<Flight> f = cut();
  open_dirs(*f);
  const unsigned files = f->files;
  if (flusher().submit(f)) {
    b.in_flight = files;
  } else {
    flush(*f, true);
    finish(*f);
  }
}

// The name beside a damaged packet that no mailer sends: its stem with
// ".BAD", or ".B00" to ".B99" when that is taken; "" when all are.
std::string aside_name(const std::string& path) {
  const size_t sep = path.find_last_of("\\/:");
  const size_t dot = path.rfind('.');
  const std::string stem = dot != std::string::npos && (sep == std::string::npos || dot > sep)
                               ? path.substr(0, dot)
                               : path;
  for (int i = -1; i < 100; ++i) {
    const std::string name = stem + (i < 0 ? std::string(".BAD") : strf(".B%02d", i));
    plat::DirEntry st;
    if (plat::env()->stat(name, &st) != 0) return name;
  }
  return std::string();
}

// Copies bytes [from, size) of `f` into the new file `to`, flushed with its
// directory entry.  0, or the DOS error.
int copy_aside(plat::File* f, int64_t from, int64_t size, const std::string& to) {
  plat::OpenMode m;
  m.access = plat::Access::Write;
  m.create = true;
  m.exclusive = true;
  m.share = plat::Share::DenyAll;
  std::unique_ptr<plat::File> out = plat::env()->open(to, m);
  if (!out) return plat::env()->last_error() ? plat::env()->last_error() : plat::kGeneralFailure;
  std::vector<char> buf(64 * 1024);
  for (int64_t at = from; at < size;) {
    const long want = static_cast<long>(std::min<int64_t>(static_cast<int64_t>(buf.size()), size - at));
    const long got = f->pread(buf.data(), static_cast<size_t>(want), at);
    if (got <= 0 || out->write(buf.data(), static_cast<size_t>(got)) != got) {
      out.reset();
      plat::env()->remove(to);
      return plat::kWriteFault;
    }
    at += got;
  }
  if (!out->sync() || plat::env()->sync_dir(batch_dir_of(to)) != 0) {
    out.reset();
    plat::env()->remove(to);
    return plat::kWriteFault;
  }
  return 0;
}

// Makes an existing packet fit to be appended to: a cut-off end is left
// to the packet writer's tail repair (not `clean`); bytes behind what can
// be read are moved to a file beside it; a file that is no packet is moved
// aside whole and a new packet started.  0, or the DOS error when that
// could not be done (the packet then stays as it was).
int prepare_packet(const std::string& path, std::unique_ptr<plat::File>* f, int64_t* size,
                   bool* clean) {
  PktCheck pc;
  if (pkt_check(f->get(), *size, &pc) != 0) return plat::kReadFault;
  switch (pc.shape) {
    case PktShape::kWhole:
      *clean = true;
      return 0;
    case PktShape::kCutOff:
      *clean = false;  // the tail repair of the packet writer
      return 0;
    case PktShape::kTrailing: {
      // The readable part stays; what is behind it is kept beside it,
      // on the disk before the packet is cut.
      const std::string aside = aside_name(path);
      if (aside.empty()) return plat::kFileExists;
      if (int err = copy_aside(f->get(), pc.aside_from, pc.size, aside); err != 0) return err;
      if (!(*f)->truncate(pc.keep + 2) ||
          (pc.aside_from == pc.keep && (*f)->pwrite("\0\0", 2, pc.keep) != 2)) {
        return plat::kWriteFault;
      }
      log3(1, 5, _WARNJUNK, path.c_str(), aside.c_str());
      *size = pc.keep + 2;
      *clean = true;
      return 0;
    }
    case PktShape::kNotPacket: {
      // Nothing of it can be appended to: it is kept whole beside, and a
      // new packet is started in its place.
      f->reset();
      std::string aside;
      int err = plat::kFileExists;
      while (err == plat::kFileExists) {
        aside = aside_name(path);
        if (aside.empty()) return plat::kFileExists;
        err = plat::env()->rename(path, aside);
      }
      if (err != 0) return err;
      batch_note_dir(batch_dir_of(aside));
      log3(1, 5, _WARNNOPKT, path.c_str(), aside.c_str());
      *f = plat::env()->open(path, packet_mode());
      if (!*f) return plat::env()->last_error() ? plat::env()->last_error() : plat::kGeneralFailure;
      *size = (*f)->size();
      *clean = false;
      return *size == 0 ? 0 : prepare_packet(path, f, size, clean);
    }
  }
  return 0;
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
  B().current = nullptr;
  Held& h = B().held;
  h.path = path;
  h.file = std::move(file);
  h.locked = locked;
  h.attribute = attribute;
}

void batch_release_message() { B().held.file.reset(); }

bool batch_holds_flag(const std::string& flag) { return B().flag_index.count(flag) != 0; }

void batch_hold_flag(const std::string& flag) {
  Batch& b = B();
  auto it = b.flag_index.find(flag);
  if (it != b.flag_index.end()) {
    b.flags[it->second].second = b.number;
  } else {
    b.flag_index.emplace(flag, b.flags.size());
    b.flags.emplace_back(flag, b.number);
  }
}

void batch_forget_flags() {
  B().flags.clear();
  B().flag_index.clear();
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
    // Ours, as this program left it (checked when it is written out).
    const SlotPtr& s = it->second;
    record(s);
    out->file = s->file.get();
    out->size = s->end();
    out->clean = true;
    out->slot = s.get();
    b.current = s.get();
    return 0;
  }
  std::unique_ptr<plat::File> f = plat::env()->open(path, packet_mode());
  if (!f) {
    int err = plat::env()->last_error();
    return err ? err : plat::kGeneralFailure;
  }
  int64_t size = f->size();
  bool clean = false;
  if (size != 0) {
    if (int err = prepare_packet(path, &f, &size, &clean); err != 0) return err;
  }
  auto s = std::make_shared<BatchSlot>();
  s->path = path;
  s->known = f->identity(&s->dev, &s->ino) && (s->dev != 0 || s->ino != 0);
  s->file = std::move(f);
  s->disk = size;
  s->live = true;
  out->file = s->file.get();
  out->size = s->disk;
  out->clean = clean;
  out->slot = s.get();
  b.live[path] = s;
  record(s);
  b.current = s.get();
  return 0;
}

void batch_packet_append(PacketFile* pf, const std::string& bytes, int64_t pos, int64_t disk) {
  Batch& b = B();
  BatchSlot* s = pf->slot;
  if (s->pending.empty()) {
    s->pending_at = pos;
    s->disk = disk;
    s->pending = bytes;
  } else {
    // After the terminator held back last.
    s->pending.resize(s->pending.size() - 2);
    s->pending += bytes;
    b.pending -= 2;
  }
  b.pending += bytes.size();
  s->undo_at = pos;
  pf->slot = nullptr;
  pf->file = nullptr;
  if (!s->known) {
    // Without an identity the writer cannot be checked before a later
    // write, and its lock would shut out the next open: written now, then
    // a reader is kept for the flush and the writer let go.  (Only in the
    // batch that made it, before any flush can see it.)
    if (!write_out(s)) fatal_write(s->path);
    std::unique_ptr<plat::File> r = reader_of(s->path);
    retire(s);
    if (r) s->file = std::move(r);
    return;
  }
  if (s->disk == 0 || s->pending.size() >= kPendingEach) {
    // (A new packet gets its header and first message at once: the mailer
    // never meets an empty packet file.)
    if (!write_out(s)) fatal_write(s->path);
  } else if (b.pending >= kPendingAll) {
    const std::string bad = write_out_all();
    if (!bad.empty()) fatal_write(bad);
  }
}

void batch_packet_takeback() {
  Batch& b = B();
  BatchSlot* s = b.current;
  if (!s || s->undo_at < 0) return;
  const int64_t pos = s->undo_at;
  s->undo_at = -1;
  if (!s->pending.empty() && pos >= s->pending_at) {
    // Still held back: it is not written at all.
    const size_t keep = static_cast<size_t>(pos - s->pending_at);
    b.pending -= std::min(b.pending, s->pending.size() - keep);
    if (keep == 0) {
      s->pending.clear();  // the file ends with its terminator there
    } else {
      s->pending.resize(keep);
      s->pending.append(2, '\0');
      b.pending += 2;
    }
    return;
  }
  if (!s->live) return;  // (the descriptor kept may be a reader)
  if (pos == 0) {
    // It began the packet: nothing of it is left.
    s->file->truncate(0);
    plat::env()->remove(s->path);
    retire(s);
    s->disk = 0;
    return;
  }
  if (s->file->truncate(pos + 2) && s->file->pwrite("\0\0", 2, pos) == 2) s->disk = pos + 2;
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
  auto s = std::make_shared<BatchSlot>();
  s->path = path;
  s->dev = dev;
  s->ino = ino;
  s->known = known;
  s->file = std::move(r);
  if (!s->file) {
    // No second descriptor: flush through the writer now instead.
    if (writer && !writer->sync()) {
      log3(2, 5, _ERRFLUSH, path.c_str());
      s->failed = true;  // makes the commit fail
    }
  }
  record(s);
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
  return !b.slots.empty() || !b.dirs.empty() || !b.actions.empty() || !b.flags.empty() ||
         !b.live.empty() || flusher().busy();
}

void batch_message_done() {
  Batch& b = B();
  ++b.messages;
  // Room is left for the next message: its file, a packet, a flow file and
  // the reader kept for that flow file's flush.
  const unsigned held =
      b.open_files + static_cast<unsigned>(b.slots.size() + b.live.size()) + b.in_flight;
  if (b.messages < BATCH_MESSAGES && held + 4 < batch_file_budget()) return;
  if (!plat::env()->threads_ok()) {
    batch_commit();
    return;
  }
  // The batch before must be done (each flush costs about the same,
  // whatever its size: batches are not handed over any earlier).
  settle();
  if (b.live.size() + 4 >= batch_file_budget() / 2) {
    // Too many packets held open: the flight keeps them for its flush and
    // closes them after.
    for (auto& [path, s] : b.live) s->live = false;
    b.live.clear();
  }
  launch();
}

void batch_wait() { settle(); }

int batch_commit() {
  Batch& b = B();
  const std::string bad = write_out_all();
  if (!bad.empty()) {
    log3(2, 5, _FATALWRT, bad.c_str());
    log3(3, 5, "\r\n");
  }
  std::unique_ptr<Flight> f = cut();
  const bool own_files = plat::env()->threads_ok();
  int rc = 0;
  if (own_files) {
    // Flushed at once, while the flusher may still be at the batch before:
    // this flush covers what that one wrote as well.
    open_dirs(*f);
    flush(*f, true);
    rc = settle();
  } else {
    flush(*f, false);
  }
  finish(*f);
  if (!f->ok) rc = 1;
  // The packets are closed (and their locks released).
  for (auto& [path, s] : b.live) s->live = false;
  b.live.clear();
  if (!bad.empty()) orx_exit(50);
  return rc;
}
