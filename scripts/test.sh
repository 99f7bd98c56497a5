#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds Kestrel and runs the whole test suite three times (plain, under
# AddressSanitizer and UndefinedBehaviorSanitizer, under ThreadSanitizer), the
# install check, the fuzz targets for a fixed number of runs and the Debian
# package check with lintian. Warnings are errors here (KESTREL_WERROR=ON, and
# -Werror in the package build). Then, as root, the README's two commands in a
# fresh minimal Debian 12 and 13 tree each (scripts/fresh-debian.sh), where this
# script runs again with KESTREL_FRESH_TREE set: that inner run builds every
# kind, runs all but the sanitizer suites, and never makes trees of its own.
#
# The terminal gets one line per stage and what failed; everything else goes to
# build/test.log. The closing line counts the ctest tests of all three runs and
# each other check as one test: "N passed, N failed, N skipped". Skipped are the
# tests that skipped themselves, the tests of a build that its run leaves out by
# label, and the checks that could not run; each is a line of
# build/test-skips.txt (stage, test, reason), and above the total each stage's
# reasons are listed once with the tests they skipped. The fresh trees' runs
# count in it with their own skips.
#
# KESTREL_JOBS sets the build and test parallelism (default: nproc). The
# benchmarks are built, not run: run build/plain/bench/kestrel-bench to measure.
set -euo pipefail
cd "$(dirname "$0")/.."

mkdir -p build
log=$PWD/build/test.log
skips=$PWD/build/test-skips.txt
: >"$log"
: >"$skips"
jobs=${KESTREL_JOBS:-$(nproc)}
export KESTREL_JOBS=$jobs
# Set by the stage that runs this inside a fresh Debian tree: the tree's name.
fresh_tree=${KESTREL_FRESH_TREE:-}
passed=0
failed=0

# stage NAME COMMAND...: runs the command with its output in the log; on failure
# shows its last lines. Where the caller set skip_status, that exit status is a
# skip, its reason the command's last line. Answers the command's status.
stage() {
  local name=$1
  shift
  local start=$SECONDS output status=0 reason
  output=$(mktemp)
  printf '\n==== %s\n' "$name" >>"$log"
  "$@" >"$output" 2>&1 || status=$?
  cat "$output" >>"$log"
  if [ "$status" -eq 0 ]; then
    printf '%-58s ok (%ds)\n' "$name" $((SECONDS - start))
  elif [ "$status" -eq "${skip_status:--1}" ]; then
    reason=$(tail -n 1 "$output")
    reason=${reason#skipped: }
    printf '%-58s skipped: %s\n' "$name" "$reason"
    printf '%s\t\t%s\n' "$name" "$reason" >>"$skips"
  else
    printf '%-58s FAILED (exit %d), its last lines:\n' "$name" "$status"
    tail -n 40 "$output" | sed 's/^/  | /'
  fi
  rm -f "$output"
  return "$status"
}

# check NAME COMMAND...: a stage that counts as one test (a skip counts from
# the skip list).
check() {
  local status=0
  stage "$@" || status=$?
  if [ "$status" -eq 0 ]; then
    passed=$((passed + 1))
  elif [ "$status" -ne "${skip_status:--1}" ]; then
    failed=$((failed + 1))
  fi
}

# suite NAME DIR [CTEST_ARGS...]: runs ctest in DIR and counts its tests from
# the JUnit file, as ctest's own summary counts skipped tests as passed.
suite() {
  local name=$1 dir=$2
  shift 2
  local start=$SECONDS junit=$PWD/$dir/junit.xml summary
  rm -f "$junit"
  printf '\n==== %s\n' "$name" >>"$log"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --output-junit "$junit" "$@" >>"$log" 2>&1 || true
  if [ ! -s "$junit" ]; then
    printf '%-58s FAILED: ctest wrote no results (see the log)\n' "$name"
    failed=$((failed + 1))
    return
  fi
  summary=$(awk -f scripts/junit-summary.awk "$junit")
  local p f s
  read -r _ p f s < <(grep '^count ' <<<"$summary")
  passed=$((passed + p))
  failed=$((failed + f))
  awk -F '\t' -v stage="$name" '$1 == "skip" { print stage "\t" $2 "\t" $3 }' <<<"$summary" >>"$skips"
  printf '%-58s %d passed, %d failed, %d skipped (%ds)\n' "$name" "$p" "$f" "$s" $((SECONDS - start))
  grep -E '^(failed |\| )' <<<"$summary" | sed -E 's/^failed /  FAILED: /; s/^\| /  | /' || true
}

# Why a run leaves out the tests of a label.
left_out_reason() {
  case $1 in
    valgrind) echo "memcheck cannot run sanitizer-instrumented code" ;;
    *) echo "no reason known for the label $1" ;;
  esac
}

