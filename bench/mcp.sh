#!/usr/bin/env bash
# Start-up and call cost of the vezi-vov MCP server as a tool launches it:
# `npx -y --package <tarball> vezi-vov` from a warm npm cache, against the
# same server started by node directly and against node doing nothing; then
# one veze_telemetry call against the veze run it causes, with /bin/true
# standing in for veze so that only the server's own share is measured.
#
# Usage: bench/mcp.sh   (RUNS, default 20; VEZI_VOV_NPM_CACHE as in scripts/test-mcp.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-20}
work=$(mktemp -d "${TMPDIR:-/tmp}/vezi-vov-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

cd "$root/mcp"
export npm_config_cache="${VEZI_VOV_NPM_CACHE:-$PWD/.npm-cache}" npm_config_update_notifier=false
[ -d node_modules/@modelcontextprotocol/sdk ] || npm ci --no-audit --no-fund --prefer-offline >/dev/null
tarball="$work/$(npm pack --pack-destination "$work" --json | node -p 'JSON.parse(require("fs").readFileSync(0))[0].filename')"

npx_command=(npx -y --prefer-offline --package "$tarball" vezi-vov)
# The first run installs the tarball into npx's cache: from then on it is warm.
"${npx_command[@]}" </dev/null
installed=$(readlink -f "$("${npx_command[@]:0:5}" -c 'command -v vezi-vov')")

echo "node $(node --version), npm $(npm --version), load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
node "$root/bench/mcp-timing.mjs" "$runs" /bin/true "$tarball" "$installed"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
