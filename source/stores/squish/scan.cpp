// The Squish message base scan: the walk over a base's message chain, the
// skips and kill rules of a base, every outbound message handed to the
// packet writer in the form of a stored message, its mark and removal
// deferred to the batch, and the base's index and header written once at
// the end.
//
// The base stays open from the start of the walk until the batch holding
// its last packed message is committed: the deferred marks and removals go
// through it, in the order the walk met the messages.  Whatever ends the
// walk (its end, a damaged frame, a packet that cannot be written), what
// was packed before is committed and the base closed, so that its header
// counts the removals done, before the run goes on or ends.
#include "stores/squish/scan.h"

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
#include "message/stored_message.h"
#include "packets/batch.h"
#include "packets/texts.h"
#include "packets/writer.h"
#include "platform/env.h"
#include "stores/squish/base.h"
#include "stores/squish/text.h"
#include "stores/texts.h"
#include "stores/undeliverable.h"

namespace {

// The primary address or one of the extra addresses, in all four fields.
bool own_address(const Address& a) {
  if (a == cfg.primary_address) return true;
  const int extra = cfg.address_count > 1 ? std::min(cfg.address_count - 1, static_cast<int>(kMaxAddresses)) : 0;
  for (int i = 0; i < extra; ++i)
    if (a == cfg.extra_addresses[i]) return true;
  return false;
}

// The converted text of a message before it goes into the store, kept
// across messages.
std::vector<char>& text_buffer() {
  static std::vector<char> b;
  return b;
}

// Ends the walk over a damaged base: the fatal line on the screen, what
// was found wrong in the main log.
Fatal invalid_format(const std::string& path, const std::string& why) {
  show(kFatalSquishFormat);
  dry_line(kDryBaseDamaged, path.c_str(), why.c_str());
  log_line(kError, kMainLog, kSquishDamaged, path.c_str(), why.c_str());
  return Fatal{100};
}

// Marks the packed message (and removes it when `kill`) once the batch
// holding its packet is on the disk.  Only what the mark and the removal
// read of the frame is kept.
void defer_mark(const std::shared_ptr<SquishBase>& base, const std::string& path, const SqFrame& f,
                bool kill) {
  Deferred d;
  d.path = path;
  d.value = f.ordinal;
  const uint32_t at = f.offset, x = f.xmsg_offset, ordinal = f.ordinal, prev = f.walk_prev;
  d.slow = [base, at, x, ordinal, prev, kill](Deferred& self) {
    SqFrame g;
    g.offset = at;
    g.xmsg_offset = x;
    g.ordinal = ordinal;
    g.walk_prev = prev;
    if (base->mark_sent(g) != SQ_OK) {
      // Not removed either: a frame that cannot be marked is left as it is.
      log_line(kError, kScreenAndMainLog, kSquishNotMarked, static_cast<unsigned long>(ordinal), self.path.c_str());
      return;
    }
    if (kill && base->remove(g) != SQ_OK)
      log_line(kError, kScreenAndMainLog, kSquishNotRemoved, static_cast<unsigned long>(ordinal), self.path.c_str());
  };
  batch_defer(std::move(d));
}

// The walk: every message frame in chain order.  Returns the fatal outcome
// that ended it, if any.
Fatal walk(const std::shared_ptr<SquishBase>& base, const std::string& path) {
  std::vector<char>& buf = text_buffer();
  const size_t size = store.txtbuff ? store.size : 0;
  if (buf.size() < size) buf.resize(size);
  SqFrame f;
  for (;;) {
    const int rc = base->next(&f);
    if (rc == SQ_END) return Fatal{};
    if (rc != SQ_OK) {
      return invalid_format(path, base->damage().empty() ? std::string("a read of the .SQD failed")
                                                         : base->damage());
    }
    SQCURRENT = f.ordinal;
    const DryShow shown(dry_run() ? strf(kBaseMessageName, path.c_str(), static_cast<unsigned long>(f.ordinal))
                                  : std::string());
    const XMSG& x = f.xmsg;
    if (x.attr & MSG_SENT) {
      dry_part(kDrySent);
      continue;
    }
    xmsg_to_ftsc(x, &store.msg);
    if (own_address(x.dest)) {  // for this node
      dry_part(kDryForThisNode, addr_text(x.dest).c_str());
      continue;
    }

    // The kill rules of a base: KillSent as the message carries it, for
    // mail in transit under KILL INTRANSIT, and (below) for an empty
    // message under KILLNULL.  Held here only; the packed message carries
    // the attributes as stored.
    bool kill = (x.attr & MSG_KILLSENT) != 0;
    const bool kill_transit = (cfg.kill_rules & kKillInTransit) != 0;
    if (!own_address(x.orig) && kill_transit) kill = true;
    if (x.attr & MSG_INTRANSIT) {
      if (cfg.no_forward) {
        dry_part(kDryNoForward);
        continue;
      }
      if (kill_transit) kill = true;
    }
    if (x.attr & MSG_RECEIVED) {
      dry_part(kDryReceived);
      continue;
    }

    // A text that does not fit is not packed, nor marked: met again in
    // every run, as a *.MSG file of that size is.
    size_t loaded = 0;
    const int t = size ? base->load_text(f, buf.data(), size, &loaded) : SQ_TOOBIG;
    if (t == SQ_TOOBIG) {
      show(strf(kTextTooBig, kSquishMessage, static_cast<long>(f.text_length()),
                                static_cast<long>(cfg.max_text_size)));
      dry_part(kDryTooBig, static_cast<long>(f.text_length()), static_cast<long>(cfg.max_text_size));
      continue;
    }
    if (t != SQ_OK) return invalid_format(path, strf("the text of message #%lu cannot be read",
                                                     static_cast<unsigned long>(f.ordinal)));
    load_text(buf.data(), loaded);
    if (cfg.kill_empty && null_msg() == 1) kill = true;  // still packed

    // Undeliverable (by the nodelists, or looping): held, moved (removed
    // from the base) or bounced (marked Sent).
    std::string text(reinterpret_cast<const char*>(buf.data()), loaded);
    text.resize(std::min(text.size(), text.find('\0')));
    Fatal ended;
    const UndeliverableDone done = end_if_undeliverable(
        f.ordinal, text, [&text] { return msg_file_bytes(store.msg, text); }, &ended);
    if (ended) return ended;
    if (done == UndeliverableDone::Left) continue;
    if (done != UndeliverableDone::Deliverable) {
      defer_mark(base, path, f, /*kill=*/done == UndeliverableDone::Moved);
      if (std::string bad = batch_message_done(); !bad.empty()) return pkt_create_failed(bad);
      continue;
    }

    PackMessage m;
    m.header = &store.msg;
    m.number = f.ordinal;
    m.drop_empty = false;
    const PackResult r = write_into_packet(m);
    if (r.outcome == kPackFatal) return r.fatal;
    if (r.outcome == kNotPacked) continue;  // stays unmarked for a later run
    dry_part(kill ? kDryMarkedDeleted : kDryMarked);
    defer_mark(base, path, f, kill);
    if (std::string bad = batch_message_done(); !bad.empty()) return pkt_create_failed(bad);
  }
}

}  // namespace

