// Nodelist benchmark: reading and indexing a generated 60,000-entry list
// (in the program, and as the run does it: list read, index built and
// written beside it), loading a sound index, and lookups; against CrashMail
// II's crashlist indexing the same list (a process, so its figure includes
// starting it).
//
//   nodelist_bench [ENTRIES [RUNS]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_util.h"
#include "core/settings.h"
#include "nodelist/index_file.h"
#include "nodelist/nodelists.h"
#include "nodelist/reader.h"
#include "nodelist_gen.h"
#include "platform/env.h"
#include "platform/env_wrapper.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Taken by value, so sorting leaves the caller's samples in run order. An even count gives the
// upper of the two middle values: of 4 samples, v[2], the third smallest. No samples give 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The console of the loads stays quiet.
class QuietEnv : public plat::EnvWrapper {
 public:
  // The base is initialised before the body runs, so plat::env() still yields the earlier
  // environment; the other order would make this object wrap itself.
  QuietEnv() : EnvWrapper(plat::env()) { plat::set_env(this); }
  ~QuietEnv() override { plat::set_env(nullptr); }
  void console(const std::string&) override {}
};

}  // namespace

int main(int argc, char** argv) {
  bench::program_name() = "nodelist_bench";
  const unsigned entries = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 60000;
  // With 21 runs the median is v[10], with ten samples on either side.
  const int runs = argc > 2 ? std::atoi(argv[2]) : 21;
  // The process id keeps the folders of simultaneous runs apart.
  const bench::fs::path dir = bench::fs::temp_directory_path() / ("nodelist_bench." + std::to_string(getpid()));
  bench::fs::create_directories(dir);
  nlgen::Shape shape;
  shape.entries = entries;
  const std::string text = nlgen::generate(shape);
  bench::write_bytes(dir / "NODELIST.002", text);
  std::printf("list: %u entries, %zu bytes\n", entries, text.size());

  std::vector<double> build, run_build, run_load;
  size_t listings = 0;
  for (int i = 0; i < runs; ++i) {
    const Clock::time_point t = Clock::now();
    nodelist::ReadList r;
    nodelist::read_list(text, &r);
    nodelist::Index ix;
    nodelist::build_index(std::move(r), &ix);
    const std::string bytes = nodelist::encode_index(ix);
    // The clock is read before r, ix and bytes go out of scope, so freeing them is not timed.
    build.push_back(seconds_since(t));
    listings = ix.listings.size();
  }
  {
    QuietEnv quiet;
    cfg.nodelists = {(dir / "NODELIST").string()};
    for (int i = 0; i < runs; ++i) {
      // Without the index file the first load has to build and write it; the second load then
      // finds the one just written. The order of the two loads is what separates the two figures.
      bench::fs::remove(dir / "nodelist.onx");
      Clock::time_point t = Clock::now();
      nodelist::load_nodelists(true);
      run_build.push_back(seconds_since(t));
      t = Clock::now();
      nodelist::load_nodelists(true);
      run_load.push_back(seconds_since(t));
    }
  }
  // Lookups: every listing and the address after each, over and over.
  const std::vector<nodelist::LoadedList>& lists = nodelist::nodelists();
  if (lists.empty()) {
    std::fprintf(stderr, "nodelist_bench: the list was not loaded\n");
    return 1;
  }
  // A reference into the loaded lists, so nothing may reload them while the loop below walks the
  // listings.
  const nodelist::Index& ix = lists[0].index;
  size_t found = 0, probes = 0;
  const Clock::time_point t = Clock::now();
  for (int round = 0; round < 10; ++round)
    for (const nodelist::Listing& l : ix.listings) {
      found += nodelist::find_listing(l.zone, l.net, l.node).listing != nullptr;
      // Probing the next node mixes misses with hits: nodes 1, 2 and 5 alone in a net give 4 found
      // of 6 probes. The cast wraps 65535 + 1 to 0.
      found += nodelist::find_listing(l.zone, l.net, static_cast<uint16_t>(l.node + 1)).listing != nullptr;
      probes += 2;
    }
  // The loop's own overhead is part of this figure.
  const double lookup_ns = seconds_since(t) * 1e9 / static_cast<double>(probes);

  std::printf("listings indexed: %zu\n", listings);
  std::printf("read + index + encode, in memory (median of %d): %.4f s\n", runs, median(build));
  std::printf("run start, index built and written:      %.4f s\n", median(run_build));
  std::printf("run start, sound index loaded:           %.4f s\n", median(run_load));
  std::printf("lookup: %.1f ns (%zu of %zu found)\n", lookup_ns, found, probes);

  // An empty path skips the comparison; the figures above are already printed by then.
  const std::string crashlist = bench::find_in_path("crashlist");
  if (!crashlist.empty()) {
    bench::write_bytes(dir / "cmnodelist.prefs", "NODELIST.002\n");
    std::vector<double> cm;
    for (int i = 0; i < runs; ++i)
      cm.push_back(bench::run({crashlist, dir.string()}, dir, dir / "crashlist.out").wall);
    // Below 1 means ORX was faster: 0.05 s against 0.10 s prints 0.50.
    std::printf("crashlist (a process, median of %d):     %.4f s; ratio ORX build+write / crashlist: %.2f\n", runs,
                median(cm), median(run_build) / median(cm));
  }
  bench::fs::remove_all(dir);
  return 0;
}
