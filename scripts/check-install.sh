#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs a build into a temporary prefix and uses it as outside programs do:
# builds examples/consumer with find_package and with pkg-config and runs both
# on a sample machine, loads the installed libkestrel.so with dlopen() under
# memcheck, and checks the installed libraries' export lists. Then builds the
# C program tests/c/print_report.c as strict C11 against libkestrel-c, runs it
# under memcheck on every sample machine, and runs the installed Python package
# there, both compared with what kestrel prints.
#
# Usage: scripts/check-install.sh [BUILD_DIR]     (default build/plain, with tests built)
set -euo pipefail
cd "$(dirname "$0")/.."

build=$(realpath "${1:-build/plain}")
machine=$PWD/examples/machines/type1-two-gpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

fail() {
  echo "check-install: $*" >&2
  exit 1
}

echo "== cmake --install $build --prefix $prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log"
libdir=$prefix/$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")
pymodules=$prefix/$(sed -n 's/^KESTREL_PYTHON_MODULE_DIR:[A-Z]*=//p' "$build/CMakeCache.txt")
for file in "$libdir"/libkestrel.so.1 "$libdir"/libkestrel-platform.so.1 \
  "$libdir"/libkestrel.so "$libdir"/libkestrel-platform.so \
  "$prefix"/include/kestrel/kestrel.h "$prefix"/include/kestrel/platform.h \
  "$prefix"/include/kestrel/export.h "$prefix"/include/kestrel/version.h "$prefix"/bin/kestrel \
  "$prefix"/include/kestrel/command_search.h "$prefix"/include/kestrel/root_name.h \
  "$libdir"/cmake/Kestrel/KestrelConfig.cmake "$libdir"/cmake/Kestrel/KestrelConfigVersion.cmake \
  "$libdir"/pkgconfig/kestrel.pc \
  "$libdir"/libkestrel-c.so.1 "$libdir"/libkestrel-c.so "$libdir"/pkgconfig/kestrel-c.pc \
  "$prefix"/include/kestrel/c.h "$pymodules"/kestrel/__init__.py; do
  [ -e "$file" ] || fail "not installed: ${file#"$prefix"/}"
done
if find "$prefix" -name '*static*' | grep .; then fail "the -static test libraries are installed"; fi

echo "== examples/consumer with find_package(Kestrel CONFIG)"
cmake -S examples/consumer -B "$work/consumer-cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  >"$work/consumer-cmake.log"
cmake --build "$work/consumer-cmake" >>"$work/consumer-cmake.log" ||
  fail "the CMake consumer does not build: $(cat "$work/consumer-cmake.log")"

echo "== examples/consumer with pkg-config, as C++17"
flags=$(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --cflags --libs kestrel)
# shellcheck disable=SC2086 # the flags are words
"${CXX:-c++}" -std=c++17 -Wall -Wextra -Werror examples/consumer/main.cpp $flags \
  -o "$work/print-static-pkgconfig"

echo "== a program of libkestrel's functions alone, from the prefix without LD_LIBRARY_PATH"
# Linked as needed, it depends on libkestrel only; its own RUNPATH finds that,
# and libkestrel's ($ORIGIN) must find libkestrel-platform.
# shellcheck disable=SC2016 # $ORIGIN is the text to find
LC_ALL=C readelf -d "$libdir/libkestrel.so.1" | grep -qF 'Library runpath: [$ORIGIN]' ||
  fail "the installed libkestrel.so.1 has no RUNPATH \$ORIGIN"
cat >"$work/ssid.cpp" <<'PROGRAM'
#include <kestrel/kestrel.h>

#include <cstdio>

int main() { std::printf("asic_subsystem_id\t%d\n", static_cast<int>(get_SSID())); }
PROGRAM
flags=$(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --cflags --libs kestrel)
# shellcheck disable=SC2086 # the flags are words
"${CXX:-c++}" -std=c++17 -Wall -Wextra -Werror "$work/ssid.cpp" -Wl,--as-needed $flags \
  -Wl,-rpath,"$libdir" -o "$work/ssid"
LC_ALL=C readelf -d "$work/ssid" | grep -q 'NEEDED.*libkestrel-platform' &&
  fail "the libkestrel-only program depends on libkestrel-platform itself"
ssid=$(env -u LD_LIBRARY_PATH KESTREL_FSROOT="$machine" "$work/ssid") ||
  fail "the libkestrel-only program does not load from the prefix"

echo "== the installed kestrel, from the prefix without LD_LIBRARY_PATH"
# Its RUNPATH leads from bin/ to the libraries' folder, whatever it is called.
runpath=$(LC_ALL=C readelf -d "$prefix/bin/kestrel" | sed -n 's/.*Library runpath: \[\(.*\)\]$/\1/p')
# shellcheck disable=SC2016 # $ORIGIN is the text to find
[ "$(realpath -m "${runpath/'$ORIGIN'/$prefix/bin}")" = "$(realpath "$libdir")" ] ||
  fail "the installed kestrel's RUNPATH is '$runpath', not the way to ${libdir#"$prefix"/}"
