// Archiving bundles: the busy flag of the destination, the choice of the
// bundle over the seven day extensions, the archiver for the destination,
// the packet moved under a fresh name and re-addressed, the archiver run on
// a temporary bundle and its result checked, and the session that puts
// the temporary bundle in the bundle's place, lists it and deletes the
// packets it holds.
#include "outbound_pass/archiving.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "common/address_text.h"
#include "common/dry_run.h"
#include "common/files.h"
#include "common/log.h"
#include "common/text.h"
#include "core/address.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "outbound/busy.h"
#include "outbound/flavours.h"
#include "outbound/names.h"
#include "outbound_pass/archiver_call.h"
#include "outbound_pass/bundle_listing.h"
#include "outbound_pass/packet_numbers.h"
#include "outbound_pass/texts.h"
#include "outbound_pass/zip_checks.h"
#include "packets/files.h"
#include "packets/header.h"
#include "packets/origin.h"
#include "packets/texts.h"
#include "platform/env.h"

namespace {

// A packet added to the temporary bundle: its name in the session's folder,
// and the name it had before (where it goes back to when the session
// fails).
struct Member {
  std::string packet;
  std::string outname;
};

// Packets for one bundle on their way into it.
struct Session {
  Address dest;
  std::string dir;     // the bundle directory
  std::string bundle;  // the bundle, upper case
  std::string flow;    // the flow file it is listed in
  // The folder that holds what is in flight (the temporary bundle, the
  // packets under their bundled names, what the archiver leaves), the
  // temporary bundle, and their host paths (the folder's ending in "/").
  std::string folder;
  std::string temp;
  std::string folder_host;
  std::string temp_host;
  // The packets go into folders of kGroup each inside the session's
  // folder (a directory that keeps changing has its listing read again at
  // every name made in it, so none of them grows large): the one in use,
  // its host path, how many packets it holds, how many there are.
  std::string group;
  std::string group_host;
  unsigned in_group = 0;
  unsigned groups = 0;
  int64_t size = 0;    // the temporary bundle's size (0 while there is none)
  std::vector<Member> members;
  // The too-big bundles the choice met before it took this one, in order,
  // and the damaged ones it passed over.
  std::vector<std::string> big;
  std::vector<std::string> damaged;
  // The old bundle as it was before the first archiver call (zip bundles
  // are checked against it at the commit).
  ZipBefore before;
};

std::unique_ptr<Session> g_session;
// The temporary bundle folders this run made (every other one is an
// earlier run's: one run at a time holds the log), and the bundle
// directories already cleared of such leftovers.
struct Folders {
  std::vector<std::string> made;
  std::vector<std::string> swept;
};
PassState<Folders> g_folders;
// The bundler's claim on the busy flag of g_flag_dest, held from the first
// packet until its session is done.
FlagHold g_flag;
Address g_flag_dest;

std::string upper(std::string s) {
  str_upper(s);
  return s;
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The name part of a path.
std::string file_part(const std::string& path) { return path.substr(dir_part(path).size()); }

bool exists(const std::string& path) {
  plat::DirEntry st;
  return plat::env()->stat(path, &st) == 0;
}

// Puts the packets of `s` back where they were (a packet whose name is
// taken meanwhile stays a loose packet in the bundle directory).
void rename_back(const Session& s) {
  for (const Member& m : s.members) plat::env()->rename(m.packet, m.outname);
}

constexpr unsigned kGroup = 32;

bool is_packet(const std::string& name) {
  return name.size() > 4 && upper(name.substr(name.size() - 4)) == ".PKT";
}

// Empties and removes the folder `folder` and the folders in it (`depth`
// levels): a packet still there becomes a loose packet of the bundle
// directory `dir` (the outbound pass files it), every other file (the
// temporary bundle, what the archiver left) is deleted.  False, and the
// folder stays, when a packet cannot be moved out or the folder cannot be
// removed (said; the next run removes it).
bool clear_folder(const std::string& folder, const std::string& dir, int depth) {
  plat::Env* env = plat::env();
  std::vector<plat::DirEntry> left;
  if (env->find(folder + "\\*.*", plat::FindAttr::Normal, &left) != 0) return false;
  bool kept = false;
  for (const plat::DirEntry& e : left) {
    const std::string path = folder + "\\" + e.name;
    if (!is_packet(e.name)) {
      env->remove(path);
    } else if (env->rename(path, upper(dir + e.name)) != 0) {
      kept = true;
    }
  }
  if (depth > 0) {
    std::vector<plat::DirEntry> subs;
    env->find(folder + "\\*.*", plat::FindAttr::Directory, &subs);
    for (const plat::DirEntry& e : subs)
      if (!clear_folder(folder + "\\" + e.name, dir, depth - 1)) kept = true;
  }
  if (!kept && env->rmdir(folder) != 0 && env->last_error() != plat::kFileNotFound) {
    log_line(kWarning, kScreenAndMainLog, kCannotRemoveFolder, shown_path(folder).c_str());
    kept = true;
  }
  return !kept;
}

void remove_folder(const std::string& folder, const std::string& dir) { clear_folder(folder, dir, 1); }

void remove_temp(const Session& s) { remove_folder(s.folder, s.dir); }

// A session that failed: the bundle stays as it was, the packets go back.
Fatal fail_session(const Session& s, int code, int error) {
  log_line(kError, kScreenAndMainLog, kBundlerError, code ? code : error);
  rename_back(s);
  remove_temp(s);
  return Fatal{124};
}

// Commits the open session (the busy flag stays with the caller).
Fatal commit_session() {
  if (!g_session) return Fatal{};
  std::unique_ptr<Session> s = std::move(g_session);
  plat::Env* env = plat::env();
  if (s->members.empty()) {
    remove_temp(*s);
    return Fatal{};
  }
  // What the archiver made of a zip bundle, read by ourselves.
  std::vector<std::string> packets;
  packets.reserve(s->members.size());
  for (const Member& m : s->members) packets.push_back(m.packet);
  if (!result_holds(s->temp, s->bundle, s->before, packets)) return fail_session(*s, 0, 0);
  // The new bundle on the disk first, then in the bundle's place.
  std::unique_ptr<plat::File> f = env->open(s->temp, plat::OpenMode::reader());
  if (!f || !f->sync()) {
    const int err = env->last_error();
    log_line(kError, kScreenAndMainLog, kCouldNotFlush, shown_path(s->temp).c_str());
    return fail_session(*s, 0, err ? err : plat::kWriteFault);
  }
  f.reset();
  if (int err = env->replace(s->temp, s->bundle)) {
    log_line(kError, kScreenAndMainLog, kCannotReplaceBundle, shown_path(s->temp).c_str(), shown_path(s->bundle).c_str(), err);
    return fail_session(*s, 0, err);
  }
  // The packets are deleted only once the bundle holding them is there for
  // good and listed; where that is not sure they are kept and bundled again.
  if (env->sync_dir(s->dir) != 0) {
    log_line(kError, kScreenAndMainLog, kCouldNotFlush, shown_path(s->dir).c_str());
    log_line(kError, kScreenAndMainLog, kPacketsKept, shown_path(s->bundle).c_str());
    rename_back(*s);
    remove_temp(*s);
    return Fatal{};
  }
  // A bundle that could not be listed (the flow file cannot be opened, or
  // its line not be made durable) keeps its packets too: the next run adds
  // them again and lists the bundle then (a duplicate, where the bundle
  // would otherwise lie unlisted until another packet comes for it).
  const Listing l = list_bundle(s->flow, s->bundle, static_cast<int>(s->members.size()));
  if (l != Listing::Done) {
    log_line(kError, kScreenAndMainLog, kPacketsKept, shown_path(s->bundle).c_str());
    dry_line(kDryNotListed, dry_path(s->bundle).c_str(), dry_path(s->flow).c_str());
    rename_back(*s);
    remove_temp(*s);
    return Fatal{};
  }
  // (A packet that cannot be deleted becomes a loose packet again when the
  // folder goes, and is bundled once more by the next run: a duplicate.)
  std::vector<int> errors;
  if (env->remove_files(packets, &errors) != 0) {
    for (size_t i = 0; i < packets.size(); ++i)
      if (errors[i] != 0 && errors[i] != plat::kFileNotFound) log_line(kWarning, kScreenAndMainLog, kCouldNotDelete, shown_path(packets[i]).c_str());
  }
  remove_temp(*s);
  return Fatal{};
}

// The end of every way out of bundle_packet: a session that holds nothing is
// dropped, and the flag goes when no session of its destination is open.
Fatal done(Fatal f = Fatal{}) {
  if (g_session && g_session->members.empty()) {
    remove_temp(*g_session);
    g_session.reset();
  }
  if (!g_session) g_flag.release();
  return f;
}

}  // namespace

// Removes the temporary folders an earlier run left in `dir` (once per
// directory and run; the ones this run made are its own).  (Not told by
// their time: a run stopped in the second the next one starts leaves a
// folder of that second.)
void sweep_temp_folders(const std::string& dir) {
  const std::string key = upper(dir);
  for (const std::string& d : g_folders->swept)
    if (d == key) return;
  g_folders->swept.push_back(key);
  std::vector<plat::DirEntry> found;
  plat::env()->find(temp_folder_pattern(dir), plat::FindAttr::Directory, &found);
  for (const plat::DirEntry& e : found) {
    if (!is_temp_folder(e.name)) continue;
    const std::string path = upper(dir + e.name);
    if (std::find(g_folders->made.begin(), g_folders->made.end(), path) != g_folders->made.end()) continue;
    log_line(kWarning, kScreenAndMainLog, kRemovingStaleFolder, shown_path(path).c_str());
    dry_line(kDryStaleFolder, dry_path(path).c_str());
    remove_folder(path, dir);
  }
}

namespace {

// The open session's bundle as the bundle choice is to see it: with the
// size it will have (and never expired or truncated), also while it does
// not exist yet.
void overlay(const Session& s, int day, std::vector<plat::DirEntry>* found) {
  if (s.members.empty() || bundle_day(s.bundle) != day) return;
  const std::string name = file_part(s.bundle);
  for (plat::DirEntry& e : *found) {
    if (upper(e.name) == name) {
      e.size = s.size;
      return;
    }
  }
  plat::DirEntry e;
  e.name = name;
  e.size = s.size;
  found->push_back(e);
}

// The bundle for `destin` in `dir`: true with a bundle that is there (or
// in the open session) to add to, false with the name for a new one.
// *big gets the too-big bundles met before it, *damaged the damaged zip
// bundles passed over.
bool choose_bundle(const std::string& dir, const Address& destin, std::string* out, std::vector<std::string>* big,
                   std::vector<std::string>* damaged) {
  plat::Env* env = plat::env();
  const Session* s = g_session && g_session->dest == destin && g_session->dir == dir &&
                             !g_session->members.empty()
                         ? g_session.get()
                         : nullptr;
  const int64_t biggest = static_cast<int64_t>(cfg.max_bundle_kb) * 1024;
  big->clear();
  damaged->clear();
  // While the session holds the destination's busy flag nothing but the
  // session changes its bundles: the last choice stands as long as the
  // session's bundle is not too big, and is told again as it was.
  if (s && (cfg.max_bundle_kb == 0 || s->size <= biggest)) {
    for (const std::string& b : s->big) {
      log_line(kWarning, kScreenAndMainLog, kBundleTooBig, shown_path(b).c_str());
      dry_part(kDryBundleTooBig, dry_path(b).c_str());
    }
    for (const std::string& b : s->damaged) dry_part(kDryBundleDamaged, dry_path(b).c_str());
    *big = s->big;
    *damaged = s->damaged;
    *out = s->bundle;
    return true;
  }
  const std::string bstem = bundle_stem(destin);
  const unsigned limit = cfg.old_bundle_names ? 16 : 112;
  int digit = 0;
  unsigned in_use = 0;
  // One listing of the stem's names, taken day by day in directory order.
  std::vector<plat::DirEntry> all;
  env->find(dir + bstem + ".*", plat::FindAttr::Normal, &all);
  for (int day = 0; day < 7; ++day) {
    std::vector<plat::DirEntry> found;
    for (const plat::DirEntry& e : all)
      if (bundle_day(e.name) == day) found.push_back(e);
    if (s) overlay(*s, day, &found);
    for (const plat::DirEntry& e : found) {
      const std::string path = upper(dir + e.name);
      const bool in_session = s && path == s->bundle;
      if (cfg.max_bundle_kb != 0 && e.size > biggest) {
        log_line(kWarning, kScreenAndMainLog, kBundleTooBig, shown_path(path).c_str());
        dry_part(kDryBundleTooBig, dry_path(path).c_str());
        big->push_back(path);
        digit = next_bundle_digit(e.name, digit);
        if (++in_use > limit) {
          log_line(kWarning, kScreenAndMainLog, kNoSmallerBundle, static_cast<int>(cfg.max_bundle_kb));
          *out = path;
          return true;
        }
      } else if (!in_session && old_file_check(path)) {
        log_line(kWarning, kScreenAndMainLog, kBundleExpired, shown_path(path).c_str());
        dry_part(kDryBundleExpired, dry_path(path).c_str());
        digit = next_bundle_digit(e.name, digit);
        env->remove(path);
      } else if (e.size > 0) {
        // A damaged zip bundle is the mailer's as it is; the next name is used.
        if (!in_session && listed_bundle_damaged(path, e)) {
          damaged->push_back(path);
          digit = next_bundle_digit(e.name, digit);
          continue;
        }
        *out = path;
        return true;
      } else {
        log_line(kInfo, kScreenAndMainLog, kDeletingTruncated, shown_path(path).c_str());
        dry_part(kDryTruncatedDeleted, dry_path(path).c_str());
        digit = next_bundle_digit(e.name, digit);
        env->remove(path);
      }
    }
  }
  *out = upper(dir + bstem + new_bundle_ext() + "0123456789ABCDEF"[digit & 0xF]);
  return false;
}

// Copies the open bundle `in` to the new file `to` and flushes the copy:
// 0 with *copied set, or the DOS error of what failed.
int copy_bundle(plat::File& in, const std::string& to, int64_t* copied) {
  plat::Env* env = plat::env();
  std::unique_ptr<plat::File> out = env->open(to, plat::OpenMode::creator(plat::Share::DenyAll));
  if (!out) return env->last_error();
  std::vector<char> buf(64 * 1024);
  *copied = 0;
  for (;;) {
    const long n = in.read(buf.data(), buf.size());
    if (n < 0) return env->last_error() ? env->last_error() : plat::kReadFault;
    if (n == 0) break;
    if (out->write(buf.data(), static_cast<size_t>(n)) != n)
      return env->last_error() ? env->last_error() : plat::kWriteFault;
    *copied += n;
  }
  if (!out->sync()) return env->last_error() ? env->last_error() : plat::kWriteFault;
  return 0;
}

// Opens the session for `bundle`: an existing bundle is copied to the
// temporary name (flushed); for a new one, or one of 0 bytes, the archiver
// makes the temporary bundle itself.  False (logged) when the bundle cannot
// be read or copied now: the packet waits for the next run.
bool open_session(const std::string& dir, const Address& destin, const std::string& bundle,
                  const std::string& flow, const std::vector<std::string>& big,
                  const std::vector<std::string>& damaged, uint64_t number) {
  plat::Env* env = plat::env();
  auto s = std::make_unique<Session>();
  s->dest = destin;
  s->dir = dir;
  s->bundle = bundle;
  s->flow = flow;
  s->big = big;
  s->damaged = damaged;
  s->folder = temp_folder_name(dir, static_cast<uint32_t>(number));
  s->temp = temp_bundle_name(s->folder, bundle);
  // (A folder name is never given twice; one found is a leftover.)
  if (exists(s->folder)) remove_folder(s->folder, dir);
  if (int err = env->mkdir(s->folder)) {
    log_line(kError, kScreenAndMainLog, kCannotMakeFolder, shown_path(s->folder).c_str(), err);
    return false;
  }
  g_folders->made.push_back(upper(s->folder));

  // Whether a bundle is there is asked of the disk, not of the choice: a
  // new name can meet an existing bundle (all digits of a day in use), and
  // that bundle must not be replaced by one without its packets.
  plat::DirEntry st;
  if (env->stat(bundle, &st) == 0 && st.size > 0) {
    std::unique_ptr<plat::File> in = env->open(bundle, plat::OpenMode::reader(plat::Share::DenyWrite));
    if (!in) {
      log_line(kError, kScreenAndMainLog, kCannotReadBundle, shown_path(bundle).c_str(), env->last_error());
      remove_temp(*s);
      return false;
    }
    int64_t copied = 0;
    if (int err = copy_bundle(*in, s->temp, &copied)) {
      log_line(kError, kScreenAndMainLog, kCannotCopyBundle, shown_path(bundle).c_str(), shown_path(s->temp).c_str(), err);
      remove_temp(*s);
      return false;
    }
    s->size = copied;
    if (copied == 0) {
      env->remove(s->temp);  // emptied meanwhile: a new bundle after all
    } else if (!read_before(s->temp, bundle, &s->before)) {
      remove_temp(*s);
      return false;
    }
  }
  // The temporary bundle keeps its name (and spelling) for the session.
  s->folder_host = env->host_path(s->folder) + "/";
  s->temp_host = env->host_path(s->temp);
  g_session = std::move(s);
  return true;
}

// Runs the archiver `arc` to add `packet` to the session's temporary bundle
// and checks what it left.  True with s->size updated; false (logged) when
// the run failed.
bool add_packet(int16_t arc, Session* s, const std::string& packet, std::string* why) {
  plat::Env* env = plat::env();
  const std::string& temp_host = s->temp_host;
  // The packet was just renamed to a name that did not exist, which the
  // platform spells in lower case on the disk.
  const std::string packet_host = s->group_host + lower(file_part(packet));
  int code = 0;
  const std::vector<std::string> argv = command_args(cfg.archivers[static_cast<size_t>(arc)], {temp_host, packet_host});
  std::string error;
  if (!run_command(argv, &code, &error)) {
    *why = strf(kDryCannotStart, argv.empty() ? "" : argv[0].c_str(), error.c_str());
    return false;
  }
  if (code != 0) {
    log_line(kError, kScreenAndMainLog, kBundlerError, code);
    *why = strf(kDryEndsWith, argv[0].c_str(), code);
    return false;
  }
  plat::DirEntry st;
  if (env->stat(s->temp, &st) != 0 || st.is_dir) {
    log_line(kError, kScreenAndMainLog, kArchiverLeftNoBundle, shown_path(s->temp).c_str());
    log_line(kError, kScreenAndMainLog, kBundlerError, code);
    return false;
  }
  if (st.size == 0) {
    log_line(kError, kScreenAndMainLog, kArchiverLeftEmpty, shown_path(s->temp).c_str());
    log_line(kError, kScreenAndMainLog, kBundlerError, code);
    return false;
  }
  if (st.size <= s->size) {
    log_line(kError, kScreenAndMainLog, kArchiverDidNotAdd, shown_path(s->temp).c_str(), static_cast<long long>(st.size), static_cast<long long>(s->size));
    log_line(kError, kScreenAndMainLog, kBundlerError, code);
    return false;
  }
  const std::string& test = cfg.archiver_tests[static_cast<size_t>(arc)];
  if (!test.empty()) {
    int tcode = 0;
    const std::vector<std::string> targv = command_args(test, {temp_host});
    if (!run_command(targv, &tcode, &error)) {
      *why = strf(kDryTestCannotStart, targv.empty() ? "" : targv[0].c_str(), error.c_str());
      return false;
    }
    if (tcode != 0) {
      log_line(kError, kScreenAndMainLog, kBundleTestRejected, shown_path(s->temp).c_str());
      log_line(kError, kScreenAndMainLog, kBundlerError, tcode);
      *why = strf(kDryTestEndsWith, targv[0].c_str(), tcode);
      return false;
    }
  }
  s->size = st.size;
  return true;
}

}  // namespace

int16_t find_archiver(const Address& in_addr) {
  for (unsigned i = 0; i < cfg.packup_count && i < kMaxPackupLines; ++i) {
    // Each field of the pattern is the wildcard or the address's own, so
    // that a pattern for every address ("*", "*:*") covers every address.
    const Address& p = cfg.packups[i].address;
    if (((p.any & kAnyZone) || p.zone == in_addr.zone) && ((p.any & kAnyNet) || p.net == in_addr.net) &&
        ((p.any & kAnyNode) || p.node == in_addr.node) && ((p.any & kAnyPoint) || p.point == in_addr.point))
      return cfg.packups[i].archiver;
  }
  return -1;
}

int old_file_check(const std::string& fname) {
  if (cfg.kill_old_days == 0) return 0;
  plat::DirEntry st;
  if (plat::env()->stat(fname, &st) != 0) return 0;
  const double age = static_cast<double>(plat::env()->now()) - static_cast<double>(st.mtime);
  return age > static_cast<double>(cfg.kill_old_days) * 86400.0 ? 1 : 0;
}

Fatal finish_bundles() {
  Fatal f = commit_session();
  g_flag.release();
  return f;
}

namespace {

// Giving up on a packet for this run, with the reason a dry run tells.
Fatal left(const char* why) {
  dry_part(kDryLater, why);
  return done();
}

bool folder_exists(const std::string& dir) {
  std::string d = dir;
  drop_backslash(d);
  plat::DirEntry st;
  return plat::env()->stat(d, &st) == 0 && st.is_dir;
}

// The packet cannot be moved to its bundled name in `dir`: said with that
// name, and the run ends.  (The number is not taken from the counter: the
// name only tells where the packet was to go.)
Fatal cannot_move(const std::string& dir, const std::string& outname) {
  if (file_gone(outname)) {  // (the mailer sent it meanwhile)
    log_line(kInfo, kScreenAndMainLog, kGoneMeanwhile, shown_path(outname).c_str());
    dry_part(kDryGone);
    return done();
  }
  const std::string packet = bundled_packet_name(dir, static_cast<uint32_t>(clock_number(plat::env()->now())));
  log_line(kError, kScreenAndMainLog, kFatalCouldNotCreate, shown_path(packet).c_str());
  log_line(kContinued, kScreenAndMainLog, "%s", failure_reason(plat::kPathNotFound).c_str());
  std::string folder = dir;
  if (!folder.empty() && folder.back() == '\\') folder.pop_back();
  dry_part(kDryCannotBundle, strf(kDryNoFolder, dry_path(folder).c_str()).c_str());
  commit_session();  // what the session holds so far is kept
  return done(Fatal{54});
}

Fatal busy(const Address& destin, const std::string& flag) {
  if (dry_run()) dry_part(kDryLaterBusy, addr_text(destin).c_str(), dry_path(flag).c_str());
  return done();
}

}  // namespace

Fatal bundle_packet(const Address& destin, uint16_t flavour, const std::string& outname) {
  plat::Env* env = plat::env();
  uint16_t flags = flavour;
  if ((flags & kVerbImmediate) && cfg.portal_outbound == 0)
    flags = static_cast<uint16_t>((flags & ~kVerbImmediate) | kVerbCrash);

  // The flow file and the bundle directory it lies in.
  const std::string flow_stem = stem(destin);
  const std::string dir = dir_part(flow_stem);
  const std::string flow = flow_stem + flow_ext(bundle_flow_flavour(flags));

  // What is open for another destination is finished first.
  if (g_session && !(g_session->dest == destin && g_session->dir == dir)) {
    if (Fatal f = commit_session()) return done(f);
  }
  if (!(g_flag_dest == destin)) g_flag.release();
  g_flag_dest = destin;

  // The destination's busy flag (outbound/busy.h), made once and held for the
  // session; the flags that cover it may still appear meanwhile.
  std::string flag;
  const Claim claim = g_flag.claim(destin, &flag);
  if (claim == Claim::Busy) return busy(destin, flag);
  // The zone directory of another zone is made when missing, as the packer,
  // the loose packets and the polls make it.  No other folder is made: a
  // bundle directory that is not there (a point folder nobody made) is where
  // the packet cannot be moved to, which ends the run.
  bool made = false;
  if (make_zone_dir(destin.zone, &made) == 0 && made) env->sync_dir(outbound_parent());
  if (!folder_exists(dir)) return cannot_move(dir, outname);
  if (claim == Claim::Failed) return left(strf(kDryNoFlag, flag.c_str()).c_str());

  // A damaged packet is never passed on as it is (packets/files.h).
  switch (pkt_make_fit(outname)) {
    case PktFit::kFit:
      break;
    case PktFit::kMovedAside:
      dry_part(kDryNotAPacket);
      return done();
    case PktFit::kLeft:
      if (file_gone(outname)) {  // (the mailer sent it meanwhile)
        log_line(kInfo, kScreenAndMainLog, kGoneMeanwhile, shown_path(outname).c_str());
        dry_part(kDryGone);
        return done();
      }
      return left(kDryCannotRepair);
  }

  // Without an archiver for the destination there is no bundle to choose.
  int16_t arc = find_archiver(destin);
  if (arc < 0) arc = cfg.default_archiver;
  if (arc < 0 || static_cast<unsigned>(arc) >= kMaxArchivers || cfg.archivers[static_cast<size_t>(arc)].empty()) {
    dry_part(kDryNoArchiver);
    return done();
  }

  std::string bundle;
  std::vector<std::string> big, damaged;
  const bool existing = choose_bundle(dir, destin, &bundle, &big, &damaged);
  if (existing) log_line(kInfo, kScreen, kAddingToExisting);
  if (g_session && (g_session->bundle != bundle || g_session->flow != flow)) {
    if (Fatal f = commit_session()) return done(f);
  }

  uint64_t number = 0;
  if (next_packet_number(&number) != 0) return left(kDryNoSession);
  if (!g_session) {
    sweep_temp_folders(dir);
    if (!open_session(dir, destin, bundle, flow, big, damaged, number)) return left(kDryNoSession);
  }

  // The packet goes under its bundled name into the session's folder (in a
  // group of kGroup): the bundle directory, which may hold thousands of
  // names, is not changed for each packet.
  Session& s = *g_session;
  if (s.group.empty() || s.in_group >= kGroup) {
    char name[16];
    std::snprintf(name, sizeof name, "\\P%u", s.groups);
    const std::string group = s.folder + name;
    if (int err = env->mkdir(group)) {
      log_line(kError, kScreenAndMainLog, kCannotMakeFolder, shown_path(group).c_str(), err);
      return left(kDryNoSession);
    }
    ++s.groups;
    s.group = group;
    s.group_host = s.folder_host + lower(name + 1) + "/";
    s.in_group = 0;
  }
  const std::string packet = bundled_packet_name(s.group + "\\", static_cast<uint32_t>(number));
  if (env->rename(outname, packet) != 0) {
    if (file_gone(outname)) {  // (the mailer sent it meanwhile)
      log_line(kInfo, kScreenAndMainLog, kGoneMeanwhile, shown_path(outname).c_str());
      dry_part(kDryGone);
      return done();
    }
    log_line(kError, kScreenAndMainLog, kFatalCouldNotCreate, shown_path(packet).c_str());
    log_line(kContinued, kScreenAndMainLog, "\r\n");
    dry_part(kDryCannotBundle, kDryCannotRename);
    commit_session();  // what the session holds so far is kept
    return done(Fatal{54});
  }
  // A packet whose header cannot be rewritten goes back under its name for
  // the next run (if that fails, it becomes a loose packet of the bundle
  // directory when the session's folder is removed, filed by its header).
  if (modify_packet(packet, destin) != 0) {
    log_line(kError, kScreenAndMainLog, kCouldNotRewriteHeader, shown_path(packet).c_str(), destin.zone, destin.net, destin.node, destin.point);
    env->rename(packet, outname);
    return left(kDryNoHeader);
  }

  log_line(kInfo, kScreen, "\r\n");
  std::string why;
  if (!add_packet(arc, g_session.get(), packet, &why)) {
    std::unique_ptr<Session> failed = std::move(g_session);
    failed->members.push_back({packet, outname});
    rename_back(*failed);
    remove_temp(*failed);
    dry_part(kDryCannotBundle, kDryArchiverFails);
    if (!why.empty()) dry_part("%s", why.c_str());
    return done(Fatal{124});
  }
  if (dry_run()) {
    std::string words = lower(cfg.archivers[static_cast<size_t>(arc)]);
    while (!words.empty() && words.back() == ' ') words.pop_back();
    dry_part(kDryBundled, words.c_str(), dry_path(bundle).c_str(), existing ? kDryExistingBundle : kDryNewBundle, dry_path(flow).c_str());
    if (networks_told()) dry_part("%s", link_text(destin).c_str());
  }
  g_session->members.push_back({packet, outname});
  ++g_session->in_group;
  log_line(kInfo, kScreen, "\r\n");
  return done();
}
