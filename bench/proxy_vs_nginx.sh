#!/usr/bin/env bash
# `veze proxy` side by side with nginx as a plain streaming reverse proxy
# (proxy_buffering off, upstream keep-alive) in front of the same provider
# stand-in on loopback, with the stand-in reached directly as the anchor:
#   - latency of one non-streamed call at a time (median, p99) and what each
#     proxy adds to the direct figure;
#   - throughput at 32 concurrent connections;
#   - the delay each streamed line suffers from the stand-in's write to the
#     client's read (median, p99).
# veze also signs and sends a usage report per call to the development
# engine, as it does in use. Not part of CI.
#
# Environment: BUILD_DIR (default build/bench), DURATION (10 s per wrk run),
# STREAMS (30 streamed calls of 50 lines per target).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
DURATION=${DURATION:-10}
STREAMS=${STREAMS:-30}
# The two tools only this comparison needs, from Debian's archive.
command -v nginx >/dev/null && command -v wrk >/dev/null || bash "$bench_root/scripts/bootstrap.sh" nginx wrk
require_tools node openssl nginx wrk python3
ensure_built veze veze-devengine
bench_begin
provision_user
start_engine nginx-bench
export VEZE_DEV_CONNECT_TO=$engine_addr
export LOCALAPPDATA
LOCALAPPDATA=$(new_data_home proxy memory)

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_for() { for _ in $(seq 1 200); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.05; done; die "$1: no '$2'"; }

node "$bench_root/bench/proxy_mock.mjs" >"$bench_work/mock.out" &
engine_pids+=($!)
wait_for "$bench_work/mock.out" listening
mock_addr=$(sed -n 's/^listening on //p' "$bench_work/mock.out")

veze_port=$(free_port)
VEZE_DEV_OPENAI_BASE="http://$mock_addr" "$veze" proxy --listen "127.0.0.1:$veze_port" 2>"$bench_work/veze.err" &
engine_pids+=($!)
wait_for "$bench_work/veze.err" listening

nginx_port=$(free_port)
mkdir -p "$bench_work/nginx"
cat >"$bench_work/nginx/nginx.conf" <<CONF
worker_processes auto;
daemon off;
pid $bench_work/nginx/nginx.pid;
error_log $bench_work/nginx/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $bench_work/nginx/body;
  proxy_temp_path $bench_work/nginx/proxy;
  upstream provider { server $mock_addr; keepalive 64; }
  server {
    listen 127.0.0.1:$nginx_port;
    location / {
      proxy_pass http://provider;
      proxy_http_version 1.1;
      proxy_set_header Connection "";
      proxy_buffering off;
      proxy_request_buffering off;
    }
  }
}
CONF
nginx -p "$bench_work/nginx" -c "$bench_work/nginx/nginx.conf" &
engine_pids+=($!)
for _ in $(seq 1 100); do port_refuses "127.0.0.1:$nginx_port" || break; sleep 0.05; done

cat >"$bench_work/post.lua" <<'LUA'
wrk.method = "POST"
wrk.body = '{"model":"gpt-4o","messages":[{"role":"user","content":"hi"}]}'
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Authorization"] = "Bearer sk-bench"
LUA

# Prints "median_ms p99_ms" of one connection's calls, or "requests/s".
latency() {
  wrk -t1 -c1 -d"${DURATION}s" --latency -s "$bench_work/post.lua" "$1/v1/chat/completions" |
    awk '/^ +50%/ {m=$2} /^ +99%/ {p=$2} END {print m, p}'
}
throughput() {
  wrk -t2 -c32 -d"${DURATION}s" -s "$bench_work/post.lua" "$1/v1/chat/completions" | awk '/^Requests\/sec/ {print $2}'
}
to_ms() { awk -v v="$1" 'BEGIN { if (v ~ /us$/) {sub(/us/,"",v); print v/1000} else if (v ~ /ms$/) {sub(/ms/,"",v); print v+0} else {sub(/s/,"",v); print v*1000} }'; }

declare -A base=([direct]="http://$mock_addr" [nginx]="http://127.0.0.1:$nginx_port" [veze]="http://127.0.0.1:$veze_port")
echo "veze proxy vs nginx $(nginx -v 2>&1 | sed 's/.*: //'), loopback, load before: $(load_average)"
echo
printf '%-8s %12s %12s %14s %14s %12s %16s %16s\n' target "median ms" "p99 ms" "added med ms" "added p99 ms" "req/s @32" "line delay med" "line delay p99"
declare -A med p99
for target in direct nginx veze; do
  read -r m p < <(latency "${base[$target]}")
  med[$target]=$(to_ms "$m")
  p99[$target]=$(to_ms "$p")
done
for target in direct nginx veze; do
  rps=$(throughput "${base[$target]}")
  read -r _ _ _ line_med _ line_p99 < <(node "$bench_root/bench/proxy_load.mjs" stream "${base[$target]}" "$STREAMS" 50)
  added_med=$(awk -v a="${med[$target]}" -v b="${med[direct]}" 'BEGIN {printf "%.3f", a-b}')
  added_p99=$(awk -v a="${p99[$target]}" -v b="${p99[direct]}" 'BEGIN {printf "%.3f", a-b}')
  printf '%-8s %12s %12s %14s %14s %12s %16s %16s\n' "$target" "${med[$target]}" "${p99[$target]}" \
    "$added_med" "$added_p99" "$rps" "$line_med" "$line_p99"
done
echo
echo "usage reports received by the engine: $(grep -c '/engine/v1/telemetry' "$bench_work/engine-nginx-bench.log" || true)"
echo "usage reports veze gave up on: $(grep -c 'telemetry emit failed' "$bench_work/veze.err" || true)"
echo "load after: $(load_average)"
