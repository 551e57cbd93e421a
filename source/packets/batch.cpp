// Group commit of the message scan: recorded files and directories are
// flushed once per batch, then the deferred actions are done.
#include "packets/batch.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/files.h"
#include "common/log.h"
#include "core/run_state.h"
#include "outbound/busy.h"
#include "packets/texts.h"

namespace {

// A flow or request file written in the batch: a descriptor of its own
// (no lock) for the flush.
struct Note {
  std::string path;
  std::unique_ptr<plat::File> file;
  uint64_t dev = 0, ino = 0;
  bool known = false;
  bool failed = false;  // its flush failed already (logged): the batch fails
};
using NoteRef = std::shared_ptr<Note>;

// A batch cut off for its flush: what to flush, and what to do after.
struct Flight {
  uint64_t batch = 0;
  std::vector<PacketRef> packets;
  std::vector<NoteRef> notes;
  std::vector<std::string> dirs;
  // In the background the directories are flushed through handles opened
  // beforehand (the Env's calls stay on the scanning thread).
  std::vector<std::unique_ptr<plat::File>> dir_files;
  std::vector<Deferred> actions;
  unsigned files = 0;  // descriptors it holds
  // Results.
  bool ok = true;
  std::vector<std::string> failed;  // what could not be flushed, for the log
};

// The batch being filled, and what lasts across batches.
struct Batch {
  std::vector<NoteRef> notes;
  std::vector<std::string> dirs;
  std::vector<Deferred> actions;
  unsigned messages = 0;
  unsigned open_files = 0;  // descriptors held by the actions
  bool packed = false;      // the message being packed went into a packet
  // The packet writer's claims on busy flags, in the order made, with the
  // last batch that wrote to the destination: a claim is given back when
  // that batch is done.
  std::vector<std::pair<std::string, uint64_t>> flags;
  std::unordered_map<std::string, size_t> flag_index;  // flag -> position in `flags`
  unsigned in_flight = 0;  // descriptors held by the batch being flushed
};

Batch& B() {
  static Batch b;
  return b;
}

// Gives back the claims on flags whose last batch is `upto` or earlier.
void remove_flags(uint64_t upto) {
  Batch& b = B();
  std::vector<std::pair<std::string, uint64_t>> keep;
  for (auto& f : b.flags) {
    if (f.second <= upto) {
      busy_release(f.first);
    } else {
      keep.push_back(std::move(f));
    }
  }
  b.flags.swap(keep);
  b.flag_index.clear();
  for (size_t i = 0; i < b.flags.size(); ++i) b.flag_index[b.flags[i].first] = i;
}

// The threads that help flush: started when first wanted and kept for the
// rest of the run (never destroyed, like the flusher below, so that a run
// ending meanwhile pulls nothing away from under them).  Each job is a
// range of indices; its caller works on it too, and waits until every
// index is done.  Two jobs may run at once (the flusher's and the final
// commit's).
// Set in a forked child (see fresh_threads_in_child).
bool g_forked_child = false;
bool forked_child() { return g_forked_child; }

class Crew {
 public:
  // Runs fn(0) .. fn(n-1) on up to `threads` threads, this one among them.
  void run(size_t n, unsigned threads, const std::function<void(size_t)>& fn) {
    if (n == 0) return;
    Job job;
    job.fn = &fn;
    job.n = n;
    const size_t helpers = forked_child() ? 0 : std::min<size_t>(threads, n) - 1;
    job.helpers = helpers;
    {
      std::lock_guard<std::mutex> lock(mu_);
      while (started_ < helpers && start()) ++started_;
      jobs_.push_back(&job);
    }
    if (helpers > 0) cv_.notify_all();
    work_on(job);
    std::unique_lock<std::mutex> lock(mu_);
    done_cv_.wait(lock, [&job] { return job.done == job.n && job.users == 0; });
    jobs_.erase(std::find(jobs_.begin(), jobs_.end(), &job));
  }

