#!/bin/sh
# SPDX-License-Identifier: MIT
# Usage: check_units.sh verify|security SYSTEMD_ANALYZE UNIT_DIR KESTREL
# verify: `systemd-analyze verify` finds nothing to say about kestrel.service
# and kestrel.timer, the service's program being the KESTREL just built.
# security: the service's exposure (`systemd-analyze security --offline`) is
# at most 2.5. Exits 77 (ctest's skip) when SYSTEMD_ANALYZE is missing.
set -eu
check=$1 analyze=$2 units=$3 kestrel=$4
if [ ! -x "$analyze" ]; then
  echo "skipped: $analyze is missing (Debian package systemd)"
  exit 77
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kestrel-units-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cp "$units/kestrel.timer" "$scratch/"
sed "s|^ExecStart=/usr/bin/kestrel |ExecStart=$kestrel |" "$units/kestrel.service" >"$scratch/kestrel.service"
grep -q "^ExecStart=$kestrel " "$scratch/kestrel.service" || {
  echo "kestrel.service does not start /usr/bin/kestrel"
  exit 1
}
case $check in
verify)
  # The manual page is not installed here; lintian checks the package's.
  said=$("$analyze" verify --man=no "$scratch/kestrel.service" "$scratch/kestrel.timer" 2>&1) || {
    echo "$said"
    exit 1
  }
  [ -z "$said" ] || {
    echo "$said"
    exit 1
  }
  echo "kestrel.service and kestrel.timer verify clean"
  ;;
security)
  report=$("$analyze" security --offline=yes "$scratch/kestrel.service" 2>&1) || true
  echo "$report" | grep -v '^✓' || true
  echo "$report" | awk '/Overall exposure level/ { found = 1; level = $(NF - 2) + 0 }
    END { if (!found) { print "no exposure level"; exit 1 }
          if (level > 2.5) { print "exposure " level " is above 2.5"; exit 1 } }'
  ;;
*)
  echo "unknown check $check"
  exit 1
  ;;
esac
