#!/bin/bash
# Builds ORX (the default RelWithDebInfo build, -O2) and the packing benchmark, then runs it.
#   bench/pack_bench.sh [pack_bench arguments, e.g. --work /dev/shm --runs 5]
# With --syscalls it counts system calls under strace (Debian package strace,
# installed here when missing and running as root).
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD_DIR:-$root/build-bench}"
for a in "$@"; do
  if [ "$a" = --syscalls ]; then
    . "$root/scripts/deps.sh"
    need strace "command -v strace"
    install_needed
  fi
done
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j6 --target benchmarks
exec "$build/bench/pack_bench" "$@"
