// The outbound pass: the areas of the outbound found and walked; in each,
// loose packets filed, packets routed and handed to the bundler or filed
// unbundled, flow files routed.  What the pass appends or renames is
// flushed with the batch of the group commit at the end of each step,
// before the files it replaces are deleted.
#include "outbound_pass/pass.h"

#include <algorithm>
#include <memory>

#include "coding.h"
#include "common/address_text.h"
#include "common/dry_run.h"
#include "common/files.h"
#include "common/log.h"
#include "common/text.h"
#include "core/address.h"
#include "core/settings.h"
#include "outbound/areas.h"
#include "outbound/busy.h"
#include "outbound/flavours.h"
#include "outbound/names.h"
#include "outbound/routes.h"
#include "outbound_pass/archiving.h"
#include "outbound_pass/flow_routing.h"
#include "outbound_pass/texts.h"
#include "packets/batch.h"
#include "packets/check.h"
#include "packets/files.h"
#include "outbound/domains.h"
#include "packets/header.h"
#include "packets/origin.h"
#include "packets/merge.h"
#include "packets/texts.h"
#include "platform/env.h"
#include "settings/route_file.h"

namespace {

// True when `a` names one node or point: every net and node up to 65534
// does; 65535 in a name or header names none, and a zone of 0 or above
// 4095 (other than a main or a domain's first zone, which lie in a folder
// without extension) would name a zone directory that is never read back.
bool plain_address(const Address& a) {
  return a.zone > 0 && zone_has_folder(a.zone) && a.net != 0xFFFF && a.node != 0xFFFF && a.point != 0xFFFF;
}

void refuse(const std::string& path, const Address& a) {
  log_line(kError, kScreenAndMainLog, kPacketForNoNode, shown_path(path).c_str(), a.zone, a.net, a.node, a.point);
  dry_part(kDryForNoNode, addr_text(a).c_str());
}

bool exists(const std::string& path) {
  plat::DirEntry st;
  return plat::env()->stat(path, &st) == 0;
}

// The parts of a dry run's line that tell the route of a packet or flow
// file: the destination, the address the table matched (a point's node)
// and the decision.
void dry_route(const Address& asked, const Address& matched, const Address& to, uint16_t flags, long entry,
               const nodelist::Route* by_list = nullptr) {
  if (!dry_run()) return;
  dry_part(kDryFor, addr_text(asked).c_str());
  const char* word = flavour_word(route_log_flavour(flags));
  if (entry < 0 && by_list && by_list->outcome != nodelist::Outcome::NoNodelist) {
    dry_part(kDryByNodelist, addr_text(to).c_str(), word, nodelist::nodelist_decision(*by_list).c_str());
    return;
  }
  if (entry < 0) {
    dry_part(kDryNoRoute, addr_text(to).c_str(), word);
    return;
  }
  if (!(matched == asked)) dry_part(kDryAsNode, addr_text(matched).c_str());
  dry_part(kDryVia, addr_text(to).c_str(), word, route_line_text(entry).c_str());
}

// Makes the directory `dir` (a path without its final separator) unless it
// exists; the new entry is flushed with the batch.
void make_dir(const std::string& dir) {
  plat::DirEntry st;
  if (plat::env()->stat(dir, &st) == 0) return;
  if (plat::env()->mkdir(dir) == 0) batch_note_dir(dir_of(dir));
}

// The busy flags the pass holds for the step it is at (the loose packets,
// the packets or the flow files of an area): each destination's flag is
// claimed before the step first changes its files, and given back once
// what the step changed is on the disk.
FlagHold& step_flags() {
  static FlagHold held;
  return held;
}

// True when the files of `a` may be changed now (its flag is held, or
// needs none); a busy destination is said (once per run) and left.
bool may_change(const Address& a) {
  std::string flag;
  const Claim c = step_flags().claim(a, &flag);
  if (may_write(c)) return true;
  if (c == Claim::Busy) {
    dry_part(kDryLaterBusy, addr_text(a).c_str(), dry_path(flag).c_str());
  } else {
    dry_part(kDryLater, strf(kDryNoFlag, dry_path(flag).c_str()).c_str());
  }
  return false;
}

// The destination a loose packet's header names.  A type 2.2 header
// (sub-version 2 at offset 16) has it at 36, 22, 2 and 6; a type 2+ header
// (its capability word and the byte-swapped copy agree on bit 0) at 48, 22,
// 2 and 52; a type 2 header, which has no such fields, at 36, 22 and 2,
// point 0.
Address header_destination(const unsigned char* h) {
  Address a;
  a.net = static_cast<uint16_t>(get_u16(h + 22));
  a.node = static_cast<uint16_t>(get_u16(h + 2));
  const uint16_t cw = get_u16(h + 44), cw2 = get_u16(h + 40);
  const bool two_plus = (cw & 0x0001) && cw == static_cast<uint16_t>((cw2 >> 8) | (cw2 << 8));
  if (get_u16(h + 16) == 2) {
    a.zone = static_cast<uint16_t>(get_u16(h + 36));
    a.point = static_cast<uint16_t>(get_u16(h + 6));
  } else if (two_plus) {
    a.zone = static_cast<uint16_t>(get_u16(h + 48));
    if (a.zone == 0) a.zone = static_cast<uint16_t>(get_u16(h + 36));
    a.point = static_cast<uint16_t>(get_u16(h + 52));
  } else {
    a.zone = static_cast<uint16_t>(get_u16(h + 36));
    a.point = 0;
  }
  return a;
}

// Loose packets bigger than this are not read whole into memory to be
// merged, but in pieces.
constexpr size_t kReadWhole = 1024 * 1024;

// A loose packet goes to the normal packet name of its destination,
// renamed, or merged into the packet already there.  It is opened once,
// with others denied, and (when not too big) read whole.
void file_loose_packet(const std::string& loose, std::string& bytes) {
  std::unique_ptr<plat::File> f = plat::env()->open(loose, plat::OpenMode::reader(plat::Share::DenyAll));
  if (!f) {
    const int err = plat::env()->last_error();
    if (file_gone(loose)) {
      log_line(kInfo, kScreenAndMainLog, kGoneMeanwhile, shown_path(loose).c_str());
      dry_part(kDryGone);
      return;
    }
    dry_part(kDryLooseNotOpened, err);
    return;
  }
  bytes.resize(kReadWhole + 1);
  const long got = f->pread(bytes.data(), bytes.size(), 0);
  if (got < static_cast<long>(kPacketHeaderSize)) {
    // (Said at every run: it may still be being written.)
    if (got >= 0) log_line(kWarning, kScreenAndMainLog, kLooseTooShort, shown_path(loose).c_str());
    dry_part(kDryLooseShort);
    return;
  }
  bytes.resize(static_cast<size_t>(got));
  const Address dest = header_destination(reinterpret_cast<const unsigned char*>(bytes.data()));
  if (!plain_address(dest)) {
    refuse(loose, dest);
    return;
  }
  bool made = false;
  make_zone_dir(dest.zone, &made);
  if (made) batch_note_dir(zone_dir_parent(dest.zone));
  if (dest.point != 0) make_dir(point_dir(dest));
  if (!may_change(dest)) return;
  std::string target = packet_name(dest, Flavour::Normal);
  // Only a whole packet is renamed as it is; of any other the readable
  // messages are merged into the packet of its name (a new one when there
  // is none).  (A rename never replaces: the loose packet is then merged
  // behind the packet there; one held open here exists, so no rename is
  // tried.)
  const bool small = bytes.size() <= kReadWhole;
  PacketBytes in_memory(bytes);
  const bool whole = small ? pkt_is_whole(&in_memory, static_cast<int64_t>(bytes.size())) : pkt_is_whole(f.get(), f->size());
  const bool rename_tried = whole && !pkt_live_file(target);
  if (rename_tried && plat::env()->rename(loose, target) == 0) {
    batch_note_dir(dir_of(target));
    if (dir_of(loose) != dir_of(target)) batch_note_dir(dir_of(loose));
    dry_part(kDryLooseRenamed, addr_text(dest).c_str(), dry_path(target).c_str());
    return;
  }
  if (rename_tried && plat::env()->last_error() != plat::kFileExists && file_gone(loose)) {
    log_line(kInfo, kScreenAndMainLog, kGoneMeanwhile, shown_path(loose).c_str());
    dry_part(kDryGone);
    return;
  }
  dry_part(kDryLooseMerged, addr_text(dest).c_str(), dry_path(target).c_str());
  int rc = 0;
  if (small) {
    rc = merge_read(target, loose, bytes);
  } else {
    f.reset();
    std::string from = loose;
    rc = merge_bundle(target, from);
  }
  if (rc != 0) log_line(kWarning, kScreenAndMainLog, kCouldNotFile, shown_path(loose).c_str(), shown_path(target).c_str());
}

// The loose packets of an area, taken as the directory is read (a folder
// of many thousands is not held in memory).
void file_loose_packets(const std::string& area) {
  std::string bytes;
  plat::env()->find_each(area + "*.PKT", plat::FindAttr::Normal, /*with_stat=*/false,
                         [&](const plat::DirEntry& e) {
                           std::string name = e.name;
                           str_upper(name);
                           file_loose_packet(area + name, bytes);
                           dry_show(dry_path(area + name));
                           return true;
                         });
}

// What the step changed goes to the disk, and what it replaced goes.  (A
// packet whose held-back write failed keeps what it had; what was to be
// merged into it stays where it was.)
void commit_step() {
  if (!batch_pending()) return;
  std::string bad;
  batch_commit(&bad);
  if (!bad.empty()) log_line(kError, kScreenAndMainLog, kCouldNotMerge, shown_path(bad).c_str());
}

// Packets: routed, and handed to the bundler or filed unbundled.
Fatal route_packets(const OutboundArea& area, const std::string& path) {
  for (const std::string& name : names_of(path + "*.OUT", plat::FindAttr::Normal)) {
    Address t;
    const std::string pkt = path + name;
    if (!read_area_file(area, name, ".OUT", &t)) {
      dry_part(kDryBadName);
      dry_show(dry_path(pkt));
      continue;
    }
    if (!plain_address(t)) {
      refuse(pkt, t);
      dry_show(dry_path(pkt));
      continue;
    }
    const Address asked = t;
    const PacketRoute pr = route_packet(&t);
    dry_route(asked, t, pr.to, pr.flags, pr.entry, &pr.by_list);
    if (pr.way == PacketWay::Stays) {
      dry_part(kDryStays);
      dry_show(dry_path(pkt));
      continue;
    }
    // The flags of the packet's own destination (a mailer may be sending
    // the packet) and of the target.
    if (pr.way == PacketWay::Unbundled) {
      if (pr.to.point != 0) make_dir(point_dir(pr.to));  // (where the point's flag lies)
      if (may_change(asked) && may_change(pr.to)) move_unbundled_packet(pr.to, pr.flags, pkt, path);
      dry_show(dry_path(pkt));
      continue;
    }
    if (!may_change(asked)) {
      dry_show(dry_path(pkt));
      continue;
    }
    const Address& r = pr.to;
    log_line(kInfo, kScreenAndMainLog, kFoundPacket, t.zone, t.net, t.node, t.point);
    log_line(kInfo, kScreenAndMainLog, kBundleIsTo, r.zone, r.net, r.node, r.point);
    log_line(kContinued, kScreenAndMainLog, "%s\r\n", flavour_word(route_log_flavour(pr.flags)));
    if (pkt_live_file(pkt)) commit_step();  // the bundler takes the packet whole
    const Fatal f = bundle_packet(r, pr.flags, pkt);
    dry_show(dry_path(pkt));
    if (f) return f;
  }
  return finish_bundles();
}

// Flow files of a route other than a normal one move into the target's.
Fatal route_flow_files(const OutboundArea& area, const std::string& path) {
  for (const std::string& name : names_of(path + "*.FLO", plat::FindAttr::Normal)) {
    Address t;
    const std::string flo = path + name;
    if (!read_area_file(area, name, ".FLO", &t)) {
      dry_part(kDryBadName);
      dry_show(dry_path(flo));
      continue;
    }
    if (!plain_address(t)) {
      refuse(flo, t);
      dry_show(dry_path(flo));
      continue;
    }
    const Address asked = t;
    Address r;
    int16_t event = 0;
    long entry = -1;
    const uint16_t flags = resolve_route(&t, &r, &event, &entry);
    if (flags == 0 || (flags & kVerbNormal)) {
      if (dry_run()) {
        dry_part(kDryFor, addr_text(asked).c_str());
        if (flags == 0) {
          dry_part(kDryNoMatch);
        } else {
          if (!(t == asked)) dry_part(kDryAsNode, addr_text(t).c_str());
          dry_part(kDryFlowNormal, addr_text(r).c_str(), flavour_word(route_log_flavour(flags)),
                   route_line_text(entry).c_str());
        }
        dry_show(dry_path(flo));
      }
      continue;
    }
    dry_route(asked, t, r, flags, entry);
    // The flags of the flow file's own destination and of the target.
    if (!may_change(asked) || !may_change(r)) {
      dry_show(dry_path(flo));
      continue;
    }
    log_line(kInfo, kScreenAndMainLog, kRoutingFlowFile, r.zone, r.net, r.node, r.point);
    log_line(kContinued, kScreenAndMainLog, "%s\r\n", flavour_word(route_log_flavour(flags)));
    const Fatal f = route_flow_file(r, flags, flo);
    dry_show(dry_path(flo));
    if (f) return f;
  }
  return Fatal{};
}


}  // namespace

