#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every benchmark and prints each figure beside its target:
#   - the static report, the firmware list and get_SSID against the floor
#     (plain open/read/close of the same files) and the safe floor (the same
#     with a look at each file's type before it is opened), interleaved in one
#     process, medians of 20 repetitions, on bench machines (plain file trees)
#     of 2 and 10 discrete GPUs;
#   - the same reports on this machine's real sysfs against the floor, over the
#     bench's own build in which every PCI device counts as a discrete GPU (this
#     machine has none), in a private mount namespace that gives it a board;
#   - the static report with openat2 refused (a system call filter answering
#     ENOSYS, and one answering EPERM, as container profiles do) against the
#     floor, with the same answers;
#   - system calls (strace) per GPU in each case, heap allocations per GPU;
#   - `kestrel static` against `lspci -mm` as whole processes, each started
#     straight by kestrel-bench-spawn (no shell between), interleaved, medians
#     of 25 pairs: on the bench machines with the system's full ID database,
#     and on the largest real capture next to the checkout when it is there;
#   - `kestrel metrics` and `kestrel facts` against `kestrel static` as whole
#     processes (kestrel-bench-commands), medians of 10 repetitions: on the
#     largest real capture, and on the bench machine of 10 GPUs.
# Usage: bench/run.sh [BUILD_DIR]   (a Release build is made there)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
jobs=$(($(nproc) < 4 ? $(nproc) : 4))
capture=../shared/real-machines/32em64t-2n8c+dax+nvme+mic+dimms.tar.bz2

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTREL_BUILD_BENCHMARKS=ON \
  -DKESTREL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target kestrel-bench kestrel-bench-sysfs kestrel-bench-probe \
  kestrel-bench-probe-every-gpu kestrel-bench-refuse kestrel-bench-spawn kestrel-bench-commands \
  kestrel-cli >/dev/null
tools=$build/bench
kestrel=$build/tools/kestrel
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for gpus in 2 10; do
  mkdir "$work/m$gpus"
  "$tools/kestrel-bench-probe" make "$work/m$gpus" "$gpus"
done
# A board of the table: the one the bench machines carry.
board=$(cat "$work/m2/sys/class/dmi/id/board_name")

# ---- Printing ----------------------------------------------------------------

# Medians, in nanoseconds, as "name value" lines ("Library/Static/2 135000").
medians() {
  "$@" --benchmark_repetitions=20 --benchmark_enable_random_interleaving=true \
    --benchmark_min_time=0.05 --benchmark_report_aggregates_only=true 2>/dev/null |
    awk '$1 ~ /_median$/ { sub(/_median$/, "", $1); print $1, ($3 == "us" ? $2 * 1000 : $2) }'
}
# One line: figure, library and floor (nanoseconds), target.
ratio() {
  awk -v f="$1" -v l="$2" -v b="$3" -v t="$4" \
    'BEGIN { printf "%-50s %8.1fus %8.1fus %7.2fx %8s\n", f, l / 1000, b / 1000, l / b, t }'
}
of() { awk -v n="$1" '$1 == n { print $2 }' "$2"; }
row() { printf '%-50s %-40s %8s\n' "$1" "$2" "$3"; }

# ---- Real sysfs --------------------------------------------------------------

# Runs a command in a private mount namespace whose /sys/class is a tmpfs
# holding only dmi/id/board_name, so that the board gate lets the reports
# through; /sys/bus and /sys/devices stay real sysfs, where the library reads
# device attributes on its fast path.
with_board() {
  # shellcheck disable=SC2016 # the inner shell expands them
  unshare --mount --propagation private -- bash -c '
    mount -t tmpfs kestrel-bench /sys/class && mkdir -p /sys/class/dmi/id &&
      echo "$0" >/sys/class/dmi/id/board_name && exec "$@"' "$board" "$@"
}

