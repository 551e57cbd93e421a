// The move of a routed flow file into its target's (route_flow_file): a flow file of
// any bytes (long lines, NUL, CR and LF in any mix, no final newline) goes
// into the flow file of an address and route flags from the input, which is
// missing, holds bytes of its own, is a folder, lies in a folder that is
// missing, or is the routed flow file itself; a call of the host may be
// made to fail; then the batch is committed.  Then:
//   - the target starts with its old bytes;
//   - where the move reports success, the target is its old bytes followed
//     by every line of the flow file as text mode writes it (an LF alone
//     becomes CR LF), and once the batch is on the disk the flow file is
//     gone (it stays when the batch could not be flushed);
//   - where it reports failure, the flow file is there byte for byte and
//     the target is as it was.
#include <cstdint>
#include <filesystem>
#include <string>

#include "common/clock.h"
#include "core/address.h"
#include "core/settings.h"
#include "fault_env.h"
#include "fuzz_util.h"
#include "outbound/flavours.h"
#include "outbound/names.h"
#include "outbound_pass/flow_routing.h"
#include "packets/batch.h"

namespace fs = std::filesystem;

namespace {

constexpr testutil::Fault kFaults[] = {testutil::Fault::Open, testutil::Fault::Lock, testutil::Fault::Read,
                                       testutil::Fault::Write, testutil::Fault::Sync, testutil::Fault::Remove,
                                       testutil::Fault::SyncDir};

void settings(const std::string& root, bool immediate) {
  fuzzutil::outbound_node(root);
  cfg.portal_outbound = immediate ? 1 : 0;
  refresh_clock();
}

// The text as text mode writes it back: CR LF stays, an LF alone gets its CR.
std::string as_written(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) out += '\r';
    out += s[i];
  }
  return out;
}

bool exists(const std::string& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzutil::Session session;
  fuzzutil::clear();
  const std::string root = fuzzutil::scratch();
  fuzzutil::Input in(data, size);
  const uint8_t how = in.byte();  // bits 0-1: the target; 2: zone 3; 3: a point; 4: its folder; 5: the same file;
                                  // 6: immediate mail allowed
  const uint16_t flags = in.u16();
  const uint8_t fault = in.byte();
  const uint8_t nth = 1 + in.byte() % 4;
  const Address fors{static_cast<uint16_t>(how & 4 ? 3 : 2), 250, static_cast<uint16_t>(in.byte()),
                     static_cast<uint16_t>(how & 8 ? 1 + in.byte() % 4 : 0)};
  const std::string old = in.part(std::string("\0\xFF\0", 3));
  const std::string flo = in.rest();

  settings(root, how & 64);
  fs::create_directories(root + "/OUT");
  fs::create_directories(root + "/SEM");
  const std::string target = flow_name(fors, routed_flow_flavour(flags));
  const std::string thost = plat::env()->host_path(target);
  if (how & 16) fs::create_directories(fs::path(thost).parent_path());
  const int tstate = how & 3;  // 0 missing, 1 the bytes, 2 empty, 3 a folder
  if (exists(fs::path(thost).parent_path())) {
    if (tstate == 1) testutil::write_file(thost, old);
    if (tstate == 2) testutil::write_file(thost, "");
    if (tstate == 3) fs::create_directories(thost);
  }
  const bool tfile = exists(thost) && fs::is_regular_file(thost);
  const std::string before = tfile ? testutil::read_file(thost) : std::string();
  const bool same = (how & 32) && tfile;
  const std::string source = same ? target : root + "/OUT/ROUTED.FLO";
  const std::string shost = same ? thost : root + "/OUT/ROUTED.FLO";
  if (!same) testutil::write_file(shost, flo);
  const std::string sbefore = testutil::read_file(shost);

  Fatal f;
  int cr = 0;
  bool injected = false;
  {
    testutil::FaultEnv fe;
    if (fault < std::size(kFaults)) fe.fail_nth(kFaults[fault], nth);
    f = route_flow_file(fors, flags, source);
    cr = batch_commit();
    injected = fe.injected() != 0;
  }

  const bool tnow = exists(thost) && fs::is_regular_file(thost);
  const std::string after = tnow ? testutil::read_file(thost) : std::string();
  FUZZ_ASSERT(after.compare(0, before.size(), before) == 0 && after.size() >= before.size(),
              "the target lost its old bytes");
  if (f) {
    FUZZ_ASSERT(f.code == 120, "a failed move ends the run with another code");
    FUZZ_ASSERT(exists(shost) && testutil::read_file(shost) == sbefore, "a failed move changed the flow file");
    FUZZ_ASSERT(after == before, "a failed move changed the target");
    FUZZ_ASSERT(injected || same || tstate == 3 || !exists(fs::path(thost).parent_path()),
                "the move failed with no failed call");
    return 0;
  }
  FUZZ_ASSERT(!same && tnow, "a move into the flow file itself or a folder reported success");
  // (A last line of the target without its line end gets one first; so
  // does one whose last byte could not be read.)
  const bool open_line = !flo.empty() && !before.empty() && before.back() != '\n';
  const bool unread_end = injected && !flo.empty() && !before.empty() && after == before + "\r\n" + as_written(flo);
  FUZZ_ASSERT(unread_end || after == before + (open_line ? "\r\n" : "") + as_written(flo),
              "the target is not its old bytes and the flow file's lines");
  if (cr != 0) FUZZ_ASSERT(exists(shost), "the flow file went though its batch is not on the disk");
  if (!injected) FUZZ_ASSERT(cr == 0 && !exists(shost), "the flow file is still there after the move");
  return 0;
}
