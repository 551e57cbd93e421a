#!/bin/sh
# Builds ORX (the default RelWithDebInfo build, -O2) and the JAM packing benchmark, then runs it.
#   bench/jam_bench.sh [jam_bench arguments, e.g. --work /dev/shm --runs 5]
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD_DIR:-$root/build-bench}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j6 --target jam_bench
exec "$build/bench/jam_bench" "$@"
