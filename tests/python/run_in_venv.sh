#!/bin/sh
# SPDX-License-Identifier: MIT
# Usage: run_in_venv.sh PYTHON PACKAGE_DIR TESTS_DIR
# Builds the package's wheel offline as the README's recipe does (from
# Debian's wheels of setuptools and wheel), installs it into a fresh
# virtualenv and runs the pytest suite there, as a user of `pip install` would
# have it; then imports it once with the library found by its SONAME alone.
# Exits 77 (ctest's skip) when PYTHON lacks venv or pytest, or a wheel is
# missing.
set -eu
python=$1
package=$2
tests=$3
wheels=/usr/share/python-wheels
for module in venv ensurepip pytest; do
  if ! "$python" -c "import $module" 2>/dev/null; then
    echo "skipped: $python cannot import $module (Debian packages python3-venv python3-pytest)"
    exit 77
  fi
done
for wheel in setuptools wheel; do
  if ! ls "$wheels/$wheel"-*.whl >/dev/null 2>&1; then
    echo "skipped: no $wheel wheel in $wheels (Debian package python3-$wheel-whl)"
    exit 77
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A copy, so that the build's own folders stay out of the source tree, without
# those an earlier `pip install ./python` left there: setuptools would take
# their stale files for the package's.
cp -R "$package" "$work/source"
rm -rf "$work/source/build" "$work/source"/*.egg-info
# Debian's pytest comes from the system's site-packages; the package only from the venv.
"$python" -m venv --system-site-packages "$work/venv"
venv_python=$work/venv/bin/python
# The venv's own pip builds the wheel: Debian's interpreter has none of its own
# unless python3-pip is installed.
"$venv_python" -m pip wheel --quiet --no-deps --no-index --find-links "$wheels" \
  --wheel-dir "$work/wheels" "$work/source"
"$venv_python" -m pip install --quiet --no-index --no-deps "$work"/wheels/kestrel_gpu-*.whl

unset PYTHONPATH
"$venv_python" - "$work/venv" <<'CHECK'
import importlib.metadata, os, sys
import kestrel
assert kestrel.__file__.startswith(sys.argv[1]), kestrel.__file__
assert importlib.metadata.version("kestrel-gpu") == kestrel.__version__ == os.environ["KESTREL_VERSION"]
CHECK
# By its SONAME, through the loader's path, without KESTREL_C_LIBRARY.
env -u KESTREL_C_LIBRARY LD_LIBRARY_PATH="$(dirname "$KESTREL_C_LIBRARY")" \
  "$venv_python" -c 'import kestrel; assert kestrel.version() == kestrel.__version__'
cd "$work"
exec "$venv_python" -m pytest -p no:cacheprovider -q "$tests"
