#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every benchmark and prints each figure beside its target:
#   - the static report, the firmware list and get_SSID against the floor
#     (plain open/read/close of the same files), interleaved in one process,
#     medians of 20 repetitions, on machines of 2 and 10 discrete GPUs;
#   - system calls (strace -c) and heap allocations per GPU of the static report;
#   - `kestrel static` against `lspci -mm -d ::0300` as whole processes on the
#     same tree with the system's full ID database inside it, interleaved,
#     medians of 25 pairs.
# Usage: bench/run.sh [BUILD_DIR]   (a Release build is made there)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
jobs=$(($(nproc) < 8 ? $(nproc) : 8))

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTREL_BUILD_BENCHMARKS=ON \
  -DKESTREL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target kestrel-bench kestrel-bench-probe kestrel-cli >/dev/null
probe=$build/bench/kestrel-bench-probe
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for gpus in 2 10; do
  mkdir "$work/m$gpus"
  "$probe" make "$work/m$gpus" "$gpus"
done

echo "== machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
printf '%-34s %10s %10s %8s %8s\n' figure library floor ratio target

"$build/bench/kestrel-bench" --benchmark_filter='^(Library|Floor)/' --benchmark_repetitions=20 \
  --benchmark_enable_random_interleaving=true --benchmark_min_time=0.05 \
  --benchmark_report_aggregates_only=true 2>/dev/null |
  awk '$1 ~ /_median$/ {
         split($1, part, "/"); sub(/_median$/, "", part[3]);
         ns[part[1] "/" part[2] "/" part[3]] = ($3 == "us" ? $2 * 1000 : $2)
       }
       END {
         n = split("Static Firmware SSID", reports, " ");
         for (r = 1; r <= n; ++r) for (g = 2; g <= 10; g += 8) {
           lib = ns["Library/" reports[r] "/" g]; floor = ns["Floor/" reports[r] "/" g];
           printf "%-34s %8.1fus %8.1fus %7.2fx %8s\n", reports[r] " report, " g " GPUs / floor",
                  lib / 1000, floor / 1000, lib / floor, "<=1.3x"
         }
       }'

# System calls of `count` static reports after a first one, from strace.
calls() {
  KESTREL_FSROOT=$work/m$1 strace -f -c -o "$work/strace" "$probe" run static "$2" >/dev/null
  awk '$NF == "total" { print $4 }' "$work/strace"
}
per_report() { echo $((($(calls "$1" 100) - $(calls "$1" 0)) / 100)); }
calls2=$(per_report 2)
calls10=$(per_report 10)
printf '%-34s %10s %10s %8s %8s\n' "system calls per GPU, static" "$(((calls10 - calls2) / 8))" "" "" "<=14"
echo "   (per report: $calls2 with 2 GPUs, $calls10 with 10)"

allocs() { KESTREL_FSROOT=$work/m$1 "$probe" run static 100 | awk '{ print int($2 / 100) }'; }
allocs2=$(allocs 2)
allocs10=$(allocs 10)
printf '%-34s %10s %10s %8s %8s\n' "heap allocations per GPU, static" "$(((allocs10 - allocs2) / 8))" "" "" "<=20"
echo "   (per report: $allocs2 with 2 GPUs, $allocs10 with 10)"

# Whole processes, each pair in alternating order; microseconds.
elapsed() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  echo $(((end - start) / 1000))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
command -v lspci >/dev/null || { echo "lspci is missing (Debian package pciutils)"; exit 1; }
for gpus in 2 10; do
  root=$work/m$gpus
  kestrel=(env KESTREL_FSROOT="$root" "$build/tools/kestrel" static)
  lspci=(lspci -mm -d ::0300 -A linux-sysfs -O "sysfs.path=$root/sys/bus/pci" -O hwdb.disable=1
    -i "$root/usr/share/misc/pci.ids")
  [ "$("${lspci[@]}" | wc -l)" -eq $((gpus + 1)) ] || { echo "lspci does not list the tree"; exit 1; }
  : >"$work/k"
  : >"$work/l"
  for pair in $(seq 1 25); do
    if ((pair % 2)); then
      elapsed "${kestrel[@]}" >>"$work/k"
      elapsed "${lspci[@]}" >>"$work/l"
    else
      elapsed "${lspci[@]}" >>"$work/l"
      elapsed "${kestrel[@]}" >>"$work/k"
    fi
  done
  k=$(median <"$work/k")
  l=$(median <"$work/l")
  printf '%-34s %8sus %8sus %7.2fx %8s\n' "kestrel static / lspci -mm, $gpus GPUs" "$k" "$l" \
    "$(awk -v k="$k" -v l="$l" 'BEGIN { print k / l }')" "<=0.4x"
done
