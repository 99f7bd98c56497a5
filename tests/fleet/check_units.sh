#!/bin/sh
# SPDX-License-Identifier: MIT
# Usage: check_units.sh verify|security|paths SYSTEMD_ANALYZE UNIT_DIR KESTREL
# verify: `systemd-analyze verify` finds nothing to say about kestrel.service
# and kestrel.timer, the service's program being the KESTREL just built.
# security: the service's exposure (`systemd-analyze security --offline`) is
# at most 2.5. Both exit 77 (ctest's skip) when SYSTEMD_ANALYZE is missing.
# paths: the service writes in its own folder, /var/lib/kestrel, and nowhere
# else; the file it writes is the one that the package's link in the node
# exporter's folder leads to and that its tmpfiles line makes at installation;
# /proc is not cut to the processes (the NVIDIA driver's files are there).
set -eu
check=$1 analyze=$2 units=$3 kestrel=$4

fail() {
  echo "$*"
  exit 1
}

if [ "$check" = paths ]; then
  service=$units/kestrel.service
  state=$(sed -n 's/^StateDirectory=//p' "$service")
  [ "$state" = kestrel ] || fail "StateDirectory=$state: the service's folder is to be /var/lib/kestrel alone"
  output=$(sed -n 's|^ExecStart=/usr/bin/kestrel .*--output \([^ ]*\).*|\1|p' "$service")
  case $output in
  /var/lib/kestrel/?*) ;;
  *) fail "the service writes '$output', not a file of /var/lib/kestrel" ;;
  esac
  ! grep -q '^ProcSubset=pid' "$service" || fail "ProcSubset=pid hides /proc/driver from the service"
  grep -qxF "var/lib/kestrel/${output##*/} var/lib/prometheus/node-exporter/${output##*/}" "$units/kestrel.links" ||
    fail "debian/kestrel.links has no link from the node exporter's folder to $output"
  grep -qE "^f $output 0644 kestrel kestrel( |$)" "$units/kestrel.tmpfiles" ||
    fail "debian/kestrel.tmpfiles does not make $output (0644, kestrel's) at installation"
  echo "the service writes $output, its own folder's, which the node exporter's link leads to"
  exit 0
fi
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
