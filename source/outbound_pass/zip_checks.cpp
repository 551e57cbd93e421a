// The archiving's checks of zip bundles: the listed bundle before the
// choice takes it, the old members from the session's copy, the result at
// the commit.
#include "outbound_pass/zip_checks.h"

#include <algorithm>

#include "common/dry_run.h"
#include "common/files.h"
#include "common/log.h"
#include "core/run_state.h"
#include "outbound_pass/texts.h"
#include "platform/dry_env.h"

namespace {

// The damaged zip bundles said so far (once per run each).
struct Damaged {
  std::vector<std::string> said;
};
PassState<Damaged> g_damaged;

std::string name_part(const std::string& path) {
  const size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool said_damaged(const std::string& path) {
  return std::find(g_damaged->said.begin(), g_damaged->said.end(), path) != g_damaged->said.end();
}

}  // namespace

bool listed_bundle_damaged(const std::string& path, const plat::DirEntry& e) {
  // (A dry run's archiver only appends the packet's bytes: what it changed
  // is no archive to judge.)
  if (dry_run() && e.dev == plat::DryEnv::kDev) return false;
  if (!said_damaged(path)) {
    std::vector<ZipMember> members;
    int err = 0;
    if (read_zip(path, &members, &err) != ZipRead::Damaged) return false;
    g_damaged->said.push_back(path);
    log_line(kWarning, kScreenAndMainLog, kZipDamaged, shown_path(path).c_str());
  }
  dry_part(kDryBundleDamaged, dry_path(path).c_str());
  return true;
}

bool read_before(const std::string& copy, const std::string& bundle, ZipBefore* before) {
  *before = ZipBefore{};
  before->had = true;
  // (A dry run tells a damaged bundle, but not one it changed itself.)
  if (dry_run()) {
    plat::DirEntry st;
    if (plat::env()->stat(bundle, &st) != 0 || st.dev == plat::DryEnv::kDev) return true;
  }
  int err = 0;
  switch (read_zip(copy, &before->members, &err)) {
    case ZipRead::NotZip:
      return true;
    case ZipRead::Sound:
      before->zip = true;
      return true;
    case ZipRead::Damaged:
      // (Said for every packet that waits, as a bundle that cannot be read
      // is; the choice passes over it from now on.)
      if (!said_damaged(bundle)) g_damaged->said.push_back(bundle);
      log_line(kError, kScreenAndMainLog, kZipDamagedWaiting, shown_path(bundle).c_str());
      return false;
    case ZipRead::Unreadable:
      break;
  }
  log_line(kError, kScreenAndMainLog, kCannotReadBundle, shown_path(bundle).c_str(), err);
  return false;
}

bool result_holds(const std::string& temp, const std::string& bundle, const ZipBefore& before,
                  const std::vector<std::string>& packets) {
  if (dry_run()) return true;
  std::vector<ZipMember> after;
  int err = 0;
  const ZipRead r = read_zip(temp, &after, &err);
  if (r == ZipRead::NotZip && !before.zip) return true;  // another format: its own checks
  if (r == ZipRead::Unreadable) {
    log_line(kError, kScreenAndMainLog, kZipCannotCheck, shown_path(temp).c_str(), err);
    return false;
  }
  if (r != ZipRead::Sound) {
    log_line(kError, kScreenAndMainLog, kZipBroken, shown_path(temp).c_str());
    return false;
  }
  std::vector<ZipMember> handed(packets.size());
  for (size_t i = 0; i < packets.size(); ++i) {
    if (int e = packet_member(packets[i], lower(name_part(packets[i])), &handed[i])) {
      log_line(kError, kScreenAndMainLog, kZipCannotCheck, shown_path(packets[i]).c_str(), e);
      return false;
    }
  }
  const ZipVerdict v = zip_lacks(before.members, handed, !before.had, after);
  switch (v.lack) {
    case ZipLack::None:
      return true;
    case ZipLack::Lost:
      log_line(kError, kScreenAndMainLog, kZipLost, v.name.c_str(), shown_path(bundle).c_str(), shown_path(temp).c_str());
      break;
    case ZipLack::NotAdded:
      log_line(kError, kScreenAndMainLog, kZipNotAdded, v.name.c_str(), shown_path(temp).c_str());
      break;
    case ZipLack::Extra:
      log_line(kError, kScreenAndMainLog, kZipExtra, shown_path(temp).c_str(), v.name.c_str());
      break;
  }
  return false;
}
