#!/usr/bin/env bash
# Runs the tests of a build folder as on any day of the week: once on the
# real clock, then under faketime once for each of seven days in a row (the
# three before today, today and the three after), the clock started at
# 23:59:30 local time so that every run crosses midnight.  Fails when a test
# fails on one of those days, or is skipped there although it ran on the
# real clock.  The output of each run is kept in BUILD_DIR/any-day/.
#   scripts/any_day.sh [-j N] [--real REPORT.xml] [BUILD_DIR]
# BUILD_DIR: build/ by default; N: as many jobs as scripts/test.sh runs;
# REPORT.xml: ctest's JUnit report (--output-junit) of a run of the same
# build on the real clock, which then is not run again.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh

jobs=$(njobs)
real_report=
while [ $# -gt 1 ]; do
  case $1 in
    -j) jobs=$2 ;;
    --real) real_report=$2 ;;
    *) break ;;
  esac
  shift 2
done
build=${1:-build}
if [ ! -f "$build/CTestTestfile.cmake" ]; then
  echo "any_day: $build holds no tests (build it first)" >&2
  exit 2
fi
if ! command -v faketime >/dev/null 2>&1; then
  echo "any_day: faketime is not installed" >&2
  exit 2
fi
logs=$(cd "$build" && pwd)/any-day
rm -rf "$logs"
mkdir -p "$logs"

# suite TAG [COMMAND...]: the whole suite, run under COMMAND when given;
# the JUnit report goes to $logs/TAG.xml and the output to $logs/TAG.log.
suite() {
  local tag=$1
  shift
  "$@" ctest --test-dir "$build" --timeout 300 -j "$jobs" --output-on-failure \
    --output-junit "$logs/$tag.xml" >"$logs/$tag.log" 2>&1
}

# with_status TAG STATUS: the names of the tests of that run with the
# JUnit status ("run", "fail", "notrun"), sorted.
with_status() {
  sed -n 's/^[[:space:]]*<testcase name="\([^"]*\)".* status="'"$2"'".*/\1/p' "$logs/$1.xml" | sort
}

if [ -n "$real_report" ]; then
  cp "$real_report" "$logs/real.xml"
  if [ -n "$(with_status real fail)" ]; then
    echo "any_day: the tests fail on the real clock already ($real_report)" >&2
    exit 1
  fi
else
  echo "any_day: $build on the real clock"
  if ! suite real; then
    cat "$logs/real.log"
    echo "any_day: the tests fail on the real clock already" >&2
    exit 1
  fi
fi
total=$(grep -c '^[[:space:]]*<testcase ' "$logs/real.xml" || true)
if [ "$total" -eq 0 ]; then
  echo "any_day: no test ran" >&2
  exit 1
fi
with_status real notrun >"$logs/real.skipped"

bad=0
for offset in -3 -2 -1 0 1 2 3; do
  day=$(date -d "$offset days" +%F)
  tag=$(date -d "$day" +%a-%F)
  ok=1
  suite "$tag" faketime "$day 23:59:30" || ok=0
  with_status "$tag" fail >"$logs/$tag.failed"
  with_status "$tag" notrun | comm -23 - "$logs/real.skipped" >"$logs/$tag.skipped"
  ran=$(grep -c '^[[:space:]]*<testcase ' "$logs/$tag.xml" || true)
  if [ -s "$logs/$tag.failed" ] || [ -s "$logs/$tag.skipped" ] || [ "$ran" -ne "$total" ]; then ok=0; fi
  if [ "$ok" -eq 1 ]; then
    echo "any_day: $tag from 23:59:30: every test as on the real clock"
    continue
  fi
  bad=1
  cat "$logs/$tag.log"
  echo "any_day: $tag from 23:59:30: FAILED" >&2
  sed 's/^/  failed: /' "$logs/$tag.failed" >&2
  sed 's/^/  skipped, but runs on the real clock: /' "$logs/$tag.skipped" >&2
  if [ "$ran" -ne "$total" ]; then echo "  $ran tests reported, $total on the real clock" >&2; fi
done
if [ "$bad" -ne 0 ]; then
  echo "any_day: the tests depend on the day or the hour (logs in $logs)" >&2
  exit 1
fi
echo "any_day: the tests of $build hold on every day of the week"
