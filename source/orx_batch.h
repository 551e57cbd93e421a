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
// The batch also keeps packet files open between messages (with reading
// and writing denied to others, as every packet write is).  Before a packet
// file is used again the batch checks that its path still names the same
// file (device and inode) of the size it was left with, since the mailer
// may take it meanwhile; otherwise the old descriptor is kept only for the
// flush and the path is opened afresh.
#pragma once

#include <cstdint>
#include <string>

#include "platform/env.h"

// Bounds of one batch: it is committed when either is reached, at the end
// of each folder and before a fatal exit.
inline constexpr unsigned BATCH_MESSAGES = 4096;
inline constexpr unsigned BATCH_FILES = 200;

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
// Returns 0, or the DOS error of the failed open.
int batch_packet(const std::string& path, PacketFile* out);
// The packet was written up to `size` bytes and ends with a terminator.
void batch_packet_written(PacketFile* pf, int64_t size);
// The write failed: the file is closed and not used again in this batch
// (it is still flushed with the batch).
void batch_packet_failed(PacketFile* pf);

// Records a file that was written and is still open in `writer` (closed or
// not after this call, the flush reaches it).
void batch_note_file(const std::string& path, plat::File* writer);
// Records a directory whose entries changed (a file or a directory was
// created in it).  "" is the current directory.
void batch_note_dir(const std::string& dir);

// Deferred actions on the message file at `path`, carried out in order
// after a successful flush.
void batch_mark_sent(const std::string& path);  // set Sent at offset 186
void batch_delete(const std::string& path);

// One message is done; commits when a bound is reached.
void batch_message_done();

// True when anything is recorded.
bool batch_pending();

// Flushes every recorded file and directory, closes the files and, when the
// flush worked, carries out the deferred actions.  Returns 0, or 1 when the
// flush failed (logged; the batch's messages stay as they were).
int batch_commit();

// The directory part of a DOS path ("C:\OUT\X.OUT" gives "C:\OUT"; a
// trailing separator is dropped first).
std::string batch_dir_of(const std::string& path);
