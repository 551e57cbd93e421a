// Busy flags: the flag files, and the claims the writers of a run hold on
// them (the claims on each flag, the flags that cover a destination, the
// destinations said busy).
#include "outbound/busy.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "common/address_text.h"
#include "common/files.h"
#include "common/log.h"
#include "common/text.h"
#include "core/address.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "outbound/areas.h"
#include "outbound/names.h"
#include "outbound/texts.h"
#include "platform/env.h"

// ---- Flag files -------------------------------------------------------------

namespace {

// The word that marks a flag of this program.
constexpr char kFlagWord[] = "ORX";
// A flag being made, before its rename to the flag's name: "ORXFLAG.<pid>"
// beside it, so that a flag is either missing or whole.
constexpr char kFlagDraft[] = "ORXFLAG.";

// A process id at `at` in `text`: digits up to a blank; 0 when none.
long pid_at(const std::string& text, size_t at, size_t* end) {
  size_t i = at;
  long pid = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && pid < 100000000) pid = pid * 10 + (text[i++] - '0');
  if (i == at || i >= text.size() || text[i] != ' ') return 0;
  *end = i;
  return pid;
}

// The process id a flag's text names when that process was an ORX run on
// this machine that has stopped; else 0 (running, another machine's,
// another program's, empty or unreadable: none of them is ours to remove).
// The text is "<pid> ORX <host>" or, as earlier versions wrote it,
// "ORX <pid> <host>", each with a line end.
long stopped_owner(const std::string& text) {
  const std::string word = std::string(kFlagWord) + " ";
  size_t end = 0, host_at = 0;
  long pid = 0;
  if (text.compare(0, word.size(), word) == 0) {
    pid = pid_at(text, word.size(), &end);
    host_at = end + 1;
  } else {
    pid = pid_at(text, 0, &end);
    if (pid == 0 || text.compare(end + 1, word.size(), word) != 0) return 0;
    host_at = end + 1 + word.size();
  }
  if (pid <= 0) return 0;
  const size_t host_end = text.find_first_of("\r\n", host_at);
  if (host_end == std::string::npos) return 0;  // cut short: not a whole flag
  plat::Env* env = plat::env();
  if (text.substr(host_at, host_end - host_at) != env->host_name()) return 0;
  if (pid == env->process_id() || env->process_alive(pid)) return 0;
  return pid;
}

}  // namespace

std::string flag_text() {
  plat::Env* env = plat::env();
  return std::to_string(env->process_id()) + " " + kFlagWord + " " + env->host_name() + "\r\n";
}

FlagTake take_flag(const std::string& path) {
  plat::Env* env = plat::env();
  const std::string draft = dir_part(path) + kFlagDraft + std::to_string(env->process_id());
  std::unique_ptr<plat::File> f = env->open(draft, plat::OpenMode::creator());
  if (!f && env->last_error() == plat::kFileExists) {
    // Left by an earlier process of the same id (ids come round again).
    env->remove(draft);
    f = env->open(draft, plat::OpenMode::creator());
  }
  if (!f) return FlagTake::Failed;
  // (A draft the write misses becomes an empty flag: still a flag, only
  // one that a later run cannot tell as stale.)
  f->write(flag_text());
  f.reset();
  if (env->rename(draft, path) == 0) return FlagTake::Taken;
  const int err = env->last_error();
  env->remove(draft);
  return err == plat::kFileExists ? FlagTake::Busy : FlagTake::Failed;
}

int drop_flag(const std::string& path) { return plat::env()->remove(path); }

void sweep_stale_flags(const std::string& dir) {
  plat::Env* env = plat::env();
  std::vector<plat::DirEntry> found;
  if (env->find(dir + "*.BSY", plat::FindAttr::Normal, &found) != 0) found.clear();
  std::vector<plat::DirEntry> drafts;
  if (env->find(dir + kFlagDraft + "*", plat::FindAttr::Normal, &drafts) == 0) {
    for (const plat::DirEntry& e : drafts) {
      // A draft names its process; the one of a stopped run is removed
      // quietly (it never was a flag).
      char* end = nullptr;
      const char* digits = e.name.c_str() + sizeof kFlagDraft - 1;
      const long pid = std::strtol(digits, &end, 10);
      if (end == digits || *end != '\0' || pid <= 0) continue;
      if (pid == env->process_id() || env->process_alive(pid)) continue;
      env->remove(dir + e.name);
    }
  }
  for (const plat::DirEntry& e : found) {
    if (e.size > 300) continue;
    const std::string path = dir + e.name;
    std::unique_ptr<plat::File> f = env->open(path, plat::OpenMode::reader());
    if (!f) continue;
    char buf[301] = {};
    const long n = f->pread(buf, 300, 0);
    f.reset();
    if (n <= 0) continue;
    const long pid = stopped_owner(std::string(buf, static_cast<size_t>(n)));
    if (pid != 0 && drop_flag(path) == 0) log_line(kWarning, kScreenAndMainLog, kRemovedStaleFlag, shown_path(path).c_str(), pid);
  }
}

