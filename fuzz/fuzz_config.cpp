// The configuration reader on any file: it must end, never read or write
// out of bounds, and leave the tables within their capacities.
#include <cstdint>
#include <string>

#include "common/tables.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "fuzz_util.h"
#include "settings/config_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzutil::Session session;
  const std::string path = fuzzutil::scratch() + "/config.orx";
  fuzzutil::put_file(path, data, size);
  cfg = Settings{};
  run = RunState{};
  farsalloc(cfg.ppass, MAX_PASSES);
  farsalloc(cfg.verbs, MAX_VERBS);
  cfg._configfile = path;
  Fatal fatal;
  parse_config(&fatal);
  FUZZ_ASSERT(!fatal, "an existing configuration file counts as one that cannot be opened");
  FUZZ_ASSERT(cfg.nbase >= 0 && cfg.nbase <= static_cast<int16_t>(MAX_NETMAIL), "netmail entries");
  FUZZ_ASSERT(cfg.AKAS <= MAX_AKAS, "addresses");
  FUZZ_ASSERT(cfg.num_passes <= MAX_PASSES, "packet passwords");
  for (unsigned i = 0; i < cfg.num_passes; ++i)
    FUZZ_ASSERT(cfg.ppass[i].password.size() <= PASSWORD_LEN, "a password longer than a header holds");
  FUZZ_ASSERT(cfg.t_arcs <= MAX_CMDS, "archivers");
  FUZZ_ASSERT(cfg.n_arcd <= MAX_ARCD, "archiver addresses");
  FUZZ_ASSERT(cfg._main_domain.size() <= DOMAIN_LEN, "domain");
  for (const std::string* p : {&cfg.outbound, &cfg.semaphore})
    FUZZ_ASSERT(p->empty() || p->back() == '\\', "a folder without its final backslash");
  return 0;
}
