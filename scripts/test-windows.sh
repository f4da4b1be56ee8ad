#!/usr/bin/env bash
# The Windows leg: cross-builds build/windows/veze.exe and its test suites
# with mingw-w64 against the cross-built dependency prefix, then runs the
# suites under Wine and drives veze.exe end to end against the development
# engine (scripts/windows/e2e.sh). Needs the native dev build's
# veze-devengine (scripts/test.sh builds it) for the end-to-end part.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/bootstrap.sh g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev \
  libz-mingw-w64-dev wine64 wine

if [ -z "${VEZE_DEPS_PREFIX:-}" ]; then
  if [ ! -f scripts/deps/build.sh ]; then
    echo "test-windows: SKIPPED: no dependency recipes (scripts/deps/build.sh) to build the Windows prefix" >&2
    exit 0
  fi
  VEZE_DEPS_PREFIX=$(bash scripts/deps/build.sh windows | tail -n 1)
fi
export VEZE_DEPS_PREFIX

cmake --preset windows
cmake --build --preset windows -j2

# shellcheck source=windows/wine-prefix.sh
source scripts/windows/wine-prefix.sh

# Tests that only mean something on POSIX: file modes, the POSIX key file
# behind protect(), HOME and XDG semantics, the Linux host facts. Their
# Windows counterparts live in tests/platform/windows_platform_test.cpp.
posix_only=$(grep -v '^#' scripts/windows/posix-only-tests.txt | paste -sd'|')
# ctest lists each suite's tests by running it under Wine once and keeps
# the list. A Wine process now and then fails to start at all, which would
# fail the whole run before any test: the listing gets three tries first.
for try in 1 2 3; do
  timeout 600 ctest --test-dir build/windows -N >/dev/null 2>&1 && break
  echo "test-windows: listing the tests failed (try $try of 3)" >&2
done
# Bounded as a whole too: a Wine process that never returns must fail the
# leg, not hang it. For the same start-up failures a failed test gets a
# second run; a real fault fails both.
timeout 1800 ctest --test-dir build/windows -j2 --output-on-failure --timeout 300 --repeat until-pass:2 \
  ${posix_only:+-E "$posix_only"}

timeout 600 bash scripts/windows/e2e.sh
