// Group commit of the message scan.
//
// A message is marked Sent or deleted only after everything that now holds
// it (its packet, the flow or request file of its attaches or requests and
// the directory entries of newly created files and directories) is on the
// disk.  Flushing once per message costs far more than the rest of the
// work, so the packet writer records what it wrote, the scanner hands over
// what it would do to the message as a deferred action, and the batch
// flushes every recorded file once and then carries out the actions in
// order.  A failed flush leaves the batch's messages as they were: a crash
// or a failure can only cause a duplicate, never a loss.
//
// Where the Env allows it (threads_ok), a full batch is flushed by a second
// thread while the scan fills the next one; only one batch is in flight,
// so a full batch waits for the one before.  That thread also does the
// actions' fast part (a positional write through a file held since the
// scan); the rest is done on the scanning thread when the flushed batch is
// taken back: at the next hand-over and by batch_commit.
//
// The packets themselves are those of packets/files.h; a packet that lost the
// messages of a batch (taken by the mailer, or a write failed) makes the
// batch drop the actions of the messages packed into it in that batch:
// they stay unmarked for the next run.
//
// Busy flags: the packet writer claims the flag of a destination
// (outbound/busy.h) at its first message and the batch gives the claim back
// once the last batch holding mail for it is done, after that batch's
// actions (by batch_commit at the latest).  So it is held the whole time
// this program writes the destination's files.
//
// Bounds of one batch: it is handed over (or committed) when
// BATCH_MESSAGES messages are done or when the descriptors held come near
// the limit of open files (raised by the platform when the first message
// is done; kSpareFiles are left for everything else); batch_commit is
// called at the end of each folder and before the run ends.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "packets/files.h"
#include "platform/env.h"

inline constexpr unsigned BATCH_MESSAGES = 4096;
inline constexpr unsigned kSpareFiles = 64;

// Descriptors a batch may hold: the limit of open files less kSpareFiles,
// at least 16.
unsigned batch_file_budget();

// What a scanner would do to a message once the packets holding it are on
// the disk.
struct Deferred {
  std::string path;                  // the message file (or base) it is for
  std::unique_ptr<plat::File> file;  // held since the scan, or null
  uint32_t value = 0;                // the scanner's own
  // May run on the flush thread: touches `file` only (never the Env).
  // True when it did the whole work.
  bool (*fast)(Deferred&) = nullptr;
  // Runs on the scanning thread, in the order the actions were deferred,
  // unless `fast` did the work (on the flush thread, or here first when no
  // second thread flushed the batch).
  std::function<void(Deferred&)> slow;

  // The batch's own.
  PacketSlot* packet = nullptr;  // where the message was packed (null: nowhere)
  bool done = false;
  bool counts_out = false;  // counted in "Net Out" once carried out
};

// Defers `d` for the message being packed (its packet is the one the
// packet writer used last).
void batch_defer(Deferred d);
// The packet writer tells whether the message being packed went into a
// packet (true) or not (false, said at the start of each message).  The
// next action deferred for a packed message counts it in "Net Out" when it
// is carried out, after its packet is flushed: a message whose batch fails,
// or whose packet lost it, is not counted.
void batch_note_packed(bool packed);

// Records a file that was written and is still open in `writer` (closed or
// not after this call, the flush reaches it).
void batch_note_file(const std::string& path, plat::File* writer);
// Records a directory whose entries changed (a file or a directory was
// created in it).  "" is the current directory.
void batch_note_dir(const std::string& dir);

// Takes over a claim on the busy flag `flag` (busy_claim) for a message
// packed under it: the batch keeps one claim per flag until that message's
// batch is done (a second claim on a flag it keeps is given back at once).
void batch_hold_flag(const std::string& flag);
// The flags were deleted meanwhile (the sweep of every busy flag): none is
// held any more.
void batch_forget_flags();

// One message is done; hands the batch to the flusher (or commits it), as
// the bounds and the flusher allow.  Returns "" or the path of a packet
// whose held-back write failed on the way.
std::string batch_message_done();

// True when anything is recorded or in flight.
bool batch_pending();

// Waits for the batch being flushed (if any) and finishes it, then writes
// out what the packets hold back, flushes every recorded file and
// directory and, when the flush worked, carries out the actions; then
// removes the busy flags that may go, writes out the held-back log lines
// and closes the packets.  Returns 0, or 1 when a flush failed (logged;
// that batch's messages stay as they were).  *write_failed (when given)
// gets "" or the path of a packet whose held-back write failed (its
// messages stay unmarked).
int batch_commit(std::string* write_failed = nullptr);
