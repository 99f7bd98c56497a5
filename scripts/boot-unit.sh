#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Usage: boot-unit.sh DEBS_DIR
# Runs kestrel.service as installed from the packages in DEBS_DIR under a real
# systemd: a minimal Debian 12 tree (mmdebstrap) with systemd, the node
# exporter and the built kestrel and libkestrel1, booted by systemd-nspawn.
# The service reads the sample machine examples/machines/nvidia-awake (an
# awake NVIDIA GPU) in place of the machine's own; a test unit starts it, lets
# the node exporter read what it wrote, runs `systemctl clean kestrel` and
# powers off. Then, from outside: kestrel.prom is the kestrel user's, mode 0644
# (UMask=0022), and holds the sample's NVIDIA ROM version (the driver's Video
# BIOS); the node exporter served it through its link; cleaning removed
# kestrel's folder alone; the node exporter's folder is not kestrel's.
#
# Exits 77 with the reason on its last line where this machine cannot do it:
# not root, inside a fresh tree, no mmdebstrap or systemd-nspawn to be had,
# no answer from the Debian mirror (scripts/debian-mirror.sh), nspawn refused.
set -euo pipefail
cd "$(dirname "$0")/.."

release=bookworm
sample=$PWD/examples/machines/nvidia-awake
# The port the tree's node exporter listens on, in a network of its own.
port=9100

stage_name=boot-unit
# shellcheck source=scripts/tree-stage.sh
. scripts/tree-stage.sh
stage_start "building and booting a Debian tree needs root" "$@"
include=()
for package in kestrel libkestrel1; do
  deb=$(built_deb "$package")
  include+=("$deb")
done
if ! command -v mmdebstrap >/dev/null || ! command -v systemd-nspawn >/dev/null; then
  scripts/install-deps.sh mmdebstrap systemd-container ||
    skip "mmdebstrap or systemd-nspawn is missing and could not be installed"
fi
url=$(scripts/debian-mirror.sh "$release") || skip "$url"

work=$(mktemp -d)
trap 'rm -rf --one-file-system "$work"' EXIT
tree=$work/tree
chmod 755 "$work"
echo "== mmdebstrap --variant=minbase --include=systemd,systemd-sysv,dbus,prometheus-node-exporter $release, then ${include[*]##*/}"
# Local packages are installed from inside the tree, which sees no path of the host's.
# shellcheck disable=SC2016 # "$1" is the tree, for mmdebstrap's hook to expand
mmdebstrap --quiet --variant=minbase --include=systemd,systemd-sysv,dbus,prometheus-node-exporter \
  --customize-hook="copy-in ${include[*]} /tmp" \
  --customize-hook="chroot \"\$1\" apt-get install -y -qq --no-install-recommends ${include[*]/#*\//\/tmp\/}" \
  --customize-hook='rm -f "$1"/tmp/*.deb' "$release" "$tree" "$url"

systemd-nspawn -q -D "$tree" --register=no --keep-unit --console=pipe true </dev/null ||
  skip "systemd-nspawn cannot enter a tree on this machine"

# The sample where the service reads a machine, for it alone: its sys/ over
# /sys and its proc/driver/ over /proc/driver, the driver's place in the
# service's own /proc. So whatever in the unit hides /proc/driver hides the
# sample's NVIDIA files too (KESTREL_FSROOT would read them beside /proc).
# The copy gets empty folders where systemd makes /sys's parts read-only.
mkdir -p "$tree/srv/machine/fs/cgroup" "$tree/srv/driver"
cp -R "$sample/sys/." "$tree/srv/machine/"
cp -R "$sample/proc/driver/." "$tree/srv/driver/"
cp "$sample/usr/share/misc/pci.ids" "$tree/usr/share/misc/pci.ids"
chmod -R a+rX "$tree/srv" "$tree/usr/share/misc"
mkdir -p "$tree/etc/systemd/system/kestrel.service.d"
cat >"$tree/etc/systemd/system/kestrel.service.d/sample.conf" <<EOF
[Service]
BindReadOnlyPaths=/srv/machine:/sys
BindReadOnlyPaths=-/srv/driver:/proc/driver
EOF
echo "ARGS=--web.listen-address=127.0.0.1:$port" >"$tree/etc/default/prometheus-node-exporter"

