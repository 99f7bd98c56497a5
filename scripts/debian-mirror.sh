#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Prints the Debian archive among this machine's apt sources, else Debian's
# own name; KESTREL_DEBIAN_MIRROR overrides both. For the scripts that build
# Debian trees.
set -euo pipefail

# shellcheck disable=SC2016 # $(REPO_URI) is apt's field, not the shell's
uri=${KESTREL_DEBIAN_MIRROR:-$(apt-get indextargets --format '$(REPO_URI)' 'Identifier: Packages' 2>/dev/null |
  grep -m1 -E '/debian/?$' || true)}
uri=${uri:-http://deb.debian.org/debian}
echo "${uri%/}"