Fatal scan_squish(const std::string& path) {
  load_text("", 0);  // the text buffer cleared
  SQCURRENT = 0;

  auto base = std::make_shared<SquishBase>();
  switch (base->open(path)) {
    case SQ_OK:
      break;
    case SQ_MISSING: {
      show(strf(kSquishNotFound, path.c_str()));
      dry_line(kDrySquishNew, path.c_str());
      const int rc = SquishBase::create(path);
      if (rc == SQ_BUSY) {
        show(strf(kSquishBusy, path.c_str()));  // made by another program meanwhile
      } else if (rc != SQ_OK) {
        log_line(kError, kScreenAndMainLog, kSquishNotCreated, path.c_str());
      }
      return Fatal{};  // a new base has no messages
    }
    case SQ_BUSY:
      show(strf(kSquishBusy, path.c_str()));
      dry_line(kDryBaseBusy, path.c_str());
      return Fatal{};
    case SQ_DAMAGED:
      return invalid_format(path, base->damage());
    default:
      log_line(kError, kScreenAndMainLog, kSquishNotOpened, path.c_str());
      dry_line(kDryBaseNotOpened, path.c_str());
      return Fatal{};
  }

  const Fatal fatal = walk(base, path);
  // The marks and removals of the base, then its index and header.
  std::string failed;
  batch_commit(&failed);
  if (base->close() != SQ_OK) log_line(kError, kScreenAndMainLog, kSquishNotClosed, path.c_str());
  if (fatal) return fatal;
  if (!failed.empty()) return pkt_create_failed(failed);
  return Fatal{};
}
