// The FTSC *.MSG folder scan: every message file of the folder is read once
// (header, garble test and text from one read), outbound netmail is handed
// to the packet writer, and the message is marked Sent or deleted once the
// batch holding its packet is on the disk.
#include "stores/ftsc/scan.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "coding.h"
#include "common/dry_run.h"
#include "common/files.h"
#include "common/log.h"
#include "common/text.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "message/current_message.h"
#include "message/garble.h"
#include "message/stored_message.h"
#include "packets/batch.h"
#include "packets/texts.h"
#include "packets/writer.h"
#include "platform/env.h"
#include "stores/undeliverable.h"
#include "stores/texts.h"

namespace {

// The attribute word of a stored message: where it is, and the bit the
// mark sets.
constexpr int64_t kAttributeAt = 186;

// The message file the scan has open: for reading and writing with others
// denied (`locked`) when that could be had, so that it is marked through
// the same descriptor; `attribute` is the word read under that lock.
struct Held {
  std::string path;
  std::unique_ptr<plat::File> file;
  bool locked = false;
  uint16_t attribute = 0;
  bool sent = false;  // the message scanned last was sent already
  size_t bytes = 0;   // of the file, in file_buffer()
};

Held& held() {
  static Held h;
  return h;
}

// The bytes of the message file being read, kept across messages: the
// header, at most max_text_size bytes of text and one byte more, which
// tells a text that is too big.
std::vector<unsigned char>& file_buffer() {
  static std::vector<unsigned char> b;
  return b;
}

// Opens a message file for the scan: for reading and writing with others
// denied, or, when it cannot be written, for reading.  A file another
// program holds locked is not opened at all: it is being written (by an
// editor, a tosser) and may hold half a message; it is met again next run.
std::unique_ptr<plat::File> open_message(const std::string& path, bool* locked) {
  const plat::OpenMode mode = plat::OpenMode::updater(plat::Share::DenyAll);
  std::unique_ptr<plat::File> f = plat::env()->open(path, mode);
  if (!f && plat::env()->last_error() == plat::kTooManyOpenFiles && batch_pending()) {
    batch_commit();  // closes the batch's descriptors
    f = plat::env()->open(path, mode);
  }
  *locked = f != nullptr;
  if (f) return f;
  if (plat::env()->last_error() == plat::kSharingViolation) return nullptr;
  return plat::env()->open(path, plat::OpenMode::reader());
}

// The mark through the descriptor held since the scan, with the word read
// under its lock: one positional write (safe on the flush thread).  When it
// fails, the mark by a fresh open tries again.
bool mark_held(Deferred& d) {
  if (!d.file) return false;
  unsigned char w[2];
  put_u16(w, static_cast<uint16_t>(d.value | MSG_SENT));
  const bool ok = d.file->pwrite(w, 2, kAttributeAt) == 2;
  d.file.reset();
  return ok;
}

// The mark by a fresh open, for a message that could not be locked at scan
// time (or whose mark through the held descriptor failed).  A file that
// cannot be opened stays unmarked (met again next run); one that cannot be
// written is said to be.
void mark_fresh(Deferred& d) {
  d.file.reset();
  std::unique_ptr<plat::File> f = plat::env()->open(d.path, plat::OpenMode::updater(plat::Share::DenyAll));
  if (!f) return;
  unsigned char w[2];
  if (f->pread(w, 2, kAttributeAt) == 2) {
    put_u16(w, static_cast<uint16_t>(get_u16(w) | MSG_SENT));
    if (f->pwrite(w, 2, kAttributeAt) == 2) return;
  }
  log_line(kWarning, kScreenAndMainLog, kCouldNotMark, shown_path(d.path).c_str());
}

void delete_message(Deferred& d) {
  d.file.reset();
  if (plat::env()->remove(d.path) != 0 && plat::env()->last_error() != plat::kFileNotFound) {
    log_line(kWarning, kScreenAndMainLog, kCouldNotDelete, shown_path(d.path).c_str());
  }
}

// What the packing of the held message asks for, deferred to the batch.
void defer_actions(PackOutcome outcome) {
  Held& h = held();
  if (outcome == kPacked || outcome == kPackedKill) {
    Deferred mark;
    mark.path = h.path;
    if (h.locked) {
      mark.file = std::move(h.file);
      mark.value = h.attribute;
      mark.fast = mark_held;
    }
    mark.slow = mark_fresh;
    batch_defer(std::move(mark));
  }
  if (outcome == kPackedKill || outcome == kDroppedEmpty) {
    Deferred del;
    del.path = h.path;
    del.slow = delete_message;
    batch_defer(std::move(del));
  }
  h.file.reset();
}

// The number at the start of an FTSC file name, read whole.
long long msg_number(const std::string& name) {
  size_t i = 0;
  while (i < name.size() && (name[i] == ' ' || (name[i] >= '\t' && name[i] <= '\r'))) ++i;
  bool neg = false;
  if (i < name.size() && (name[i] == '+' || name[i] == '-')) neg = name[i++] == '-';
  long long v = 0;
  for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) {
    if (v < 100000000000000000LL) v = v * 10 + (name[i] - '0');
  }
  return neg ? -v : v;
}

