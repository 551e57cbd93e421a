// An open JAM message base: its files, its lock, the checks it must pass
// before anything is read from it, the walk over its messages in number
// order, and the marks and deletions made while it stays locked.
//
//   std::unique_ptr<JamBase> b;
//   std::string why;
//   switch (JamBase::open("C:\\MSG\\NETMAIL", &b, &why)) { ... }
//   JAMMSG m;
//   while (b->next(&m) != JAM_END) { ... b->load(m, buf, size, &n, &need) ... }
//   b->mark_sent(ref);                 // any time later, until close
//   b->delete_msg(ref, /*sent=*/true);
//   b->close();
//
// Open takes, without waiting, an open-file-description lock on byte 0 of
// the .JHR (the base lock of the JAM tools), reads the fixed header and the
// whole index under it, and checks every header the index names: the
// signature and revision, that the header and its subfields lie inside the
// .JHR, that no subfield runs past its header, that a live message's text
// lies inside the .JDT, and that no two index records name overlapping
// headers.  A base that fails is closed again at once with the reason, and
// nothing is ever written into it.  The lock is held until close, so that
// marks and deletions can come long after the walk has passed a message.
//
// Writes, in this order, each made once:
//   mark_sent:  the 76 bytes of the message header (MSG_SENT, DateProcessed);
//   delete_msg: the 76 bytes of the header (MSG_DELETED, and with `sent`
//               MSG_SENT and DateProcessed), then FFFFFFFF FFFFFFFF over
//               its index record;
//   commit:     the fixed header (ModCounter one up, ActiveMsgs = the live
//               messages counted under the lock), then a flush of .JDX and
//               .JHR; only when something changed since the last commit,
//               or when the ActiveMsgs found at the open is not the count.
// A process killed at any of these writes leaves a base that every JAM
// reader takes as it is: a header already deleted while the index still
// names it is one of the usual deletion forms, and the only stale field is
// ActiveMsgs, too high by the deletions since the last commit (never too
// low); the next open counts the live messages anyway (the checks read
// every header the index names), and its commit writes the counted value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"
#include "stores/jam/convert.h"
#include "stores/jam/records.h"

// Results of the calls below.
enum : int {
  JAM_OK = 0,
  JAM_MISSING = 1,   // open: there is no .JHR
  JAM_BUSY = 2,      // open: another program holds the base lock
  JAM_DAMAGED = 3,   // open: the checks failed; next: a header changed under the lock
  JAM_ERROR = 4,     // a file could not be opened, read, written or flushed
  JAM_END = 5,       // next: no more messages
  JAM_TOOBIG = 6,    // load: the text does not fit into the buffer
  JAM_NOTPLAIN = 7,  // load: the text is encrypted, compressed or escaped
  JAM_GONE = 8,      // mark_sent, delete_msg: the message is deleted or no longer there
};

class JamBase {
 public:
  // `path` names the base without extension, as the configuration holds it
  // ("C:\MSG\NETMAIL" for NETMAIL.JHR, .JDX, .JDT).  Returns JAM_OK with
  // *out set, or JAM_MISSING, JAM_BUSY, JAM_DAMAGED or JAM_ERROR with the
  // reason in *why; nothing was written and no lock is kept.
  static int open(const std::string& path, std::unique_ptr<JamBase>* out, std::string* why);

  // Commits what is left (see commit) and releases the lock.
  ~JamBase();
  JamBase(const JamBase&) = delete;
  JamBase& operator=(const JamBase&) = delete;

  const std::string& path() const { return path_; }
  const JAMFIXED& fixed() const { return fixed_; }
  uint32_t records() const { return static_cast<uint32_t>(offsets_.size()); }
  uint32_t live() const { return live_; }  // messages not deleted, as counted
  // The reason of the last call that did not return JAM_OK.
  const std::string& why() const { return why_; }

  // The next message that is not deleted, in index order (message-number
  // order), with its header, subfields and the converted fields of JAMMSG.
  // JAM_OK, JAM_END, or JAM_DAMAGED / JAM_ERROR for that one message (its
  // ref and number are set; the walk goes on with the next call).
  int next(JAMMSG* m);
  // Starts the walk again at the first index record.
  void rewind() { cursor_ = 0; }

  // The text of `m` in the stored-message form: the kludge lines of
  // jam_text_parts before the .JDT text (cut at a NUL in it, which ends a
  // text), the lines set aside behind it (after a CR when the text does not
  // end a line), and a NUL.  All of it, the NUL included, must fit into the
  // `size` bytes at `buf`.  *loaded: the bytes before the NUL (0 unless
  // JAM_OK); *needed: the bytes the whole needs, the NUL included (when the
  // text was too big to be read, counted as if it held no NUL and ended
  // without a line end).
  // JAM_OK, JAM_TOOBIG, JAM_NOTPLAIN or JAM_ERROR.
  int load(const JAMMSG& m, char* buf, size_t size, size_t* loaded, size_t* needed);

  // Sets MSG_SENT and DateProcessed (now, as JAM time) in the message's
  // header; nothing is written when it is Sent already.  JAM_OK, JAM_GONE
  // (deleted meanwhile, or not this base's message), JAM_DAMAGED or
  // JAM_ERROR.
  int mark_sent(const JAMREF& r);
  // Deletes the message: MSG_DELETED in its header (with `sent` also
  // MSG_SENT and DateProcessed, in the same write), then its index record
  // cleared; other messages stay where they are.  JAM_OK, JAM_GONE,
  // JAM_DAMAGED or JAM_ERROR.
  int delete_msg(const JAMREF& r, bool sent);

  // When anything changed since the last commit, or ActiveMsgs as opened
  // was not the count: writes the fixed header once (ModCounter + 1,
  // ActiveMsgs) and flushes the .JDX and .JHR.  JAM_OK or JAM_ERROR.
  int commit();
  // Commits and closes the files, which releases the lock.  The handle is
  // of no further use.  JAM_OK or JAM_ERROR (of the commit).
  int close();

 private:
  JamBase() = default;
  int check();
  // Reads the header at `off` and, with `subs` and when it is not deleted,
  // its subfields into sub_, checking it against the file sizes; 0 or the
  // status with why_ set.
  int read_header(uint32_t record, uint32_t off, bool subs, unsigned char* raw, JAMHDR* h);
  int write_header(const JAMREF& r, uint32_t set, bool stamp, bool* was_deleted);
  uint32_t number_of(uint32_t record) const { return fixed_.base_msg_num + record; }
  int fail(int status, std::string text);

  std::string path_;
  std::string jhr_name_, jdx_name_, jdt_name_;
  std::unique_ptr<plat::File> jhr_, jdx_, jdt_;
  JAMFIXED fixed_;
  int64_t jhr_size_ = 0, jdt_size_ = 0;
  std::vector<uint32_t> offsets_;  // HdrOffset of each index record
  uint32_t live_ = 0;
  uint32_t cursor_ = 0;
  bool dirty_ = false;
  bool closed_ = false;
  std::vector<unsigned char> sub_;  // the subfield bytes of the header read last
  std::string why_;
};
