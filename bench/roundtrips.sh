#!/usr/bin/env bash
# Network round trips of the hook path, whole process, side by side in one
# hyperfine run: `veze emit` for a UserPromptSubmit event (development engine
# up, empty spool) and one curl POST of the same packet, each through a
# loopback relay that delays every byte by DELAY_MS each way and through the
# same relay without delay. The difference of the two medians, divided by
# the round-trip time (2 x DELAY_MS), is the number of round trips the
# command waits for beyond its start-up: the relay's own cost and the
# process's start-up fall out. Three is the floor (TCP, TLS 1.3, one
# request). Beside them `veze emit` with nothing listening (connection
# refused) against `veze version`.
#
# Usage: bench/roundtrips.sh   (BUILD_DIR, DEVENGINE, RUNS, ROUNDS, WARMUP as
# in bench/lib.sh; DELAY_MS, one-way delay, default 10; DELAY_RELAY, the
# relay script, default ../shared/tools/delay-relay.py beside the checkout)
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"

DELAY_MS=${DELAY_MS:-10}
DELAY_RELAY=${DELAY_RELAY:-$bench_root/../shared/tools/delay-relay.py}
[ -f "$DELAY_RELAY" ] || die "no delay relay at $DELAY_RELAY (set DELAY_RELAY)"

ensure_built veze
ensure_engine
require_tools hyperfine curl openssl python3
bench_begin
provision_user
find_dead_address
start_engine up
capture_packet "$(new_data_home probe)"

start_relay 0 "$engine_addr"
plain_addr=$relay_addr
start_relay "$DELAY_MS" "$engine_addr"
delayed_addr=$relay_addr

# name|engine address|whether the engine answers ("up") or nobody listens
cases=(
  "emit: relay 0 ms|$plain_addr|up"
  "emit: relay $DELAY_MS ms|$delayed_addr|up"
  "emit: connection refused|$dead_addr|refused"
)
args=(--prepare true -n "veze version" "$veze version")
index=0
for entry in "${cases[@]}"; do
  IFS='|' read -r name addr engine <<<"$entry"
  home=$(new_data_home "case$index")
  index=$((index + 1))
  reset=$(printf 'rm -rf %q %q' "$home/veze/spool" "$home/veze/engine-silence.json")

  # One run outside the timing, to show the case does what it says.
  eval "$reset"
  answer=$(eval "$(emit_command "$home" "$addr")") || die "$name: emit failed"
  case $engine:$answer in
    up:*agent-spooled*) die "$name: got the neutral reply" ;;
    up:*) [ "$(pending_count "$home")" -eq 0 ] || die "$name: the signal stayed in the spool" ;;
    refused:*agent-spooled*) [ "$(pending_count "$home")" -eq 1 ] || die "$name: the signal was not queued" ;;
    *) die "$name: no neutral reply: $answer" ;;
  esac
  args+=(--prepare "$reset" -n "$name" "$(emit_command "$home" "$addr")")
done
for addr in "$plain_addr" "$delayed_addr"; do
  eval "$(curl_prepare_command)"
  eval "$(curl_command "$addr")" || die "curl's signed POST through $addr was refused by the engine"
done
args+=(--prepare "$(curl_prepare_command)" -n "curl POST: relay 0 ms" "$(curl_command "$plain_addr")")
args+=(--prepare "$(curl_prepare_command)" -n "curl POST: relay $DELAY_MS ms" "$(curl_command "$delayed_addr")")

echo "engine $engine_addr behind relays $plain_addr (0 ms) and $delayed_addr ($DELAY_MS ms each way)," \
  "nothing on $dead_addr"
echo "load average before: $(load_average)"
times="$bench_work/roundtrips.times"
run_hyperfine "$times" "${args[@]}"
echo "load average after: $(load_average)"

echo
echo "Medians of wall time over all rounds, hyperfine's shell start-up subtracted; cpu = mean user+system time:"
print_medians "$times"

# print_round_trips LABEL PREFIX [TARGET]: round trips of the commands named
# "PREFIX: relay ..." at both delays.
print_round_trips() {
  awk -v label="$1" -v slow="$(median_ms "$times" "$2: relay $DELAY_MS ms")" \
    -v fast="$(median_ms "$times" "$2: relay 0 ms")" -v rtt="$((2 * DELAY_MS))" -v target="${3:-}" 'BEGIN {
    trips = (slow - fast) / rtt
    verdict = target == "" ? "" : sprintf("target <= %d: %s", target, trips <= target ? "met" : "NOT met")
    printf "  %-40s %5.2f round trips of %d ms  %s\n", label, trips, rtt, verdict
  }'
}
echo "Round trips beyond start-up:"
print_round_trips "veze emit (engine up, empty spool)" "emit" 4
print_round_trips "curl POST (same packet)" "curl POST"
echo "Ratios of medians:"
print_ratio "$times" "connection refused / veze version" "emit: connection refused" "veze version" 2
