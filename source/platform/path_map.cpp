// DOS path -> host path, with the listing and prefix caches.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "platform/kernel_time.h"
#include "platform/posix_env.h"

namespace plat {
namespace {

// Beyond this many cached listings or prefixes the caches start afresh.
constexpr size_t kMaxCached = 4096;

bool is_sep(char c) { return c == '\\' || c == '/'; }

// An empty host path stands for the current directory, but system calls reject "", so they get
// ".". The pointer is good only while `host` lives unchanged.
const char* fs(const std::string& host) { return host.empty() ? "." : host.c_str(); }

// An empty `dir` gets no slash, which keeps relative paths relative: "" and "out" give "out",
// while "/" and "out" give "/out".
std::string join(const std::string& dir, std::string_view part) {
  std::string s;
  s.reserve(dir.size() + part.size() + 1);
  s = dir;
  if (!s.empty() && s.back() != '/') s += '/';
  s += part;
  return s;
}

bool same_stamp(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Negative when `to` is the earlier one. From 5.9 s to 6.1 s: 1,000,000,000 + (100,000,000 -
// 900,000,000) = 200,000,000.
int64_t ns_between(const struct timespec& from, const struct timespec& to) {
  return (static_cast<int64_t>(to.tv_sec) - from.tv_sec) * 1'000'000'000 + (to.tv_nsec - from.tv_nsec);
}

// A path split into its host base and its normalised parts.
struct Split {
  std::string base;  // "/", a drive's directory, or "" (current directory)
  // Views into the path given to split_path(), which must outlive this Split.
  std::vector<std::string_view> parts;
  bool relative = false;
};

// Never returns an empty string, so split_path() may look at the first character. Trailing slashes
// go ("/srv/c/" becomes "/srv/c"), but a lone "/" stays.
std::string drive_base(char letter) {
  char var[] = "ORX_DRIVE_X";
  var[10] = static_cast<char>((letter >= 'a' && letter <= 'z') ? letter - 'a' + 'A' : letter);
  const char* v = std::getenv(var);
  std::string s(1, '/');
  if (!v || !*v) return s;
  s.assign(v);
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// Purely textual, no disk access: "C:\OUT\.\A\..\B.TXT" gives the base of drive C and the parts
// OUT and B.TXT. "C:OUT" means the same as "C:\OUT", since separators after the colon are merely
// skipped.
void split_path(const std::string& path, Split* sp) {
  size_t i = 0;
  bool absolute = false;
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    sp->base = drive_base(path[0]);
    // The drive variable may name a relative directory; the path then counts as relative and
    // absolute() puts the current directory in front.
    absolute = sp->base[0] == '/';
    i = 2;
  } else if (!path.empty() && is_sep(path[0])) {
    sp->base.assign(1, '/');
    absolute = true;
  }
  sp->relative = !absolute;
  while (i < path.size()) {
    while (i < path.size() && is_sep(path[i])) ++i;
    size_t start = i;
    while (i < path.size() && !is_sep(path[i])) ++i;
    if (i == start) break;
    std::string_view part(path.data() + start, i - start);
    if (part == ".") continue;
    if (part == "..") {
      // After this, ".." can remain only as leading parts of a path with an empty base; resolve()
      // and absolute() rely on that.
      if (!sp->parts.empty() && sp->parts.back() != "..") {
        sp->parts.pop_back();
      } else if (sp->relative && sp->base.empty()) {
        sp->parts.push_back(part);  // above the current directory
      }  // above a root or a drive's directory: stays there
      continue;
    }
    sp->parts.push_back(part);
  }
}

// The cache key of the directory holding the last part of `sp`.
std::string prefix_key(const Split& sp) {
  std::string key = sp.base;
  // The NUL keeps base and parts apart: base "/a" with part "b" must not share a key with base "/"
  // and parts "a", "b". Parts keep the caller's spelling, so "OUT" and "out" have separate
  // entries.
  key += '\0';
  for (size_t i = 0; i + 1 < sp.parts.size(); ++i) {
    key += sp.parts[i];
    key += '/';
  }
  return key;
}

// a <= b
bool not_after(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec <= b.tv_nsec);
}

// The status of a host directory (or any host path), from the kernel.
int host_stat(const std::string& host, struct stat* st) { return kernel_stat(AT_FDCWD, fs(host), 0, st); }

// True when the kernel's clock is at least kRacyNs past `stamp`: a change
// to the directory from now on gets another stamp.  A stamp ahead of the
// clock (set so, or made before the clock was put back) is never past.
bool tick_over(const struct timespec& stamp, const struct timespec& now) {
  return ns_between(stamp, now) >= PosixEnv::kRacyNs;
}

}  // namespace

std::string lower_name(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// ---- Listing ------------------------------------------------------------------

const std::string* PosixEnv::Listing::lookup(std::string_view name) const {
  // All spellings of a name share one lower-case key. With "a.txt" and "A.txt" on disk, "A.txt"
  // finds itself and "A.TXT" gets the first of the range. The result points into the listing and
  // dies when that is read again or dropped.
  auto range = names.equal_range(lower_name(name));
  if (range.first == range.second) return nullptr;
  for (auto it = range.first; it != range.second; ++it)
    if (it->second == name) return &it->second;
  return &range.first->second;
}

void PosixEnv::Listing::add(const std::string& name) {
  std::string key = lower_name(name);
  auto range = names.equal_range(key);
  for (auto it = range.first; it != range.second; ++it)
    if (it->second == name) return;
  names.emplace(std::move(key), name);
}

// Removes this exact spelling only; names that differ from it in case are other files and stay.
void PosixEnv::Listing::erase(const std::string& name) {
  auto range = names.equal_range(lower_name(name));
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second == name) {
      names.erase(it);
      return;
    }
  }
}

bool PosixEnv::read_listing(const std::string& dir, const struct stat& st, Listing* l) {
  const struct timespec started = kernel_clock();
  DIR* d = opendir(fs(dir));
  if (!d) return false;
  ++listings_read_;
  l->names.clear();
  while (struct dirent* e = readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    l->names.emplace(lower_name(n), std::string(n));
  }
  closedir(d);
  l->dev = st.st_dev;
  l->ino = st.st_ino;
  l->mtime = st.st_mtim;
  l->trusted = tick_over(st.st_mtim, started);
  l->settle = false;
  l->own_pending = false;
  return true;
}

PosixEnv::Listing* PosixEnv::listing(const std::string& dir, const struct stat* known) {
  struct stat st;
  if (!known) {
    if (host_stat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    known = &st;
  }
  auto it = listings_.find(dir);
  if (it != listings_.end()) {
    Listing& l = it->second;
    if (l.trusted && l.dev == known->st_dev && l.ino == known->st_ino) {
      if (l.own_pending && !same_stamp(l.mtime, known->st_mtim) && not_after(known->st_mtim, l.own_until) &&
          !tick_over(known->st_mtim, kernel_clock())) {
        // The directory last changed no later than our own deletion: the
        // stamp of that change, like refresh() would have read it.
        l.mtime = known->st_mtim;
        l.own_pending = false;
        l.settle = true;
      }
      if (same_stamp(l.mtime, known->st_mtim)) {
        if (l.own_pending) {  // our change fell in the tick of the stamp
          l.own_pending = false;
          l.settle = true;
        }
        if (!l.settle) return &l;
        if (!tick_over(l.mtime, kernel_clock())) return &l;  // a new read would be no surer yet
      }
    }
  } else {
    if (listings_.size() >= kMaxCached) listings_.clear();
    it = listings_.emplace(dir, Listing()).first;
  }
  if (!read_listing(dir, *known, &it->second)) {
    listings_.erase(it);
    return nullptr;
  }
  return &it->second;
}

void PosixEnv::note_added(const std::string& dir, const std::string& name) {
  auto it = listings_.find(dir);
  if (it != listings_.end()) it->second.add(name);
}

void PosixEnv::note_removed(const std::string& dir, const std::string& name) {
  auto it = listings_.find(dir);
  if (it != listings_.end()) it->second.erase(name);
}

void PosixEnv::refresh(const std::string& dir) {
  auto it = listings_.find(dir);
  if (it == listings_.end()) return;
  struct stat st;
  if (host_stat(dir, &st) != 0 || st.st_dev != it->second.dev || st.st_ino != it->second.ino) {
    listings_.erase(it);
    return;
  }
  it->second.mtime = st.st_mtim;
  it->second.own_pending = false;
  if (!tick_over(st.st_mtim, kernel_clock())) it->second.settle = true;
}

void PosixEnv::own_change(const std::string& dir) {
  auto it = listings_.find(dir);
  if (it == listings_.end()) return;
  it->second.own_pending = true;
  it->second.own_until = kernel_clock();
}

// The names stay, but guess() ignores them and the next listing() reads the directory again.
void PosixEnv::distrust(const std::string& dir) {
  auto it = listings_.find(dir);
  if (it != listings_.end()) it->second.trusted = false;
}

void PosixEnv::forget_prefixes_under(const std::string& host) {
  for (auto it = prefixes_.begin(); it != prefixes_.end();) {
    const std::string& h = it->second.host;
    // The character after the match must end a part: "/out/a" drops "/out/a" and "/out/a/b" but
    // keeps "/out/ab".
    if (h.compare(0, host.size(), host) == 0 && (h.size() == host.size() || h[host.size()] == '/'))
      it = prefixes_.erase(it);
    else
      ++it;
  }
}

size_t PosixEnv::cached_names() const {
  size_t n = 0;
  for (const auto& [dir, l] : listings_) n += l.names.size();
  return n;
}

void PosixEnv::drop_caches() {
  listings_.clear();
  prefixes_.clear();
}

// ---- Resolution -----------------------------------------------------------------

void PosixEnv::resolve(const std::string& path, Resolved* r, bool lookup_last) {
  Split sp;
  split_path(path, &sp);
  r->relative = sp.relative;
  r->found = false;
  size_t n = sp.parts.size();
  if (n == 0) {
    r->host = sp.base;
    r->dir = sp.base;
    r->name.clear();
    r->dir_exists = true;
    r->found = true;
    return;
  }

  // The directory holding the last part: cached prefix, or a walk.
  std::string key = prefix_key(sp);
  struct stat dst;
  bool have_dir = false;
  auto pit = prefixes_.find(key);
  if (pit != prefixes_.end()) {
    if (host_stat(pit->second.host, &dst) == 0 && S_ISDIR(dst.st_mode)) {
      r->dir = pit->second.host;
      have_dir = true;
    } else {
      prefixes_.erase(pit);
    }
  }
  if (!have_dir) {
    std::string cur = sp.base;
    bool exists = true;
    for (size_t i = 0; i + 1 < n; ++i) {
      std::string_view part = sp.parts[i];
      if (part == "..") {
        cur = join(cur, part);
        continue;
      }
      if (exists) {
        if (Listing* l = listing(cur, nullptr)) {
          if (const std::string* real = l->lookup(part)) {
            cur = join(cur, *real);
            continue;
          }
        }
        exists = false;
      }
      cur = join(cur, lower_name(part));
    }
    r->dir = cur;
    if (exists && host_stat(cur, &dst) == 0 && S_ISDIR(dst.st_mode)) {
      have_dir = true;
      if (prefixes_.size() >= kMaxCached) prefixes_.clear();
      prefixes_.emplace(std::move(key), Prefix{cur, false});
    }
  }
  r->dir_exists = have_dir;

  std::string_view last = sp.parts[n - 1];
  const std::string* real = nullptr;
  if (last == "..") {
    r->name = "..";
    r->found = true;
  } else {
    if (have_dir && lookup_last) {
      if (Listing* l = listing(r->dir, &dst)) real = l->lookup(last);
    }
    r->found = real != nullptr;
    r->name = real ? *real : lower_name(last);
  }
  r->host = join(r->dir, r->name);
}

// With "/home/u" as current directory, "../out/a" becomes "/home/out/a". Symbolic links are not
// followed.
std::string PosixEnv::absolute(const Resolved& r) {
  if (!r.relative) return r.host.empty() ? std::string("/") : r.host;
  std::string out;
  char buf[4096];
  if (getcwd(buf, sizeof buf)) out.assign(buf);
  if (out.empty()) out.push_back('/');
  // Lexical: ".." parts (only leading ones remain) take off a part of cwd.
  std::string_view rest = r.host;
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      size_t cut = out.rfind('/');
      // Cutting at the first slash would leave nothing, so the root keeps its "/" and ".." there
      // has no effect.
      out.resize(cut == 0 || cut == std::string::npos ? 1 : cut);
      continue;
    }
    out = join(out, part);
  }
  return out;
}

