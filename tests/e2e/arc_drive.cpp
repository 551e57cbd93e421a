// A driver of the archiving module alone, for the end-to-end tests and the
// archiving benchmark: the settings from CONFIG.ORX in the current folder,
// the main log, then every packet named on the command line handed to
// bundle_packet for one address, the open bundle committed, and the count of
// bundled packets shown.
//
//   orx_arc_drive ADDRESS FLAGS PACKET...
//
// ADDRESS is zone:net/node[.point], FLAGS the route flags in decimal (8 =
// hold), PACKET a path as the outbound pass would give it.  The exit code
// is 0 or the fatal code of the archiving module.
#include <cstdlib>
#include <string>

#include "common/address_text.h"
#include "common/clock.h"
#include "common/exit.h"
#include "common/log.h"
#include "common/text.h"
#include "core/address.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "outbound_pass/archiving.h"
#include "platform/env.h"
#include "settings/config_file.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    plat::env()->console("usage: orx_arc_drive ADDRESS FLAGS PACKET...\n");
    return 2;
  }
  refresh_clock();
  Fatal fatal;
  if (int16_t err = parse_config(&fatal); err != 0 || fatal) {
    plat::env()->console(strf("configuration error %d\n", err));
    return 2;
  }
  if (open_log(0, cfg.main_log) != 0) {
    plat::env()->console("cannot open the log\n");
    return 2;
  }
  Address to;
  parse_addr(argv[1], &to, 0);
  const auto flags = static_cast<uint16_t>(std::strtoul(argv[2], nullptr, 10));
  for (int i = 3; i < argc; ++i) {
    if (Fatal f = bundle_packet(to, flags, argv[i])) orx_exit(f.code);
  }
  if (Fatal f = finish_bundles()) orx_exit(f.code);
  plat::env()->console(strf("Bundles: %llu\r\n", static_cast<unsigned long long>(run.stats.bundled)));
  orx_exit(0);
}
