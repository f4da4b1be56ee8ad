#!/usr/bin/env bash
# Installs dependencies, builds the dev flavour (sanitizers on) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/bootstrap.sh
cmake --preset dev
cmake --build --preset dev
ctest --preset dev -j"$(nproc)"
