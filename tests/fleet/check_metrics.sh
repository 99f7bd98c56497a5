#!/bin/sh
# SPDX-License-Identifier: MIT
# Usage: check_metrics.sh PROMTOOL KESTREL MACHINE
# `promtool check metrics` finds nothing to say about what `kestrel metrics`
# writes for MACHINE: a machine folder, or a tarball of one folder (a real
# capture), unpacked here. Exits 77 (ctest's skip) when PROMTOOL is missing.
set -eu
promtool=$1 kestrel=$2 machine=$3
if [ ! -x "$promtool" ]; then
  echo "skipped: $promtool is missing (Debian package prometheus)"
  exit 77
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kestrel-metrics-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
if [ -f "$machine" ]; then
  tar -xjf "$machine" -C "$scratch"
  set -- "$scratch"/*/
  [ $# -eq 1 ] && [ -d "$1" ] || {
    echo "$machine does not unpack to one folder"
    exit 1
  }
  machine=$1
fi
KESTREL_FSROOT=$machine "$kestrel" metrics >"$scratch/kestrel.prom" || {
  echo "kestrel metrics failed on $machine"
  exit 1
}
# promtool answers nothing for a clean exposition, and its findings otherwise.
said=$("$promtool" check metrics <"$scratch/kestrel.prom" 2>&1) && [ -z "$said" ] || {
  echo "$said"
  exit 1
}
