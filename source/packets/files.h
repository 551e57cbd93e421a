// The packet files the message scan writes to.
//
// A packet file, once taken, stays open between messages and batches (for
// reading and writing, with others denied, as every packet write is), and
// what is packed into it is held back in memory and written in larger
// pieces: at 64 KB per packet, when all packets hold 1 MB, and before the
// batch holding it is flushed.  A new packet gets its header and first
// message at once, so that the mailer never meets an empty packet file, and
// between writes every packet ends with its terminator.
//
// Before a packet is written again the path is checked: it must still name
// the same file (device and inode) of the size this program left, since the
// mailer may take it meanwhile.  Otherwise nothing is written into it, the
// messages packed into it in the batch being filled are left unmarked (the
// next run packs them again: at worst a duplicate), and the path is opened
// afresh by the next message to it.
//
// A packet this program did not write in this run is looked at once when it
// is first taken (packets/check.h): one whose messages are whole but whose
// terminator is missing gets it; what cannot be read behind its messages
// (a message cut off among it) is moved to a file beside it and the packet
// cut back to its messages; a file that is no packet is moved aside whole.
// No byte of a message is written over.
//
// The group commit (packets/batch.h) flushes the packets a batch wrote, and asks
// which ones lost the messages of that batch.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"

// One packet file, as this module keeps it.
struct PacketSlot {
  std::string path;
  std::unique_ptr<plat::File> file;
  int64_t disk = 0;  // size on the disk as this program left it
  uint64_t dev = 0, ino = 0;
  bool known = false;  // identity known: the descriptor may be used again
  bool live = false;   // a writer that may still be appended to
  uint64_t batch = 0;  // the last batch that wrote to it
  // Packed messages not yet written (write-behind), for offset pending_at.
  std::string pending;
  int64_t pending_at = 0;
  // The batch whose messages in this packet were not all written where
  // they belong (the packet was taken or changed meanwhile, or a write
  // failed): they stay unmarked.  0: none.
  uint64_t lost = 0;
  // Where the last message appended starts (0: it began the packet), until
  // the next message: it can be taken back.  -1: nothing to take back.
  int64_t undo_at = -1;

  // The size the packet has with what it holds back.
  int64_t end() const {
    return pending.empty() ? disk : pending_at + static_cast<int64_t>(pending.size());
  }
};
using PacketRef = std::shared_ptr<PacketSlot>;

// A packet file as handed out by pkt_open.
struct PacketFile {
  plat::File* file = nullptr;  // open for reading and writing, others denied
  int64_t size = 0;            // its size now, with what it holds back (0: new)
  PacketSlot* slot = nullptr;
};

// A new message is being packed: it is in no packet yet.
void pkt_begin_message();
// The packet the message being packed went into, or null.
PacketSlot* pkt_current();

// Opens (or reuses) the packet file `path`, creating it when missing: an
// existing one ends with its terminator.  Returns 0, or the DOS error of
// the failed open (or of a damaged packet that could not be repaired).
int pkt_open(const std::string& path, PacketFile* out);
// Appends `bytes` (a header and/or packed messages, ending with the
// terminator) at `pos`, the place of the terminator the packet ends with
// (0 for a new one); `disk` is its size on the disk now.  Held back or
// written as the module header says.  Returns "" or the path of a packet
// whose write failed (its messages of this batch stay unmarked; the file
// is as it was before the write).
std::string pkt_append(PacketFile* pf, const std::string& bytes, int64_t pos, int64_t disk);
// A write of the caller's own failed: the file is not used again in this
// batch (it is still flushed with the batch).
void pkt_failed(PacketFile* pf);
// Where the next message goes into the packet `pf` (not new): *pos gets
// the place of the terminator it replaces, *disk the size on the disk.
void pkt_tail(const PacketFile& pf, int64_t* pos, int64_t* disk);
// Takes the message appended last (by the message being packed) out of its
// packet again, written or held back, so that it is in no packet.
void pkt_takeback();

// The name beside a damaged packet that no mailer sends: its stem with
// ".BAD", or ".B00" to ".B99" when that is taken; "" when all are.
std::string pkt_aside_name(const std::string& path);
// Renames the file `path` to the first free name of pkt_aside_name, with
// the warning that names both (`no_packet`: it is no packet; else it held
// bytes behind its readable messages); the new name is flushed at once.
// 0, or the DOS error (it then stays).
int pkt_move_aside(const std::string& path, bool no_packet);

// What became of a finished packet that is to be passed on.
enum class PktFit {
  kFit,         // whole (perhaps after a repair): it may go
  kMovedAside,  // no packet: moved aside whole, with the warning
  kLeft,        // it could not be read or repaired now (said, unless another
                // program holds it): it stays for the next run
};
// Makes the packet file `path` fit to be passed on as it is, as the packet
// writer does before it appends (the terminator where it is missing, what
// cannot be read moved to the file beside it), and moves a file that is no
// packet (shorter than a header, say) aside whole.
PktFit pkt_make_fit(const std::string& path);

// The descriptor of the packet `path` when this module keeps it open for
// later messages (its header may be rewritten through it), else null.
plat::File* pkt_live_file(const std::string& path);

// ---- For the group commit ---------------------------------------------------

// The number of the batch being filled (from 1).
uint64_t pkt_batch();
// Writes what every packet of the batch being filled holds back; "" or the
// path of one that could not be written.
std::string pkt_write_out_all();
// The packets the batch being filled wrote to (for its flush), and in
// *dirs the directories whose new entries (a packet moved aside) could not
// be flushed at once; the next batch starts.
std::vector<PacketRef> pkt_cut(std::vector<std::string>* dirs);
// The packets are no longer kept open for later messages: their
// descriptors go with the last batch that flushes them.
void pkt_close_all();
// Packets kept open for later messages, and packets written in the batch
// being filled.
size_t pkt_open_count();
size_t pkt_batch_count();
// True when packets are kept open, written in the batch being filled, or
// directories wait for its flush.
bool pkt_pending();
