#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages (libkestrel1, libkestrel-c1, libkestrel-dev,
# kestrel, python3-kestrel) with their tests, installs them, runs the installed
# `kestrel`, a consumer built against the installed -dev package and the
# installed Python package on a sample machine, then removes the
# packages again so the machine is left as it was.
#
# dpkg-buildpackage writes its products beside the source folder, so the build
# runs in a copy of the tree in a temporary folder; the packages are kept in
# build/debs/.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(kestrel libkestrel-dev libkestrel1 libkestrel-c1 python3-kestrel)
machine=$PWD/examples/machines/type2-two-gpus
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

fail() {
  echo "check-package: $*" >&2
  exit 1
}

is_installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

# Packages that were installed before are left installed at the end.
remove=()
for package in "${packages[@]}"; do
  is_installed "$package" || remove+=("$package")
done

work=$(mktemp -d)
chmod 755 "$work" # apt reads the .deb files as its own user
cleanup() {
  local installed=()
  for package in "${remove[@]}"; do
    if is_installed "$package"; then installed+=("$package"); fi
  done
  # Purged, so that nothing (the units' state, conffiles) stays in dpkg's "rc" state.
  if [ ${#installed[@]} -gt 0 ]; then $sudo dpkg -P "${installed[@]}" >/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT

# build/debs holds this build's packages alone, none when it fails.
rm -rf build/debs
echo "== dpkg-buildpackage -us -uc -b (in a copy of the tree)"
tree=$work/kestrel
mkdir "$tree"
tar -C . --exclude='./.git' --exclude='./build*' --exclude='./obj-*' -cf - . | tar -C "$tree" -xf -
# With the system's PATH, as a Debian build has it: pybuild must find Debian's
# python3 and its modules, not an interpreter a version manager put first.
(cd "$tree" && PATH=/usr/sbin:/usr/bin:/sbin:/bin dpkg-buildpackage -us -uc -b -j"${KESTREL_JOBS:-$(nproc)}") >"$work/build.log" 2>&1 || {
  tail -n 100 "$work/build.log"
  fail "dpkg-buildpackage failed (last 100 lines above)"
}
grep -E '^(100% tests passed|[0-9]+% tests passed)' "$work/build.log" || true
debs=()
for package in "${packages[@]}"; do
  deb=$(find "$work" -maxdepth 1 -name "${package}_*.deb")
  [ -n "$deb" ] || fail "no package $package was built"
  debs+=("$deb")
done

# Kept for the stages that install them elsewhere (scripts/boot-unit.sh,
# scripts/piuparts.sh).
mkdir -p build/debs
cp "$work"/*.deb build/debs/

# Every package built, whatever its name, including the debug symbols. lintian
# warns when run as root; that warning says nothing about the packages.
echo "== lintian on every package built"
status=0
lintian --fail-on error,warning --pedantic "$work"/*.deb >"$work/lintian.log" 2>&1 || status=$?
grep -v 'root privileges is not recommended' "$work/lintian.log" || true
[ "$status" -eq 0 ] || fail "lintian reports errors or warnings (above)"
debs_built=("$work"/*.deb)
echo "lintian: no error or warning in ${#debs_built[@]} packages"

echo "== installing ${packages[*]}"
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq -o DPkg::Lock::Timeout=300 --no-install-recommends "${debs[@]}" \
  >"$work/install.log" 2>&1 || {
  cat "$work/install.log"
  fail "the packages do not install"
}

echo "== KESTREL_FSROOT=examples/machines/type2-two-gpus /usr/bin/kestrel board"
board=$(KESTREL_FSROOT=$machine /usr/bin/kestrel board)
echo "$board"
grep -qxF "board_id	Kor-8C15D7B39E60F2A4" <<<"$board" || fail "wrong board identifier"
grep -qxF "config_type	2" <<<"$board" || fail "wrong configuration type"

echo "== examples/consumer against the installed libkestrel-dev"
# shellcheck disable=SC2046 # the flags are words
"${CXX:-c++}" -std=c++17 examples/consumer/main.cpp $(pkg-config --cflags --libs kestrel) \
  -o "$work/print-static"
cmake -S examples/consumer -B "$work/consumer" -G Ninja >"$work/consumer.log" &&
  cmake --build "$work/consumer" >>"$work/consumer.log" || {
  cat "$work/consumer.log"
  fail "the CMake consumer does not build against the installed package"
}
KESTREL_FSROOT=$machine /usr/bin/kestrel static >"$work/expected"
[ -s "$work/expected" ] || fail "the installed kestrel reports nothing"
for consumer in "$work/print-static" "$work/consumer/print-static"; do
  KESTREL_FSROOT=$machine "$consumer" | diff -u "$work/expected" - ||
    fail "$consumer does not print what kestrel static prints"
done
echo "both consumers print the $(wc -l <"$work/expected") entries of the static report"

echo "== the installed Python package, with the system's python3"
python=$(KESTREL_FSROOT=$machine /usr/bin/python3 -c \
  'import json, kestrel; print(json.dumps(kestrel.static_report()))') ||
  fail "the installed Python package does not run"
[ "$python" = "$(KESTREL_FSROOT=$machine /usr/bin/kestrel static --json)" ] ||
  fail "kestrel.static_report() answers $python, not what kestrel static --json prints"
echo "kestrel.static_report() answers what kestrel static --json prints"
version=$(/usr/bin/python3 -c 'import importlib.metadata as m, kestrel; print(m.version("kestrel-gpu"), kestrel.__version__)')
[ "$version" = "$(dpkg-query -W -f='${Version}' python3-kestrel | sed 's/-[^-]*$//') $(KESTREL_FSROOT=$machine /usr/bin/python3 -c 'import kestrel; print(kestrel.version())')" ] ||
  fail "the installed dist-info and kestrel.__version__ say $version"
echo "the installed dist-info says version ${version%% *}"

echo "== the examples in /usr/share/doc"
examples=/usr/share/doc/libkestrel-dev/examples
# shellcheck disable=SC2046 # the flags are words
cc -std=c11 -Wall -Werror "$examples/print_static.c" $(pkg-config --cflags --libs kestrel-c) \
  -o "$work/print-static-c" || fail "$examples/print_static.c does not build"
KESTREL_FSROOT=$machine "$work/print-static-c" | diff -u "$work/expected" - ||
  fail "$examples/print_static.c does not print what kestrel static prints"
[ -f "$examples/consumer/main.cpp" ] || fail "$examples/consumer is not shipped"
KESTREL_FSROOT=$machine /usr/bin/python3 /usr/share/doc/python3-kestrel/examples/print_gpus.py |
  grep -q "^Board(board_id='Kor-8C15D7B39E60F2A4', config_type=2)$" ||
  fail "the Python example does not print the board"
for package in "${packages[@]}"; do
  [ -f "/usr/share/doc/$package/README.md" ] || [ -f "/usr/share/doc/$package/README.md.gz" ] ||
    fail "$package ships no README"
done
echo "the C, C++ and Python examples and the README are shipped and run"

echo "== removing the packages"
cleanup
trap - EXIT
for package in "${remove[@]}"; do
  state=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
  case $state in "" | not-installed) ;; *) fail "$package is still in dpkg's state $state" ;; esac
done
