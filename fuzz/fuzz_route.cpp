// The route-file reader on any file: it must end, never read or write out
// of bounds, and keep the verb and event tables within their capacities,
// with schedule letters and times that the route resolution can use.
#include <cstdint>
#include <string>

#include "common/tables.h"
#include "core/address.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "fuzz_util.h"
#include "settings/route_file.h"
#include "settings/settings_error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzutil::Session session;
  const std::string path = fuzzutil::scratch() + "/route.orx";
  fuzzutil::put_file(path, data, size);
  cfg = Settings{};
  start_run();
  reserve_table(cfg.routes, kMaxRouteLines);
  cfg.primary_address = Address{2, 250, 100, 0};
  cfg.route_file = path;
  Fatal fatal;
  const int16_t err = parse_verbs(&fatal);
  FUZZ_ASSERT(!fatal, "an existing route file counts as one that cannot be opened");
  FUZZ_ASSERT((err != 0) == !settings_error_text().empty(), "an error without its line, or a line without an error");
  FUZZ_ASSERT(cfg.route_count <= kMaxRouteLines, "verbs");
  for (unsigned i = 0; i < cfg.route_count; ++i) {
    const char e = cfg.routes[i].schedule;
    FUZZ_ASSERT(e == 0 || (e >= 'A' && e <= 'Z'), "a verb with an event letter outside A-Z");
  }
  for (const Schedule& e : cfg.schedules) {
    if (!e.letter) continue;
    FUZZ_ASSERT(e.letter >= 'A' && e.letter <= 'Z', "an event letter outside A-Z");
  }
  return 0;
}
