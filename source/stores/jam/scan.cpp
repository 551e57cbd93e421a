// The JAM netmail base scan: the base is opened and locked, every message
// that is outbound netmail is turned into the stored-message form (header
// in the store, kludge lines and text in the text buffer) and handed to
// the packet writer with the meaning a *.MSG message has, and what became
// of it (marked Sent, deleted) is deferred to the batch; the base stays
// locked until the last batch is done and its fixed header is written.
//
// Which messages are outbound: not deleted (the walk skips those), not
// Sent, not for local use only (MSG_TYPELOCAL), not in transit while
// NOFORWARD is on, not Received, and not addressed to one of the node's
// own addresses.  MSG_LOCAL is not required (a tosser stores mail to be
// forwarded with MSG_INTRANSIT instead; the packet writer queues the files
// of a message only with it) and MSG_LOCKED, a lock against
// editing, does not keep a message from being sent.  The garble test and
// its policy apply to these messages only: a message the scan would not
// send is never judged, nor deleted, in a base other programs share.
#include "stores/jam/scan.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/address_text.h"
#include "common/dry_run.h"
#include "common/log.h"
#include "common/text.h"
#include "core/address.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "message/current_message.h"
#include "message/garble.h"
#include "message/stored_message.h"
#include "packets/batch.h"
#include "packets/texts.h"
#include "packets/writer.h"
#include "platform/env.h"
#include "stores/jam/base.h"
#include "stores/texts.h"
#include "stores/undeliverable.h"

namespace {

using ul = unsigned long;

// What a deferred action does to its message (Deferred::value).
enum : uint32_t { kMark, kMarkAndDelete, kDelete };

// The message being read: its stored-message header (for the garble test)
// followed by its text and the text's NUL.  The text may fill the whole
// text buffer, as a *.MSG text may.
std::vector<unsigned char>& scratch() {
  static std::vector<unsigned char> b;
  return b;
}

// True when `a` is the primary address or one of the extra addresses.
bool own_address(const Address& a) {
  if (a == cfg.primary_address) return true;
  const int extra = cfg.address_count > 1 ? (cfg.address_count - 1 < static_cast<int>(kMaxAddresses) ? cfg.address_count - 1
                                                                               : static_cast<int>(kMaxAddresses))
                                 : 0;
  for (int i = 0; i < extra; ++i)
    if (a == cfg.extra_addresses[i]) return true;
  return false;
}

// The rules above, on the header and the subfields alone (nothing of the
// text is read for a message that is not sent).
bool outbound(const JAMMSG& m) {
  const uint32_t a = m.hdr.attribute;
  if (a & JAM_SENT) {
    dry_part(kDrySent);
    return false;
  }
  if (a & JAM_TYPELOCAL) {
    dry_part(kDryLocalOnly);
    return false;
  }
  if ((a & JAM_INTRANSIT) && cfg.no_forward) {
    dry_part(kDryNoForward);
    return false;
  }
  if (a & JAM_READ) {
    dry_part(kDryReceived);
    return false;
  }
  if (m.has_dest) {
    Address d = m.dest;
    if (d.zone == 0) d.zone = cfg.primary_address.zone;  // as the packet writer reads it
    if (own_address(d)) {
      dry_part(kDryForThisNode, addr_text(d).c_str());
      return false;
    }
  }
  return true;
}

class Scan {
 public:
  Scan(JamBase* base, const std::string& path) : base_(base), path_(path) {}

  // Looks at one message and packs it when it is outbound.  False when the
  // run is to end (*fatal set).
  bool message(const JAMMSG& m, Fatal* fatal);

 private:
  std::string name(uint32_t number) const { return strf(kBaseMessageName, path_.c_str(), static_cast<ul>(number)); }
  // Loads the text into scratch() behind room for the header; the bytes
  // loaded, or -1 when the message is left as it is (reported).
  long load(const JAMMSG& m);
  // The garble test and its policy: true when the message goes on to be
  // packed.
  bool pass_garble_test(const JAMMSG& m, size_t loaded);
  void defer(const JAMREF& ref, PackOutcome outcome);