# left_out NAME DIR LABEL: the tests of DIR's build with LABEL, which the run
# NAME leaves out, go to the skip list and are named under the run's line.
left_out() {
  local name=$1 dir=$2 label=$3 tests reason
  reason="label $label: $(left_out_reason "$label")"
  tests=$(ctest --test-dir "$dir" -N -L "$label" | sed -n 's/^ *Test *#[0-9]*: //p')
  [ -n "$tests" ] || return 0
  awk -v stage="$name" -v reason="$reason" '{ print stage "\t" $0 "\t" reason }' <<<"$tests" >>"$skips"
  printf '  left out, %s: %s\n' "$reason" "$(paste -sd ' ' <<<"$tests")"
}

# build_and_test NAME DIR LEFT_OUT_LABEL [CMAKE_ARGS...]: LEFT_OUT_LABEL names
# the tests this build cannot run, or is empty.
build_and_test() {
  local name=$1 dir=$2 label=$3
  shift 3
  local ctest_args=()
  [ -z "$label" ] || ctest_args=(-LE "$label")
  if stage "$name: build" cmake_build "$dir" "$@"; then
    suite "$name: tests" "$dir" "${ctest_args[@]}"
    [ -z "$label" ] || left_out "$name: tests" "$dir" "$label"
  else
    failed=$((failed + 1))
  fi
}

# build_only NAME DIR LEFT_OUT_LABEL [CMAKE_ARGS...]: the build alone, as one
# test, its tests left to the run outside a fresh tree.
build_only() {
  local name=$1 dir=$2
  shift 3
  check "$name: build only, its tests run outside the fresh trees" cmake_build "$dir" "$@"
}

cmake_build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DKESTREL_WERROR=ON "$@" && cmake --build "$dir" -j "$jobs"
}

fuzz() {
  CXX=clang++ cmake_build build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKESTREL_BUILD_FUZZERS=ON -DKESTREL_BUILD_TESTS=OFF
}

