#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every benchmark and prints each figure beside its target:
#   - the static report, the firmware list and get_SSID against the floor
#     (plain open/read/close of the same files) and the safe floor (the same
#     with a look at each file's type before it is opened), interleaved in one
#     process, medians of 20 repetitions, on bench machines (plain file trees)
#     of 2 and 10 discrete GPUs;
#   - what a report reads of each PCI device on this machine's real sysfs,
#     against the floor reading the same files (every device stands in for a
#     GPU: this machine has none);
#   - the static report with openat2 refused (a system call filter answering
#     ENOSYS, and one answering EPERM, as container profiles do) against the
#     floor, with the same answers;
#   - system calls (strace -c) per GPU in each case, heap allocations per GPU;
#   - `kestrel static` against `lspci -mm -d ::0300` as whole processes on the
#     same tree with the system's full ID database inside it, interleaved,
#     medians of 25 pairs, each started straight from this script.
# Usage: bench/run.sh [BUILD_DIR]   (a Release build is made there)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
jobs=$(($(nproc) < 8 ? $(nproc) : 8))

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTREL_BUILD_BENCHMARKS=ON \
  -DKESTREL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target kestrel-bench kestrel-bench-probe kestrel-bench-refuse kestrel-cli >/dev/null
probe=$build/bench/kestrel-bench-probe
refuse=$build/bench/kestrel-bench-refuse
bench=$build/bench/kestrel-bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for gpus in 2 10; do
  mkdir "$work/m$gpus"
  "$probe" make "$work/m$gpus" "$gpus"
done

echo "== machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
printf '%-44s %10s %10s %8s %8s\n' figure library floor ratio target

# Medians, in nanoseconds, as "name value" lines ("Library/Static/2 135000").
medians() {
  "$@" --benchmark_repetitions=20 --benchmark_enable_random_interleaving=true \
    --benchmark_min_time=0.05 --benchmark_report_aggregates_only=true 2>/dev/null |
    awk '$1 ~ /_median$/ { sub(/_median$/, "", $1); print $1, ($3 == "us" ? $2 * 1000 : $2) }'
}
# One line: figure, library and floor (nanoseconds), target.
ratio() {
  awk -v f="$1" -v l="$2" -v b="$3" -v t="$4" \
    'BEGIN { printf "%-44s %8.1fus %8.1fus %7.2fx %8s\n", f, l / 1000, b / 1000, l / b, t }'
}
of() { awk -v n="$1" '$1 == n { print $2 }' "$2"; }

medians "$bench" --benchmark_filter='^(Library|Floor|SafeFloor|Sysfs)/' >"$work/times"
for report in Static Firmware SSID; do
  for gpus in 2 10; do
    lib=$(of "Library/$report/$gpus" "$work/times")
    ratio "$report, $gpus GPUs / safe floor" "$lib" "$(of "SafeFloor/$report/$gpus" "$work/times")" "<=1.2x"
    ratio "$report, $gpus GPUs / floor" "$lib" "$(of "Floor/$report/$gpus" "$work/times")" "-"
  done
done
ratio "real sysfs reads / floor" "$(of Sysfs/Library "$work/times")" "$(of Sysfs/Floor "$work/times")" \
  "<=1.15x"
for error in ENOSYS EPERM; do
  medians "$refuse" "$error" "$bench" --benchmark_filter='^(Library|Floor)/Static/10$' >"$work/refused"
  ratio "Static, 10 GPUs, openat2 $error / floor" "$(of Library/Static/10 "$work/refused")" \
    "$(of Floor/Static/10 "$work/refused")" "<=2.0x"
  KESTREL_FSROOT=$work/m10 "$build/tools/kestrel" static >"$work/answer"
  KESTREL_FSROOT=$work/m10 "$refuse" "$error" "$build/tools/kestrel" static >"$work/refused-answer"
  cmp -s "$work/answer" "$work/refused-answer" || { echo "openat2 $error: other answers"; exit 1; }
done
echo "   (with openat2 refused the answers are the same)"

# System calls of `count` reports after a first one, from strace; the
# command's words follow the count.
calls() {
  local count=$1
  shift
  strace -f -c -o "$work/strace" "$@" "$count" >/dev/null
  awk '$NF == "total" { print $4 }' "$work/strace"
}
per_report() { echo $((($(calls 100 "$@") - $(calls 0 "$@")) / 100)); }
# System calls per GPU: the difference between 10 and 2 GPUs, over 8.
per_gpu() {
  local calls2 calls10
  calls2=$(KESTREL_FSROOT=$work/m2 per_report "$@")
  calls10=$(KESTREL_FSROOT=$work/m10 per_report "$@")
  echo "$(((calls10 - calls2) / 8)) (per report: $calls2 with 2 GPUs, $calls10 with 10)"
}
row() { printf '%-44s %-40s %8s\n' "$1" "$2" "$3"; }
row "system calls per GPU, static" "$(per_gpu "$probe" run static)" "<=16"
for error in ENOSYS EPERM; do
  row "system calls per GPU, static, openat2 $error" "$(per_gpu "$refuse" "$error" "$probe" run static)" "-"
done
# Real sysfs: per device, the difference between reading all and one, over
# one less than all.
per_device() {
  local all one
  all=$(KESTREL_FSROOT=/ per_report "$@" sysfs)
  one=$(KESTREL_FSROOT=/ per_report "$@" sysfs1)
  echo "$(((all - one) / (devices - 1))) (per pass: $all over $devices devices, $one over one)"
}
devices=$(find /sys/bus/pci/devices/ -mindepth 1 -maxdepth 1 | wc -l)
if ((devices > 1)); then
  row "system calls per device, real sysfs" "$(per_device "$probe" run)" "<=14"
  row "system calls per device, real sysfs, ENOSYS" "$(per_device "$refuse" ENOSYS "$probe" run)" "-"
fi

allocs() { KESTREL_FSROOT=$work/m$1 "$probe" run static 100 | awk '{ print int($2 / 100) }'; }
allocs2=$(allocs 2)
allocs10=$(allocs 10)
row "heap allocations per GPU, static" "$(((allocs10 - allocs2) / 8)) (per report: $allocs2 with 2 GPUs, $allocs10 with 10)" "<=20"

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
  kestrel=("$build/tools/kestrel" static)
  lspci=(lspci -mm -d ::0300 -A linux-sysfs -O "sysfs.path=$root/sys/bus/pci" -O hwdb.disable=1
    -i "$root/usr/share/misc/pci.ids")
  [ "$("${lspci[@]}" | wc -l)" -eq $((gpus + 1)) ] || { echo "lspci does not list the tree"; exit 1; }
  : >"$work/k"
  : >"$work/l"
  for pair in $(seq 1 25); do
    if ((pair % 2)); then
      KESTREL_FSROOT=$root elapsed "${kestrel[@]}" >>"$work/k"
      elapsed "${lspci[@]}" >>"$work/l"
    else
      elapsed "${lspci[@]}" >>"$work/l"
      KESTREL_FSROOT=$root elapsed "${kestrel[@]}" >>"$work/k"
    fi
  done
  k=$(median <"$work/k")
  l=$(median <"$work/l")
  ratio "kestrel static / lspci -mm, $gpus GPUs" "$((k * 1000))" "$((l * 1000))" "<=0.3x"
done
