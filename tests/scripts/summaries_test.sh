#!/bin/sh
# SPDX-License-Identifier: MIT
# Usage: summaries_test.sh SCRIPTS_DIR CASES_DIR
# The test command's summaries on small inputs: each row runs an awk script of
# SCRIPTS_DIR on an input of CASES_DIR and compares what it prints with the
# case's .expected file. The ctest files were written by ctest itself.
set -u
scripts=$1
cases=$2
status=0
while read -r script input; do
  expected=$cases/${input%.*}.expected
  if ! awk -f "$scripts/$script" "$cases/$input" | diff -u "$expected" - >&2; then
    echo "$script on $input: not what $expected holds" >&2
    status=1
  fi
done <<'ROWS'
junit-summary.awk ctest-cases.xml
junit-summary.awk ctest-none.xml
skip-summary.awk skips.txt
ROWS
exit "$status"
