#!/usr/bin/env bash
# Usage: check_exports.sh LIBRARY EXPECTED
# Compares the functions that LIBRARY exports (its defined dynamic symbols,
# demangled) with the list in the file EXPECTED, both ways: a missing export
# breaks callers, an extra one leaks an internal name into the ABI.
set -euo pipefail
library=$1
expected=$2

# nm -C prints "<address> <type> <demangled name>"; the name holds spaces.
actual=$(nm -D --defined-only -C "$library" | sed -E 's/^[0-9a-fA-F]* *[A-Za-z] //' | LC_ALL=C sort)
wanted=$(LC_ALL=C sort "$expected")

missing=$(LC_ALL=C comm -13 <(echo "$actual") <(echo "$wanted"))
extra=$(LC_ALL=C comm -23 <(echo "$actual") <(echo "$wanted"))
[ -n "$missing" ] && printf 'not exported by %s:\n%s\n' "$library" "$missing"
[ -n "$extra" ] && printf 'exported by %s but not in %s:\n%s\n' "$library" "$expected" "$extra"
[ -z "$missing" ] && [ -z "$extra" ] || exit 1
echo "$library exports exactly the $(wc -l <"$expected") functions of $expected"
