#!/usr/bin/env bash
# Installs dependencies, builds the dev flavour (sanitizers on) and runs every
# test: the C++ suites (with the pinned AI CLIs when npm can provide them),
# the MCP server package's tests and the providers' SDKs through the proxy.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/bootstrap.sh
bash scripts/ai-clis.sh >/dev/null || echo "ai-clis: tests that drive the real AI CLIs will skip" >&2
cmake --preset dev
cmake --build --preset dev
ctest --preset dev -j"$(nproc)"
bash scripts/test-mcp.sh
bash scripts/proxy-clients.sh
