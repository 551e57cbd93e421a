// Polls: process_polls creates (or leaves as it is) the flow file of every
// poll entry in force.
#include "outbound_pass/polls.h"

#include <memory>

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
#include "outbound/routes.h"
#include "outbound_pass/texts.h"
#include "packets/texts.h"
#include "platform/env.h"
#include "settings/route_file.h"

namespace {


}  // namespace

Fatal process_polls() {
  const int16_t now = current_schedule();
  plat::Env* env = plat::env();
  const size_t n = cfg.route_count < cfg.routes.size() ? cfg.route_count : cfg.routes.size();
  for (size_t i = 0; i < n; ++i) {
    const RouteLine& v = cfg.routes[i];
    if (!(v.verbs & kVerbPoll)) continue;
    const Address& a = v.src_addr;
    const std::string poll =
        dry_run() ? strf(kDryPoll, addr_text(a).c_str(), flavour_word(poll_log_flavour(v.verbs)),
                         route_line_text(static_cast<long>(i)).c_str())
                  : std::string();
    if (v.schedule != 0 && v.schedule != now) {
      dry_part(kDryPollNotNow, v.schedule);
      dry_show(poll);
      continue;
    }
    // The zone directory, made when missing.
    // (The outbound itself too: a poll for the main zone makes it.)
    bool made = false;
    std::string bare;
    if (const int err = make_zone_dir(a.zone, &made, &bare); err != 0) {
      log_line(kWarning, kMainLog, kFatalCouldNotCreate, shown_path(bare).c_str());
      log_line(kContinued, kMainLog, "%s", failure_reason(err).c_str());
      dry_part(kDryCannotWrite, shown_path(bare).c_str());
      dry_show(poll);
      return Fatal{100};
    }
    if (made) {
      const std::string parent = outbound_parent(), tree = zone_dir_parent(a.zone);
      env->sync_dir(parent.empty() ? std::string(".") : parent);
      if (tree != parent) env->sync_dir(tree.empty() ? std::string(".") : tree);
    }
    // A point's flow file lies in the point directory (made when missing;
    // when it cannot be, the open below fails).
    if (a.point != 0) env->mkdir(point_dir(a));
    // Made under the node's busy flag; a node another program holds (the
    // mailer in a session with it) is polled by the next run.
    FlagHold hold;
    std::string flag;
    const Claim claim = hold.claim(a, &flag);
    if (!may_write(claim)) {
      if (claim == Claim::Busy) {
        dry_part(kDryLaterBusy, addr_text(a).c_str(), dry_path(flag).c_str());
      } else {
        dry_part(kDryLater, strf(kDryNoFlag, dry_path(flag).c_str()).c_str());
      }
      dry_show(poll);
      continue;
    }
    const std::string flo = flow_name(a, poll_flow_flavour(v.verbs));
    if (dry_run()) {
      plat::DirEntry st;
      dry_part(env->stat(flo, &st) == 0 ? kDryPollExists : kDryPollCreates, dry_path(flo).c_str());
    }
    std::unique_ptr<plat::File> f = env->open(flo, plat::OpenMode::appender(plat::Share::DenyAll, /*text=*/true));
    if (!f) {
      log_line(kError, kScreenAndMainLog, kCannotPoll, a.zone, a.net, a.node, a.point);
      dry_drop();
      dry_part(kDryPollFails, dry_path(flo).c_str());
      dry_show(poll);
      continue;
    }
    dry_show(poll);
    f.reset();
    ++run.stats.polls;
    log_line(kInfo, kScreenAndMainLog, kPolling, a.zone, a.net, a.node, a.point);
    log_line(kContinued, kScreenAndMainLog, "%s\r\n", flavour_word(poll_log_flavour(v.verbs)));
  }
  return Fatal{};
}
