#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Usage: check_exports.sh LIBRARY EXPECTED NODE [LATER_NODE...]
# Compares the functions that LIBRARY exports (its defined dynamic symbols,
# demangled) with the list in the file EXPECTED, both ways: a missing export
# breaks callers, an extra one leaks an internal name into the ABI. A line of
# EXPECTED is a name, which must carry the symbol version NODE, or
# "name@LATER_NODE" for a function a later release added. The nodes given
# must be exactly the library's version definitions, so that programs built
# against one release keep finding what they were linked to.
set -euo pipefail
library=$1
expected=$2
shift 2
nodes=("$@")
status=0

# The definitions after the one of the file itself (flagged BASE).
defined=$(readelf -V --wide "$library" | sed -n '/\.gnu\.version_d/,/^$/p' |
  grep -v 'Flags: BASE' | sed -n 's/.*Name: \([^ ]*\).*/\1/p' | paste -sd ' ')
if [ "$defined" != "${nodes[*]}" ]; then
  printf '%s defines the versions [%s], not exactly [%s]\n' "$library" "$defined" "${nodes[*]}"
  status=1
fi

# nm -C prints "<address> <type> <demangled name>@@<version>" (a single @ for
# a version that is not the default); the name holds spaces. Each version
# node itself shows as an absolute symbol and is no function.
node_pattern=$(printf '%s|' "${nodes[@]}")
actual=$(nm -D --defined-only -C "$library" | grep -vE "^[0-9a-fA-F]* A (${node_pattern%|})\$" |
  sed -E 's/^[0-9a-fA-F]* *[A-Za-z] //; s/@@/@/' | LC_ALL=C sort)
wanted=$(sed "/@/!s/\$/@${nodes[0]}/" "$expected" | LC_ALL=C sort)

missing=$(LC_ALL=C comm -13 <(echo "$actual") <(echo "$wanted"))
extra=$(LC_ALL=C comm -23 <(echo "$actual") <(echo "$wanted"))
[ -n "$missing" ] && printf 'not exported by %s (name@version):\n%s\n' "$library" "$missing" && status=1
[ -n "$extra" ] && printf 'exported by %s (name@version) but not so in %s:\n%s\n' "$library" "$expected" "$extra" && status=1
[ "$status" -eq 0 ] || exit 1
echo "$library exports exactly the $(wc -l <"$expected") functions of $expected, with their versions [${nodes[*]}]"
