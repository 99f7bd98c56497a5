#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Usage: debian-mirror.sh RELEASE
# Prints the Debian archive among this machine's apt sources, else Debian's
# own name (KESTREL_DEBIAN_MIRROR overrides both), for the scripts that build
# Debian trees; where it does not answer for RELEASE, prints that instead and
# exits 1.
set -euo pipefail
release=$1

# shellcheck disable=SC2016 # $(REPO_URI) is apt's field, not the shell's
uri=${KESTREL_DEBIAN_MIRROR:-$(apt-get indextargets --format '$(REPO_URI)' 'Identifier: Packages' 2>/dev/null |
  grep -m1 -E '/debian/?$' || true)}
uri=${uri:-http://deb.debian.org/debian}
uri=${uri%/}
index=$(mktemp)
trap 'rm -f "$index"' EXIT
timeout 120 /usr/lib/apt/apt-helper download-file "$uri/dists/$release/InRelease" "$index" >/dev/null 2>&1 || {
  echo "no answer from the Debian mirror $uri for $release"
  exit 1
}
echo "$uri"
