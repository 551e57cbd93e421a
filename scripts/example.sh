#!/usr/bin/env bash
# Builds ORX into build/ and runs it on the example node in
# build/example-node: a copy of examples/node made by the first call, used
# as it is by every later one.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh

need cmake 'command -v cmake'
need g++ 'command -v g++'
need make 'command -v make'
need libzip-dev 'test -f /usr/include/zip.h'   # zip bundles are read with it
need zlib1g-dev 'test -f /usr/include/zlib.h'
need zip 'command -v zip'       # the archiver the example node bundles with
need unzip 'command -v unzip'   # and the test of its bundles (PACKER_TEST)
install_needed

# A build folder the tests configured keeps its tests (this builds only orx).
if [ -f build/CMakeCache.txt ]; then
  cmake -S . -B build >/dev/null
else
  cmake -S . -B build -DORX_TESTS=OFF >/dev/null
fi
cmake --build build --target orx -j "$(njobs)"

# The node is copied once; after that it is the user's (mail put into it,
# what earlier runs left) and ORX runs on it as it is.
node=build/example-node
if [ -e "$node" ]; then
  echo "Running ORX again in $node as it is (remove that folder for a fresh copy of examples/node)"
else
  cp -r examples/node "$node"
  find "$node" -name .keep -delete
  echo "Running ORX in a fresh copy of examples/node: $node"
fi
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