// ---- Claims ------------------------------------------------------------------

namespace {

// What the claims of this run hold: the flags this run holds, each with the
// number of claims on it; the destinations already said to be busy, or
// without a flag, this run; and the probes of the folders where flags are
// looked for (null: none).
// What covering_flag() and busy_claim() look at for one destination,
// worked out at its first message (for the Env and the settings of then):
// its own flag, its node's flag (a point's), the semaphore folder's flag
// ("" where that folder is its zone directory), and the probes of their
// folders (null: none, asked of stat()).
struct Cover {
  plat::Env* env = nullptr;
  std::string semaphore, outbound;
  Address primary;
  std::string own, node, sem;
  std::shared_ptr<plat::DirProbe> node_probe, sem_probe;
  // The mark of a call in progress for it or its node ("" none), looked
  // for once (a mailer marks a call before it takes the destination's busy
  // flag, which is looked at every time).
  std::string call;
};

struct Held {
  std::unordered_map<std::string, int> flags;
  std::unordered_set<std::string> said;
  std::unordered_map<std::string, std::shared_ptr<plat::DirProbe>> probes;
  std::unordered_map<uint64_t, Cover> covers;
};
PassState<Held> g_held;

// True when the folders `a` and `b` (DOS paths ending in "\") are one,
// compared as host paths once per pair.
bool same_folder(const std::string& a, const std::string& b) {
  if (a == b) return true;
  static std::unordered_map<std::string, bool> known;
  const std::string key = a + '\n' + b;
  auto it = known.find(key);
  if (it != known.end()) return it->second;
  plat::Env* env = plat::env();
  const bool same = env->host_path(a + ".") == env->host_path(b + ".");
  known.emplace(key, same);
  return same;
}

// The probe of the folder of `path`, kept open per folder (per Env: a dry
// run's files are not the disk's); null where the Env gives none.
std::shared_ptr<plat::DirProbe> probe_for(const std::string& path) {
  plat::Env* env = plat::env();
  const std::string dir = dir_part(path);
  const std::string key = std::to_string(reinterpret_cast<uintptr_t>(env)) + '|' + dir;
  auto it = g_held->probes.find(key);
  if (it == g_held->probes.end()) it = g_held->probes.emplace(key, env->probe_dir(dir)).first;
  return it->second;
}

// True when the file `path` is there now: asked of its folder's probe (one
// look at the folder's time stamp while it has not changed), or of stat()
// where the Env gives none.
bool there(const std::string& path, const std::shared_ptr<plat::DirProbe>& probe) {
  if (probe) return probe->has(path.substr(dir_part(path).size()));
  plat::DirEntry st;
  return plat::env()->stat(path, &st) == 0;
}

bool folder_exists(const std::string& dir) {
  plat::DirEntry st;
  return plat::env()->stat(dir.empty() ? std::string(".") : dir, &st) == 0 && st.is_dir;
}

std::string upper_name(const std::string& path) {
  std::string n = path.substr(dir_part(path).size());
  str_upper(n);
  return n;
}

// True when the flag `path`, found there, is one this run holds: also one
// of another name that is the same file, such as the semaphore folder's
// flag where that folder is another zone's directory (host paths compared
// for the flags of the same name).
bool ours(const std::string& path) {
  if (g_held->flags.count(path)) return true;
  const std::string name = upper_name(path);
  std::string host;
  for (const auto& h : g_held->flags) {
    if (upper_name(h.first) != name) continue;
    if (host.empty()) host = plat::env()->host_path(path);
    if (plat::env()->host_path(h.first) == host) return true;
  }
  return false;
}

// What is looked at for `a`, worked out again when the Env or the
// settings it came from changed.
const Cover& cover_of(const Address& a) {
  const uint64_t key = static_cast<uint64_t>(static_cast<uint16_t>(a.zone)) << 48 |
                       static_cast<uint64_t>(static_cast<uint16_t>(a.net)) << 32 |
                       static_cast<uint64_t>(static_cast<uint16_t>(a.node)) << 16 |
                       static_cast<uint64_t>(static_cast<uint16_t>(a.point));
  Cover& c = g_held->covers[key];
  plat::Env* env = plat::env();
  if (c.env == env && c.semaphore == cfg.semaphore && c.outbound == cfg.outbound && c.primary == cfg.primary_address)
    return c;
  c = Cover{};
  c.env = env;
  c.semaphore = cfg.semaphore;
  c.outbound = cfg.outbound;
  c.primary = cfg.primary_address;
  c.own = flag_name(a);
  if (a.point != 0) {
    c.node = flag_name(Address{a.zone, a.net, a.node, 0});
    c.node_probe = probe_for(c.node);
  }
  // Where the semaphore folder is a's zone directory, its flag is a's own
  // (for a node) or a's node's (for a point, looked at above).
  if (!same_folder(cfg.semaphore, zone_dir(a.zone))) {
    c.sem = semaphore_flag_name(a);
    c.sem_probe = probe_for(c.sem);
  }
  // A mailer that has decided to call `a` (or a's node) marks it so: the
  // call is in progress, and a's files are the mailer's meanwhile.
  c.call = call_flag_name(a);
  if (!there(c.call, nullptr)) c.call.clear();
  if (c.call.empty() && a.point != 0) {
    c.call = call_flag_name(Address{a.zone, a.net, a.node, 0});
    if (!there(c.call, nullptr)) c.call.clear();
  }
  return c;
}

// The first flag that covers `a` besides its own and is held by another
// program: its node's (for a point), the semaphore folder's, and the mark
// of a call in progress; "" when there is none.  (Where another program's
// own flag of `a` is there too, that flag is the one said, as it is
// without the mark.)
std::string covering_flag(const Cover& c) {
  if (!c.node.empty() && !g_held->flags.count(c.node) && there(c.node, c.node_probe)) return c.node;
  if (!c.sem.empty() && there(c.sem, c.sem_probe) && !ours(c.sem)) return c.sem;
  if (c.call.empty()) return std::string();
  if (!g_held->flags.count(c.own) && there(c.own, nullptr)) return std::string();
  return c.call;
}

// True the first time `a` is said this run.
bool first_time(const Address& a) { return g_held->said.insert(addr_text(a)).second; }

bool is_call_flag(const std::string& flag) {
  return flag.size() > 4 && upper_name(flag).compare(upper_name(flag).size() - 4, 4, ".CSY") == 0;
}

Claim busy(const Address& a, const std::string& flag) {
  if (first_time(a))
    log_line(kInfo, kScreenAndMainLog, is_call_flag(flag) ? kDestinationInCall : kDestinationBusy, a.zone, a.net,
             a.node, a.point, plat::env()->host_path(flag).c_str());
  return Claim::Busy;
}

}  // namespace