# fresh_debian RELEASE VERSION: the README's two commands in a minimal tree of
# that Debian release built for this run (scripts/fresh-debian.sh), removed
# after it unless KESTREL_KEEP_TREES is set. The inner run's tests and its
# skip list count in the total; its log is kept as build/test-RELEASE.log.
fresh_debian() {
  local release=$1 name="Debian $2 ($1)" dir=$PWD/build/debian-$1
  local status=0 skip_status=77 from summary p f s inner_skips
  stage "$name: make the tree, clone into it" \
    scripts/fresh-debian.sh tree "$release" "$dir" || status=$?
  skip_status=""
  if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then
    failed=$((failed + 1))
  elif [ "$status" -eq 0 ]; then
    check "$name: scripts/run-example.sh" scripts/fresh-debian.sh run "$dir" scripts/run-example.sh
    from=$(wc -l <"$log")
    stage "$name: scripts/test.sh" scripts/fresh-debian.sh run "$dir" scripts/test.sh || true
    summary=$(tail -n +"$((from + 1))" "$log" |
      grep -E '^total: [0-9]+ passed, [0-9]+ failed, [0-9]+ skipped$' | tail -n 1 || true)
    if [ -z "$summary" ]; then
      printf '%-58s FAILED: it printed no total (see the log)\n' "$name: its tests"
      failed=$((failed + 1))
    else
      read -r p f s <<<"$(sed -E 's/[^0-9]+/ /g' <<<"$summary")"
      passed=$((passed + p))
      failed=$((failed + f))
      printf '%-58s %d passed, %d failed, %d skipped\n' "$name: its tests, counted here" "$p" "$f" "$s"
      inner_skips=$dir/srv/kestrel/build/test-skips.txt
      sed "s/^/$name: /" "$inner_skips" 2>/dev/null >>"$skips" || true
      if [ "$(wc -l 2>/dev/null <"$inner_skips" || echo none)" != "$s" ]; then
        printf '%-58s FAILED: its skip list does not hold its %d skips\n' "$name: its skips" "$s"
        failed=$((failed + 1))
      fi
    fi
    cp "$dir/srv/kestrel/build/test.log" "build/test-$release.log" 2>/dev/null || true
  fi
  [ -n "${KESTREL_KEEP_TREES:-}" ] || rm -rf --one-file-system "$dir"
}

stage "install the Debian packages needed" scripts/install-deps.sh || exit 1

build_and_test "plain" build/plain "" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTREL_BUILD_BENCHMARKS=ON
check "install into a temporary prefix, use it as callers do" scripts/check-install.sh build/plain

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
# In a fresh tree the sanitizer builds are built, warnings as errors, and their
# tests left out: what differs between releases is the compilers, not the code.
sanitizer_run=build_and_test
[ -z "$fresh_tree" ] || sanitizer_run=build_only
$sanitizer_run "AddressSanitizer + UndefinedBehaviorSanitizer" build/sanitize valgrind \
  -DCMAKE_BUILD_TYPE=Debug -DKESTREL_SANITIZE=ON
$sanitizer_run "ThreadSanitizer" build/tsan valgrind -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTREL_TSAN=ON
unset ASAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS

if stage "fuzz targets: build (clang, libFuzzer)" fuzz; then
  # Runs per target: the update-log and board-id targets start commands or
  # write a tree on every run, so they get fewer in about the same time.
  for run in sysfs_parse_fuzz:200000 json_fuzz:200000 hexdec_fuzz:200000 \
    update_log_pieces_fuzz:50000 board_id_search_fuzz:5000 nvidia_information_fuzz:200000 \
    policy_fuzz:100000; do
    target=${run%%:*} runs=${run##*:}
    check "fuzz target $target, $runs runs" build/fuzz/fuzz/$target -runs="$runs" -seed=1
  done
else
  failed=$((failed + 1))
fi

# The package build's own compiler warnings are errors here too (not in a
# release build: debian/rules).
check "Debian packages: build, lintian, install, use, remove" \
  env DEB_CFLAGS_APPEND=-Werror DEB_CXXFLAGS_APPEND=-Werror scripts/check-package.sh
# The packages just built (build/debs): the service under a real systemd, and
# piuparts. Each skips, saying why, where the machine cannot run it.
skip_status=77 check "kestrel.service booted under systemd (Debian 12 tree)" scripts/boot-unit.sh build/debs
skip_status=77 check "piuparts: install and purge (Debian 12)" scripts/piuparts.sh build/debs

if [ -n "$fresh_tree" ]; then
  echo "fresh Debian trees: left out, this run is inside $fresh_tree"
else
  fresh_debian bookworm 12
  fresh_debian trixie 13
fi

echo
skipped=$(wc -l <"$skips")
if [ "$skipped" -gt 0 ]; then
  echo "skipped, each stage's reasons once (count  stage: reason; tests):"
  awk -f scripts/skip-summary.awk "$skips"
fi
echo "full log: $log"
echo "time: $((SECONDS / 60)) min $((SECONDS % 60)) s"
echo "total: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
