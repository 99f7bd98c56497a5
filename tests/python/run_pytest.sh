#!/bin/sh
# SPDX-License-Identifier: MIT
# Usage: run_pytest.sh PYTHON TESTS_DIR
# Runs the package's pytest suite with PYTHON; exits 77 (ctest's skip) when
# that interpreter has no pytest.
python=$1
tests=$2
if ! "$python" -c 'import pytest' 2>/dev/null; then
  echo "skipped: $python cannot import pytest (Debian package python3-pytest)"
  exit 77
fi
exec "$python" -m pytest -p no:cacheprovider -q "$tests"