install -m 755 scripts/boot-unit-steps.sh "$tree/usr/local/sbin/kestrel-boot-check"
# Whatever fails, the test unit powers the tree off.
cat >"$tree/etc/systemd/system/kestrel-boot-check.service" <<EOF
[Unit]
Description=Run kestrel.service once, keep what it wrote, clean it, power off
After=multi-user.target prometheus-node-exporter.service
SuccessAction=poweroff-force
FailureAction=poweroff-force

[Service]
Type=oneshot
ExecStart=/usr/local/sbin/kestrel-boot-check $port

[Install]
WantedBy=multi-user.target
EOF
ln -s ../kestrel-boot-check.service "$tree/etc/systemd/system/multi-user.target.wants/"

echo "== systemd-nspawn --boot (at most 120 s)"
timeout 120 systemd-nspawn -q -D "$tree" --register=no --keep-unit --boot --console=pipe \
  --private-network </dev/null >"$work/console" 2>&1 || true
checked=$tree/var/tmp/boot-check
[ -f "$checked/clean-status" ] || {
  tail -n 40 "$work/console"
  fail "the boot did not run the test unit to its end (console above)"
}
status=$(cat "$checked/start-status")
[ "$status" = 0 ] || {
  cat "$checked/journal"
  # Where /proc/driver is hidden (ProcSubset=pid), so is the place for the sample's files.
  ! grep -q 'unit-root/proc/driver' "$checked/journal" ||
    fail "the unit hides /proc/driver from the service: the sample's NVIDIA files cannot be put there"
  fail "systemctl start kestrel.service exited $status (its journal above)"
}

prom=$checked/state/kestrel.prom
if [ ! -f "$prom" ] || [ -L "$prom" ]; then fail "the service wrote no /var/lib/kestrel/kestrel.prom"; fi
uid=$(awk -F: '$1 == "kestrel" { print $3 }' "$tree/etc/passwd")
[ -n "$uid" ] || fail "the package made no user kestrel"
read -r mode owner < <(stat -c '%a %u' "$prom")
[ "$mode" = 644 ] || fail "kestrel.prom has mode $mode, not 644"
[ "$owner" = "$uid" ] || fail "kestrel.prom is owned by uid $owner, not kestrel's $uid"
echo "kestrel.prom: mode 644, owner kestrel ($uid)"

# What the driver's file says, as the series carry it.
information=$sample/proc/driver/nvidia/gpus/0000:01:00.0/information
rom=$(sed -n 's/^Video BIOS:[[:space:]]*//p' "$information")
[ -n "$rom" ] || fail "$information names no Video BIOS"
grep -F "version=\"$rom\"" "$prom" || fail "kestrel.prom has no series with the ROM version $rom"
grep -F "version=\"$rom\"" "$checked/scrape" ||
  fail "the node exporter did not serve the ROM version $rom through its link"
echo "the sample's NVIDIA ROM version is in kestrel.prom; the node exporter serves it"

[ "$(cat "$checked/clean-status")" = 0 ] || fail "systemctl clean kestrel.service failed"
[ ! -e "$tree/var/lib/kestrel" ] || fail "systemctl clean left /var/lib/kestrel"
exporter=$tree/var/lib/prometheus/node-exporter
if [ ! -d "$exporter" ] || [ ! -L "$exporter/kestrel.prom" ]; then
  fail "systemctl clean kestrel removed the node exporter's folder or the link in it"
fi
[ "$(stat -c %u "$exporter")" != "$uid" ] || fail "/var/lib/prometheus/node-exporter is owned by kestrel"
echo "systemctl clean kestrel removed /var/lib/kestrel alone; /var/lib/prometheus/node-exporter is not kestrel's"
