// Flow files: route_flow_file, the move of a routed flow file into its target's.
#include "outbound_pass/flow_routing.h"

#include <memory>

#include "common/dry_run.h"
#include "common/files.h"
#include "common/log.h"
#include "common/text.h"
#include "core/address.h"
#include "core/run_state.h"
#include "outbound/flavours.h"
#include "outbound/names.h"
#include "outbound_pass/texts.h"
#include "packets/batch.h"
#include "packets/texts.h"
#include "platform/env.h"

namespace {

Fatal cannot_create(const std::string& path) {
  show(strf(kFatalCouldNotCreate, shown_path(path).c_str()));
  dry_part(kDryCannotWrite, dry_path(path).c_str());
  return Fatal{120};
}

void remove_routed(Deferred& d) {
  d.file.reset();
  // (Left in place it is merged or routed again by the next run: a
  // duplicate, said here.)
  if (plat::env()->remove(d.path) != 0 && plat::env()->last_error() != plat::kFileNotFound)
    log_line(kWarning, kScreenAndMainLog, kCouldNotDelete, shown_path(d.path).c_str());
}

}  // namespace

Fatal route_flow_file(const Address& fors, uint16_t flavour, const std::string& flow_file) {
  ++run.stats.flow_changes;
  const std::string target = flow_name(fors, routed_flow_flavour(flavour));
  plat::Env* env = plat::env();
  std::unique_ptr<plat::File> in = env->open(flow_file, plat::OpenMode::reader(plat::Share::DenyAll, /*text=*/true));
  if (!in && file_gone(flow_file)) {
    // The mailer sent it meanwhile: nothing is left to route.
    --run.stats.flow_changes;
    log_line(kInfo, kScreenAndMainLog, kGoneMeanwhile, shown_path(flow_file).c_str());
    dry_part(kDryGone);
    return Fatal{};
  }
  if (!in) return cannot_create(flow_file);
  plat::OpenMode mode = plat::OpenMode::appender(plat::Share::DenyAll, /*text=*/true);
  mode.access = plat::Access::ReadWrite;
  std::unique_ptr<plat::File> out = env->open(target, mode);
  if (!out) return cannot_create(target);

  // The text as it stands, read whole, written in one piece: a read that
  // fails leaves the flow file as it was (not one line of it is moved), a
  // write that fails leaves the target as it was.  (A line read would end
  // at a read error as at the end of the file.)  A last line of the target
  // without its line end gets one first.
  std::string text;
  char piece[4096];
  long got;
  while ((got = in->read(piece, sizeof piece)) > 0) text.append(piece, static_cast<size_t>(got));
  if (got < 0) return cannot_create(flow_file);
  const bool created = out->size() == 0;
  if (!text.empty() && !created && last_line_open(*out)) text = "\n" + text;
  if (!text.empty() && out->write(text) != static_cast<long>(text.size())) return cannot_create(target);
  batch_note_file(target, out.get());
  if (created) batch_note_dir(dir_of(target));
  out.reset();
  in.reset();

  dry_part(kDryFlowMoves, dry_path(target).c_str());

  // The flow file goes once its lines are on the disk in the target.
  Deferred d;
  d.path = flow_file;
  d.slow = remove_routed;
  batch_defer(std::move(d));
  batch_note_dir(dir_of(flow_file));
  return Fatal{};
}
