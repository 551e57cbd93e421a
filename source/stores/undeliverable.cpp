/*
 * Settles what becomes of a message that may not be deliverable. end_if_undeliverable reads the
 * message's addresses, asks undeliverable() for a reason and an end, and then holds the message,
 * has write_badmail store it as a file, or has build_bounce make a reply that goes through the
 * packet writer. A hold is also the fallback when either of the other two ends cannot be carried
 * out. The code works on shared state: the settings in cfg, the message in store, and the current
 * message in mess with its loaded text.
 */
#include "stores/undeliverable.h"

#include <cstring>
#include <memory>
#include <vector>

#include "common/address_text.h"
#include "common/dry_run.h"
#include "common/log.h"
#include "common/text.h"
#include "core/settings.h"
#include "message/current_message.h"
#include "message/kludges.h"
#include "message/via_lines.h"
#include "nodelist/nodelists.h"
#include "outbound/undeliverable.h"
#include "packets/batch.h"
#include "packets/files.h"
#include "packets/writer.h"
#include "platform/env.h"
#include "stores/texts.h"

namespace {

// The highest message number in `folder` (0 when none).
long long highest_number(const std::string& folder) {
  long long top = 0;
  plat::env()->find_each(folder + "*.MSG", plat::FindAttr::Normal, /*with_stat=*/false,
                         [&top](const plat::DirEntry& e) {
                           long long v = 0;
                           for (char c : e.name) {
                             if (c < '0' || c > '9') break;
                             // Digits are taken only while the value is below 1000000000, so it
                             // stops at 9999999999 at most and a very long name cannot overflow.
                             // "12.MSG" gives 12, and a name that starts with a letter gives 0.
                             if (v < 1000000000LL) v = v * 10 + (c - '0');
                           }
                           if (v > top) top = v;
                           return true;
                         });
  return top;
}

// Copies at most N - 1 bytes over a zeroed field, so longer text is cut and the last byte stays
// NUL.
template <size_t N>
void put_text(std::array<char, N>* f, const std::string& s) {
  f->fill(0);
  std::memcpy(f->data(), s.data(), s.size() < N - 1 ? s.size() : N - 1);
}

// The 3-D form of INTL: zone:net/node.
std::string three_d(const Address& a) { return strf("%u:%u/%u", a.zone, a.net, a.node); }

// The node's address in `zone`, else the primary one.
Address own_address_in(uint16_t zone) {
  if (cfg.primary_address.zone == zone) return cfg.primary_address;
  // address_count includes the primary address: a count of 3 means extra_addresses[0] and [1]. The
  // loop is also bounded by kMaxAddresses, whatever the count says.
  const int extra = cfg.address_count > 1 ? cfg.address_count - 1 : 0;
  for (int i = 0; i < extra && i < static_cast<int>(kMaxAddresses); ++i) {
    if (cfg.extra_addresses[i].zone == zone) return cfg.extra_addresses[i];
  }
  return cfg.primary_address;
}

std::vector<Address> own_addresses() {
  std::vector<Address> v{cfg.primary_address};
  const int extra = cfg.address_count > 1 ? cfg.address_count - 1 : 0;
  for (int i = 0; i < extra && i < static_cast<int>(kMaxAddresses); ++i) v.push_back(cfg.extra_addresses[i]);
  return v;
}

bool own_address(const Address& a) {
  for (const Address& o : own_addresses()) {
    if (a == o) return true;
  }
  return false;
}

// The Via lines that name this node, in the main log under the line of a
// looping message.
void log_via_lines(const std::string& text, const std::vector<Address>& ours) {
  for (const std::string& line : split_words(text, "\r\n")) {
    ViaAddress v;
    if (line[0] != '\x01' || !read_via_line(line, &v)) continue;
    for (const Address& a : ours) {
      if (via_names(v, a, cfg.primary_domain)) {
        // Logs the line without its leading \x01. The break keeps a line from being logged twice
        // when it matches several of our addresses.
        log_line(kInfo, kMainLog, kLoopingVia, line.c_str() + 1);
        break;
      }
    }
  }
}

}  // namespace