// Builds a likely host path from the caches alone, with no system call, so the result may be out
// of date and the caller must verify it. `key` and `given` are set even when it returns false,
// unless the path has no parts.
bool PosixEnv::guess(const std::string& path, Resolved* r, std::string* key, std::string* given) {
  Split sp;
  split_path(path, &sp);
  size_t n = sp.parts.size();
  if (n == 0) return false;
  *key = prefix_key(sp);
  std::string_view last = sp.parts[n - 1];
  given->assign(last);
  if (last == "..") return false;
  auto pit = prefixes_.find(*key);
  if (pit == prefixes_.end()) return false;
  r->relative = sp.relative;
  r->dir = pit->second.host;
  r->dir_exists = true;
  const std::string* real = nullptr;
  auto lit = listings_.find(r->dir);
  if (lit != listings_.end() && lit->second.trusted) real = lit->second.lookup(last);
  r->found = real != nullptr;
  if (real)
    r->name = *real;
  else if (pit->second.as_given)
    r->name.assign(last);
  else
    r->name = lower_name(last);
  r->host = join(r->dir, r->name);
  return true;
}

// Runs `op` on the existing file that `path` means: first on the cached guess, then, if that is
// missing, on a full resolution. `op` returns 0 or sets errno, and may run twice, so a failed run
// must leave nothing behind. Returns 0, or -1 with errno set.
int PosixEnv::on_existing(const std::string& path, Resolved* r,
                          const std::function<int(const Resolved&)>& op) {
  std::string key, given, tried;
  if (guess(path, r, &key, &given)) {
    if (!r->found) {
      // Not in the cached listing: one stat of the directory tells whether
      // that still holds (the listing is read again when it changed), so an
      // absent name (a busy flag that is not there) costs one call.
      auto lit = listings_.find(r->dir);
      if (lit != listings_.end() && lit->second.trusted) {
        Listing* l = listing(r->dir, nullptr);
        if (l) {
          const std::string* real = l->lookup(given);
          if (!real) {
            errno = ENOENT;
            return -1;
          }
          r->name = *real;
          r->host = join(r->dir, r->name);
          r->found = true;
        }
      }
    }
    if (op(*r) == 0) {
      if (!r->found) {
        note_added(r->dir, r->name);  // there after all: the listing is behind
        r->found = true;
      }
      return 0;
    }
    int e = errno;
    // Any other error means that the guessed path was reached, so a different spelling would not
    // help.
    if (e != ENOENT && e != ENOTDIR) return -1;
    if (r->found) distrust(r->dir);  // the listing still held it
    tried = r->host;
  }
  resolve(path, r);
  if (r->found && !tried.empty() && r->host == tried) {
    // The validated listing holds the name just missed: read it again.
    distrust(r->dir);
    resolve(path, r);
  }
  // A path that already failed as missing is not tried a second time.
  if (!r->found || (!tried.empty() && r->host == tried)) {
    errno = ENOENT;
    return -1;
  }
  if (op(*r) != 0) {
    // Saved because the calls in between may change errno, which the caller reads.
    int e = errno;
    if (e == ENOENT) distrust(r->dir);
    errno = e;
    return -1;
  }
  // The spelling to try first next time in this directory.
  if (!r->name.empty()) {
    // Learns how names are spelt here, for guesses without a trusted listing. "A.TXT" found as
    // "A.TXT" turns as_given on, found as "a.txt" turns it off; "A.txt" leaves it alone.
    auto pit = prefixes_.find(key);
    if (pit != prefixes_.end() && pit->second.host == r->dir) {
      if (r->name == given && given != lower_name(given))
        pit->second.as_given = true;
      else if (r->name == lower_name(given))
        pit->second.as_given = false;
    }
  }
  return 0;
}

// The file need not exist: absent parts come back in lower case, so the result also serves for a
// file about to be created.
std::string PosixEnv::host_path(const std::string& path) {
  Resolved r;
  resolve(path, &r);
  return absolute(r);
}

}  // namespace plat
