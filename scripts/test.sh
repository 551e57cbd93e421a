#!/usr/bin/env bash
# Builds ORX and its tests four times, plainly into build/, optimised as
# released into build-release/, with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-asan/ and with ThreadSanitizer into
# build-tsan/, and runs every test in each (the plain ones also under
# faketime on each day of the week, scripts/any_day.sh); then builds the
# fuzzing harnesses with clang into build-fuzz/ and runs each for a short
# fixed time.  Installs the Debian packages the tests need when they are
# missing and this runs as root.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh

need cmake 'command -v cmake'
need g++ 'command -v g++'
need make 'command -v make'
need libgtest-dev 'test -f /usr/include/gtest/gtest.h'
need faketime 'command -v faketime'
need crashmail 'command -v crashmail'
need binkd 'test -x /usr/sbin/binkd'
need zip 'command -v zip'
need unzip 'command -v unzip'
need ifcico 'test -x /usr/lib/ifmail/ifcico'
need libzip-dev 'test -f /usr/include/zip.h'
need zlib1g-dev 'test -f /usr/include/zlib.h'
need strace 'command -v strace'   # puts faults into the archiver's calls
need clang 'command -v clang++'
need libclang-rt-14-dev 'dpkg -s libclang-rt-14-dev'
need dpkg-dev 'command -v dpkg-shlibdeps'   # the package's Depends line
need systemd 'command -v systemd-analyze'   # the check of the installed units
install_needed

run_suite() {
  local dir=$1
  shift
  echo "=== $dir"
  cmake -S . -B "$dir" -DORX_TESTS=ON "$@" >/dev/null
  cmake --build "$dir" -j "$(njobs)"
  ctest --test-dir "$dir" --output-on-failure --timeout 300 -j "$(njobs)" --output-junit "$PWD/$dir/ctest.xml"
}

run_suite build
scripts/any_day.sh --real build/ctest.xml build
run_suite build-release -DCMAKE_BUILD_TYPE=Release
run_suite build-asan -DORX_SANITIZE=ON
TSAN_OPTIONS=halt_on_error=1 run_suite build-tsan -DORX_TSAN=ON

# The fuzzing harnesses (fuzz/), each run as a test for a fixed time; their
# scratch files go to memory where the host has it.
echo "=== build-fuzz"
CXX=clang++ cmake -S . -B build-fuzz -DORX_TESTS=OFF -DORX_FUZZ=ON >/dev/null
cmake --build build-fuzz -j "$(njobs)"
fuzz_tmp=${TMPDIR:-/tmp}
if [ -d /dev/shm ] && [ -w /dev/shm ]; then fuzz_tmp=/dev/shm; fi
TMPDIR=$fuzz_tmp ctest --test-dir build-fuzz --output-on-failure --timeout 300 -j "$(njobs)"
echo "All tests passed in build/ (on every day of the week), build-release/, build-asan/ and build-tsan/, and the fuzzing harnesses in build-fuzz/."
