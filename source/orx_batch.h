// Group commit of the message scan.
//
// A message is marked Sent or deleted only after everything that now holds
// it (the packet, the flow or request file of its attaches or requests and
// the directory entries of newly created files and directories) is on the
// disk.  Flushing once per message costs far more than the rest of the
// work, so the packet writer records what it wrote and what it would do to
// the message, and the batch flushes every recorded file once and then
// carries out the marks and deletions in order.  A failed flush leaves the
// batch's messages as they were: a crash or a failure can only cause a
// duplicate, never a loss.
//
// Where the Env allows it (threads_ok), batches are flushed by a second
// thread while the scan fills the next one: a batch is handed over as soon
// as that thread is free, so batches grow to what is packed during one
// flush.  That thread also sets the Sent bits of the flushed batch through
// the descriptors held since the scan; the rest (log lines, deletions,
// marks needing a fresh open, busy flags) is done on the scanning thread
// when the flushed batch is taken back: at the next hand-over, by
// batch_commit and by batch_wait.
//
// The batch also keeps packet files open between messages and batches
// (with reading and writing denied to others, as every packet write is),
// and holds back what is packed into each until there is more of it to
// write at once.  Before a packet file is written again the batch checks
// that its path still names the same file (device and inode) of the size
// it was left with, since the mailer may take it meanwhile; otherwise the
// messages held back for it are not written, the batch leaves the messages
// packed into it unmarked (the next run packs them again: at worst a
// duplicate), the old descriptor is kept only for the flush and the path
// is opened afresh by the next message to it.  batch_commit closes them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/env.h"

// The message files of the batch stay open until the commit.  The scan opens
// each message once, for reading and writing with others denied, and reads
// it in one call; the packet writer hands that descriptor to the batch, and
// after the flush the Sent bit is set with one positional write of the
// attribute word read under that lock, and the file is closed.  A message
// that could not be locked at scan time is read without a lock and marked
// by a fresh open at the commit, as every message once was.
//
// Busy flags: the flag of a destination (in the semaphore folder) is made
// at its first message and removed once the last batch holding mail for it
// is done, after that batch's marks and deletions (by batch_commit at the
// latest, also on the fatal path, which commits what was packed first).  While the batch holds a
// destination's flag, the mailer's flag in the outbound is still checked
// before each message to it: a mailer that started a session meanwhile
// holds that message back as busy.  The flag is so held the whole time this
// program writes the destination's files, as the busy-flag agreement asks.
//
// Bounds of one batch: it is committed (or, with the second thread, waits
// for the batch being flushed and is handed over) when BATCH_MESSAGES
// messages are done, when the descriptors held come near the limit of open
// files (raised by the platform when the first batch starts; kSpareFiles
// are left for everything else); batch_commit is called at the end of each
// folder and before a fatal exit.  Fewer flushes are cheaper, which is
// why batches are not cut by time.
inline constexpr unsigned BATCH_MESSAGES = 4096;
inline constexpr unsigned kSpareFiles = 64;

// Descriptors a batch may hold: the limit of open files less kSpareFiles,
// at least 16.
unsigned batch_file_budget();

struct BatchSlot;

// A packet file as handed out by batch_packet.
struct PacketFile {
  plat::File* file = nullptr;  // open for reading and writing, others denied
  int64_t size = 0;            // its size now
  // The file ends with the terminator this program wrote and nobody has
  // changed it since: no need to look at its tail.
  bool clean = false;
  BatchSlot* slot = nullptr;
};

// Opens (or reuses) the packet file `path`, creating it when missing.
// Returns 0, or the DOS error of the failed open.  `size` of a packet in
// use is the size it has with what it holds back.
int batch_packet(const std::string& path, PacketFile* out);
// Appends `bytes` (a header and/or packed messages, ending with the
// terminator) at `pos`, the place of the terminator the packet ends with
// (0 for a new one); `disk` is its size on the disk now.  The bytes are
// held back and written together with the next ones for the same packet
// (at 64 KB, when all packets hold 1 MB, and before the batch is flushed;
// a new packet gets its header and first message at once, so that it is
// never seen empty, and between writes every packet ends whole);
// the path is checked then: a packet taken or changed meanwhile gets
// nothing more, and the messages packed into it in this batch stay
// unmarked.  A write that fails ends the run with exit code 50 ("FATAL:
// Could not create"), after the commit of the messages packed into other
// packets.
void batch_packet_append(PacketFile* pf, const std::string& bytes, int64_t pos, int64_t disk);
// Takes the message appended last (by the message being packed) out of its
// packet again, written or held back, so that it is in no packet: its flow
// or request file could not be written and it stays unsent.
void batch_packet_takeback();
// A write of the caller's own failed: the file is closed and not used
// again in this batch (it is still flushed with the batch).
void batch_packet_failed(PacketFile* pf);

// Records a file that was written and is still open in `writer` (closed or
// not after this call, the flush reaches it).
void batch_note_file(const std::string& path, plat::File* writer);
// Records a directory whose entries changed (a file or a directory was
// created in it).  "" is the current directory.
void batch_note_dir(const std::string& dir);

// The message file `path` that the scan has open: `locked` when it is open
// for reading and writing with others denied, `attribute` the word read
// from it.  Replaces (closes) one held before that was not taken.
void batch_hold_message(const std::string& path, std::unique_ptr<plat::File> file, bool locked,
                        uint16_t attribute);
// Closes the held message file unless an action took it.
void batch_release_message();

// Deferred actions on the message file at `path`, carried out in order
// after a successful flush.  Each takes the held message file (when it is
// for `path`), so the mark needs no second open.
void batch_mark_sent(const std::string& path);  // set Sent at offset 186
void batch_delete(const std::string& path);

// Busy flags held (paths in the semaphore folder).  batch_hold_flag is
// called for every message packed under the flag: it is kept until that
// message's batch is done.
bool batch_holds_flag(const std::string& flag);
void batch_hold_flag(const std::string& flag);
// The flags were deleted meanwhile (the sweep of every busy flag): none is
// held any more.
void batch_forget_flags();

// One message is done; commits, or hands the batch to the flusher, as the
// bounds and the flusher allow.
void batch_message_done();

// True when anything is recorded.
bool batch_pending();

// Waits for the batch being flushed (if any) and finishes it, then
// flushes every recorded file and directory, closes the files and, when the
// flush worked, carries out the deferred actions; then removes the busy
// flags and writes out the held-back log lines.  Returns 0, or 1 when a
// flush failed (logged; that batch's messages stay as they were).
int batch_commit();

// Waits for the batch being flushed, if any, and finishes it; the batch
// being filled stays.  Called before the run ends.
void batch_wait();

// The directory part of a DOS path ("C:\OUT\X.OUT" gives "C:\OUT"; a
// trailing separator is dropped first).
std::string batch_dir_of(const std::string& path);
