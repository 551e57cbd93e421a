// The command-line reader on any argument vector (the input split at NUL
// bytes, at most 64 arguments): it must end, never read or write out of
// bounds, and keep the poll table within its capacity.
#include <cstdint>
#include <string>
#include <vector>

#include "common/tables.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "fuzz_util.h"
#include "settings/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzutil::Session session;
  fuzzutil::Input in(data, size);
  std::vector<std::string> args = {"orx"};
  while (!in.empty() && args.size() < 65) args.push_back(in.part(std::string(1, '\0')));
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  cfg = Settings{};
  start_run();
  reserve_table(cfg.packet_passwords, kMaxPacketPasswords);
  reserve_table(cfg.routes, kMaxRouteLines);
  const int r = scan_cmd(static_cast<int>(args.size()), argv.data());
  FUZZ_ASSERT(r >= 0 && r <= 3, "a result the run sequence does not know");
  FUZZ_ASSERT((r == 1) == !command_line_error().empty(), "a refusal without its word");
  FUZZ_ASSERT(cfg.route_count <= kMaxRouteLines, "polls");
  FUZZ_ASSERT(cfg.outbound.empty() || cfg.outbound.back() == '\\', "an outbound without its backslash");
  return 0;
}
