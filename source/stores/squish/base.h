// A Squish message base held open for one scan: the walk over its message
// chain, the text of a message, marking messages as sent, removing them
// onto the free chain, and the closing index and header.
//
//   SquishBase b;
//   if (b.open("C:\\MAIL\\NET") == SQ_MISSING) SquishBase::create("C:\\MAIL\\NET");
//   SqFrame f;
//   while (b.next(&f) == SQ_OK) { ...; b.mark_sent(f); b.remove(f); }
//   b.close();  // also done by the destructor
//
// The .SQD stays open, with others denied writing, from open() to close().
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "message/current_message.h"
#include "platform/env.h"
#include "stores/squish/records.h"

class SqIndexWriter;

// One message frame as the walk met it.
struct SqFrame {
  uint32_t offset = 0;       // the frame
  SQHDR hdr;                 // its header
  uint32_t xmsg_offset = 0;  // the message header, behind the frame header
  XMSG xmsg;                 // the message header
  uint32_t ordinal = 0;      // message frames met by the walk, this one included
  uint32_t walk_prev = 0;    // the message frame the walk came from, 0 for the first

  // Where the control information and text start, and how many bytes they are.
  uint32_t text_offset() const { return xmsg_offset + static_cast<uint32_t>(XMSG_SIZE); }
  uint32_t text_length() const { return hdr.msg_length - static_cast<uint32_t>(XMSG_SIZE); }
};

class SquishBase {
 public:
  SquishBase() = default;
  ~SquishBase();
  SquishBase(const SquishBase&) = delete;
  SquishBase& operator=(const SquishBase&) = delete;

  // Makes the new empty base `path` (without extension): a .SQD holding only
  // its header (len 256, sz_sqhdr 28, base = the path in lower case), an
  // empty .SQI and an empty .SQL.  SQ_OK; SQ_BUSY when a .SQD appeared
  // meanwhile; SQ_IOERR.
  static int create(const std::string& path);

  // Opens the base `path` (without extension) and reads its header.  SQ_OK;
  // SQ_MISSING (no .SQD), SQ_BUSY (held by another process), SQ_DAMAGED
  // (no whole header), SQ_IOERR.
  int open(const std::string& path);

  // The next message frame of the chain from begin_frame.  SQ_OK with `f`
  // filled; SQ_END at next_frame 0; SQ_DAMAGED when the frame has a wrong
  // id, is a free frame, lies (or runs) outside the file, or is one the walk
  // has already met: reported before the frame is handed on, and from then
  // on every call says so.  SQ_IOERR when a read failed.
  int next(SqFrame* f);

  // Loads the message's control information and text, converted into the
  // text of a stored message (see squish_text), into `buf` of `size` bytes.
  // SQ_OK with *loaded bytes and a NUL behind them; SQ_TOOBIG (nothing
  // loaded) when it does not fit; SQ_IOERR.
  int load_text(const SqFrame& f, char* buf, size_t size, size_t* loaded);

  // Sets Sent and the scanned bit in attr: the message header is read again
  // and written back.  SQ_OK, SQ_DAMAGED (the frame is no message frame
  // now), SQ_IOERR.
  int mark_sent(const SqFrame& f);

  // Takes the message frame out of the message chain and puts it on the free
  // chain.  Any time after the walk met the frame, also after the walk has
  // ended, in the order the walk met the frames.  SQ_OK; SQ_USAGE (not
  // walked, or out of order); SQ_DAMAGED (the frame or its neighbours are
  // not as the chain says; nothing written); SQ_IOERR.
  int remove(const SqFrame& f);

  // Marks and removals so far to the disk.
  int flush();

  // Ends the scan.  After removals: the index without the removed messages,
  // then the header (counts, first and last message frame, free chain, base
  // path), flushed; without removals the header is left as it was, unless a
  // walk that went to the end of the chain found the index or the header's
  // counts and last frame not matching it (a run stopped half-way through a
  // removal): they are then written from the chain.  Also done by the
  // destructor.  SQ_OK or the first failure.
  int close();

  bool is_open() const { return file_ != nullptr; }
  const SQBASE& header() const { return s_.hdr; }  // as read by open()
  uint32_t current() const { return s_.ordinal; }  // message frames met so far
  uint32_t removed() const { return static_cast<uint32_t>(s_.removed.size()); }
  std::string sqd_path() const { return s_.path + ".SQD"; }
  const std::string& damage() const { return s_.damage; }  // what was found wrong

 private:
  enum class Walk { Fresh, Going, Done, Damaged, Failed };

  int check_frame(uint32_t at, SQHDR* h, std::string* why);
  bool free_frame_ok(uint32_t at);
  uint32_t chain_next(uint32_t at);
  uint64_t loop_position(uint32_t start);
  bool write_at(int64_t at, const unsigned char* bytes, size_t n);
  bool put32(uint64_t at, uint32_t v);
  bool write_free(uint32_t at, SQHDR h, uint32_t prev, uint32_t next);
  void check_index(uint32_t ordinal, uint32_t offset);
  bool needs_repair() const;
  int write_index();
  int rebuild_index(SqIndexWriter* w);
  uint32_t free_chain_end(uint32_t from);
  int mend_links();
  int write_header();
  int free_heads();

  std::unique_ptr<plat::File> file_;
  std::vector<unsigned char> text_;  // the raw text, kept across messages

  // Everything one open() starts afresh.
  struct State {
    std::string path;
    int64_t size = 0;
    SQBASE hdr;
    std::string damage;
    bool wrote = false;
    bool failed = false;  // a change failed: no further change in this scan

    // The walk.
    Walk walk = Walk::Fresh;
    uint32_t cur = 0;        // the frame to read next
    uint32_t came_from = 0;  // the frame read last
    uint32_t ordinal = 0;
    uint64_t loop_at = 0;  // frames met when the chain leads back; 0: never

    // The index as the walk finds it: its records read alongside the walk,
    // a chunk at a time; stale when one does not name the frame the walk
    // met in its place, or their number is not the walk's (what a removal
    // that a stopped run did not finish leaves).
    std::unique_ptr<plat::File> idx;
    std::vector<unsigned char> idx_chunk;
    int64_t idx_records = 0;     // in the file
    int64_t idx_first = -1;      // the record the chunk starts with
    bool index_stale = false;
    uint32_t walked_last = 0;    // the last frame of a finished walk
    // A frame whose prev_frame does not name the frame in front of it, and
    // a header whose last_free_frame is not the end of the free chain.
    bool links_stale = false;
    bool free_stale = false;
    bool index_unflushed = false;  // the index's folder could not be flushed

    // The chain as the removals leave it.
    uint32_t begin = 0, last = 0;
    uint32_t free_last = 0;  // the end of a usable free chain, 0 for none
    bool had_free = false;
    uint32_t first_freed = 0, last_freed = 0;
    std::vector<uint32_t> removed;  // in the order removed
    std::vector<uint32_t> heads;    // removed from the head, freed at close
    uint32_t last_removed = 0, last_removed_pred = 0, last_removed_ordinal = 0;
  } s_;
};
