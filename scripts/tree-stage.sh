# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced by the stages that build a Debian tree of their own to test the
# built packages in (boot-unit.sh, piuparts.sh): how they skip, fail and find
# the packages. `stage_name` names the stage in its failures.
: "${stage_name:?set stage_name before sourcing tree-stage.sh}"

skip() {
  echo "skipped: $*"
  exit 77
}

fail() {
  echo "$stage_name: $*" >&2
  exit 1
}

# stage_start WHY_ROOT "$@": the stage's one argument, DEBS_DIR, as `debs`;
# skips inside a fresh tree and where not root (WHY_ROOT says why it must be).
stage_start() {
  local why_root=$1
  shift
  [ $# -eq 1 ] || {
    echo "usage: $0 DEBS_DIR" >&2
    exit 2
  }
  debs=$(realpath "$1")
  [ -z "${KESTREL_FRESH_TREE:-}" ] || skip "this is the fresh tree $KESTREL_FRESH_TREE: no tree inside a tree"
  [ "$(id -u)" -eq 0 ] || skip "$why_root"
}

# built_deb PACKAGE: the path of PACKAGE's .deb in `debs`.
built_deb() {
  local deb
  deb=$(find "$debs" -maxdepth 1 -name "$1_*.deb" | head -n 1)
  [ -n "$deb" ] || fail "no $1_*.deb in $debs (scripts/check-package.sh keeps them in build/debs)"
  echo "$deb"
}
