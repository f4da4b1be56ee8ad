#!/usr/bin/env bash
# The hook path, whole process, side by side in one hyperfine run: `veze
# emit` for a UserPromptSubmit event with the development engine up, with an
# engine that aborts every TLS handshake, with nothing listening (connection
# refused), with ten due entries waiting in the spool while the engine is
# unreachable, with the spool full (a thousand entries, none due) while
# nothing listens, and with a silent engine (connections taken, never answered):
# the hook that probes it and a hook during the pause that follows; against
# `veze version` and one curl POST of the same packet.
#
# Every emit case has a data directory of its own, reset before each run by
# hyperfine's prepare step: the failing cases start from an empty spool (the
# entries earlier runs queued would otherwise come due and be replayed), the
# spooled cases from the same ten entries, all past their back-off, the full
# case from the same thousand, all inside theirs.
#
# A hook that meets a silent engine spends its whole time budget (5 s) on
# it: keep RUNS small (RUNS=10 ROUNDS=2 is about two minutes of those).
#
# SILENT=0 leaves the silent-engine cases out (for a veze without a time
# budget, whose every run there takes minutes).
#
# Usage: bench/emit.sh   (BUILD_DIR, DEVENGINE, RUNS, ROUNDS, WARMUP as in bench/lib.sh; SILENT)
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
start_engine refusing --fail refuse
refusing_addr=$engine_addr
start_engine silent --fail blackhole
silent_addr=$engine_addr
capture_packet "$(new_data_home probe)"

# Ten entries queued by emits that found no engine, made due: their last
# failed attempt moved far into the past.
spool10="$bench_work/spool10"
template=$(new_data_home template)
for _ in $(seq 1 10); do
  (eval "$(emit_command "$template" "$dead_addr")") >/dev/null 2>&1
