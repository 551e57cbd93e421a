// The packet files of the message scan: kept open, written behind, checked
// before each write, made fit when taken, and taken back on request.
#include "packets/files.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "common/files.h"
#include "common/log.h"
#include "common/text.h"
#include "packets/check.h"
#include "packets/header.h"
#include "packets/texts.h"

namespace {

// Packets hold back at most this much each, and all together at most
// kPendingAll, before it is written.
constexpr size_t kPendingEach = 64 * 1024;
constexpr size_t kPendingAll = 1024 * 1024;

struct Packets {
  uint64_t batch = 1;                             // the batch being filled
  std::vector<PacketRef> touched;                 // written in that batch
  std::unordered_map<std::string, PacketRef> live;  // path -> kept open
  PacketSlot* current = nullptr;                  // of the message being packed
  size_t pending = 0;                             // bytes held back in all
  // Directories whose new entries could not be flushed at once: the flush
  // of the batch being filled takes them along.
  std::vector<std::string> dirs;
};

Packets& P() {
  static Packets p;
  return p;
}

int error_or_general() {
  const int e = plat::env()->last_error();
  return e ? e : plat::kGeneralFailure;
}

// Turns a writer kept open into a descriptor kept for the flush only.
void retire(PacketSlot* s) {
  if (!s->live) return;
  s->live = false;
  auto it = P().live.find(s->path);
  if (it != P().live.end() && it->second.get() == s) P().live.erase(it);
}

// Records the packet for the flush of the batch being filled.
void touch(const PacketRef& s) {
  Packets& p = P();
  if (s->batch == p.batch) return;
  s->batch = p.batch;
  p.touched.push_back(s);
}

// Writes what the packet holds back.  When its path no longer names the
// file of the size this program left (the mailer took it, or another
// program changed it), nothing is written: the packet is retired and the
// messages packed into it in this batch stay unmarked, to be packed again by
// the next run.  Returns false when the write failed.
bool write_out(PacketSlot* s) {
  Packets& p = P();
  if (s->pending.empty()) return true;
  const std::string bytes = std::move(s->pending);
  s->pending.clear();
  p.pending -= std::min(p.pending, bytes.size());
  plat::DirEntry st;
  // (Without time stamps: looking at them would make every later write
  // to the packet update them.)
  const bool same = !s->known || (plat::env()->stat_id(s->path, &st) == 0 && !st.is_dir &&
                                  st.dev == s->dev && st.ino == s->ino && st.size == s->disk);
  if (!same) {
    s->lost = p.batch;
    retire(s);
    return true;
  }
  if (s->file->pwrite(bytes.data(), bytes.size(), s->pending_at) != static_cast<long>(bytes.size())) {
    // The failed write left the file at its size before: the terminator
    // goes back where the messages were to start, and a packet that was
    // new (nothing of it is left) goes.
    if (s->pending_at >= static_cast<int64_t>(kPacketHeaderSize)) {
      s->file->pwrite("\0\0", 2, s->pending_at);
    } else if (s->pending_at == 0 && s->file->size() == 0) {
      plat::env()->remove(s->path);
    }
    s->lost = p.batch;
    retire(s);
    return false;
  }
  s->disk = s->pending_at + static_cast<int64_t>(bytes.size());
  return true;
}

}  // namespace