# An strace trace of `count` static reports after a first one on real sysfs,
# each descriptor spelt out with its path (-yy).
trace_static() {
  KESTREL_FSROOT=/ with_board strace -f -yy -o "$work/trace" "$tools/kestrel-bench-probe-every-gpu" \
    run static "$1" >/dev/null
}
# The trace's system calls that name a PCI device.
device_calls() { grep -F -f "$work/devices" "$work/trace" || true; }

# System calls per GPU on real sysfs: those that name the device, per report
# and device. The bench's build counts every device, so reports over fewer
# devices (the difference the bench machines use) cannot be had here; what
# names no device (the board, the listing, the ID database) is the report's
# own, once per report.
real_sysfs_calls() {
  local devices many few
  ls /sys/bus/pci/devices >"$work/devices"
  devices=$(wc -l <"$work/devices")
  trace_static 0
  few=$(device_calls | wc -l)
  trace_static 100
  many=$(device_calls | wc -l)
  row "system calls per GPU, static, real sysfs" "$(awk -v c=$((many - few)) -v d="$devices" \
    'BEGIN { printf "%.1f", c / 100 / d }') (over $devices devices)" "<=14"
  # The fast path opens each attribute with openat2 and never looks at its type.
  row "type looks at device files, real sysfs" \
    "$(device_calls | grep -cE 'newfstatat|statx|[^a-z]fstat\(' || true)" "0"
}

real_sysfs() {
  local why
  if ! why=$(with_board true 2>&1); then
    for figure in "Static, firmware, SSID, real sysfs / floor" "system calls per GPU, static, real sysfs"; do
      row "$figure" "skipped: ${why:-no private mount namespace}" "-"
    done
    return
  fi
  medians with_board "$tools/kestrel-bench-sysfs" >"$work/sysfs"
  for report in Static Firmware SSID; do
    ratio "$report, real sysfs / floor" "$(of "Library/$report" "$work/sysfs")" \
      "$(of "Floor/$report" "$work/sysfs")" "<=1.15x"
  done
  real_sysfs_calls
}

# ---- Whole processes -----------------------------------------------------------

# `kestrel static` against lspci on the tree ROOT, which lspci must list in
# EXPECTED lines; the words after them narrow lspci's listing.
versus_lspci() {
  local figure=$1 root=$2 expected=$3
  shift 3
  local lspci=(lspci -mm "$@" -A linux-sysfs -O "sysfs.path=$root/sys/bus/pci" -O hwdb.disable=1
    -i "$root/usr/share/misc/pci.ids")
  [ "$("${lspci[@]}" | wc -l)" -eq "$expected" ] || { echo "lspci does not list $root"; exit 1; }
  local _ k l
  read -r _ k _ l _ < <("$tools/kestrel-bench-spawn" 25 "KESTREL_FSROOT=$root" "$kestrel" static \
    -- "${lspci[@]}")
  ratio "$figure" "$k" "$l" "<=0.3x"
}

# The largest real capture, with a board of the table and the system's full
# ID database written into it, in $work/capture; prints its folder, or
# nothing when the capture is not there. Its one display controller is a
# server's management controller, so `kestrel static` answers empty there and
# looks again to say why.
prepare_capture() {
  [ -f "$capture" ] || return 0
  mkdir "$work/capture"
  tar -C "$work/capture" -xjf "$capture"
  local root
  root=$(find "$work/capture" -mindepth 1 -maxdepth 1 -type d)
  mkdir -p "$root/sys/class/dmi/id" "$root/usr/share/misc"
  echo "$board" >"$root/sys/class/dmi/id/board_name"
  cp /usr/share/misc/pci.ids "$root/usr/share/misc/pci.ids"
  echo "$root"
}

# lspci lists all the capture's devices, its ordinary job.
versus_lspci_on_capture() {
  local figure="kestrel static / lspci -mm, 137-device capture"
  [ -n "$capture_root" ] || { row "$figure" "skipped: no $capture" "-"; return; }
  versus_lspci "$figure" "$capture_root" \
    "$(find "$capture_root/sys/bus/pci/devices/" -mindepth 1 -maxdepth 1 | wc -l)"
}

