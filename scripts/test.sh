#!/usr/bin/env bash
# Builds Kestrel and runs the whole test suite twice: plain, then under
# AddressSanitizer and UndefinedBehaviorSanitizer. The benchmarks are built,
# not run: run build/plain/bench/kestrel-bench to measure.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
jobs=$(nproc)

passed=0
failed=0
build_and_test() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$jobs"
  local status=0
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" | tee "$dir/ctest.log" || status=$?
  # "N% tests passed, F tests failed out of T"
  local line
  line=$(grep -E 'tests failed out of [0-9]+' "$dir/ctest.log" | tail -n 1)
  local total=${line##* }
  local bad
  bad=$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$line")
  passed=$((passed + total - bad))
  failed=$((failed + bad))
  return $status
}

echo "== plain build"
build_and_test build/plain -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTREL_BUILD_BENCHMARKS=ON
echo "== install into a temporary prefix and use it as callers do"
scripts/check-install.sh build/plain
echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  build_and_test build/sanitize -DCMAKE_BUILD_TYPE=Debug -DKESTREL_SANITIZE=ON
echo "== fuzz targets (clang, libFuzzer), a fixed number of runs each"
CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKESTREL_BUILD_FUZZERS=ON -DKESTREL_BUILD_TESTS=OFF
cmake --build build/fuzz -j "$jobs" --target sysfs_parse_fuzz json_fuzz hexdec_fuzz
for target in sysfs_parse_fuzz json_fuzz hexdec_fuzz; do
  build/fuzz/fuzz/$target -runs=200000 -seed=1 2>&1 | tail -n 1
done
echo "== Debian packages"
scripts/check-package.sh
echo "== all suites (plain and sanitized)"
echo "$passed passed, $failed failed"
