#!/usr/bin/env bash
# Installs what the fuzz preset needs on top of scripts/bootstrap.sh: clang 16
# and its libFuzzer and sanitizer runtimes (Debian 12 packages). Fuzzing is
# not part of CI's default run, so neither is this script.
set -euo pipefail

bash "$(dirname "$0")/bootstrap.sh"
packages=(clang-16 libclang-rt-16-dev)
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