  JamBase* base_;
  const std::string& path_;
};

long Scan::load(const JAMMSG& m) {
  std::vector<unsigned char>& buf = scratch();
  const size_t room = static_cast<size_t>(cfg.max_text_size) + 1;
  if (buf.size() < kStoredHeaderSize + room) buf.resize(kStoredHeaderSize + room);
  size_t loaded = 0, needed = 0;
  switch (base_->load(m, reinterpret_cast<char*>(buf.data() + kStoredHeaderSize), room, &loaded, &needed)) {
    case JAM_OK:
      return static_cast<long>(loaded);
    case JAM_TOOBIG:
      // As for a *.MSG text: on the screen, every run, never packed.
      show(strf(kTextTooBig, name(m.number).c_str(), static_cast<long>(needed - 1),
                                static_cast<long>(cfg.max_text_size)));
      dry_part(kDryTooBig, static_cast<long>(needed - 1), static_cast<long>(cfg.max_text_size));
      return -1;
    case JAM_NOTPLAIN:
      log_line(kWarning, kScreenAndMainLog, kJamNotPlain, name(m.number).c_str());
      dry_part(kDryNotPlain);
      return -1;
    default:
      log_line(kError, kScreenAndMainLog, kJamMessageUnreadable, path_.c_str(), base_->why().c_str());
      dry_part(kDryUnreadable, base_->why().c_str());
      return -1;
  }
}

bool Scan::pass_garble_test(const JAMMSG& m, size_t loaded) {
  unsigned char* buf = scratch().data();
  encode_msg(m.msg, buf);
  if (!grunged_bytes(buf, kStoredHeaderSize + loaded)) return true;
  ++run.stats.garbled;
  const std::string n = name(m.number);
  log_line(kWarning, kScreenAndMainLog, kGarbled, n.c_str());
  switch (cfg.garbled) {
    case GarbledRule::Exclude:
      log_line(kWarning, kMainLog, kGarbledExcluded);
      dry_part(kDryGarbledExcluded);
      return false;
    case GarbledRule::Delete:
      // Deleted at once, as a *.MSG file is: it is in no packet.
      log_line(kWarning, kMainLog, kGarbledDeleted);
      dry_part(kDryGarbledDeleted);
      if (base_->delete_msg(m.ref, /*sent=*/false) != JAM_OK)
        log_line(kError, kScreenAndMainLog, kJamNotDeleted, n.c_str(), base_->why().c_str());
      return false;
    case GarbledRule::Ignore:
      break;
  }
  log_line(kWarning, kMainLog, kGarbledKept);
  dry_part(kDryGarbledKept);
  return true;
}

// The mark or deletion, done on the scanning thread once the batch is on
// the disk (the base is not shared with the flush thread).  Marked and
// deleted in one write of the header when the kill rules say so.
void Scan::defer(const JAMREF& ref, PackOutcome outcome) {
  if (outcome != kPacked && outcome != kPackedKill && outcome != kDroppedEmpty) return;
  if (outcome == kPacked) dry_part(kDryMarked);
  if (outcome == kPackedKill) dry_part(kDryMarkedDeleted);
  Deferred d;
  d.path = path_;
  d.value = outcome == kPacked ? kMark : outcome == kPackedKill ? kMarkAndDelete : kDelete;
  JamBase* base = base_;
  d.slow = [base, ref](Deferred& a) {
    const bool mark = a.value == kMark;
    const int rc = mark ? base->mark_sent(ref) : base->delete_msg(ref, /*sent=*/a.value == kMarkAndDelete);
    if (rc == JAM_OK) return;
    const std::string n = strf(kBaseMessageName, a.path.c_str(), static_cast<ul>(base->fixed().base_msg_num + ref.record));
    log_line(kError, kScreenAndMainLog, mark ? kJamNotMarked : kJamNotDeleted, n.c_str(), base->why().c_str());
  };
  batch_defer(std::move(d));
}

bool Scan::message(const JAMMSG& m, Fatal* fatal) {
  ++run.stats.netmail;
  if (!outbound(m)) return true;
  if (!m.has_dest) {
    // Nowhere to send it: the message stays for the sysop.
    log_line(kWarning, kScreenAndMainLog, kJamNoDestination, name(m.number).c_str());
    dry_part(kDryNoDestination);
    return true;
  }
  const long loaded = load(m);
  if (loaded < 0) return true;
  if (!pass_garble_test(m, static_cast<size_t>(loaded))) return true;

  store.msg = m.msg;
  load_text(scratch().data() + kStoredHeaderSize, static_cast<size_t>(loaded));
  // Undeliverable (by the nodelists, or looping): held, moved (deleted
  // from the base) or bounced (marked Sent).
  std::string text(reinterpret_cast<const char*>(scratch().data()) + kStoredHeaderSize, static_cast<size_t>(loaded));
  text.resize(std::min(text.size(), text.find('\0')));
  const UndeliverableDone done =
      end_if_undeliverable(m.number, text, [&text] { return msg_file_bytes(store.msg, text); }, fatal);
  if (*fatal) return false;
  if (done == UndeliverableDone::Left) return true;
  if (done != UndeliverableDone::Deliverable) {
    defer(m.ref, done == UndeliverableDone::Moved ? kDroppedEmpty : kPacked);
    if (std::string bad = batch_message_done(); !bad.empty()) {
      *fatal = pkt_create_failed(bad);
      return false;
    }
    return true;
  }
  PackMessage pm;
  pm.header = &store.msg;
  pm.number = m.number;
  pm.drop_empty = true;  // KILLNULL as for *.MSG: not packed, deleted
  const PackResult r = write_into_packet(pm);
  if (r.outcome == kPackFatal) {
    *fatal = r.fatal;
    return false;
  }
  if (r.outcome == kNotPacked) return true;
  if (m.dest_count > 1) log_line(kWarning, kScreenAndMainLog, kJamCarbonCopies, name(m.number).c_str(), m.dest_count - 1);
  defer(m.ref, r.outcome);
  if (std::string bad = batch_message_done(); !bad.empty()) {
    *fatal = pkt_create_failed(bad);
    return false;
  }
  return true;
}

}  // namespace

