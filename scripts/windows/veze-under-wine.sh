#!/bin/bash
# Runs build/windows/veze.exe under Wine as if it were a native veze, for the
# black-box suites, after `source scripts/windows/wine-prefix.sh`:
# VEZE_TEST_BINARY=$PWD/scripts/windows/veze-under-wine.sh build/dev/tests/test_e2e.
# The tests move HOME, so the prefix comes from WINEPREFIX as exported. Wine takes the profile folders from its own
# prefix, so the caller's USERPROFILE, APPDATA and LOCALAPPDATA reach
# veze.exe through a batch file, as Z: paths. Tests that set PATH for their
# own purposes must not hide wine itself.
set -uo pipefail
export PATH=/usr/bin:/bin:$PATH
repo=$(cd "$(dirname "$0")/../.." && pwd)
export WINEPREFIX=${WINEPREFIX:?source scripts/windows/wine-prefix.sh first} WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
windows() { local p=$1; echo "Z:${p//\//\\}"; }
batch=$(mktemp /tmp/veze-wine.XXXXXX.bat)
trap 'rm -f "$batch"' EXIT
{
  echo '@echo off'
  for name in USERPROFILE APPDATA LOCALAPPDATA; do
    value=${!name:-}
    if [[ $value == /* ]]; then echo "set \"$name=$(windows "$value")\""; fi
  done
  echo "$(windows "$repo/build/windows/veze.exe") %*"
  echo 'exit /b %errorlevel%'
} >"$batch"
wine cmd /c "$(windows "$batch")" "$@"
