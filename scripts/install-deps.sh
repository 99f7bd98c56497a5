#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages that building and testing Kestrel need,
# only those that are missing; with package names as arguments, those instead.
set -euo pipefail

packages=("$@")
[ $# -gt 0 ] || packages=(
  build-essential cmake ninja-build g++ clang libclang-rt-dev pkg-config
  libpci-dev pci.ids libyaml-cpp-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  valgrind bzip2 util-linux
  strace pciutils systemd
  debhelper dpkg-dev fakeroot lintian
  python3 python3-pytest python3-venv python3-setuptools python3-wheel
  python3-pip-whl python3-setuptools-whl python3-wheel-whl pypy3 pypy3-venv
  dh-python pybuild-plugin-pyproject python3-all
  prometheus prometheus-node-exporter curl mandoc man-db
  python3-jsonschema python3-yaml ansible-core
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "installing: ${missing[*]}"
$sudo apt-get update -qq -o DPkg::Lock::Timeout=300
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq -o DPkg::Lock::Timeout=300 --no-install-recommends "${missing[@]}"
