#!/usr/bin/env bash
# Tests of the vezi-vov MCP server package in mcp/: installs its pinned
# dependencies through a local npm cache and runs node's test runner. The
# end-to-end cases use the dev build's veze and development engine when they
# are built (scripts/test.sh builds them), and say so when they are not.
set -euo pipefail
cd "$(dirname "$0")/../mcp"

skip() {
  printf 'vezi-vov: SKIPPED, the MCP server tests did not run: %s\n' "$*"
  exit 0
}

if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  { $sudo apt-get update -q && $sudo apt-get install -y -q --no-install-recommends nodejs npm; } ||
    skip "Node.js and npm could not be installed"
fi
node_major=$(node -p 'process.versions.node.split(".")[0]')
[ "$node_major" -ge 18 ] || skip "Node.js $(node --version) is older than 18"

export npm_config_cache="${VEZI_VOV_NPM_CACHE:-$PWD/.npm-cache}"
export npm_config_update_notifier=false
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! timeout 600 npm ci --no-audit --no-fund --prefer-offline >"$log" 2>&1; then
  cat "$log"
  skip "npm could not fetch the package's dependencies (@modelcontextprotocol/sdk)"
fi

npm test
