#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Usage: check_symbols_file.sh SYMBOLS SONAME EXPECTED NODE [EXPECTED NODE]...
# The Debian symbols file's lines for SONAME name exactly the functions of the
# export lists, each under its node: the package build fails on any
# difference, so the suite finds one first.
set -euo pipefail
symbols=$1
soname=$2
shift 2

# A library's lines follow its "SONAME package" line; the version nodes
# themselves are listed as NODE@NODE.
listed=$(awk -v so="$soname" '/^[^ *]/ { mine = ($1 == so); next } mine && /^ / { print }' "$symbols" |
  sed -E 's/^ (\(c\+\+\)")?//; s/"? [^ ]+$//' | grep -vE '^([A-Z0-9_.]+)@\1$' | LC_ALL=C sort)
wanted=$(while [ $# -gt 0 ]; do sed "s/\$/@$2/" "$1"; shift 2; done | LC_ALL=C sort)
if [ "$listed" != "$wanted" ]; then
  echo "$symbols ($soname) and the export lists differ (<: the symbols file only, >: the lists only):"
  diff <(echo "$listed") <(echo "$wanted") | grep '^[<>]'
  exit 1
fi
echo "$symbols ($soname) names exactly the $(wc -l <<<"$wanted") functions of the lists"
