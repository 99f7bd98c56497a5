#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A fresh, minimal Debian tree to run the README's commands in, as on a new
# machine of that release.
#
#   fresh-debian.sh tree RELEASE DIR   builds DIR (mmdebstrap, variant minbase,
#                                      with git and ca-certificates), clones this
#                                      checkout's commit to DIR/srv/kestrel and
#                                      copies ../shared (what its links name)
#                                      beside it
#   fresh-debian.sh run DIR COMMAND    runs the shell command COMMAND in
#                                      /srv/kestrel inside DIR (systemd-nspawn),
#                                      with KESTREL_FRESH_TREE set in it
#
# Exits 77 with the reason on its last line where this machine cannot build or
# enter a tree: not root, no mmdebstrap or systemd-nspawn to be had, no answer
# from the Debian mirror. The mirror is the one this machine's apt uses
# (KESTREL_DEBIAN_MIRROR overrides it).
set -euo pipefail
cd "$(dirname "$0")/.."

skip() {
  echo "skipped: $*"
  exit 77
}

enter() {
  local dir=$1
  shift
  systemd-nspawn -q -D "$dir" --register=no --keep-unit --console=pipe --chdir=/srv/kestrel \
    --setenv=KESTREL_FRESH_TREE="$(basename "$dir")" ${KESTREL_JOBS:+--setenv=KESTREL_JOBS="$KESTREL_JOBS"} \
    "$@" </dev/null
}

tree() {
  local release=$1 dir=$2 url
  [ -z "${KESTREL_FRESH_TREE:-}" ] || skip "this is the fresh tree $KESTREL_FRESH_TREE: no tree inside a tree"
  [ "$(id -u)" -eq 0 ] || skip "building and entering a Debian tree needs root"
  if ! command -v mmdebstrap >/dev/null || ! command -v systemd-nspawn >/dev/null; then
    scripts/install-deps.sh mmdebstrap systemd-container ||
      skip "mmdebstrap or systemd-nspawn is missing and could not be installed"
  fi
  url=$(scripts/debian-mirror.sh "$release") || skip "$url"

  rm -rf --one-file-system "$dir"
  mkdir -p "$(dirname "$dir")"
  echo "== mmdebstrap --variant=minbase --include=git,ca-certificates $release $dir $url"
  mmdebstrap --quiet --variant=minbase --include=git,ca-certificates "$release" "$dir" "$url"

  echo "== git clone, at $(git rev-parse HEAD) (the commit: changes not committed are not in the tree)"
  git clone --quiet --no-checkout "$PWD" "$dir/srv/kestrel"
  git -C "$dir/srv/kestrel" fetch --quiet "$PWD" HEAD
  git -C "$dir/srv/kestrel" checkout --quiet --detach FETCH_HEAD
  # -L: the clone recipe makes ../shared a link, which would dangle in the tree.
  if [ -d ../shared ]; then cp -RL ../shared "$dir/srv/shared"; fi
  enter "$dir" true || skip "systemd-nspawn cannot enter a tree on this machine"
}

run() {
  local dir=$1
  shift
  echo "== in $dir: $*"
  enter "$dir" bash -c "$*"
}

usage() {
  echo "usage: $0 tree RELEASE DIR | run DIR COMMAND" >&2
  exit 2
}

case ${1:-} in
  tree)
    [ $# -eq 3 ] || usage
    tree "$2" "$3"
    ;;
  run)
    [ $# -ge 3 ] || usage
    run "$2" "${@:3}"
    ;;
  *) usage ;;
esac
