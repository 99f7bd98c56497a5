#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Usage: same_as_program.sh PRINT_REPORT KESTREL MACHINE [RUNNER...]
# Runs the C program PRINT_REPORT (through RUNNER, e.g. valgrind, when given)
# and the kestrel program on the machine tree MACHINE, for the static and the
# firmware-list report, and fails unless both print the same JSON.
set -euo pipefail
print_report=$1
kestrel=$2
export KESTREL_FSROOT=$3
shift 3

for report in static firmware; do
  expected=$("$kestrel" "$report" --json)
  actual=$("$@" "$print_report" "$report")
  if [ "$actual" != "$expected" ]; then
    printf '%s %s on %s:\n  kestrel prints: %s\n  C program prints: %s\n' \
      "$print_report" "$report" "$KESTREL_FSROOT" "$expected" "$actual" >&2
    exit 1
  fi
done
echo "the C program prints what kestrel prints on $KESTREL_FSROOT"