 private:
  struct Job {
    const std::function<void(size_t)>* fn = nullptr;
    size_t n = 0;
    std::atomic<size_t> next{0};
    size_t done = 0;   // under mu_
    size_t users = 0;  // helpers at work on it, under mu_
    size_t helpers = 0;  // at most this many
  };

  bool start() {
    try {
      std::thread(&Crew::loop, this).detach();
      return true;
    } catch (...) {
      return false;  // the threads there are do the work
    }
  }

  // Takes indices of `job` until none is left.
  void work_on(Job& job) {
    size_t did = 0;
    for (size_t i; (i = job.next.fetch_add(1)) < job.n; ++did) (*job.fn)(i);
    if (did == 0) return;
    std::lock_guard<std::mutex> lock(mu_);
    job.done += did;
    if (job.done == job.n) done_cv_.notify_all();
  }

  // A job with an index left that wants another helper, or null.
  Job* open_job() {
    for (Job* j : jobs_)
      if (j->next.load() < j->n && j->users < j->helpers) return j;
    return nullptr;
  }

  void loop() {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      // (The indices are taken without the lock: the job found is kept, a
      // second look could find it taken up meanwhile.)
      Job* j = nullptr;
      cv_.wait(lock, [this, &j] { return (j = open_job()) != nullptr; });
      ++j->users;
      lock.unlock();
      work_on(*j);
      lock.lock();
      if (--j->users == 0) done_cv_.notify_all();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_, done_cv_;
  std::vector<Job*> jobs_;
  size_t started_ = 0;
};

// A process forked from this one (a test that kills a child at a chosen
// write) holds none of these threads, and a lock one of them held at the
// fork would stay held there: the child starts with a crew and a flusher
// of its own (the parent's are left as they are, never destroyed) that
// start no thread (threads started after a fork are not supported
// everywhere): everything runs on the child's one thread.
void fresh_threads_in_child();
void reset_in_forked_child() {
  static std::once_flag once;
  std::call_once(once, [] { pthread_atfork(nullptr, nullptr, fresh_threads_in_child); });
}

Crew*& crew_slot() {
  static Crew* c = (reset_in_forked_child(), new Crew);  // never destroyed (see above)
  return c;
}

Crew& crew() { return *crew_slot(); }

// Runs fn(0) .. fn(n-1), spread over up to `threads` threads (this one
// among them).  Without a second thread all run here.
void spread(size_t n, unsigned threads, const std::function<void(size_t)>& fn) {
  if (threads <= 1 || n <= 1) {
    for (size_t i = 0; i < n; ++i) fn(i);
    return;
  }
  crew().run(n, threads, fn);
}

// Threads that flush one batch (the disk takes several flushes at once,
// and the journal joins them: the more wait together, the fewer commits
// of the journal they wait for).
constexpr unsigned kFlushThreads = 32;
// Threads that do the actions' fast parts (positional writes into files
// of one folder, which wait for each other in the file system beyond a
// few).
constexpr unsigned kActionThreads = 4;

// Flushes what the flight recorded.  `own_files` (the Env allows threads):
// the directories are flushed through the handles opened before, several
// files are flushed at once, and after a good flush the actions' fast
// parts are done; the flight's own files are all this touches, never the
// Env.  Else everything runs here, one file after the other, and the
// actions wait for finish().
void flush(Flight& f, bool own_files) {
  // Every file's write-back is started first, so that the disk writes them
  // together; then each flush only waits for its own.
  for (const PacketRef& s : f.packets)
    if (s->file) s->file->start_sync();
  for (const NoteRef& s : f.notes)
    if (s->file) s->file->start_sync();
  const unsigned threads = own_files ? kFlushThreads : 1;
  const size_t np = f.packets.size(), nn = f.notes.size();
  std::vector<char> bad(np + nn + f.dirs.size(), 0);
  spread(bad.size(), threads, [&](size_t i) {
    if (i < np) {
      const PacketSlot& s = *f.packets[i];
      if (s.file && !s.file->sync()) bad[i] = 1;
    } else if (i < np + nn) {
      const Note& s = *f.notes[i - np];
      if (s.failed) {
        bad[i] = 2;  // logged already
      } else if (s.file && !s.file->sync()) {
        bad[i] = 1;
      }
    } else {
      const size_t d = i - np - nn;
      const bool synced = own_files ? f.dir_files[d] && f.dir_files[d]->sync()
                                    : plat::env()->sync_dir(f.dirs[d]) == 0;
      if (!synced) bad[i] = 1;
    }
  });
  for (size_t i = 0; i < bad.size(); ++i) {
    if (bad[i]) f.ok = false;
    if (bad[i] != 1) continue;
    f.failed.push_back(i < np        ? f.packets[i]->path
                       : i < np + nn ? f.notes[i - np]->path
                                     : f.dirs[i - np - nn]);
  }
  if (own_files && f.ok) {
    spread(f.actions.size(), own_files ? kActionThreads : 1, [&f](size_t i) {
      Deferred& a = f.actions[i];
      if (a.fast && a.fast(a)) a.done = true;
    });
  }
}

// The directory handles of a flight flushed on other threads.
void open_dirs(Flight& f) {
  for (const std::string& d : f.dirs) f.dir_files.push_back(plat::env()->open_dir(d));
}

// After the flush, on the scanning thread: the log lines, the rest of the
// actions (in order) and the busy flags of the batch.
void finish(Flight& f) {
  for (const std::string& p : f.failed) log_line(kError, kScreenAndMainLog, kCouldNotFlush, shown_path(p).c_str());
  if (!f.ok) {
    if (!f.actions.empty()) log_line(kError, kScreenAndMainLog, kStayUnmarked);
    f.actions.clear();  // the message files are closed unmarked
  }
  for (Deferred& a : f.actions) {
    if (!a.done && !(a.fast && a.fast(a)) && a.slow) a.slow(a);
    a.file.reset();
    if (a.counts_out) ++run.stats.netmail_out;
  }
  f.actions.clear();
  f.packets.clear();
  f.notes.clear();
  f.dir_files.clear();
  remove_flags(f.batch);
  flush_logs();
}

// Adds the directory `dir` ("" is the current directory) to `dirs` unless
// it is there.
void add_dir(std::vector<std::string>* dirs, const std::string& dir) {
  std::string d = dir.empty() ? std::string(".") : dir;
  for (const std::string& x : *dirs)
    if (x == d) return;
  dirs->push_back(d);
}

// Cuts the batch being filled off into a flight; the actions of messages
// whose packet lost them are left out of it, unmarked.
std::unique_ptr<Flight> cut() {
  Batch& b = B();
  auto f = std::make_unique<Flight>();
  f->batch = pkt_batch();
  std::vector<std::string> packet_dirs;
  f->packets = pkt_cut(&packet_dirs);
  f->notes.swap(b.notes);
  f->dirs.swap(b.dirs);
  for (const std::string& d : packet_dirs) add_dir(&f->dirs, d);
  for (Deferred& a : b.actions) {
    if (a.packet && a.packet->lost == f->batch) {
      if (a.file) --b.open_files;
      continue;  // closed unmarked
    }
    f->actions.push_back(std::move(a));
  }
  b.actions.clear();
  f->files = b.open_files + static_cast<unsigned>(f->packets.size() + f->notes.size() + f->dirs.size());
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
    if (forked_child()) return false;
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
  // True while a flight is being flushed (not yet done).
  bool flushing() {
    std::lock_guard<std::mutex> lock(mu_);
    return job_ != nullptr && !done_;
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

Flusher*& flusher_slot() {
  static Flusher* f = (reset_in_forked_child(), new Flusher);  // never destroyed (see above)
  return f;
}

Flusher& flusher() { return *flusher_slot(); }

void fresh_threads_in_child() {
  g_forked_child = true;
  crew_slot() = new Crew;
  flusher_slot() = new Flusher;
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

// Hands the batch being filled to the flusher.  Returns "" or the path of
// a packet whose held-back write failed (nothing is handed over then).
std::string launch() {
  Batch& b = B();
  std::string bad = pkt_write_out_all();
  if (!bad.empty()) return bad;
  std::unique_ptr<Flight> f = cut();
  open_dirs(*f);
  const unsigned files = f->files;
  if (flusher().submit(f)) {
    b.in_flight = files;
  } else {
    flush(*f, true);
    finish(*f);
  }
  return bad;
}

// A note of the batch being filled for the same file, by identity.
bool noted(uint64_t dev, uint64_t ino) {
  for (const NoteRef& s : B().notes)
    if (s->known && s->dev == dev && s->ino == ino) return true;
  return false;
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

void batch_note_packed(bool packed) { B().packed = packed; }

void batch_defer(Deferred d) {
  Batch& b = B();
  d.packet = pkt_current();
  d.done = false;
  d.counts_out = b.packed;
  b.packed = false;
  if (d.file) ++b.open_files;
  b.actions.push_back(std::move(d));
}

void batch_hold_flag(const std::string& flag) {
  Batch& b = B();
  auto it = b.flag_index.find(flag);
  if (it != b.flag_index.end()) {
    busy_release(flag);  // (the batch keeps one claim)
    b.flags[it->second].second = pkt_batch();
  } else {
    b.flag_index.emplace(flag, b.flags.size());
    b.flags.emplace_back(flag, pkt_batch());
  }
}

void batch_forget_flags() {
  B().flags.clear();
  B().flag_index.clear();
}

void batch_note_file(const std::string& path, plat::File* writer) {
  uint64_t dev = 0, ino = 0;
  const bool known = writer && writer->identity(&dev, &ino) && (dev != 0 || ino != 0);
  if (known && noted(dev, ino)) return;
  auto s = std::make_shared<Note>();
  s->path = path;
  s->dev = dev;
  s->ino = ino;
  s->known = known;
  // (Taken while the writer still holds its lock, so it names the same file.)
  s->file = plat::env()->open(path, plat::OpenMode::reader());
  if (!s->file) {
    // No second descriptor: flush through the writer now instead.
    if (writer && !writer->sync()) {
      log_line(kError, kScreenAndMainLog, kCouldNotFlush, shown_path(path).c_str());
      s->failed = true;  // makes the commit fail
    }
  }
  B().notes.push_back(s);
}

void batch_note_dir(const std::string& dir) { add_dir(&B().dirs, dir); }

bool batch_pending() {
  const Batch& b = B();
  return pkt_pending() || !b.notes.empty() || !b.dirs.empty() ||
         !b.actions.empty() || !b.flags.empty() || flusher().busy();
}

std::string batch_message_done() {
  Batch& b = B();
  ++b.messages;
  // Room is left for the next message: its file, a packet, a flow file and
  // the reader kept for that flow file's flush.
  const unsigned held = b.open_files +
                        static_cast<unsigned>(pkt_batch_count() + pkt_open_count() + b.notes.size()) +
                        b.in_flight;
  const bool room = held + 4 < batch_file_budget();
  if (b.messages < BATCH_MESSAGES && room) return std::string();
  if (!plat::env()->threads_ok()) {
    std::string bad;
    batch_commit(&bad);
    return bad;
  }
  // Each flush costs about the same, whatever its size: a batch is not
  // handed over any earlier, and while the batch before is still being
  // flushed this one grows on, as far as the descriptors allow, rather
  // than the scan waiting for it.
  if (room && flusher().flushing()) return std::string();
  settle();
  // Too many packets held open: the flight keeps them for its flush and
  // closes them after.
  if (pkt_open_count() + 4 >= batch_file_budget() / 2) pkt_close_all();
  return launch();
}

int batch_commit(std::string* write_failed) {
  const std::string bad = pkt_write_out_all();
  if (write_failed) *write_failed = bad;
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
  pkt_close_all();
  return rc;
}
