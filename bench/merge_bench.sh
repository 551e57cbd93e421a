#!/bin/sh
# Builds ORX (RelWithDebInfo) and the merge benchmark, then runs it.
#   bench/merge_bench.sh [merge_bench arguments, e.g. --packets 10000 --runs 5]
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD_DIR:-$root/build-bench}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j6 --target benchmarks
exec "$build/bench/merge_bench" "$@"
