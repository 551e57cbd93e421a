// The configuration reader on any file: it must end, never read or write
// out of bounds, and leave the tables within their capacities.
#include <cstdint>
#include <string>

#include "common/tables.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "fuzz_util.h"
#include "settings/config_file.h"
#include "settings/settings_error.h"

// Writes the input to a scratch file and has the reader parse it into the global cfg, which is
// reset first so that settings from an earlier input cannot show in the result. The checks run
// after failed parses too, so a refused file must also leave cfg within its limits.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzutil::Session session;
  const std::string path = fuzzutil::scratch() + "/config.orx";
  fuzzutil::put_file(path, data, size);
  cfg = Settings{};
  start_run();
  // Must follow the reset, since assigning a fresh Settings replaces whatever the tables held.
  reserve_table(cfg.packet_passwords, kMaxPacketPasswords);
  reserve_table(cfg.routes, kMaxRouteLines);
  cfg.config_file = path;
  Fatal fatal;
  const int16_t err = parse_config(&fatal);
  FUZZ_ASSERT(!fatal, "an existing configuration file counts as one that cannot be opened");
  FUZZ_ASSERT((err != 0) == !settings_error_text().empty(), "an error without its line, or a line without an error");
  FUZZ_ASSERT(cfg.netmail_count >= 0 && cfg.netmail_count <= static_cast<int16_t>(kMaxNetmailEntries), "netmail entries");
  FUZZ_ASSERT(cfg.address_count <= kMaxAddresses, "addresses");
  FUZZ_ASSERT(cfg.packet_password_count <= kMaxPacketPasswords, "packet passwords");
  // The count was checked against the capacity just above, so this index stays inside the reserved
  // table.
  for (unsigned i = 0; i < cfg.packet_password_count; ++i)
    FUZZ_ASSERT(cfg.packet_passwords[i].password.size() <= PASSWORD_LEN, "a password longer than a header holds");
  FUZZ_ASSERT(cfg.archiver_count <= kMaxArchivers, "archivers");
  FUZZ_ASSERT(cfg.packup_count <= kMaxPackupLines, "archiver addresses");
  FUZZ_ASSERT(cfg.primary_domain.size() <= DOMAIN_LEN, "domain");
  // The empty test comes first because back() on an empty string is undefined.
  for (const std::string* p : {&cfg.outbound, &cfg.semaphore})
    FUZZ_ASSERT(p->empty() || p->back() == '\\', "a folder without its final backslash");
  return 0;
}
