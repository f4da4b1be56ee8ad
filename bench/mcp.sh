#!/usr/bin/env bash
# Start-up and call cost of the vezi-vov MCP server as a tool launches it:
# `npx -y --package <tarball> vezi-vov` from a warm npm cache, against the
# same server started by node directly and against node doing nothing; then
# one veze_telemetry call against the veze run it causes, with /bin/true
# standing in for veze so that only the server's own share is measured.
# Wall times on a busy machine say little, so each start-up is also run whole
# (initialize on stdin, then end of input) under GNU time for its CPU time,
# which is close to what the wall time would be on an idle one.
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

# cpu_figures NAME COMMAND...: medians over RUNS whole runs of wall and
# user+system time, in milliseconds.
initialize='{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}}'
printf '%s\n' "$initialize" >"$work/initialize.jsonl"
cpu_figures() {
  local name=$1 run
  shift
  for run in $(seq 1 "$runs"); do
    /usr/bin/time -f '%e %U %S' -o "$work/time" "$@" <"$work/initialize.jsonl" >/dev/null 2>&1
    cat "$work/time"
  done | awk -v name="$name" '
    { wall[NR] = $1 * 1000; cpu[NR] = ($2 + $3) * 1000 }
    function median(v, n,   i, j, t) {
      for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
      return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    END { printf "  %-34s wall median %7.1f ms   cpu median %7.1f ms  (%d runs)\n", name, median(wall, NR), median(cpu, NR), NR }'
}
echo "Whole runs, initialize then end of input:"
cpu_figures "npx (warm cache)" "${npx_command[@]}"
cpu_figures "node bin/vezi-vov.js, no npx" node "$installed"
cpu_figures "node -e 0 (floor)" node -e 0
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
