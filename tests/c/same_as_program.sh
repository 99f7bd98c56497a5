#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Usage: same_as_program.sh PRINT_REPORT PRINT_REPORT_V1 KESTREL MACHINE [RUNNER...]
# Runs the C programs (through RUNNER, e.g. valgrind, when given) and the
# kestrel program on the machine tree MACHINE, and fails unless they agree:
# PRINT_REPORT prints the static and firmware-list reports, the board, the
# subsystem id and the GPU listing as kestrel does; PRINT_REPORT_V1, built
# against release 1.0's header, prints the same reports, board and subsystem
# id and reads every field of 1.0's GPU struct as PRINT_REPORT reads it, and
# was linked to 1.0's symbol versions only.
set -euo pipefail
print_report=$1
print_report_v1=$2
kestrel=$3
export KESTREL_FSROOT=$4
shift 4

fail() {
  printf '%s on %s:\n  expected: %s\n  printed:  %s\n' "$1" "$KESTREL_FSROOT" "$2" "$3" >&2
  exit 1
}

versions=$(objdump -T "$print_report_v1" | grep -o 'KESTREL_C_[0-9.]*' | sort -u | paste -sd ' ')
[ "$versions" = KESTREL_C_1.0 ] || fail "$print_report_v1's symbol versions" KESTREL_C_1.0 "$versions"

for report in static firmware board ssid; do
  expected=$("$kestrel" "$report" --json)
  for program in "$print_report" "$print_report_v1"; do
    actual=$("$@" "$program" "$report")
    [ "$actual" = "$expected" ] || fail "$program $report" "$expected" "$actual"
  done
done

expected=$("$kestrel" gpus --json)
actual=$("$@" "$print_report" gpus)
[ "$actual" = "$expected" ] || fail "$print_report gpus" "$expected" "$actual"

expected=$("$@" "$print_report" gpus-1.0)
actual=$("$@" "$print_report_v1" gpus-1.0)
[ "$actual" = "$expected" ] || fail "$print_report_v1 gpus-1.0" "$expected" "$actual"
echo "the C programs, of today's header and of release 1.0's, print what kestrel prints on $KESTREL_FSROOT"
