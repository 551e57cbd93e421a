// The run sequence: one pass over the node's mail, from the command line to
// the statistics lines, and the ways a run ends.
#include "run/sequence.h"

#include <cstdarg>

#include "common/clock.h"
#include "common/dry_run.h"
#include "common/exit.h"
#include "common/log.h"
#include "common/tables.h"
#include "common/text.h"
#include "core/product.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "message/current_message.h"
#include "outbound/busy.h"
#include "outbound_pass/archiving.h"
#include "outbound_pass/pass.h"
#include "outbound_pass/polls.h"
#include "packets/batch.h"
#include "packets/texts.h"
#include "platform/env.h"
#include "run/explain.h"
#include "run/texts.h"
#include "settings/command_line.h"
#include "settings/config_file.h"
#include "settings/route_file.h"
#include "stores/ftsc/scan.h"
#include "stores/jam/scan.h"
#include "stores/squish/scan.h"

namespace {

// Direct console output of a formatted text (what log level 0 shows).
// Used before the logs are open, where log3 is not called.
void screen(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void screen(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = vstrf(fmt, ap);
  va_end(ap);
  plat::env()->console(text);
}

const char* folder_kind(int16_t type) {
  switch (type) {
    case MB_SQUISH: return kKindSquish;
    case MB_JAM: return kKindJam;
    case MB_HUDSON: return kKindHudson;
    default: return kKindFtsc;
  }
}

// The settings summary, shown unless QUIET.
void show_summary() {
  screen("\r\n");
  screen(kPrimaryNetmailFolder, cfg.netmail[0].c_str());
  screen("%s", folder_kind(cfg.MBASE[0]));
  screen(kOutboundFolder, cfg.outbound.c_str());
  screen(kRunningInMode, cfg._pOp ? kModePortal : kModeBinkley);
  if (cfg._BASH) screen(kDeletingAllBusyFlags);
  if (cfg.multi_fig & MF_BSY) {
    screen(kSupportingBusyFlags);
    if (!cfg.semaphore.empty()) screen(kSemaphoreFolder, cfg.semaphore.c_str());
  }
  if (cfg.KILLNULL) screen(kKillingEmptyMessages, cfg.DwarZ ? kIncludingBlankMessages : "");
  if (cfg.multi_fig & MF_KILL_ALL) {
    screen(kKillingAllSent);
  } else if (cfg.multi_fig & MF_KILL_NONE) {
    screen(kKillingNoSent);
  }
  if (cfg.OPPRESS) screen(kSuppressingArchiverOutput);
  screen(kUsingLog, cfg._logname.c_str());
  if (cfg.pkttype == TYPE2) {
    screen(kUsingType2);
  } else if (cfg.pkttype == TYPE22) {
    screen(kUsingType22);
  } else if (cfg.pkttype == TYPE2P) {
    screen(kUsingType2Plus);
  }
  if (cfg.after_days) {
    screen(kKillingOldMail, static_cast<int>(cfg.after_days));
  } else {
    screen(kNotKillingOldMail);
  }
  if (cfg.max_arc) screen(kNotAddingToBigBundles, static_cast<int>(cfg.max_arc));
  screen(cfg.OLD_ARC ? kOldBundleNames : kNewBundleNames);
  screen(kMaximumTextSize, static_cast<unsigned>(cfg._MAX_MSG_SIZE));
  if (cfg.DOMAIN_SUPPORT) screen(kDomainSupport);
}

// Announces netmail entry run.cbase and hands it to its scanner.
Fatal scan_folder() {
  const int16_t type = cfg.MBASE[run.cbase];
  const char* name = cfg.netmail[run.cbase].c_str();
  switch (type) {
    case MB_HUDSON: screen(kScanningHudsonBase, name); break;
    case MB_JAM: screen(kScanningJamBase, name); break;
    case MB_SQUISH: screen(kScanningSquishBase, name); break;
    case MB_FTSC: screen(kScanningFtscFolder, name); break;
    default: break;
  }
  plat::env()->clear_eol();
  if (type == MB_SQUISH) return scan_squish();
  if (type == MB_FTSC) return scan_ftsc();
  if (type == MB_JAM) return scan_jam();
  return Fatal{};
}

// Ends the run: what was packed is committed first (the batch being
// flushed is finished, the messages of every packet that was written are
// marked; a bundle still being filled is put in place and listed), so that
// a fatal end keeps what was done before it.
[[noreturn]] void end_run(int code) {
  if (Fatal f = arc_finish(); f && code == 0) code = f.code;
  batch_commit();
  if (code != 0) dry_line(kDryFatalEnd, code);
  orx_exit(code);
}

}  // namespace

void orx_main(int argc, char** argv) {
  // Start-up.  The tables hold their start values (core/settings.h, core/run_state.h).
  tb_time();
  screen("\r\n");
  screen(kBannerVersion, static_cast<int>(ORX_MAJ), static_cast<int>(ORX_MIN), "", ORX_NAME);
  screen(kBannerWhat);
  screen(kBannerHow);
  screen("\r\n");

  {
    const PKT_PASS* ppass = farsalloc(cfg.ppass, MAX_PASSES) ? cfg.ppass.data() : nullptr;
    const VERB_S* verbs = farsalloc(cfg.verbs, MAX_VERBS) ? cfg.verbs.data() : nullptr;
    ORX_CHECK(ppass != NULL);
    ORX_CHECK(verbs != NULL);
  }

  // Settings: command line, configuration file, route file.
  screen(kReadingCommandLine);
  if (scan_cmd(argc, argv) != 0) {
    syntax();
    orx_exit(0);
  }
  // A dry run changes nothing from here on.
  if (cfg.DRY_RUN && cfg.why.empty()) dry_begin();

  Fatal fatal;
  screen(kReadingConfigFile, cfg._configfile.c_str());
  const int16_t cfg_err = parse_config(&fatal);
  if (fatal) orx_exit(fatal.code);
  if (cfg_err != 0) {
    screen(kFatalConfigFile, static_cast<int>(cfg_err));
    orx_exit(2);
  }

  screen(kReadingRouteFile, cfg.routef.c_str());
  const int16_t route_err = parse_verbs(&fatal);
  if (fatal) orx_exit(fatal.code);
  if (route_err != 0) {
    screen(kFatalRouteFile, static_cast<int>(route_err));
    orx_exit(2);
  }

  // Summary.
  screen(kPrimaryAddress, cfg.main_addr.zone, cfg.main_addr.net, cfg.main_addr.node, cfg.main_addr.point);
  if (!cfg._main_domain.empty()) screen("@%s.org", cfg._main_domain.c_str());
  screen(".\r\n");
  if (!cfg.why.empty()) {
    // The route table's decisions, and nothing else: no mail, no logs.
    explain_routes();
    orx_exit(0);
  }
  if (dry_run()) {
    dry_quiet();
    dry_line(kDryHead);
  }
  if (!cfg.QUIET) show_summary();

  // Logs.  The main log is held with other writers denied for the whole
  // run, so a second run started meanwhile stops here, before any mail.
  // open_log returns the extended error of the failed open (what
  // Env::last_error() reports after it; an empty name fails before any
  // system call).
  if (const int ext = open_log(0, cfg._logname); ext != 0) {
    cfg.LOGOK = 0;
    screen(kFatalCouldNotCreate, cfg._logname.c_str());
    if (ext == plat::kSharingViolation) screen("%s\r\n", kSharingViolationText);
    dry_line(kDryLogFails, cfg._logname.c_str(), ext == plat::kSharingViolation ? kSharingViolationText : "");
    orx_exit(0);
  }
  log3(3, 3, "\r\n");
  if (const int ext = cfg._logname1.empty() ? 0 : open_log(1, cfg._logname1); ext != 0) {
    cfg.LOGOK1 = 0;
    screen(kErrorCouldNotCreate, cfg._logname1.c_str());
    if (ext == plat::kSharingViolation) screen("%s\r\n", kSharingViolationText);
  }
  log3(0, 3, kLogBanner, ORX_NAME, static_cast<int>(ORX_MAJ), static_cast<int>(ORX_MIN), "");
  screen("\r\n");
  // Busy flags a stopped run left would keep their destinations busy for ever.
  if (cfg.multi_fig & MF_BSY) sweep_busy_flags();

  // Message scan.
  if (!alloc_text_buffer()) {
    screen(kFatalNoMemory);
    orx_exit(121);
  }
  for (run.cbase = 0; run.cbase < cfg.nbase && run.cbase < static_cast<int16_t>(MAX_NETMAIL);
       ++run.cbase) {
    if (Fatal f = scan_folder()) end_run(f.code);
  }
  free_text_buffer();

  // Outbound pass and poll pass.
  screen(kCheckingOutbound);
  if (Fatal f = bundle_all()) end_run(f.code);
  screen(kCheckingPolls);
  if (Fatal f = process_polls()) end_run(f.code);

  // Statistics.
  screen("\r\n");
  log3(0, 4, kStatisticsNetmail, run.tmess, run.omess, run.gms);
  log3(0, 4, kStatisticsPolls, run.polls, run.tpkts, run.troutes);
  if (dry_run()) {
    dry_line(kDryEnd, 0);
    dry_line(kStatisticsNetmail, run.tmess, run.omess, run.gms);
    dry_line(kStatisticsPolls, run.polls, run.tpkts, run.troutes);
  }
  end_run(0);
}
