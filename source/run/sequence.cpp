// The run sequence: one pass over the node's mail, from the command line to
// the statistics lines, and the ways a run ends.
#include "run/sequence.h"

#include <cstdarg>
#include <cstdio>

#include "common/clock.h"
#include "common/dry_run.h"
#include "common/exit.h"
#include "common/files.h"
#include "common/log.h"
#include "common/tables.h"
#include "common/text.h"
#include "core/product.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "message/current_message.h"
#include "nodelist/nodelists.h"
#include "outbound/busy.h"
#include "outbound_pass/archiving.h"
#include "outbound_pass/pass.h"
#include "outbound_pass/polls.h"
#include "packets/batch.h"
#include "packets/texts.h"
#include "platform/env.h"
#include "run/explain.h"
#include "run/statistics.h"
#include "run/texts.h"
#include "settings/command_line.h"
#include "settings/config_file.h"
#include "settings/route_file.h"
#include "settings/settings_error.h"
#include "stores/ftsc/scan.h"
#include "stores/jam/scan.h"
#include "stores/squish/scan.h"

namespace {

// Direct console output of a formatted text (what log level 0 shows; a
// failure's text goes to the standard error stream as well).  Used before
// the logs are open, where log_line is not called.
void screen(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void screen(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = vstrf(fmt, ap);
  va_end(ap);
  show(text);
}

const char* folder_kind(NetmailKind type) {
  switch (type) {
    case NetmailKind::Squish: return kKindSquish;
    case NetmailKind::Jam: return kKindJam;
    case NetmailKind::Hudson: return kKindHudson;
    default: return kKindFtsc;
  }
}

// The settings summary, shown unless QUIET.
void show_summary() {
  screen("\r\n");
  screen(kPrimaryNetmailFolder, cfg.netmail[0].path.c_str());
  screen("%s", folder_kind(cfg.netmail[0].kind));
  screen(kOutboundFolder, cfg.outbound.c_str());
  screen(kRunningInMode, cfg.portal_outbound ? kModePortal : kModeBinkley);
  if (cfg.delete_busy_flags) screen(kDeletingAllBusyFlags);
  if (cfg.busy_flags) {
    screen(kSupportingBusyFlags);
    if (!cfg.semaphore.empty()) screen(kSemaphoreFolder, cfg.semaphore.c_str());
  }
  if (cfg.kill_empty) screen(kKillingEmptyMessages, cfg.blank_is_empty ? kIncludingBlankMessages : "");
  if (cfg.kill_rules & kKillAll) {
    screen(kKillingAllSent);
  } else if (cfg.kill_rules & kKillNone) {
    screen(kKillingNoSent);
  }
  if (cfg.suppress_archiver_output) screen(kSuppressingArchiverOutput);
  screen(kUsingLog, cfg.main_log.c_str());
  if (cfg.packet_type == PacketType::Type2) {
    screen(kUsingType2);
  } else if (cfg.packet_type == PacketType::Type22) {
    screen(kUsingType22);
  } else if (cfg.packet_type == PacketType::Type2Plus) {
    screen(kUsingType2Plus);
  }
  if (cfg.kill_old_days) {
    screen(kKillingOldMail, static_cast<int>(cfg.kill_old_days));
  } else {
    screen(kNotKillingOldMail);
  }
  if (cfg.max_bundle_kb) screen(kNotAddingToBigBundles, static_cast<int>(cfg.max_bundle_kb));
  screen(cfg.old_bundle_names ? kOldBundleNames : kNewBundleNames);
  screen(kMaximumTextSize, static_cast<unsigned>(cfg.max_text_size));
  if (cfg.domain_support) screen(kDomainSupport);
}

// Announces the netmail entry and hands it to its scanner.
Fatal scan_folder(const NetmailEntry& entry) {
  const char* name = entry.path.c_str();
  switch (entry.kind) {
    case NetmailKind::Hudson: screen(kScanningHudsonBase, name); break;
    case NetmailKind::Jam: screen(kScanningJamBase, name); break;
    case NetmailKind::Squish: screen(kScanningSquishBase, name); break;
    case NetmailKind::Ftsc: screen(kScanningFtscFolder, name); break;
  }
  plat::env()->clear_eol();
  switch (entry.kind) {
    case NetmailKind::Squish: return scan_squish(entry.path);
    case NetmailKind::Ftsc: return scan_ftsc(entry.path);
    case NetmailKind::Jam: return scan_jam(entry.path);
    case NetmailKind::Hudson: break;
  }
  return Fatal{};
}

// Ends the run: what was packed is committed first (the batch being
// flushed is finished, the messages of every packet that was written are
// marked; a bundle still being filled is put in place and listed), so that
// a fatal end keeps what was done before it.
[[noreturn]] void end_run(int code) {
  if (Fatal f = finish_bundles(); f && code == 0) code = f.code;
  batch_commit();
  if (code != 0) dry_line(kDryFatalEnd, code);
  orx_exit(code);
}

}  // namespace

void orx_main(int argc, char** argv) {
  // Start-up.  The tables hold their start values (core/settings.h, core/run_state.h).
  refresh_clock();
  // "--version" shows the name and version alone, as Linux tools do.
  for (int i = 1; i < argc; ++i) {
    if (argv[i] && std::string(argv[i]) == "--version") {
      screen(kVersionLine, static_cast<int>(ORX_MAJ), static_cast<int>(ORX_MIN));
      orx_exit(0);
    }
  }
  screen("\r\n");
  screen(kBannerVersion, static_cast<int>(ORX_MAJ), static_cast<int>(ORX_MIN), "", ORX_NAME);
  screen(kBannerWhat);
  screen(kBannerHow);
  screen("\r\n");

  {
    const PacketPassword* ppass = reserve_table(cfg.packet_passwords, kMaxPacketPasswords) ? cfg.packet_passwords.data() : nullptr;
    const RouteLine* verbs = reserve_table(cfg.routes, kMaxRouteLines) ? cfg.routes.data() : nullptr;
    ORX_CHECK(ppass != NULL);
    ORX_CHECK(verbs != NULL);
  }

  // Settings: command line, configuration file, route file.
  screen(kReadingCommandLine);
  switch (scan_cmd(argc, argv)) {
    case 0: break;
    case 1:
      // A word the command line does not know ends the run, named as typed
      // on the standard error stream (the screen may go nowhere).
      plat::env()->flush_console();
      std::fflush(stdout);
      std::fprintf(stderr, kCommandLineError, command_line_error().c_str());
      orx_exit(2);
    case 3:
      screen(kVersionLine, static_cast<int>(ORX_MAJ), static_cast<int>(ORX_MIN));
      orx_exit(0);
    default:
      syntax();
      orx_exit(0);
  }
  // A dry run changes nothing from here on.
  if (cfg.dry_run_asked && cfg.explain.empty()) dry_begin();

  Fatal fatal;
  screen(kReadingConfigFile, cfg.config_file.c_str());
  const int16_t cfg_err = parse_config(&fatal);
  if (fatal) orx_exit(fatal.code);
  if (cfg_err != 0) {
    // The numbered line, then the file, line and what is wrong with it.
    screen("%s%s", strf(kFatalConfigFile, static_cast<int>(cfg_err)).c_str(), settings_error_text().c_str());
    orx_exit(2);
  }

  screen(kReadingRouteFile, cfg.route_file.c_str());
  const int16_t route_err = parse_verbs(&fatal);
  if (fatal) orx_exit(fatal.code);
  if (route_err != 0) {
    screen("%s%s", strf(kFatalRouteFile, static_cast<int>(route_err)).c_str(), settings_error_text().c_str());
    orx_exit(2);
  }

  // Summary.
  screen(kPrimaryAddress, cfg.primary_address.zone, cfg.primary_address.net, cfg.primary_address.node, cfg.primary_address.point);
  if (!cfg.primary_domain.empty()) screen("@%s.org", cfg.primary_domain.c_str());
  screen(".\r\n");
  if (!cfg.explain.empty()) {
    // The route table's decisions, and nothing else: no mail, no logs.
    // (The nodelists' indexes are read, or built in memory, not written.)
    nodelist::load_nodelists(/*may_write=*/false);
    explain_routes();
    orx_exit(0);
  }
  if (dry_run()) {
    dry_quiet();
    dry_line(kDryHead);
  }
  if (!cfg.quiet) show_summary();

  // Logs.  The main log is held with other writers denied for the whole
  // run, so a second run started meanwhile stops here, before any mail.
  // open_log returns the extended error of the failed open (what
  // Env::last_error() reports after it; an empty name fails before any
  // system call).
  // Held by another run: that run does the work, this one does nothing,
  // and that is no failure (exit code 0).  A log that cannot be had at all
  // stops every run until the sysop mends it: an exit code of its own.
  if (const int ext = open_log(0, cfg.main_log); ext != 0) {
    cfg.main_log_on = false;
    const std::string shown = cfg.main_log.empty() ? std::string() : plat::env()->host_path(cfg.main_log);
    if (ext == plat::kSharingViolation) {
      screen(kLogInUse, shown.c_str());
      dry_line(kDryLogInUse, shown.c_str());
      orx_exit(0);
    }
    if (cfg.main_log.empty()) {
      screen(kFatalNoLogName, plat::env()->host_path(cfg.config_file).c_str());
    } else {
      screen(kFatalCouldNotCreate, shown.c_str());
      screen("%s", failure_reason(ext).c_str());
    }
    dry_line(kDryLogFails, shown.c_str(), "");
    dry_line(kDryFatalEnd, kExitNoLog);
    orx_exit(kExitNoLog);
  }
  log_line(kContinued, kBothLogs, "\r\n");
  if (const int ext = cfg.second_log.empty() ? 0 : open_log(1, cfg.second_log); ext != 0) {
    cfg.second_log_on = false;
    screen(kErrorCouldNotCreate, plat::env()->host_path(cfg.second_log).c_str());
    if (ext == plat::kSharingViolation) screen("%s\r\n", kSharingViolationText);
  }
  log_line(kInfo, kBothLogs, kLogBanner, ORX_NAME, static_cast<int>(ORX_MAJ), static_cast<int>(ORX_MIN), "");
  screen("\r\n");
  // Busy flags a stopped run left would keep their destinations busy for ever.
  if (cfg.busy_flags) sweep_busy_flags();
  // The nodelists' indexes brought up to date, with or without mail to send
  // (a dry run only builds them in memory).
  nodelist::load_nodelists(/*may_write=*/!dry_run());

  // Message scan.
  if (!alloc_text_buffer()) {
    screen(kFatalNoMemory);
    orx_exit(121);
  }
  for (int16_t i = 0; i < cfg.netmail_count && i < static_cast<int16_t>(kMaxNetmailEntries); ++i) {
    if (Fatal f = scan_folder(cfg.netmail[static_cast<size_t>(i)])) end_run(f.code);
  }
  free_text_buffer();

  // Outbound pass and poll pass.
  screen(kCheckingOutbound);
  if (Fatal f = bundle_all()) end_run(f.code);
  screen(kCheckingPolls);
  if (Fatal f = process_polls()) end_run(f.code);

  // Statistics.
  screen("\r\n");
  log_statistics();
  end_run(0);
}