Claim busy_claim(const Address& a, std::string* flag) {
  flag->clear();
  if (!cfg.busy_flags) return Claim::Free;
  const Cover& cover = cover_of(a);
  if (std::string c = covering_flag(cover); !c.empty()) {
    *flag = std::move(c);
    return busy(a, *flag);
  }
  const std::string& own = cover.own;
  auto it = g_held->flags.find(own);
  if (it != g_held->flags.end()) {
    ++it->second;
    *flag = own;
    return Claim::Held;
  }
  switch (take_flag(own)) {
    case FlagTake::Taken:
      g_held->flags.emplace(own, 1);
      *flag = own;
      return Claim::Held;
    case FlagTake::Busy:
      *flag = own;
      return busy(a, own);
    case FlagTake::Failed:
      break;
  }
  if (!folder_exists(dir_part(own))) return Claim::Free;
  *flag = own;
  if (first_time(a)) log_line(kWarning, kScreenAndMainLog, kCouldNotMakeFlag, shown_path(own).c_str());
  return Claim::Failed;
}

Claim busy_check(const Address& a, std::string* flag) {
  flag->clear();
  if (!cfg.busy_flags) return Claim::Free;
  *flag = covering_flag(cover_of(a));
  return flag->empty() ? Claim::Free : busy(a, *flag);
}

void busy_release(const std::string& flag) {
  auto it = g_held->flags.find(flag);
  if (it == g_held->flags.end() || --it->second > 0) return;
  g_held->flags.erase(it);
  // A flag left behind would keep the destination busy for ever.
  if (drop_flag(flag) != 0 && plat::env()->last_error() != plat::kFileNotFound) log_line(kWarning, kScreenAndMainLog, kCouldNotRemoveFlag, shown_path(flag).c_str());
}

void busy_forget_all() { g_held->flags.clear(); }

Claim FlagHold::claim(const Address& a, std::string* flag) {
  std::string f;
  const Claim c = busy_claim(a, &f);
  if (c == Claim::Held && !flags_.insert(f).second) busy_release(f);  // one claim per flag
  if (flag) *flag = std::move(f);
  return c;
}

void FlagHold::release() {
  for (const std::string& f : flags_) busy_release(f);
  flags_.clear();
}

void sweep_busy_flags() {
  sweep_stale_flags(cfg.semaphore);
  for (const OutboundArea& area : find_dirs(/*remove_empty=*/false)) {
    const std::string path = area_path(area);
    if (path != cfg.semaphore) sweep_stale_flags(path);
  }
}