// The end of a message the nodelists say cannot be delivered (or that is
// looping): -1 when it is deliverable (packed as any other), else what
// pack_msg returns.  Moved to BADMAIL, the original is removed; bounced,
// it is marked Sent; both once the batch is on the disk.
int end_undeliverable(long long number, Fatal* fatal) {
  Held& h = held();
  if (h.bytes < kStoredHeaderSize) return -1;
  const unsigned char* file = file_buffer().data();
  std::string text(reinterpret_cast<const char*>(file) + kStoredHeaderSize, h.bytes - kStoredHeaderSize);
  text.resize(std::min(text.size(), text.find('\0')));
  const std::string whole(reinterpret_cast<const char*>(file), h.bytes);
  switch (end_if_undeliverable(number, text, [&whole] { return whole; }, fatal)) {
    case UndeliverableDone::Deliverable: return -1;
    case UndeliverableDone::Left:
      h.file.reset();
      return 0;
    case UndeliverableDone::Moved: {
      Deferred del;
      del.path = h.path;
      del.slow = delete_message;
      batch_defer(std::move(del));
      h.file.reset();
      break;
    }
    case UndeliverableDone::Bounced: defer_actions(kPacked); break;
  }
  if (std::string bad = batch_message_done(); !bad.empty()) *fatal = pkt_create_failed(bad);
  return 1;
}

}  // namespace

namespace {

// The names of the folder are taken in pieces of at most this many (the
// first piece is small: a folder of new mail is not read twice for long).
constexpr size_t kFirstPiece = 64;
constexpr size_t kPiece = 1024;

// The messages of a piece of the folder, in the order of the listing.
// Where most messages of the piece before were sent already (a folder of
// old mail), the headers of the piece are read first, all at once, without
// a lock: a message already sent is passed over on its header alone.
// Every other message is opened, locked and read whole by scan_msg (which
// looks at the attribute again, under the lock).
class Pieces {
 public:
  explicit Pieces(const std::string& folder) : folder_(folder) {}

  void add(const std::string& name) { names_.push_back(name); }
  bool full() const { return names_.size() >= (pieces_ == 0 ? kFirstPiece : kPiece); }

  // Scans the piece; false when the run must stop (*fatal set).
  bool scan(Fatal* fatal) {
    const size_t n = names_.size();
    if (n == 0) return true;
    const bool peek = sent_ * 2 >= seen_;
    sent_ = seen_ = 0;
    std::vector<unsigned char> heads;
    std::vector<long> got;
    if (peek) {
      std::vector<std::string> paths;
      paths.reserve(n);
      for (const std::string& name : names_) paths.push_back(folder_ + name);
      plat::env()->read_heads(paths, kStoredHeaderSize, &heads, &got);
    }
    bool go_on = true;
    size_t i = 0;
    for (; i < n && go_on; ++i) {
      const std::string& name = names_[i];
      ++seen_;
      if (peek && got[i] == static_cast<long>(kStoredHeaderSize) &&
          (get_u16(&heads[i * kStoredHeaderSize + static_cast<size_t>(kAttributeAt)]) & MSG_SENT)) {
        ++sent_;
        ++run.stats.netmail;
        dry_part(kDrySent);
      } else {
        const int r = scan_msg(folder_, name);
        if (r == 1) {
          pack_msg(name, fatal);
        } else if (r == 0 && last_was_sent()) {
          ++sent_;
        }
        held().file.reset();
      }
      dry_show(dry_path(folder_ + name));
      go_on = !*fatal;
    }
    names_.clear();
    ++pieces_;
    return go_on;
  }

 private:
  static bool last_was_sent() { return held().sent; }

  std::string folder_;
  std::vector<std::string> names_;
  size_t pieces_ = 0;
  size_t seen_ = 0, sent_ = 0;  // of the piece before
};

}  // namespace

