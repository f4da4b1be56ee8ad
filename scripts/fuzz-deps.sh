#!/usr/bin/env bash
# Installs what the fuzz preset needs on top of the build's own packages:
# clang 16 and its libFuzzer and sanitizer runtimes (Debian 12 packages).
# Fuzzing is not part of CI's default run, so neither is this script.
set -euo pipefail

bash "$(dirname "$0")/bootstrap.sh" clang-16 libclang-rt-16-dev