UndeliverableDone end_if_undeliverable(long long number, const std::string& text,
                                       const std::function<std::string()>& as_msg_file, Fatal* fatal) {
  using Done = UndeliverableDone;
  // With no nodelist and no Via limit there is nothing to judge by, so the message passes before
  // mess is touched.
  if (nodelist::nodelists().empty() && cfg.via_limit == 0) return Done::Deliverable;
  mess = store.msg;
  const MessageKludges k = read_kludges();
  text_rewind();
  // Mail for one of our own addresses passes before the Via lines are counted, so it is never
  // treated as looping here.
  if (own_address(k.to)) return Done::Deliverable;
  const std::vector<Address> ours = own_addresses();
  const unsigned passes = cfg.via_limit != 0 ? count_via_naming(text, ours, cfg.primary_domain) : 0;
  const Undeliverable u = undeliverable(k.to, passes);
  if (u.reason == UndeliverableReason::None) return Done::Deliverable;
  const std::string reason = u.reason == UndeliverableReason::Looping
                                 ? strf(kLoopingReason, passes, static_cast<unsigned>(cfg.via_limit))
                                 : std::string(undeliverable_reason_text(u.reason));
  // Points into reason, which therefore has to stay alive and unchanged until the function
  // returns; hold uses it too.
  const char* why = reason.c_str();
  const std::string dest = addr_text(k.to);
  const std::string rule = undeliverable_rule_text(u);
  if (u.reason == UndeliverableReason::Looping) log_via_lines(text, ours);
  // Every hold ends here. `because` says why a different end was not carried out, and is null when
  // holding is what the rule itself asks for.
  auto hold = [&](const char* because) {
    if (because) log_line(kInfo, kScreenAndMainLog, kUndeliverableHeldBecause, number, dest.c_str(), why, rule.c_str(), because);
    else log_line(kInfo, kScreenAndMainLog, kUndeliverableHeld, number, dest.c_str(), why, rule.c_str());
    dry_part(kDryUndeliverableHeld, why, rule.c_str());
    return Done::Left;
  };
  if (u.end == UndeliverableEnd::Hold) return hold(nullptr);
  if (u.end == UndeliverableEnd::Bad) {
    if (cfg.badmail.empty()) return hold(kNoBadmail);
    // The dry run leaves before as_msg_file is called and before a file is created.
    if (dry_run()) {
      dry_part(kDryUndeliverableBad, why, rule.c_str());
      return Done::Left;
    }
    pkt_begin_message();
    std::string where;
    const std::string bytes = as_msg_file();
    if (!write_badmail(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &where)) {
      return hold(kBadmailFailed);
    }
    log_line(kInfo, kScreenAndMainLog, kUndeliverableMoved, number, dest.c_str(), why, where.c_str(), rule.c_str());
    return Done::Moved;
  }
  // A bounce to one of our own addresses would only come back to this node, so such mail is held.
  if (own_address(k.from)) return hold(kOwnNotBounced);
  if (dry_run()) {
    dry_part(kDryUndeliverableBounce, why, addr_text(k.from).c_str(), rule.c_str());
    return Done::Left;
  }
  StoredHeader bounce;
  std::string bounce_text;
  build_bounce(store.msg, text, k.from, k.to, why, &bounce, &bounce_text);
  // PackMessage is given only a header and a number here, so the bounce's text has to be loaded as
  // the current text before write_into_packet. From here on the loaded text is no longer the
  // original's.
  load_text(bounce_text.data(), bounce_text.size());
  PackMessage m;
  m.header = &bounce;
  m.number = number;
  const PackResult r = write_into_packet(m);
  // Left is returned for a hold as well as for a fatal error, so the caller has to look at *fatal
  // to tell them apart.
  if (r.outcome == kPackFatal) {
    *fatal = r.fatal;
    return Done::Left;
  }
  if (r.outcome != kPacked && r.outcome != kPackedKill) return hold(kBounceNotPacked);
  log_line(kInfo, kScreenAndMainLog, kUndeliverableBounced, number, dest.c_str(), why, addr_text(k.from).c_str(),
           rule.c_str());
  return Done::Bounced;
}

