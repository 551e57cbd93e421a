// Packet merge: a loose packet's messages go behind those of the packet
// file of its destination, through the packet files of the message scan
// (kept open, written behind, flushed with the batch), and the loose packet
// goes only after that batch is on the disk.
#include "packets/merge.h"

#include <memory>
#include <vector>

#include "common/files.h"
#include "common/log.h"
#include "common/text.h"
#include "packets/batch.h"
#include "packets/check.h"
#include "packets/files.h"
#include "packets/header.h"
#include "packets/texts.h"
#include "platform/env.h"

namespace {

// Messages are appended in pieces of about this much (whole messages).
constexpr int64_t kPiece = 64 * 1024;

void remove_merged(Deferred& d) {
  d.file.reset();
  // (Left in place it is merged or routed again by the next run: a
  // duplicate, said here.)
  if (plat::env()->remove(d.path) != 0 && plat::env()->last_error() != plat::kFileNotFound)
    log_line(kWarning, kScreenAndMainLog, kCouldNotDelete, shown_path(d.path).c_str());
}

// A merged packet that held more than its readable messages is kept aside.
void keep_merged(Deferred& d) {
  d.file.reset();
  pkt_move_aside(d.path, false);
}

// Appends the readable messages of the loose packet (read through `src`,
// `size` bytes) behind those of `target`, and defers the loose packet's
// deletion (or its move aside) to the batch.
int merge_from(const std::string& target, const std::string& loose, plat::File* src, int64_t size) {
  PktCheck pc;
  std::vector<int64_t> ends;
  if (size < 0 || pkt_check(src, size, &pc, &ends) != 0) return 1;
  if (pc.shape == PktShape::kNotPacket) return pkt_move_aside(loose, true) == 0 ? 0 : 1;
  // (Of a packet whose terminator is missing every message is taken:
  // nothing of it is kept.)
  const bool whole = pc.shape == PktShape::kWhole || pc.shape == PktShape::kNoEnd;

  PacketFile pf;
  if (pkt_open(target, &pf) != 0) return 1;
  std::string bytes;
  int64_t pos = 0, disk = 0;
  if (pf.size == 0) {
    // Made meanwhile: it starts with the loose packet's header.
    bytes.resize(kPacketHeaderSize);
    if (src->pread(bytes.data(), kPacketHeaderSize, 0) != static_cast<long>(kPacketHeaderSize)) {
      pkt_failed(&pf);
      return 1;
    }
    batch_note_dir(dir_of(target));
  } else {
    pkt_tail(pf, &pos, &disk);
  }

  // The readable messages, a piece of whole messages at a time, each piece
  // ending with the terminator (so that the packet always ends whole).
  int64_t from = kPacketHeaderSize;
  size_t next = 0;
  while (from < pc.last_whole) {
    int64_t to = from;
    while (next < ends.size() && (to == from || ends[next] - from <= kPiece)) to = ends[next++];
    const size_t head = bytes.size();
    bytes.resize(head + static_cast<size_t>(to - from));
    if (src->pread(bytes.data() + head, static_cast<size_t>(to - from), from) != to - from) {
      pkt_failed(&pf);
      return 1;
    }
    bytes.append(2, '\0');
    if (!pkt_append(&pf, bytes, pos, disk).empty()) return 1;  // (the file is as it was)
    bytes.clear();
    from = to;
    if (from < pc.last_whole && pkt_open(target, &pf) != 0) return 1;
    pos = pf.size - 2;
    disk = pf.size;
  }
  if (!bytes.empty()) {  // a header alone: the loose packet held no message
    bytes.append(2, '\0');
    if (!pkt_append(&pf, bytes, 0, 0).empty()) return 1;
  }

  // The loose packet goes once the packet holding its messages is on the
  // disk (and not at all when that packet was taken meanwhile).
  Deferred d;
  d.path = loose;
  d.slow = whole ? remove_merged : keep_merged;
  batch_defer(std::move(d));
  if (pc.shape == PktShape::kNoEnd) log_line(kWarning, kScreenAndMainLog, kUnexpectedEnd, shown_path(loose).c_str());
  if (std::string bad = batch_message_done(); !bad.empty()) log_line(kError, kScreenAndMainLog, kCouldNotMerge, shown_path(bad).c_str());
  return 0;
}

}  // namespace

int merge_bundle(std::string& _1stname, std::string& _2ndname) {
  str_upper(_1stname);
  str_upper(_2ndname);
  if (_1stname == _2ndname) return 0;
  // A packet that still holds back what was appended to it is written out
  // first: the merge reads (or renames) the file as it is on the disk.
  if (pkt_live_file(_2ndname)) {
    std::string bad;
    batch_commit(&bad);
    if (!bad.empty()) log_line(kError, kScreenAndMainLog, kCouldNotMerge, shown_path(bad).c_str());
  }

  plat::Env* env = plat::env();
  std::unique_ptr<plat::File> loose = env->open(_2ndname, plat::OpenMode::reader(plat::Share::DenyAll));
  if (!loose) return 1;
  plat::DirEntry st;
  // Only a whole packet is renamed as it is; of any other the readable
  // messages go into a new packet of that name, as into one that exists.
  if (env->stat(_1stname, &st) != 0 && pkt_is_whole(loose.get(), loose->size())) {
    loose.reset();
    const int err = env->rename(_2ndname, _1stname);
    if (err == 0) {
      batch_note_dir(dir_of(_1stname));
      if (dir_of(_2ndname) != dir_of(_1stname)) batch_note_dir(dir_of(_2ndname));
      return 0;
    }
    if (err != plat::kFileExists) return 1;  // (created meanwhile: merged below)
    loose = env->open(_2ndname, plat::OpenMode::reader(plat::Share::DenyAll));
    if (!loose) return 1;
  }
  return merge_from(_1stname, _2ndname, loose.get(), loose->size());
}

int merge_read(const std::string& target, const std::string& loose, const std::string& bytes) {
  PacketBytes src(bytes);
  return merge_from(target, loose, &src, static_cast<int64_t>(bytes.size()));
}
