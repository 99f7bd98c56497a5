#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Usage: check_exports.sh LIBRARY EXPECTED NODE
# Compares the functions that LIBRARY exports (its defined dynamic symbols,
# demangled) with the list in the file EXPECTED, both ways: a missing export
# breaks callers, an extra one leaks an internal name into the ABI. Every
# export must carry the symbol version NODE, and NODE must be the library's
# only version definition, so that a later release can add a node of its own
# and programs built against this one keep finding what they were linked to.
set -euo pipefail
library=$1
expected=$2
node=$3
status=0

# The definitions after the one of the file itself (flagged BASE).
nodes=$(readelf -V --wide "$library" | sed -n '/\.gnu\.version_d/,/^$/p' |
  grep -v 'Flags: BASE' | sed -n 's/.*Name: \([^ ]*\).*/\1/p')
if [ "$nodes" != "$node" ]; then
  printf '%s defines the versions [%s], not exactly %s\n' "$library" "$(paste -sd ' ' <<<"$nodes")" "$node"
  status=1
fi

# objdump -T prints "<address> <flags> <section> <size> <version> <name>".
unversioned=$(objdump -T --wide "$library" | awk -v node="$node" \
  '/^[0-9a-f]+ / && $(NF-3) != "*UND*" && $NF != node && $(NF-1) != node { print $NF }')
if [ -n "$unversioned" ]; then
  printf 'exported by %s without the version %s:\n%s\n' "$library" "$node" "$unversioned"
  status=1
fi

# nm -C prints "<address> <type> <demangled name>@@<version>"; the name holds
# spaces. The version node itself shows as an absolute symbol and is no function.
actual=$(nm -D --defined-only -C "$library" | grep -vE "^[0-9a-fA-F]* A ${node}\$" |
  sed -E 's/^[0-9a-fA-F]* *[A-Za-z] //; s/@@?[^@]*$//' | LC_ALL=C sort)
wanted=$(LC_ALL=C sort "$expected")

missing=$(LC_ALL=C comm -13 <(echo "$actual") <(echo "$wanted"))
extra=$(LC_ALL=C comm -23 <(echo "$actual") <(echo "$wanted"))
[ -n "$missing" ] && printf 'not exported by %s:\n%s\n' "$library" "$missing" && status=1
[ -n "$extra" ] && printf 'exported by %s but not in %s:\n%s\n' "$library" "$expected" "$extra" && status=1
[ "$status" -eq 0 ] || exit 1
echo "$library exports exactly the $(wc -l <"$expected") functions of $expected, all as $node"
