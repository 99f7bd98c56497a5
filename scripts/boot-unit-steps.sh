#!/bin/bash
# SPDX-License-Identifier: MIT
# Usage: boot-unit-steps.sh PORT
# What scripts/boot-unit.sh's test unit runs inside the booted tree: starts
# kestrel.service, keeps what it wrote and the node exporter's answer (on
# 127.0.0.1:PORT), then cleans the service's state. Each step's outcome goes to
# /var/tmp/boot-check/ for the checks outside; none stops the others.
port=$1
out=/var/tmp/boot-check
mkdir -p "$out"
systemctl start kestrel.service
echo $? >"$out/start-status"
journalctl -b -u kestrel.service --no-pager >"$out/journal" 2>&1
cp -a /var/lib/kestrel "$out/state"
# The node exporter may not listen yet: started is not ready.
for _ in $(seq 50); do
  if { exec 3<>"/dev/tcp/127.0.0.1/$port"; } 2>/dev/null; then
    printf 'GET /metrics HTTP/1.0\r\n\r\n' >&3
    cat <&3 >"$out/scrape"
    break
  fi
  sleep 0.1
done
systemctl clean --what=state kestrel.service
echo $? >"$out/clean-status"