std::string pkt_aside_name(const std::string& path) {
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

int pkt_move_aside(const std::string& path, bool no_packet) {
  for (;;) {
    const std::string aside = pkt_aside_name(path);
    if (aside.empty()) return plat::kFileExists;
    const int err = plat::env()->rename(path, aside);
    if (err == plat::kFileExists) continue;  // (made meanwhile: the next name)
    if (err != 0) return err;
    // The new name on the disk at once: a file deleted after it (in the
    // same batch) may have given its mail up for it.
    if (plat::env()->sync_dir(dir_of(aside)) != 0) {
      std::vector<std::string>& dirs = P().dirs;
      if (std::find(dirs.begin(), dirs.end(), dir_of(aside)) == dirs.end()) dirs.push_back(dir_of(aside));
    }
    if (no_packet) {
      log_line(kWarning, kScreenAndMainLog, kNotAPacketMovedAside, shown_path(path).c_str(), shown_path(aside).c_str());
    } else {
      log_line(kWarning, kScreenAndMainLog, kBytesMovedAside, shown_path(path).c_str(), shown_path(aside).c_str());
    }
    return 0;
  }
}

namespace {

// Copies bytes [from, size) of `f` into the new file `to`, flushed with its
// directory entry.  0, or the DOS error.
int copy_aside(plat::File* f, int64_t from, int64_t size, const std::string& to) {
  std::unique_ptr<plat::File> out = plat::env()->open(to, plat::OpenMode::creator(plat::Share::DenyAll));
  if (!out) return error_or_general();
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
  if (!out->sync() || plat::env()->sync_dir(dir_of(to)) != 0) {
    out.reset();
    plat::env()->remove(to);
    return plat::kWriteFault;
  }
  return 0;
}

plat::OpenMode packet_mode() { return plat::OpenMode::updater(plat::Share::DenyAll, /*create=*/true); }

// Cuts the packet open in `f` (checked as `pc`: no terminator, or what
// cannot be read behind its messages) back to its readable messages and
// ends it with the terminator.  What is behind them is kept in a file
// beside it, on the disk before the packet is cut; nothing of a message
// is ever written over.  0, or the DOS error (the packet then stays as it
// was, or is cut back with what was behind its messages already beside it).
int mend(const std::string& path, plat::File* f, const PktCheck& pc) {
  std::string aside;
  if (pc.aside_from < pc.size) {
    aside = pkt_aside_name(path);
    if (aside.empty()) return plat::kFileExists;
    if (int err = copy_aside(f, pc.aside_from, pc.size, aside); err != 0) return err;
  }
  if (!f->truncate(pc.keep + 2) || f->pwrite("\0\0", 2, pc.keep) != 2) return plat::kWriteFault;
  if (aside.empty()) {
    log_line(kWarning, kScreenAndMainLog, kUnexpectedEnd, shown_path(path).c_str());
  } else {
    log_line(kWarning, kScreenAndMainLog, kBytesMovedAside, shown_path(path).c_str(), shown_path(aside).c_str());
  }
  return 0;
}

// Makes an existing packet fit to be appended to: a packet without its
// terminator gets it, what cannot be read behind its messages is moved to
// a file beside it, a file that is no packet is moved aside whole (in the
// same directory) and a new packet started.  0, or the DOS error when that
// could not be done (the packet then stays as it was).
int prepare_packet(const std::string& path, std::unique_ptr<plat::File>* f, int64_t* size) {
  PktCheck pc;
  if (*size < 0 || pkt_check(f->get(), *size, &pc) != 0) return plat::kReadFault;
  switch (pc.shape) {
    case PktShape::kWhole:
      return 0;
    case PktShape::kNoEnd:
    case PktShape::kTrailing:
      if (int err = mend(path, f->get(), pc); err != 0) return err;
      *size = pc.keep + 2;
      return 0;
    case PktShape::kNotPacket: {
      // Nothing of it can be appended to: it is kept whole beside, and a
      // new packet is started in its place.
      f->reset();
      if (int err = pkt_move_aside(path, true); err != 0) return err;
      *f = plat::env()->open(path, packet_mode());
      if (!*f) return error_or_general();
      *size = (*f)->size();
      return *size == 0 ? 0 : prepare_packet(path, f, size);
    }
  }
  return 0;
}

}  // namespace

void pkt_begin_message() { P().current = nullptr; }

PacketSlot* pkt_current() { return P().current; }

int pkt_open(const std::string& path, PacketFile* out) {
  Packets& p = P();
  auto it = p.live.find(path);
  if (it != p.live.end()) {
    // Ours, as this program left it (checked when it is written out).
    const PacketRef& s = it->second;
    touch(s);
    out->file = s->file.get();
    out->size = s->end();
    out->slot = s.get();
    p.current = s.get();
    return 0;
  }
  std::unique_ptr<plat::File> f = plat::env()->open(path, packet_mode());
  if (!f) return error_or_general();
  int64_t size = f->size();
  if (size != 0) {
    if (int err = prepare_packet(path, &f, &size); err != 0) return err;
  }
  auto s = std::make_shared<PacketSlot>();
  s->path = path;
  s->known = f->identity(&s->dev, &s->ino) && (s->dev != 0 || s->ino != 0);
  s->file = std::move(f);
  s->disk = size;
  s->live = true;
  out->file = s->file.get();
  out->size = s->disk;
  out->slot = s.get();
  p.live[path] = s;
  touch(s);
  p.current = s.get();
  return 0;
}

std::string pkt_append(PacketFile* pf, const std::string& bytes, int64_t pos, int64_t disk) {
  Packets& p = P();
  PacketSlot* s = pf->slot;
  if (s->pending.empty()) {
    s->pending_at = pos;
    s->disk = disk;
    s->pending = bytes;
  } else {
    // After the terminator held back last.
    s->pending.resize(s->pending.size() - 2);
    s->pending += bytes;
    p.pending -= 2;
  }
  p.pending += bytes.size();
  s->undo_at = pos;
  pf->slot = nullptr;
  pf->file = nullptr;
  if (!s->known) {
    // Without an identity the writer cannot be checked before a later
    // write, and its lock would shut out the next open: written now, then
    // a reader is kept for the flush and the writer let go.  (Only in the
    // batch that made it, before any flush can see it.)
    if (!write_out(s)) return s->path;
    std::unique_ptr<plat::File> r = plat::env()->open(s->path, plat::OpenMode::reader());
    retire(s);
    if (r) s->file = std::move(r);
    return std::string();
  }
  if (s->disk == 0 || s->pending.size() >= kPendingEach) {
    // (A new packet gets its header and first message at once: the mailer
    // never meets an empty packet file.)
    if (!write_out(s)) return s->path;
  } else if (p.pending >= kPendingAll) {
    return pkt_write_out_all();
  }
  return std::string();
}

void pkt_failed(PacketFile* pf) {
  if (pf->slot) retire(pf->slot);
  pf->slot = nullptr;
  pf->file = nullptr;
}

void pkt_tail(const PacketFile& pf, int64_t* pos, int64_t* disk) {
  *pos = pf.size - 2;
  *disk = pf.size;
}

PktFit pkt_make_fit(const std::string& path) {
  std::unique_ptr<plat::File> f = plat::env()->open(path, plat::OpenMode::updater(plat::Share::DenyAll));
  if (!f) return PktFit::kLeft;  // (held by another program: the next run)
  const int64_t size = f->size();
  PktCheck pc;
  if (size < 0 || pkt_check(f.get(), size, &pc) != 0) {
    log_line(kError, kScreenAndMainLog, kCouldNotRepair, shown_path(path).c_str());
    return PktFit::kLeft;
  }
  int err = 0;
  switch (pc.shape) {
    case PktShape::kWhole:
      return PktFit::kFit;
    case PktShape::kNoEnd:
    case PktShape::kTrailing:
      err = mend(path, f.get(), pc);
      break;
    case PktShape::kNotPacket:
      f.reset();
      if ((err = pkt_move_aside(path, true)) == 0) return PktFit::kMovedAside;
      break;
  }
  if (err == 0) return PktFit::kFit;
  log_line(kError, kScreenAndMainLog, kCouldNotRepair, shown_path(path).c_str());
  return PktFit::kLeft;
}

void pkt_takeback() {
  Packets& p = P();
  PacketSlot* s = p.current;
  if (!s || s->undo_at < 0) return;
  const int64_t pos = s->undo_at;
  s->undo_at = -1;
  if (!s->pending.empty() && pos >= s->pending_at) {
    // Still held back: it is not written at all.
    const size_t keep = static_cast<size_t>(pos - s->pending_at);
    p.pending -= std::min(p.pending, s->pending.size() - keep);
    if (keep == 0) {
      s->pending.clear();  // the file ends with its terminator there
    } else {
      s->pending.resize(keep);
      s->pending.append(2, '\0');
      p.pending += 2;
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

plat::File* pkt_live_file(const std::string& path) {
  auto it = P().live.find(path);
  return it == P().live.end() ? nullptr : it->second->file.get();
}

uint64_t pkt_batch() { return P().batch; }

std::string pkt_write_out_all() {
  std::string bad;
  for (const PacketRef& s : P().touched)
    if (!write_out(s.get()) && bad.empty()) bad = s->path;
  return bad;
}

std::vector<PacketRef> pkt_cut(std::vector<std::string>* dirs) {
  Packets& p = P();
  std::vector<PacketRef> out;
  out.swap(p.touched);
  dirs->swap(p.dirs);
  p.dirs.clear();
  ++p.batch;
  p.current = nullptr;
  return out;
}

void pkt_close_all() {
  for (auto& [path, s] : P().live) s->live = false;
  P().live.clear();
}

size_t pkt_open_count() { return P().live.size(); }

bool pkt_pending() { return !P().touched.empty() || !P().live.empty() || !P().dirs.empty(); }

size_t pkt_batch_count() { return P().touched.size(); }
