#!/bin/sh
# SPDX-License-Identifier: MIT
# Usage: run_tool.sh PACKAGE TOOL [ARGUMENT...]
# Runs TOOL; exits 77 (ctest's skip) saying which Debian package brings it
# when it is missing.
package=$1
tool=$2
shift 2
if [ ! -x "$tool" ]; then
  echo "skipped: $tool is missing (Debian package $package)"
  exit 77
fi
exec "$tool" "$@"
