#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Usage: check_exports.sh LIBRARY EXPECTED NODE [EXPECTED NODE]...
# Compares the functions that LIBRARY exports (its defined dynamic symbols,
# demangled) with the lists in the EXPECTED files, both ways: a missing export
# breaks callers, an extra one leaks an internal name into the ABI. Each
# function must carry the symbol version NODE of the list that names it, and
# the NODEs must be exactly the library's version definitions, so that a
# release adds a node of its own and programs built against an earlier one
# keep finding what they were linked to.
set -euo pipefail
library=$1
shift
status=0

# The definitions after the one of the file itself (flagged BASE).
nodes=$(readelf -V --wide "$library" | sed -n '/\.gnu\.version_d/,/^$/p' |
  grep -v 'Flags: BASE' | sed -n 's/.*Name: \([^ ]*\).*/\1/p' | LC_ALL=C sort)
wanted_nodes=$(for ((i = 2; i <= $#; i += 2)); do echo "${!i}"; done | LC_ALL=C sort)
if [ "$nodes" != "$wanted_nodes" ]; then
  printf '%s defines the versions [%s], not exactly [%s]\n' "$library" \
    "$(paste -sd ' ' <<<"$nodes")" "$(paste -sd ' ' <<<"$wanted_nodes")"
  status=1
fi

# nm -C prints "<address> <type> <demangled name>@@<version>"; the name holds
# spaces. The version nodes themselves show as absolute symbols and are no
# functions.
exports=$(nm -D --defined-only -C "$library" | grep -vE '^[0-9a-fA-F]* A ' |
  sed -E 's/^[0-9a-fA-F]* *[A-Za-z] //')
total=0
while [ $# -gt 0 ]; do
  expected=$1
  node=$2
  shift 2
  actual=$(grep -E "@@?${node}\$" <<<"$exports" | sed -E 's/@@?[^@]*$//' | LC_ALL=C sort || true)
  wanted=$(LC_ALL=C sort "$expected")
  missing=$(LC_ALL=C comm -13 <(echo "$actual") <(echo "$wanted"))
  extra=$(LC_ALL=C comm -23 <(echo "$actual") <(echo "$wanted"))
  [ -n "$missing" ] && printf 'not exported by %s as %s:\n%s\n' "$library" "$node" "$missing" && status=1
  [ -n "$extra" ] && printf 'exported by %s as %s but not in %s:\n%s\n' "$library" "$node" "$expected" "$extra" && status=1
  total=$((total + $(wc -l <"$expected")))
done

# Whatever carries none of the nodes is exported by mistake.
if [ "$(wc -l <<<"$exports")" -ne "$total" ]; then
  printf 'exported by %s beside the lists:\n' "$library"
  grep -vE "@@?($(paste -sd '|' <<<"$wanted_nodes"))\$" <<<"$exports" || true
  status=1
fi
[ "$status" -eq 0 ] || exit 1
echo "$library exports exactly the $total functions of its lists, each under its node"
