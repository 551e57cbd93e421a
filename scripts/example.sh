#!/usr/bin/env bash
# Builds ORX into build/ and runs it once on a fresh copy of the example node
# (examples/node) in build/example-node.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh

need cmake 'command -v cmake'
need g++ 'command -v g++'
need make 'command -v make'
need libzip-dev 'test -f /usr/include/zip.h'   # zip bundles are read with it
need zlib1g-dev 'test -f /usr/include/zlib.h'
need zip 'command -v zip'   # the archiver the example node bundles with
install_needed

# A build folder the tests configured keeps its tests (this builds only orx).
if [ -f build/CMakeCache.txt ]; then
  cmake -S . -B build >/dev/null
else
  cmake -S . -B build -DORX_TESTS=OFF >/dev/null
fi
cmake --build build --target orx -j "$(njobs)"

node=build/example-node
rm -rf "$node"
cp -r examples/node "$node"
find "$node" -name .keep -delete

echo "Running ORX in $node"
set +e
(cd "$node" && ../orx "$@")
code=$?
set -e
echo
echo "ORX ended with exit code $code."
echo "Log:      $node/$(cd "$node" && ls | grep -i '^orx\.log$' || echo ORX.LOG)"
echo "Outbound: $node/OUTBOUND/ ($(find "$node/OUTBOUND" -type f | wc -l) files)"
echo "Netmail:  $node/NETMAIL/ and the JAM base $node/JAM/netmail.*"
exit "$code"