Fatal scan_jam(const std::string& path) {
  std::unique_ptr<JamBase> base;
  std::string why;
  switch (JamBase::open(path, &base, &why)) {
    case JAM_OK:
      break;
    case JAM_MISSING:
      // A JAM base is the tosser's to create.
      show(strf(kJamNotFound, path.c_str()));
      dry_line(kDryJamNotFound, path.c_str());
      return Fatal{};
    case JAM_DAMAGED:
      log_line(kError, kScreenAndMainLog, kJamDamaged, path.c_str(), why.c_str());
      dry_line(kDryJamDamaged, path.c_str(), why.c_str());
      return Fatal{};
    default:  // locked by another program, or a file that cannot be opened
      log_line(kWarning, kScreenAndMainLog, kJamLeft, path.c_str(), why.c_str());
      dry_line(kDryJamLeft, path.c_str(), why.c_str());
      return Fatal{};
  }

  Scan scan(base.get(), path);
  Fatal fatal;
  JAMMSG m;
  for (;;) {
    const int rc = base->next(&m);
    if (rc == JAM_END) break;
    if (rc != JAM_OK) {
      // One header that cannot be read now: that message stays, the walk goes on.
      log_line(kError, kScreenAndMainLog, kJamMessageUnreadable, path.c_str(), base->why().c_str());
      dry_part(kDryUnreadable, base->why().c_str());
      dry_show(path);
      continue;
    }
    const bool go_on = scan.message(m, &fatal);
    if (dry_run()) dry_show(strf(kBaseMessageName, path.c_str(), static_cast<ul>(m.number)));
    if (!go_on) break;
  }
  // The marks and deletions of the last batch go into the base while it is
  // still open and locked (also when the run is to end), then the fixed
  // header, once, and the flush.
  std::string bad;
  batch_commit(&bad);
  if (base->close() != JAM_OK) log_line(kError, kScreenAndMainLog, kJamNotCommitted, path.c_str(), base->why().c_str());
  if (fatal) return fatal;
  if (!bad.empty()) return pkt_create_failed(bad);
  return Fatal{};
}
