#!/usr/bin/env bash
# Long-run check of `veze proxy`: 10,000 calls (whole, streamed, and
# streamed but cut off by the client after three lines) at concurrency 16
# against a local provider stand-in, with the development engine taking the
# usage reports. Prints the proxy's threads, open descriptors and resident
# memory when idle, after each quarter, and idle again afterwards: threads
# and descriptors must return to their idle values and memory must stop
# growing.
#
# Environment: BUILD_DIR (default build/bench), CALLS (10000), CONCURRENCY (16).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
CALLS=${CALLS:-10000}
CONCURRENCY=${CONCURRENCY:-16}
require_tools node openssl
ensure_built veze veze-devengine
bench_begin
provision_user
start_engine soak
export VEZE_DEV_CONNECT_TO=$engine_addr
export LOCALAPPDATA
LOCALAPPDATA=$(new_data_home proxy)

node "$bench_root/bench/proxy_mock.mjs" >"$bench_work/mock.out" &
engine_pids+=($!)
for _ in $(seq 1 100); do grep -q listening "$bench_work/mock.out" 2>/dev/null && break; sleep 0.05; done
mock_addr=$(sed -n 's/^listening on //p' "$bench_work/mock.out")
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
VEZE_DEV_OPENAI_BASE="http://$mock_addr" "$veze" proxy --listen "127.0.0.1:$port" 2>"$bench_work/proxy.err" &
proxy_pid=$!
engine_pids+=("$proxy_pid")
for _ in $(seq 1 100); do grep -q listening "$bench_work/proxy.err" 2>/dev/null && break; sleep 0.05; done

sample() {
  local threads rss fds
  threads=$(awk '/^Threads:/ {print $2}' "/proc/$proxy_pid/status")
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$proxy_pid/status")
  fds=$(find "/proc/$proxy_pid/fd" -mindepth 1 -maxdepth 1 | wc -l)
  printf '%-28s threads %4s   fds %4s   rss %7s kB\n' "$1" "$threads" "$fds" "$rss"
}

echo "veze proxy soak: $CALLS calls, concurrency $CONCURRENCY, load $(load_average)"
sample "idle before"
node "$bench_root/bench/proxy_load.mjs" soak "http://127.0.0.1:$port" "$CALLS" "$CONCURRENCY" |
  while read -r _ done; do sample "after $done calls"; done
# Keep-alive connections close after 5 s idle; reports end within 5 s.
sleep 8
sample "idle after (8 s)"
sleep 30
sample "idle after (38 s)"
echo "calls counted: $(cat "$LOCALAPPDATA/veze/proxy_call_count")"
echo "usage reports received by the engine: $(grep -c '/engine/v1/telemetry' "$bench_work/engine-soak.log" || true)"
echo "proxy errors on stderr: $(grep -c '^proxy: ' "$bench_work/proxy.err" || true)"
