#!/usr/bin/env bash
# A durable post, whole process, against one curl request: `veze emit` for a
# UserPromptSubmit event (replay check, enqueue, signed POST, delete and two
# runtime events over one pin-checked connection) side by side with `curl`
# POSTing the same packet to the same development engine with the same CA.
# curl's signing headers are computed with openssl in hyperfine's prepare
# step, outside the timing: the timed command is curl alone.
#
# Usage: bench/delivery.sh   (BUILD_DIR, DEVENGINE, RUNS, ROUNDS, WARMUP as in bench/lib.sh)
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"

ensure_built veze
ensure_engine
require_tools hyperfine curl openssl
bench_begin
provision_user
find_dead_address
start_engine up
up_addr=$engine_addr
emit_home=$(new_data_home emit)
capture_packet "$(new_data_home probe)"

# One run of each outside the timing: both must reach the engine.
answer=$(eval "$(emit_command "$emit_home" "$up_addr")")
case $answer in *agent-spooled*) die "veze emit did not reach the engine: $answer" ;; esac
[ "$(pending_count "$emit_home")" -eq 0 ] || die "veze emit left its signal in the spool"
eval "$(curl_prepare_command)"
eval "$(curl_command "$up_addr")" || die "curl's signed POST was refused by the engine"

# The same emit with its data directory on tmpfs, where fsync is free: the
# difference is what the spool's durable writes cost on this disk.
memory_args=()
if [ -n "$bench_memory" ]; then
  memory_home=$(new_data_home emit memory)
  memory_args=(--prepare true -n "veze emit (data dir on tmpfs)" "$(emit_command "$memory_home" "$up_addr")")
fi

echo "engine on $up_addr; packet of $(wc -c <"$bench_work/packet.json") bytes"
echo "data directory on $(stat -f -c %T "$bench_work"); load average before: $(load_average)"
times="$bench_work/delivery.times"
run_hyperfine "$times" \
  --prepare true -n "veze emit (durable post)" "$(emit_command "$emit_home" "$up_addr")" \
  "${memory_args[@]}" \
  --prepare "$(curl_prepare_command)" -n "curl POST (same packet)" "$(curl_command "$up_addr")"
echo "load average after: $(load_average)"
[ "$(pending_count "$emit_home")" -eq 0 ] || die "a timed emit left its signal in the spool"

echo
echo "Medians of wall time over all rounds, hyperfine's shell start-up subtracted; cpu = mean user+system time:"
print_medians "$times"
echo "Ratios of medians:"
print_ratio "$times" "veze emit / curl POST" "veze emit (durable post)" "curl POST (same packet)" 1.5
[ -z "$bench_memory" ] ||
  print_ratio "$times" "veze emit on tmpfs / curl POST" "veze emit (data dir on tmpfs)" "curl POST (same packet)" 1.5
