// Message to packet: the packet writer.  The message a scanner loaded is
// appended as a packed message to the packet file of its destination, its
// attaches or requests are queued, it is logged, and the scanner is told
// what became of it.
#include "packets/writer.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_set>
#include <vector>

#include "common/address_text.h"
#include "common/dry_run.h"
#include "common/files.h"
#include "common/log.h"
#include "common/text.h"
#include "core/address.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "message/current_message.h"
#include "message/kludges.h"
#include "message/stored_message.h"
#include "outbound/busy.h"
#include "outbound/control.h"
#include "outbound/domains.h"
#include "outbound/flavours.h"
#include "outbound/names.h"
#include "packets/batch.h"
#include "packets/files.h"
#include "packets/header.h"
#include "packets/origin.h"
#include "packets/packed_message.h"
#include "packets/texts.h"

namespace {

// The buffer of the packet write, kept across messages.
std::string& packet_buffer() {
  static std::string b;
  return b;
}

// The decimal digits of `v`, with a minus sign when below 0.
void append_number(std::string* out, long long v) {
  char digits[24];
  int n = 0;
  unsigned long long u = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  do {
    digits[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (v < 0) out->push_back('-');
  while (n > 0) out->push_back(digits[--n]);
}

// The text of kMessageLine ("Message #N => zone:net/node.point") without a
// formatting pass per message.
std::string message_line(long long number, const Address& to) {
  std::string line;
  line.reserve(64);
  line += "Message #";
  append_number(&line, number);
  line += " => ";
  append_number(&line, to.zone);
  line += ':';
  append_number(&line, to.net);
  line += '/';
  append_number(&line, to.node);
  line += '.';
  append_number(&line, to.point);
  return line;
}

// Where the message goes and what it brings along.
struct Names {
  std::string packet_path;    // the packet file
  std::string list_path;   // the flow or request file ("" none)
  std::string list_lines;  // the lines for it
};

PackResult fatal(const std::string& path) {
  batch_note_packed(false);  // taken back out of its packet, or never in one
  PackResult r;
  r.outcome = kPackFatal;
  r.fatal = pkt_create_failed(path);
  return r;
}

// Appends the packed message to the packet file `path`; *password tells
// whether a new header with a password was written, *cuts which fields were
// cut.  "" or the path of a file that could not be written.
std::string write_packet(const std::string& path, const Address& to, bool* password, Cuts* cuts) {
  PacketFile pf;
  int err = pkt_open(path, &pf);
  if (err != 0 && batch_pending()) {
    // Perhaps out of descriptors: commit (which closes them) and try again.
    std::string bad;
    batch_commit(&bad);
    if (!bad.empty()) return bad;
    err = pkt_open(path, &pf);
  }
  if (err != 0) return path;

  std::string& buf = packet_buffer();
  buf.clear();
  *password = false;
  const bool created = pf.size == 0;
  int64_t pos = 0, disk = 0;
  if (created) {
    *password = fill_packet_header(&packet_header, to) == 1;
    buf.append(reinterpret_cast<const char*>(packet_header.bytes.data()), packet_header.bytes.size());
  } else {
    pkt_tail(pf, &pos, &disk);  // the new message replaces the terminator
  }
  *cuts = build_packed(&mess, &buf, &to);
  buf.append(2, '\0');
  // (A packet started here, or in the place of one moved aside.)
  if (created) batch_note_dir(dir_of(path));
  // Held back and written with the next messages to this packet.
  return pkt_append(&pf, buf, pos, disk);
}

// True when `pattern` names at least one existing file; the matches are
// left in *found.
bool names_file(const std::string& pattern, std::vector<plat::DirEntry>* found) {
  found->clear();
  if (pattern.empty()) return false;
  return plat::env()->find(pattern, plat::FindAttr::Normal, found) == 0 && !found->empty();
}

// The words of the subject, split at blanks (space, TAB, CR, LF).
std::vector<std::string> subject_words() { return split_words(field_text(mess.subj), " \t\r\n"); }

// True when a word of the subject holds a control byte: it names no file
// this program would hand to the mailer.
bool has_control(const std::string& word) {
  for (unsigned char c : word)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

// The attached files of the message, logged and added to *lines (each
// marked as `rule` or its own leading "^" or "#" says); with `ours` false
// nothing is queued.
void attach_files(bool ours, AttachRule rule, std::string* lines) {
  std::vector<plat::DirEntry> found;
  for (const std::string& word : subject_words()) {
    const std::string shown = visible_text(word);
    if (!ours) {
      // A file named by a message this node did not write (one passing
      // through, or one that only claims the node's address) is not this
      // node's to send: nothing is queued.
      log_line(kWarning, kScreenAndLogs, kAttachInTransit, shown.c_str());
      continue;
    }
    if (has_control(word)) {
      log_line(kWarning, kScreenAndLogs, kAttachControlCharacters, shown.c_str());
      continue;
    }
    std::string base;
    if (names_file(word, &found)) {
      base = word;
    } else if (word.size() > 1 && names_file(word.substr(1), &found)) {
      base = word.substr(1);
    }
    if (base.empty()) {
      log_line(kWarning, kScreenAndLogs, kAttachMissing, shown.c_str());
    } else {
      log_line(kInfo, kScreenAndLogs, kAttached, shown.c_str());
    }
    const bool kill = rule == AttachRule::KillSent || word[0] == '^';
    const bool trunc = !kill && (rule == AttachRule::TruncSent || word[0] == '#');
    log_line(kContinued, kScreenAndLogs, "%s\r\n", kill ? kWordKill : trunc ? kWordTrunc : "");
    const char* mark = kill ? "^" : trunc ? "#" : "";
    if (base.empty()) {
      // Queued as written.
      if ((kill && word[0] != '^') || (trunc && word[0] != '#')) *lines += mark;
      *lines += word;
      *lines += '\n';
      continue;
    }
    // The mailer opens each line exactly as written: the host path of every
    // file the word names.
    const std::string dir = dir_part(base);
    for (const plat::DirEntry& e : found) {
      *lines += mark;
      *lines += plat::env()->host_path(dir + e.name);
      *lines += '\n';
    }
  }
}

// The requested files of the message, logged and added to *lines; true
// when any was queued.  With `ours` false nothing is queued.
bool request_files(bool ours, std::string* lines) {
  bool any = false;
  for (const std::string& word : subject_words()) {
    const std::string shown = visible_text(word);
    if (!ours) {
      // A request this node did not write would have it fetch files into
      // its own inbound for a stranger: nothing is queued.
      log_line(kWarning, kScreenAndLogs, kRequestInTransit, shown.c_str());
      continue;
    }
    if (has_control(word)) {
      log_line(kWarning, kScreenAndLogs, kRequestControlCharacters, shown.c_str());
      continue;
    }
    log_line(kInfo, kScreenAndLogs, kRequested, shown.c_str());
    *lines += word;
    *lines += '\n';
    any = true;
  }
  return any;
}

// Appends the lines to the flow or request file; "" or its path when it
// could not be written (the message is then taken back out of its packet:
// it stays unsent, in no packet).
// (A last line without its line end, as another program may leave it,
// gets one first, so that the new lines stand on their own.)
std::string append_list(const Names& n) {
  plat::OpenMode mode = plat::OpenMode::appender(plat::Share::DenyAll, /*text=*/true);
  mode.access = plat::Access::ReadWrite;
  std::unique_ptr<plat::File> f = plat::env()->open(n.list_path, mode);
  if (!f) {
    pkt_takeback();
    return n.list_path;
  }
  const bool created = f->size() == 0;
  std::string lines = n.list_lines;
  if (!lines.empty() && !created && last_line_open(*f)) lines = "\n" + lines;
  if (!lines.empty() && f->write(lines) < 0) {
    // (The failed write left the file as it was.)
    batch_note_file(n.list_path, f.get());
    f.reset();
    pkt_takeback();
    return n.list_path;
  }
  batch_note_file(n.list_path, f.get());
  if (created) batch_note_dir(dir_of(n.list_path));
  return std::string();
}

// The flow file beside a request file: the mailer calls for a request only
// when a flow file of its flavour is there, and an empty one asks for
// nothing else.  One already there is left as it is.  "" or its path when
// it could not be made (the message is then taken back out of its packet).
std::string touch_flow_file(const std::string& path) {
  plat::OpenMode mode = plat::OpenMode::appender(plat::Share::DenyAll, /*text=*/true);
  std::unique_ptr<plat::File> f = plat::env()->open(path, mode);
  if (!f) {
    pkt_takeback();
    return path;
  }
  const bool created = f->size() == 0;
  batch_note_file(path, f.get());
  if (created) batch_note_dir(dir_of(path));
  return std::string();
}

// The destinations whose hold this run has looked at.
PassState<std::unordered_set<std::string>> g_looked_at_hold;

// Mail packed for a destination the mailer holds until a time: said once
// a run (its files looked at once), so that the sysop knows why it waits.
void say_if_held(const Address& to) {
  if (!g_looked_at_hold->insert(addr_text(to)).second) return;
  const MailerControl c = read_mailer_control(to, plat::env()->now());
  if (!c.held) return;
  const struct tm t = plat::local_time(c.held_until);
  log_line(kInfo, kScreenAndLogs, kPackedForHeld, to.zone, to.net, to.node, to.point, t.tm_year + 1900,
           t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
}

// A claim on the busy flag of `owner`, when flags are used, kept by the
// batch of this message: false when the destination is busy or no flag can
// be made (*found gets the flag).
bool hold_busy_flag(const Address& owner, std::string* found) {
  std::string flag;
  switch (busy_claim(owner, &flag)) {
    case Claim::Held:
      batch_hold_flag(flag);  // given back once the batch of this message is done
      return true;
    case Claim::Free:
      return true;
    case Claim::Busy:
    case Claim::Failed:
      // (Without a flag the mailer could send the packet while it grows.)
      *found = flag;
      return false;
  }
  return true;
}

}  // namespace

Fatal pkt_create_failed(const std::string& path) {
  log_line(kError, kScreenAndMainLog, kFatalCouldNotCreate, shown_path(path).c_str());
  log_line(kContinued, kScreenAndMainLog, "\r\n");
  return Fatal{50};
}

PackResult write_into_packet(const PackMessage& m) {
  pkt_begin_message();
  batch_note_packed(false);
  Names n;
  mess = *m.header;
  const MessageKludges k = read_kludges();
  const Address& from = k.from;
  const Address& to = k.to;
  const Address& written_from = k.written_from;
  const FlavourHint hint = k.flavour;

  // Mail for this node stays where it is.
  const Address& me = cfg.primary_address;
  if (to == me) {
    dry_part(kDryForThisNode, addr_text(to).c_str());
    return PackResult{};
  }
  bool own = from == me;
  // Files are queued only for a message this node wrote: the local bit,
  // and an origin of its own as the header and INTL/FMPT state it (an
  // MSGID is anyone's to write, and does not count here).
  // A message without INTL does not state its zone: its net, node and
  // point are then held against each of the node's addresses in any zone
  // (a node in several zones writes such mail from each of them).
  auto wrote = [&written_from](const Address& mine) {
    Address w = written_from;
    if (w.zone == 0) w.zone = mine.zone;
    return w == mine;
  };
  bool written_here = wrote(me);
  const int extra = cfg.address_count > 1 ? (cfg.address_count - 1 < static_cast<int>(kMaxAddresses) ? cfg.address_count - 1
                                                                               : static_cast<int>(kMaxAddresses))
                                 : 0;
  for (int i = 0; i < extra; ++i) {
    if (to == cfg.extra_addresses[i]) {
      dry_part(kDryForThisNode, addr_text(to).c_str());
      return PackResult{};
    }
    if (from == cfg.extra_addresses[i]) own = true;
    if (wrote(cfg.extra_addresses[i])) written_here = true;
  }
  // (In transit for the kill rules: not from one of the node's addresses.)
  const bool in_transit = !own;
  if (!(mess.attribute & MSG_LOCAL)) written_here = false;

  // The outbound folder of the destination's zone.
  if (!zone_has_folder(to.zone)) {
    log_line(kError, kScreenAndMainLog, kZoneTooHigh, to.zone, to.net, to.node, to.point);
    dry_part(kDryZoneTooHigh, to.zone, addr_text(to).c_str());
    return PackResult{};
  }
  // An address that names no node is refused the same way: one that could
  // not be read (zone 0), or one with a field of 65535, which names no node
  // (it is what a header holds where a pattern's "any" stood).
  if (to.zone == 0 || to.net == 0xFFFF || to.node == 0xFFFF || to.point == 0xFFFF) {
    log_line(kError, kScreenAndMainLog, kAddressNotValid, to.zone, to.net, to.node, to.point);
    dry_part(kDryNamesNoNode, addr_text(to).c_str());
    return PackResult{};
  }
  // The outbound (and for another zone its zone folder), made as the
  // mailer expects it when missing, and flushed with the batch; a folder
  // that cannot be made ends the run, named with the reason.
  {
    bool made = false;
    std::string dir;
    if (const int err = make_zone_dir(to.zone, &made, &dir); err != 0) {
      dry_part(kDryCannotWrite, shown_path(dir).c_str());
      PackResult r;
      r.outcome = kPackFatal;
      log_line(kError, kScreenAndMainLog, kFatalCouldNotCreate, shown_path(dir).c_str());
      log_line(kContinued, kScreenAndMainLog, "%s", failure_reason(err).c_str());
      r.fatal = Fatal{50};
      return r;
    }
    if (made) {
      batch_note_dir(outbound_parent());
      if (zone_dir_parent(to.zone) != outbound_parent()) batch_note_dir(zone_dir_parent(to.zone));
    }
  }
  const std::string outb = zone_dir(to.zone);

  if (cfg.delete_busy_flags) {
    delete_matching(outb + "*.BSY");
    delete_matching(cfg.semaphore + "*.BSY");
    if (to.point != 0) delete_matching(point_dir(to) + "\\*.BSY");
    batch_forget_flags();  // ours went with the others
    busy_forget_all();
  }

  // Flavour: the file names and the log word follow different orders.
  const uint16_t attr = mess.attribute;
  const bool imm = hint == FlavourHint::Immediate && cfg.portal_outbound;
  const bool crash = (attr & MSG_CRASH) || hint == FlavourHint::Crash;
  const bool direct = hint == FlavourHint::Direct;
  Flavour f = Flavour::Normal;
  if (attr & MSG_HOLD) {
    f = Flavour::Hold;
  } else if (imm) {
    f = Flavour::Immediate;
  } else if (crash) {
    f = Flavour::Crash;
  } else if (direct) {
    f = Flavour::Direct;
  }
  const char* word = flavour_word(crash              ? Flavour::Crash
                                  : (attr & MSG_HOLD) ? Flavour::Hold
                                  : imm               ? Flavour::Immediate
                                  : direct            ? Flavour::Direct
                                                      : Flavour::Normal);

  // A point's files lie in its point folder, unless a plain file has that
  // folder's name: then the node's names are used (and its busy flag).
  std::string stem = node_stem(to);
  Address owner = to;
  std::string busy;
  if (to.point != 0) {
    // (Its folder is not even made while its node is busy.)
    if (busy_check(to, &busy) == Claim::Busy) {
      dry_part(kDryBusy, addr_text(to).c_str(), dry_path(busy).c_str());
      return PackResult{};
    }
    const std::string pnt = point_dir(to);
    plat::DirEntry st;
    bool in_point = true;
    if (plat::env()->stat(pnt, &st) != 0) {
      if (plat::env()->mkdir(pnt) == 0) batch_note_dir(dir_of(pnt));
    } else if (!st.is_dir) {
      in_point = false;
    }
    if (in_point) {
      stem = point_stem(to);
    } else {
      owner.point = 0;
    }
  }
  if (!hold_busy_flag(owner, &busy)) {
    dry_part(kDryBusy, addr_text(to).c_str(), dry_path(busy).c_str());
    return PackResult{};
  }
  n.packet_path = stem + packet_ext(f);
  if (attr & MSG_FILEREQ) n.list_path = stem + REQUEST_EXT;
  if (attr & MSG_FILEATT) n.list_path = stem + flow_ext(f);

  const bool empty = m.drop_empty && cfg.kill_empty && null_msg() == 1;
  bool password = false;
  Cuts cuts;
  if (!empty) {
    if (std::string bad = write_packet(n.packet_path, to, &password, &cuts); !bad.empty()) {
      dry_part(kDryCannotWrite, dry_path(bad).c_str());
      return fatal(bad);
    }
    batch_note_packed(true);  // counted once its packet is flushed and it is marked
    if (dry_run()) {
      dry_part(kDryPacked, dry_path(n.packet_path).c_str(), word, addr_text(to).c_str());
      if (networks_told()) dry_part("%s", link_text(to).c_str());
      const std::string control = mailer_control_text(to, plat::env()->now());
      if (!control.empty()) dry_part("%s", control.c_str() + 2);
    }
    if (password) dry_part(kDryNewPacketPassword);
  } else {
    dry_part(kDryEmptyDeleted);
  }

  // The message line.  The line and its continuations go out in one piece
  // (the same bytes as a line followed by its continuations, in fewer
  // writes).
  std::string msg_line = message_line(m.number, to);
  msg_line += word;
  if (password) msg_line += kWordPassword;
  if (empty) msg_line += kWordNullKilled;
  if (attr & MSG_KILLSENT) msg_line += kWordKillSent;
  msg_line += "\r\n";
  log_text(kInfo, kScreenAndLogs, msg_line);
  if (!empty) say_if_held(to);
  const DosTime& w = mess.written;
  log_line(kInfo, kSecondLog, kMessageTime, (w.time >> 11) & 0x1F, (w.time >> 5) & 0x3F, (w.time & 0x1F) * 2,
       (w.date >> 5) & 0x0F, w.date & 0x1F, ((w.date >> 9) + 1980) % 100);
  // A packed message holds shorter names and subject than a stored one.
  if (cuts.to) log_line(kWarning, kSecondLog, kFieldCut, m.number, "To", static_cast<int>(kNameChars));
  if (cuts.from) log_line(kWarning, kSecondLog, kFieldCut, m.number, "From", static_cast<int>(kNameChars));
  if (cuts.subj) log_line(kWarning, kSecondLog, kFieldCut, m.number, "Subject", static_cast<int>(kSubjChars));

  // Attached and requested files.
  bool list = false;
  if ((attr & MSG_FILEATT) && (attr & MSG_FILEREQ)) {
    log_line(kWarning, kScreenAndMainLog, kAttachAndRequest);
  } else if (attr & MSG_FILEATT) {
    attach_files(written_here, k.files, &n.list_lines);
    list = written_here;  // nothing of a message written elsewhere is queued
  } else if (attr & MSG_FILEREQ) {
    // (A request file is made also when the subject holds no word.)
    list = request_files(written_here, &n.list_lines) || written_here;
  }
  if (list && (attr & MSG_FILEREQ)) {
    const std::string flow = stem + flow_ext(f);
    if (std::string bad = touch_flow_file(flow); !bad.empty()) {
      dry_part(kDryCannotWrite, bad.c_str());
      return fatal(bad);
    }
    dry_part(kDryRequestFlowFile, flow.c_str());
  }
  if (list) {
    if (std::string bad = append_list(n); !bad.empty()) {
      dry_part(kDryCannotWrite, dry_path(bad).c_str());
      return fatal(bad);
    }
    dry_part((attr & MSG_FILEATT) ? kDryFilesQueued : kDryRequestQueued, dry_path(n.list_path).c_str());
  } else if ((attr & (MSG_FILEATT | MSG_FILEREQ)) && !written_here) {
    dry_part(kDryFilesNotQueued);
  }

  PackResult r;
  if (empty) {
    r.outcome = kDroppedEmpty;
  } else {
    bool kill = !(cfg.kill_rules & kKillNone) && ((attr & MSG_KILLSENT) || (cfg.kill_rules & kKillAll));
    if ((cfg.kill_rules & kKillInTransit) && in_transit) kill = true;
    r.outcome = kill ? kPackedKill : kPacked;
  }
  return r;
}
