#!/bin/sh
# Builds ORX's archiving driver (the default RelWithDebInfo build, -O2) and the archiving benchmark, then runs it.
#   bench/arc_bench.sh [arc_bench arguments, e.g. --work /var/tmp/arc --runs 5]
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD_DIR:-$root/build-bench}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j6 --target arc_bench
exec "$build/bench/arc_bench" "$@"