program_ssid=$(env -u LD_LIBRARY_PATH KESTREL_FSROOT="$machine" "$prefix/bin/kestrel" ssid) ||
  fail "the installed kestrel does not load from the prefix"
[ "$ssid" = "$program_ssid" ] ||
  fail "the libkestrel-only program prints $ssid, not what kestrel ssid prints: $program_ssid"
echo "it prints what the libkestrel-only program prints: $ssid"

export LD_LIBRARY_PATH=$libdir KESTREL_FSROOT=$machine
# grep reads ldd's output whole: one that stops at the match could kill ldd
# with SIGPIPE, which pipefail takes for a failure.
ldd "$work/print-static-pkgconfig" | grep "libkestrel.so.1 => $libdir/" >/dev/null ||
  fail "the consumer does not load the installed libkestrel"
"$prefix/bin/kestrel" static >"$work/kestrel-static"
[ -s "$work/kestrel-static" ] || fail "the installed kestrel reports nothing on $machine"
for consumer in "$work/consumer-cmake/print-static" "$work/print-static-pkgconfig"; do
  "$consumer" | diff -u "$work/kestrel-static" - ||
    fail "$consumer does not print what kestrel static prints"
done
echo "both consumers print the $(wc -l <"$work/kestrel-static") entries of the static report"

echo "== dlopen() of the installed libkestrel.so under memcheck"
mkdir "$work/nvram"
PATH=$build/tests/fakebin:$PATH FAKE_NVRAM_STATE=$work/nvram \
  valgrind -q --tool=memcheck --error-exitcode=1 --leak-check=full \
  --errors-for-leak-kinds=definite,indirect \
  "$build/tests/abi/dlopen_consumer" "$libdir/libkestrel.so" | tail -1

echo "== export lists of the installed libraries"
tests/abi/check_exports.sh "$libdir/libkestrel.so" tests/abi/kestrel.exports KESTREL_1.0 \
  tests/abi/kestrel-1.3.exports KESTREL_1.3
tests/abi/check_exports.sh "$libdir/libkestrel-platform.so" tests/abi/kestrel-platform.exports \
  KESTREL_PLATFORM_1.0 tests/abi/kestrel-platform-1.1.exports KESTREL_PLATFORM_1.1 \
  tests/abi/kestrel-platform-1.2.exports KESTREL_PLATFORM_1.2
tests/abi/check_exports.sh "$libdir/libkestrel-c.so" tests/c/kestrel-c.exports KESTREL_C_1.0 \
  tests/c/kestrel-c-1.1.exports KESTREL_C_1.1 tests/c/kestrel-c-1.2.exports KESTREL_C_1.2 \
  tests/c/kestrel-c-1.3.exports KESTREL_C_1.3

echo "== tests/c/print_report.c with pkg-config kestrel-c, as strict C11, under memcheck"
flags=$(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --cflags --libs kestrel-c)
# shellcheck disable=SC2086 # the flags are words
"${CC:-cc}" -std=c11 -Wall -Wextra -Werror -pedantic tests/c/print_report.c $flags \
  -o "$work/print-report"
# The same program as one built against release 1.0's header.
# shellcheck disable=SC2086 # the flags are words
"${CC:-cc}" -std=c11 -Wall -Wextra -Werror -pedantic -DKESTREL_C_V1_HEADER -Itests/c/v1 \
  tests/c/print_report.c $flags -o "$work/print-report-v1"
ldd "$work/print-report" | grep "libkestrel-c.so.1 => $libdir/" >/dev/null ||
  fail "the C program does not load the installed libkestrel-c"
for sample in examples/machines/*/; do
  tests/c/same_as_program.sh "$work/print-report" "$work/print-report-v1" "$prefix/bin/kestrel" \
    "$PWD/$sample" \
    valgrind -q --tool=memcheck --error-exitcode=1 --leak-check=full \
    --errors-for-leak-kinds=definite,indirect
done

echo "== the installed Python package, found through PYTHONPATH alone"
for sample in examples/machines/*/; do
  expected=$(KESTREL_FSROOT=$PWD/$sample "$prefix/bin/kestrel" static --json)
  actual=$(env -u LD_LIBRARY_PATH PYTHONPATH="$pymodules" KESTREL_FSROOT="$PWD/$sample" \
    python3 -c 'import json, kestrel; print(json.dumps(kestrel.static_report()))') ||
    fail "the installed Python package does not run on $sample"
  [ "$actual" = "$expected" ] ||
    fail "kestrel.static_report() on $sample answers $actual, kestrel static --json prints $expected"
done
echo "kestrel.static_report() answers what kestrel static prints on every sample machine"