int move_unbundled_packet(const Address& r, uint16_t _b, const std::string& pkt1, const std::string& direct) {
  std::string dir = direct;
  drop_backslash(dir);
  make_dir(dir);
  // The target's zone folder: in another zone or network it may not be
  // there yet.
  bool made = false;
  make_zone_dir(r.zone, &made);
  if (made) batch_note_dir(zone_dir_parent(r.zone));
  if (r.point != 0) make_dir(point_dir(r));
  std::string dire = packet_name(r, unbundled_name_flavour(_b));
  std::string from = pkt1;
  const bool there = dry_run() && exists(dire);
  if (merge_bundle(dire, from) != 0) {
    if (file_gone(from)) {  // (the mailer sent it meanwhile)
      log_line(kInfo, kScreenAndMainLog, kGoneMeanwhile, shown_path(from).c_str());
      dry_part(kDryGone);
      return 0;
    }
    log_line(kWarning, kScreenAndMainLog, kCouldNotFile, shown_path(from).c_str(), shown_path(dire).c_str());
    dry_part(kDryUnbundledFails, dry_path(dire).c_str());
    return 0;
  }
  if (dire == from) {
    dry_part(kDryUnbundledHere);
    return 0;
  }
  dry_part(there ? kDryUnbundledMerged : kDryUnbundledRenamed, dry_path(dire).c_str());
  if (networks_told()) dry_part("%s", link_text(r).c_str());
  log_line(kInfo, kScreenAndLogs, kPacketIsTo, r.zone, r.net, r.node, r.point);
  log_line(kContinued, kScreenAndLogs, "%s\r\n", flavour_word(unbundled_log_flavour(_b)));
  if (modify_packet(dire, r, pkt_live_file(dire)) == 0) return 0;
  log_line(kError, kScreenAndMainLog, kCouldNotRewriteHeader, shown_path(dire).c_str(), r.zone, r.net, r.node, r.point);
  return 1;
}