Fatal scan_ftsc(const std::string& folder) {
  Fatal fatal;
  {
    plat::DirEntry st;
    const std::string dir = folder.empty() ? std::string(".") : folder;
    if (plat::env()->stat(dir, &st) != 0 || !st.is_dir) {
      const std::string shown = shown_path(dir);
      log_line(kWarning, kScreenAndMainLog, kNetmailFolderMissing, shown.c_str());
      dry_line(kDryNetmailFolderMissing, shown.c_str());
      return fatal;
    }
  }
  // The folder is read as it is walked, a piece at a time: memory does not
  // grow with it.
  Pieces pieces(folder);
  plat::env()->find_each(folder + "*.MSG", plat::FindAttr::Normal, /*with_stat=*/false,
                         [&fatal, &pieces](const plat::DirEntry& e) {
                           pieces.add(e.name);
                           return !pieces.full() || pieces.scan(&fatal);
                         });
  if (!fatal) pieces.scan(&fatal);
  if (fatal) return fatal;
  std::string bad;
  batch_commit(&bad);
  if (!bad.empty()) return pkt_create_failed(bad);
  return Fatal{};
}

int pack_msg(const std::string& name, Fatal* fatal) {
  const long long number = msg_number(name);
  if (const int ended = end_undeliverable(number, fatal); ended >= 0) return ended;
  PackMessage m;
  m.header = &store.msg;
  m.number = number;
  m.drop_empty = true;
  const PackResult r = write_into_packet(m);
  if (r.outcome == kPackFatal) {
    *fatal = r.fatal;
    held().file.reset();
    return 0;
  }
  if (r.outcome == kPacked) dry_part(kDryMarked);
  if (r.outcome == kPackedKill) dry_part(kDryMarkedDeleted);
  defer_actions(r.outcome);
  if (r.outcome == kNotPacked) return 0;
  if (std::string bad = batch_message_done(); !bad.empty()) *fatal = pkt_create_failed(bad);
  return 1;
}

int scan_msg(const std::string& folder, const std::string& name) {
  // An unloaded buffer reads as empty, as a cleared one does.
  store.loaded = 0;
  text_rewind();
  Held& h = held();
  h.file.reset();
  h.sent = false;
  const std::string path = folder + name;

  bool locked = false;
  std::unique_ptr<plat::File> f = open_message(path, &locked);
  if (!f) {
    dry_part(kDryNotOpened, plat::env()->last_error());
    return 0;
  }
  ++run.stats.netmail;

  // One read: a read that fills the buffer means the text is too big.
  const size_t cap = kStoredHeaderSize + cfg.max_text_size + 1;
  std::vector<unsigned char>& buf = file_buffer();
  if (buf.size() < cap) buf.resize(cap);
  // (Positional: the File keeps no read buffer of its own, which would be
  // held with the descriptor until the commit.)
  const long got = f->pread(buf.data(), cap, 0);
  const size_t n = got > 0 ? static_cast<size_t>(got) : 0;
  if (n < kStoredHeaderSize) {
    dry_part(kDryShortMessage);
    return 0;
  }
  StoredHeader header;
  decode_msg(buf.data(), &header);
  if (header.attribute & MSG_SENT) {
    h.sent = true;
    dry_part(kDrySent);
    return 0;
  }

  // The garble test over what was read: the whole file, or for a file too
  // big to be packed anyway its first bytes, as many as the largest message
  // that could be packed (a huge file is not read through at every run).
  const bool whole = n < cap;
  if (grunged_bytes(buf.data(), n)) {
    ++run.stats.garbled;
    log_line(kWarning, kScreenAndMainLog, kGarbled, name.c_str());
    switch (cfg.garbled) {
      case GarbledRule::Exclude:
        log_line(kWarning, kMainLog, kGarbledExcluded);
        dry_part(kDryGarbledExcluded);
        return 0;
      case GarbledRule::Delete:
        log_line(kWarning, kMainLog, kGarbledDeleted);
        dry_part(kDryGarbledDeleted);
        f.reset();
        plat::env()->remove(path);
        return 0;
      case GarbledRule::Ignore:
        log_line(kWarning, kMainLog, kGarbledKept);
        dry_part(kDryGarbledKept);
        break;
    }
  }
  if ((header.attribute & MSG_INTRANSIT) && cfg.no_forward) {
    dry_part(kDryNoForward);
    return 0;
  }
  if (header.attribute & MSG_RECEIVED) {
    dry_part(kDryReceived);
    return 0;
  }

  store.msg = header;
  if (!whole) {
    const int64_t fsize = f->size();
    const long text_len = fsize >= 0 ? static_cast<long>(fsize) - static_cast<long>(kStoredHeaderSize)
                                     : static_cast<long>(cfg.max_text_size) + 1;
    show(strf(kTextTooBig, name.c_str(), text_len, static_cast<long>(cfg.max_text_size)));
    dry_part(kDryTooBig, text_len, static_cast<long>(cfg.max_text_size));
    return 0;
  }
  load_text(buf.data() + kStoredHeaderSize, n - kStoredHeaderSize);
  // Kept open for the mark once the batch is on the disk; a file that could
  // not be locked is marked by a fresh open then.
  h.path = path;
  h.locked = locked;
  h.attribute = header.attribute;
  h.bytes = n;
  if (locked) h.file = std::move(f);
  return 1;
}
