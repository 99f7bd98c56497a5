#!/usr/bin/env bash
# Builds Kestrel and runs the `kestrel` program on a sample machine tree.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build/plain -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTREL_BUILD_TESTS=OFF
cmake --build build/plain -j "$(nproc)" --target kestrel-cli

machine=${1:-examples/machines/type1-two-gpus}
export KESTREL_FSROOT="$PWD/$machine"
echo "== KESTREL_FSROOT=$machine kestrel board"
build/plain/tools/kestrel board
echo "== kestrel static"
build/plain/tools/kestrel static
echo "== kestrel firmware --json"
build/plain/tools/kestrel firmware --json
echo "== kestrel ssid"
build/plain/tools/kestrel ssid