done
[ "$(pending_count "$template")" -eq 10 ] || die "expected 10 spooled entries, found $(pending_count "$template")"
sed -i -E 's/"last_attempt_at":"[^"]*"/"last_attempt_at":"2000-01-01T00:00:00Z"/' \
  "$template"/veze/spool/pending/*.json
cp -a "$template/veze/spool" "$spool10"

# The steady state of a long outage: the spool at its bound, every entry
# waiting out its back-off (a failed attempt stamped in the future keeps it
# from coming due however long the benchmark runs), listed by every hook.
spool1000="$bench_work/spool1000"
waiting=$(sed -E 's/"id":"[0-9a-f]+"/"id":"@ID@"/; s/"attempts":[0-9]+/"attempts":8/;
  s/"last_attempt_at":"[^"]*"/"last_attempt_at":"2200-01-01T00:00:00Z"/' \
  "$(find "$spool10/pending" -name '*.json' | head -n 1)")
(
  umask 077
  mkdir -p "$spool1000/pending"
  for i in $(seq 1 1000); do
    printf -v id '%064x' "$i"
    printf '%s' "${waiting/@ID@/$id}" >"$spool1000/pending/$id.json"
  done
)

# name|engine address|spool before each run ("empty", "ten" or "full")|data dir on
# "disk" (the temporary folder) or in "memory" (tmpfs: no fsync cost)|the
# engine's recorded silence before each run ("none", or a pause "running")
cases=(
  "emit: engine up|$up_addr|empty|disk|none"
  "emit: TLS refused|$refusing_addr|empty|disk|none"
  "emit: connection refused|$dead_addr|empty|disk|none"
  "emit: connection refused + 10 spooled|$dead_addr|ten|disk|none"
  "emit: connection refused, spool full|$dead_addr|full|disk|none"
  "emit: TLS refused + 10 spooled|$refusing_addr|ten|disk|none"
)
[ "${SILENT:-1}" = 0 ] || cases+=(
  "emit: silent engine + 10 spooled|$silent_addr|ten|disk|none"
  "emit: silent engine, pause running|$silent_addr|ten|disk|running"
)
[ -n "$bench_memory" ] && cases+=(
  "tmpfs emit: engine up|$up_addr|empty|memory|none"
  "tmpfs emit: connection refused|$dead_addr|empty|memory|none"
  "tmpfs emit: conn. refused + 10 spooled|$dead_addr|ten|memory|none"
  "tmpfs emit: TLS refused + 10 spooled|$refusing_addr|ten|memory|none"
)
args=(--prepare true -n "veze version" "$veze version")
index=0
for entry in "${cases[@]}"; do
  IFS='|' read -r name addr spool place silence <<<"$entry"
  home=$(new_data_home "case$index" "$place")
  index=$((index + 1))
  reset=$(printf 'rm -rf %q %q' "$home/veze/spool" "$home/veze/engine-silence.json")
  [ "$spool" = ten ] && reset+=$(printf ' && cp -a %q %q' "$spool10" "$home/veze/spool")
  [ "$spool" = full ] && reset+=$(printf ' && cp -a %q %q' "$spool1000" "$home/veze/spool")
  # A silent probe just now: the pause runs for its first 5 s.
  [ "$silence" = running ] &&
    reset+=$(printf ' && printf %q "$(date -u +%%Y-%%m-%%dT%%H:%%M:%%S.%%NZ)" > %q' \
      '{"probed_at":"%s","pause_ms":5000}' "$home/veze/engine-silence.json")

  # One run outside the timing, to show the case does what it says.
  eval "$reset"
  answer=$(eval "$(emit_command "$home" "$addr")") || die "$name: emit failed"
  case $spool in ten) expected=11 ;; full) expected=1000 ;; *) expected=1 ;; esac
  case $name in
    *"engine up"*)
      case $answer in *agent-spooled*) die "$name: got the neutral reply" ;; esac
      expected=0
      ;;
    *) case $answer in *agent-spooled*) ;; *) die "$name: no neutral reply: $answer" ;; esac ;;
  esac
  [ "$(pending_count "$home")" -eq "$expected" ] ||
    die "$name: $(pending_count "$home") entries in the spool, expected $expected"
  # A replay stops at the first entry that finds every base URL failing;
  # during a pause nothing is replayed at all.
  untouched=$({ grep -l '"last_attempt_at":"2000-' "$home"/veze/spool/pending/*.json 2>/dev/null || true; } | wc -l)
  if [ "$spool" = ten ] && [ "$silence" = running ] && [ "$untouched" -ne 10 ]; then
    die "$name: entries were replayed during the pause"
  elif [ "$spool" = ten ] && [ "$silence" = none ] && [ "$untouched" -eq 10 ]; then
    die "$name: the spooled entries were not replayed"
  fi

  args+=(--prepare "$reset" -n "$name" "$(emit_command "$home" "$addr")")
done
eval "$(curl_prepare_command)"
eval "$(curl_command "$up_addr")" || die "curl's signed POST was refused by the engine"
args+=(--prepare "$(curl_prepare_command)" -n "curl POST (same packet)" "$(curl_command "$up_addr")")

echo "engines: up $up_addr, TLS refused $refusing_addr, silent $silent_addr, nothing on $dead_addr"
echo "data directories on $(stat -f -c %T "$bench_work")${bench_memory:+ and tmpfs}; load average before: $(load_average)"
times="$bench_work/emit.times"
run_hyperfine "$times" "${args[@]}"
echo "load average after: $(load_average)"

echo
echo "Medians of wall time over all rounds, hyperfine's shell start-up subtracted; cpu = mean user+system time:"
print_medians "$times"
echo "Ratios of medians:"
print_ratio "$times" "engine up / curl POST" "emit: engine up" "curl POST (same packet)" 1.5
print_ratio "$times" "TLS refused / veze version" "emit: TLS refused" "veze version" 3
print_ratio "$times" "connection refused / veze version" "emit: connection refused" "veze version" 2
print_ratio "$times" "conn. refused + 10 spooled / veze version" "emit: connection refused + 10 spooled" "veze version"
print_ratio "$times" "TLS refused + 10 spooled / veze version" "emit: TLS refused + 10 spooled" "veze version"
print_ratio "$times" "conn. refused, spool full / conn. refused" "emit: connection refused, spool full" \
  "emit: connection refused"
print_ratio "$times" "conn. refused + 10 spooled / conn. refused" "emit: connection refused + 10 spooled" \
  "emit: connection refused"
print_ratio "$times" "TLS refused + 10 spooled / TLS refused" "emit: TLS refused + 10 spooled" "emit: TLS refused"
if [ "${SILENT:-1}" != 0 ]; then
  print_ratio "$times" "silent engine, pause running / veze version" "emit: silent engine, pause running" \
    "veze version" 1.5
  awk -v first="$(median_ms "$times" "emit: silent engine + 10 spooled")" 'BEGIN {
    printf "  %-52s %7.0f ms  target <= 5500 ms: %s\n", "silent engine + 10 spooled, first hook", first,
      first <= 5500 ? "met" : "NOT met"
  }'
fi
if [ -n "$bench_memory" ]; then
  print_ratio "$times" "tmpfs: engine up / curl POST" "tmpfs emit: engine up" "curl POST (same packet)"
  print_ratio "$times" "tmpfs: conn. refused / veze version" "tmpfs emit: connection refused" "veze version"
  print_ratio "$times" "tmpfs: conn. refused + 10 spooled / conn. refused" \
    "tmpfs emit: conn. refused + 10 spooled" "tmpfs emit: connection refused"
  print_ratio "$times" "tmpfs: TLS refused + 10 spooled / conn. refused" \
    "tmpfs emit: TLS refused + 10 spooled" "tmpfs emit: connection refused"
fi