std::string msg_file_bytes(const StoredHeader& header, const std::string& text) {
  // The result is kStoredHeaderSize + text.size() + 1 bytes long; encode_msg fills the header part
  // in place.
  std::string bytes(kStoredHeaderSize, '\0');
  encode_msg(header, reinterpret_cast<unsigned char*>(bytes.data()));
  bytes += text;
  bytes += '\0';
  return bytes;
}

bool write_badmail(const unsigned char* data, size_t n, std::string* where) {
  const std::string& folder = cfg.badmail;
  // The folder is joined directly to the file name, so cfg.badmail has to end with its path
  // separator.
  long long number = highest_number(folder);
  for (int tries = 0; tries < 100; ++tries) {
    ++number;
    const std::string path = folder + std::to_string(number) + ".MSG";
    std::unique_ptr<plat::File> f = plat::env()->open(path, plat::OpenMode::creator(plat::Share::DenyAll));
    if (!f) {
      // The number was taken after the folder was listed, so the next one is tried. With 41 as the
      // highest, 42 to 141 are tried before giving up; any other error ends the search at once.
      if (plat::env()->last_error() == plat::kFileExists) continue;
      return false;
    }
    if (f->write(data, n) != static_cast<long>(n)) {
      // The file is closed before it is removed, so a partly written message does not stay in the
      // folder.
      f.reset();
      plat::env()->remove(path);
      return false;
    }
    // Noted only after the whole message is written, while the file is still open.
    batch_note_file(path, f.get());
    batch_note_dir(folder);
    *where = path;
    return true;
  }
  return false;
}

void build_bounce(const StoredHeader& original, const std::string& text, const Address& sender,
                  const Address& destination, const char* reason, StoredHeader* bounce, std::string* out) {
  const Address me = own_address_in(sender.zone);
  StoredHeader& b = *bounce;
  b = StoredHeader{};
  put_text(&b.from, "ORX");
  put_text(&b.to, field_text(original.from));
  put_text(&b.subj, "Undeliverable: " + field_text(original.subj));
  b.orignode = me.node;
  b.orignet = me.net;
  b.destnode = sender.node;
  b.destnet = sender.net;
  b.attribute = static_cast<uint16_t>(0x0001 | MSG_LOCAL);  // Private, written here

  std::string& t = *out;
  t.clear();
  // INTL names the destination first, then the origin: a bounce from 2:250/100 to 2:250/101 gets
  // "INTL 2:250/101 2:250/100". Points do not fit this form and follow in FMPT and TOPT.
  t += "\x01INTL " + three_d(sender) + " " + three_d(me) + "\r";
  // The literal is split because F is a hex digit: "\x01FMPT" would be read as the escape \x01F.
  if (me.point != 0) t += strf("\x01" "FMPT %u\r", me.point);
  if (sender.point != 0) t += strf("\x01TOPT %u\r", sender.point);
  // The original's lines, split at CR (a LF after it is dropped).
  std::vector<std::string> lines;
  std::string msgid;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\r', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    // Steps past the CR. Without a final CR, end is text.size() and this ends the loop; "a\r\nb"
    // gives "a" and "b".
    at = end + 1;
    if (!line.empty() && line[0] == '\n') line.erase(0, 1);
    // Has to come before the next test, which drops every line starting with \x01. If there are
    // several MSGID lines, the last one is used.
    if (starts_with(line, "\x01MSGID: ", 8)) msgid = line.substr(8);
    if (!line.empty() && line[0] == '\x01') continue;
    if (starts_with(line, "SEEN-BY:", 8)) continue;
    lines.push_back(line);
  }
  if (!msgid.empty()) t += "\x01REPLY: " + msgid + "\r";
  t += strf("Your message could not be delivered: %s is %s.\r\r", addr_text(destination).c_str(), reason);
  t += "From: " + field_text(original.from) + " (" + addr_text(sender) + ")\r";
  t += "  To: " + field_text(original.to) + " (" + addr_text(destination) + ")\r";
  t += "Subj: " + field_text(original.subj) + "\r";
  t += "Date: " + field_text(original.da_ti) + "\r\r";
  // Blank lines count towards the limit, and a limit of 0 quotes nothing.
  for (size_t i = 0; i < lines.size() && i < cfg.bounce_lines; ++i) t += " > " + lines[i] + "\r";
}