PacketRoute route_packet(Address* t) {
  PacketRoute pr;
  pr.flags = resolve_route(t, &pr.to, &pr.event, &pr.entry, &pr.by_list);
  if ((pr.flags & 0xFF) == (kVerbSend | kVerbNormal) && (pr.flags & kVerbNoBundle)) {
    pr.way = PacketWay::Stays;  // where it belongs
  } else if (pr.flags & kVerbNoBundle) {
    pr.way = PacketWay::Unbundled;
  } else if (pr.flags == 0) {
    pr.flags = kVerbSend | kVerbNormal;
    pr.to = *t;
  }
  return pr;
}

namespace {

// The end of a step: its changes on the disk, then its busy flags given back.
void end_step() {
  commit_step();
  step_flags().release();
}

}  // namespace

Fatal bundle_all() {
  for (const OutboundArea& area : find_dirs()) {
    const std::string path = area_path(area);
    sweep_temp_folders(path);  // (what a run that stopped left of a bundle: loose packets again)
    file_loose_packets(path);
    end_step();
    Fatal f = route_packets(area, path);
    end_step();
    if (f) return f;
    if (!cfg.no_flow_routing) {
      f = route_flow_files(area, path);
      end_step();
      if (f) return f;
    }
  }
  return Fatal{};
}
