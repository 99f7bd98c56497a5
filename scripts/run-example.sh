#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds Kestrel and runs the `kestrel` program on a sample machine tree.
set -euo pipefail
cd "$(dirname "$0")/.."

# With KESTREL_CLI and KESTREL_FAKE_NVRAM_DIR naming a program and a fake
# nvram already built (the README's examples run it so), nothing is built.
if [ -z "${KESTREL_CLI:-}" ]; then
  scripts/install-deps.sh
  cmake -S . -B build/plain -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build build/plain -j "$(nproc)" --target kestrel-cli fake-nvram
fi

machine=${1:-examples/machines/type1-two-gpus}
kestrel=${KESTREL_CLI:-$PWD/build/plain/tools/kestrel}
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
# this machine changes. It deletes GPUROM and PSFU_STATUS, so it runs only
# with --delete, and with --this-host while KESTREL_FSROOT names a sample:
# the variables are always the host's (here the fake store stands for them).
state=$(mktemp -d)
trap 'rm -rf "$state"' EXIT
mkdir "$state/vars"
export FAKE_NVRAM_STATE=$state
fake_path="${KESTREL_FAKE_NVRAM_DIR:-$PWD/build/plain/tests/fakebin}:$PATH"
PATH=$fake_path nvram GPUROM=Type1
PATH=$fake_path nvram PSFU_STATUS=1
echo "== kestrel dynamic, without --delete (standard error shown)"
PATH=$fake_path "$kestrel" dynamic 2>&1 || echo "(exit status $?; nothing deleted)"
echo "== kestrel log: the update log alone, deleting nothing"
PATH=$fake_path "$kestrel" log
echo "== kestrel dynamic --delete --this-host, fake nvram holding GPUROM=Type1 and PSFU_STATUS=1"
PATH=$fake_path "$kestrel" dynamic --delete --this-host
echo "== kestrel dynamic --delete --this-host again: the first run deleted both variables"
PATH=$fake_path "$kestrel" dynamic --delete --this-host 2>/dev/null
echo "== kestrel dynamic --delete --this-host on a machine without nvram (standard error shown)"
PATH=/usr/bin:/bin "$kestrel" dynamic --delete --this-host 2>&1
