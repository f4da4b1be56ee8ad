#!/usr/bin/env bash
# Installs the Debian packages veze builds and tests with, plus any named on
# the command line. Safe to run again: the package index is refreshed only
# when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git clang-format
  libcurl4-openssl-dev libssl-dev libcpp-httplib-dev libre2-dev
  nlohmann-json3-dev libsimdjson-dev libfmt-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev hyperfine curl openssl
  lua5.4 libxml2-utils python3-yaml neovim
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
