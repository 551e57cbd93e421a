#!/bin/sh
# Builds ORX (the default RelWithDebInfo build, -O2) and the Squish benchmark, then runs it.
#   bench/sq_bench.sh [sq_bench arguments, e.g. --work /dev/shm --runs 5]
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD_DIR:-$root/build-bench}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j6 --target benchmarks
exec "$build/bench/sq_bench" "$@"
