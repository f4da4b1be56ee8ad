#!/usr/bin/env bash
# The hook path against the floors it cannot beat, whole process, side by
# side in one hyperfine run: `veze version` against a libc-only hello-world;
# `veze emit` (UserPromptSubmit, empty spool) with the development engine up
# against tls_post, a C program that makes only one TLS 1.3 handshake and
# POST of the same signed packet through the same OpenSSL; and `veze emit`
# with the engine refusing connections against `veze version`. The refused
# emit keeps its signal and the record of the failed attempt, which a
# detached `sync` flushes to the disk after the hook's exit; the next run
# starts once that is done. Where /dev/shm is a tmpfs, the same
# case with the data directory there shows what the disk adds.
#
# Usage: bench/hook_floor.sh   (BUILD_DIR, DEVENGINE, RUNS, ROUNDS, WARMUP as in bench/lib.sh)
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"

ensure_built veze bench/hello_libc bench/tls_post
ensure_engine
require_tools hyperfine openssl
bench_begin
provision_user
find_dead_address
start_engine up
up_addr=$engine_addr
capture_packet "$(new_data_home probe)"
hello_libc="$BUILD_DIR/bench/hello_libc"

up_home=$(new_data_home up)
refused_home=$(new_data_home refused)
reset() { printf 'rm -rf %q' "$1/veze/spool"; }
memory_args=()
if [ -n "$bench_memory" ]; then
  memory_home=$(new_data_home refused memory)
  memory_args=(--prepare "$(settled "$(reset "$memory_home")")" -n "emit: connection refused, tmpfs"
    "$(emit_command "$memory_home" "$dead_addr")")
fi
tls_post=$(printf '%q %q engine.veze.localhost %q %q %q /signal' "$BUILD_DIR/bench/tls_post" "$up_addr" \
  "$bench_root/tests/pki/ca.pem" "$bench_work/curl-headers" "$bench_work/packet.json")

# Each case once outside the timing, to show it does what it says.
eval "$(curl_prepare_command)"
eval "$tls_post" || die "tls_post: the engine refused the signed POST"
answer=$(eval "$(emit_command "$up_home" "$up_addr")") || die "emit with the engine up failed"
case $answer in *agent-spooled*) die "emit with the engine up got the neutral reply" ;; esac
answer=$(eval "$(emit_command "$refused_home" "$dead_addr")") || die "emit with nothing listening failed"
case $answer in *agent-spooled*) ;; *) die "emit with nothing listening: no neutral reply: $answer" ;; esac

echo "veze: $(ldd "$veze" | awk '{ print $1 }' | paste -sd' ' -)"
echo "engine up $up_addr, nothing on $dead_addr; load average before: $(load_average)"
times="$bench_work/hook_floor.times"
# Every command needs a prepare step once one has; the emit lines need a
# shell. Each run starts once the previous hook's detached work is done.
run_hyperfine "$times" \
  --prepare "$(settle_command)" -n "hello_libc" "$hello_libc" \
  --prepare "$(settle_command)" -n "veze version" "$veze version" \
  --prepare "$(settled "$(curl_prepare_command)")" -n "tls_post (same packet)" "$tls_post" \
  --prepare "$(settled "$(reset "$up_home")")" -n "emit: engine up" "$(emit_command "$up_home" "$up_addr")" \
  --prepare "$(settled "$(reset "$refused_home")")" -n "emit: connection refused" \
  "$(emit_command "$refused_home" "$dead_addr")" \
  "${memory_args[@]}"
echo "load average after: $(load_average)"

echo
echo "Medians of wall time over all rounds; cpu = mean user+system time:"
print_medians "$times"
echo "Ratios of medians:"
print_ratio "$times" "veze version / hello_libc" "veze version" "hello_libc" 2
print_ratio "$times" "emit: engine up / tls_post" "emit: engine up" "tls_post (same packet)" 1.2
print_ratio "$times" "emit: connection refused / veze version" "emit: connection refused" "veze version" 2
[ -z "$bench_memory" ] ||
  print_ratio "$times" "emit: connection refused, tmpfs / veze version" "emit: connection refused, tmpfs" \
    "veze version" 2