# `kestrel metrics` and `kestrel facts` against `kestrel static` on the tree
# ROOT, named NAME in the figures, with TARGET beside them.
versus_static() {
  local name=$1 root=$2 target=$3
  KESTREL_FSROOT=$root "$tools/kestrel-bench-commands" --benchmark_repetitions=10 \
    --benchmark_min_time=0.2 --benchmark_report_aggregates_only=true \
    --benchmark_format=csv 2>/dev/null >"$work/commands"
  for command in metrics facts; do
    local line
    line=$(grep "^\"VersusStatic/$command/manual_time_median\"" "$work/commands")
    # name,iterations,real_time,cpu_time,time_unit,...,ratio,static_us
    awk -F, -v f="kestrel $command / kestrel static, $name" -v t="$target" '{
      printf "%-50s %8.1fus %8.1fus %7.2fx %8s\n", f, $3, $(NF), $(NF - 1), t }' <<<"$line"
  done
}

# ---- The figures -----------------------------------------------------------------

echo "== machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
printf '%-50s %10s %10s %8s %8s\n' figure library floor ratio target

medians "$tools/kestrel-bench" --benchmark_filter='^(Library|Floor|SafeFloor)/' >"$work/times"
for report in Static Firmware SSID; do
  for gpus in 2 10; do
    lib=$(of "Library/$report/$gpus" "$work/times")
    ratio "$report, $gpus GPUs / safe floor" "$lib" "$(of "SafeFloor/$report/$gpus" "$work/times")" "<=1.2x"
    ratio "$report, $gpus GPUs / floor" "$lib" "$(of "Floor/$report/$gpus" "$work/times")" "-"
  done
done
real_sysfs
for error in ENOSYS EPERM; do
  medians "$tools/kestrel-bench-refuse" "$error" "$tools/kestrel-bench" \
    --benchmark_filter='^(Library|Floor)/Static/10$' >"$work/refused"
  ratio "Static, 10 GPUs, openat2 $error / floor" "$(of Library/Static/10 "$work/refused")" \
    "$(of Floor/Static/10 "$work/refused")" "<=2.0x"
  KESTREL_FSROOT=$work/m10 "$kestrel" static >"$work/answer"
  KESTREL_FSROOT=$work/m10 "$tools/kestrel-bench-refuse" "$error" "$kestrel" static >"$work/refused-answer"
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
row "system calls per GPU, static" "$(per_gpu "$tools/kestrel-bench-probe" run static)" "<=16"
for error in ENOSYS EPERM; do
  row "system calls per GPU, static, openat2 $error" \
    "$(per_gpu "$tools/kestrel-bench-refuse" "$error" "$tools/kestrel-bench-probe" run static)" "-"
done

allocs() { KESTREL_FSROOT=$work/m$1 "$tools/kestrel-bench-probe" run static 100 | awk '{ print int($2 / 100) }'; }
allocs2=$(allocs 2)
allocs10=$(allocs 10)
row "heap allocations per GPU, static" "$(((allocs10 - allocs2) / 8)) (per report: $allocs2 with 2 GPUs, $allocs10 with 10)" "<=20"

command -v lspci >/dev/null || { echo "lspci is missing (Debian package pciutils)"; exit 1; }
for gpus in 2 10; do
  [ -n "$(KESTREL_FSROOT=$work/m$gpus "$kestrel" static)" ] || { echo "kestrel static: no GPU in $work/m$gpus"; exit 1; }
  versus_lspci "kestrel static / lspci -mm -d ::0300, $gpus GPUs" "$work/m$gpus" $((gpus + 1)) -d ::0300
done
capture_root=$(prepare_capture)
versus_lspci_on_capture
if [ -n "$capture_root" ]; then
  versus_static "137-device capture" "$capture_root" "<=1.2x"
else
  row "kestrel metrics, facts / kestrel static, capture" "skipped: no $capture" "-"
fi
versus_static "10 GPUs" "$work/m10" "-"
