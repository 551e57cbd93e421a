#!/usr/bin/env bash
# Builds ORX and its tests twice, plainly into build/ and with
# AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/, and with
# ThreadSanitizer into build-tsan/, and runs
# every test in both.  Installs the Debian packages the tests need when they
# are missing and this runs as root.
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
install_needed

run_suite() {
  local dir=$1
  shift
  echo "=== $dir"
  cmake -S . -B "$dir" -DORX_TESTS=ON "$@" >/dev/null
  cmake --build "$dir" -j "$(njobs)"
  ctest --test-dir "$dir" --output-on-failure --timeout 300 -j "$(njobs)"
}

run_suite build
run_suite build-asan -DORX_SANITIZE=ON
TSAN_OPTIONS=halt_on_error=1 run_suite build-tsan -DORX_TSAN=ON
echo "All tests passed in build/, build-asan/ and build-tsan/."
