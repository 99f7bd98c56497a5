#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Usage: piuparts.sh DEBS_DIR
# Debian's piuparts on the packages in DEBS_DIR (debug symbols left out), as a
# local repository (--apt): installed together on Debian 12 and purged again,
# nothing of theirs may be left behind. The base tree is made by mmdebstrap,
# faster than piuparts' own debootstrap, with systemd in it as on the hosts
# that run the service: what systemd leaves on its own purge is not ours.
#
# Exits 77 with the reason on its last line where this machine cannot do it:
# not root, inside a fresh tree, no piuparts or mmdebstrap to be had, no
# answer from the Debian mirror (scripts/debian-mirror.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

release=bookworm
packages=(kestrel libkestrel1 libkestrel-c1 libkestrel-dev python3-kestrel)

stage_name=piuparts
# shellcheck source=scripts/tree-stage.sh
. scripts/tree-stage.sh
stage_start "piuparts needs root" "$@"
if ! command -v piuparts >/dev/null || ! command -v mmdebstrap >/dev/null; then
  scripts/install-deps.sh piuparts mmdebstrap || skip "piuparts or mmdebstrap is missing and could not be installed"
fi
url=$(scripts/debian-mirror.sh "$release") || skip "$url"

work=$(mktemp -d)
trap 'rm -rf --one-file-system "$work"' EXIT
chmod 755 "$work" # apt reads the repository as its own user
repo=$work/repo
mkdir "$repo"
for package in "${packages[@]}"; do
  deb=$(built_deb "$package")
  cp "$deb" "$repo/"
done
(cd "$repo" && dpkg-scanpackages . >Packages 2>/dev/null)

echo "== mmdebstrap --variant=minbase --include=systemd $release (the base tree)"
mmdebstrap --quiet --variant=minbase --include=systemd "$release" "$work/base" "$url"

echo "== piuparts --apt -d $release ${packages[*]}"
status=0
piuparts --apt -d "$release" -m "$url" -e "$work/base" --hard-link -t "$work" \
  --bindmount="$repo" --testdebs-repo="$repo" "${packages[@]}" >"$work/piuparts.log" 2>&1 || status=$?
grep -E 'INFO: PASS' "$work/piuparts.log" || true
[ "$status" -eq 0 ] || {
  # Each failure with what it found, else the log's end.
  if grep -q 'ERROR:' "$work/piuparts.log"; then
    grep -A 8 'ERROR:' "$work/piuparts.log" | head -n 60
  else
    tail -n 60 "$work/piuparts.log"
  fi
  fail "piuparts failed (exit $status; above)"
}
