#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds Kestrel and runs the `kestrel` program on a sample machine tree.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build/plain -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/plain -j "$(nproc)" --target kestrel-cli fake-nvram

machine=${1:-examples/machines/type1-two-gpus}
kestrel=$PWD/build/plain/tools/kestrel
export KESTREL_FSROOT="$PWD/$machine"
echo "== KESTREL_FSROOT=$machine kestrel board"
"$kestrel" board
echo "== kestrel static"
"$kestrel" static
echo "== kestrel firmware --json"
"$kestrel" firmware --json
echo "== kestrel ssid"
"$kestrel" ssid

# The dynamic report runs the firmware variable tool `nvram`. Here it finds the
# tests' fake one, whose variables live in a temporary folder, so nothing on
# this machine changes.
state=$(mktemp -d)
trap 'rm -rf "$state"' EXIT
mkdir "$state/vars"
export FAKE_NVRAM_STATE=$state
fake_path="$PWD/build/plain/tests/fakebin:$PATH"
PATH=$fake_path nvram GPUROM=Type1
PATH=$fake_path nvram PSFU_STATUS=1
echo "== kestrel dynamic, fake nvram holding GPUROM=Type1 and PSFU_STATUS=1"
PATH=$fake_path "$kestrel" dynamic
echo "== kestrel dynamic again: the first run deleted both variables"
PATH=$fake_path "$kestrel" dynamic 2>/dev/null
echo "== kestrel dynamic on a machine without nvram (standard error shown)"
PATH=/usr/bin:/bin "$kestrel" dynamic 2>&1
