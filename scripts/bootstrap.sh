#!/usr/bin/env bash
# Installs the Debian packages veze builds and tests with, plus any named on
# the command line, and the deb-src entry that scripts/deps/build.sh fetches
# the static dependencies' sources through. Safe to run again: the package
# index is refreshed only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git clang-format ccache
  libcurl4-openssl-dev libssl-dev libcpp-httplib-dev libre2-dev
  nlohmann-json3-dev libsimdjson-dev libfmt-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev hyperfine curl openssl
  lua5.4 libxml2-utils python3-yaml neovim
  dpkg-dev perl python3 python3-six unicode-data
  "$@"
)

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive

# Sources for `apt-get source`: the same suites as the binary entries.
sources=/etc/apt/sources.list.d/veze-deb-src.sources
refresh=""
if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src ' /etc/apt/sources.list; then
  $sudo tee "$sources" >/dev/null <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  refresh=yes
fi

installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null |
  sed -n 's/ install ok installed$//p' || true)
missing=()
for p in "${packages[@]}"; do
  grep -qxF "$p" <<<"$installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && [ -z "$refresh" ] && exit 0

$sudo apt-get update -q
[ ${#missing[@]} -eq 0 ] || $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
