#!/usr/bin/env bash
# The daemon over a long life, compressed: `veze heartbeat` with its ticker
# at one millisecond checks in CHECKINS times (default 1000) against a
# development engine whose answers cycle through accepted check-ins,
# refusals (500 with an error body, 502 with an HTML page, 401) and a few
# answers slower than the client's 15 s limit. Every SAMPLE check-ins it
# prints the daemon's threads, open descriptors and resident memory: all
# three should stay at their values after the first sample. At this pace a
# sample nearly always falls inside a check-in, whose connection holds
# three descriptors (its socket and libcurl's wake-up pair) and whose code
# is resident. Then the idle figure: a fresh daemon at its real ten-minute
# period, a few seconds after its first check-in, with resident memory
# split into anonymous (heap, stacks, relocated data) and file-backed
# (mapped pages of the executable and libc).
#
# Environment: BUILD_DIR (default build/bench), CHECKINS (1000), SAMPLE
# (100), SLOW_PER_100 (1 answer in 100 waits out the time-out), IDLE_WAIT (5 s).
set -euo pipefail
source "$(dirname "$0")/lib.sh"

CHECKINS=${CHECKINS:-1000}
SAMPLE=${SAMPLE:-100}
SLOW_PER_100=${SLOW_PER_100:-1}
IDLE_WAIT=${IDLE_WAIT:-5}

ensure_built veze
ensure_engine
bench_begin
provision_user

# One hundred answers in turn.
cycle="$bench_work/cycle.json"
{
  printf '['
  for i in $(seq 0 99); do
    [ "$i" -gt 0 ] && printf ','
    if [ "$i" -lt "$SLOW_PER_100" ]; then
      printf '{"status":200,"body":"{\\"status\\":\\"active\\"}","delay_ms":16000}'
    elif [ $((i % 10)) -eq 3 ]; then
      printf '{"status":500,"body":"{\\"error\\":\\"maintenance\\"}"}'
    elif [ $((i % 10)) -eq 6 ]; then
      printf '{"status":502,"body":"<html><body>bad gateway</body></html>"}'
    elif [ $((i % 25)) -eq 9 ]; then
      printf '{"status":401,"body":"{\\"error\\":\\"hmac-mismatch\\"}"}'
    else
      printf '{"status":200,"body":"{\\"status\\":\\"active\\",\\"version_policy\\":{\\"latest\\":\\"3.6.5\\"}}"}'
    fi
  done
  printf ']'
} >"$cycle"

start_engine longrun --checkin-cycle "$cycle"
data_home=$(new_data_home longrun)

# daemon_start NAME [env...]: starts the daemon; sets daemon_pid, daemon_err.
daemon_start() {
  local name=$1
  shift
  daemon_err="$bench_work/daemon-$name.err"
  env LOCALAPPDATA="$data_home" VEZE_DEV_CONNECT_TO="$engine_addr" "$@" "$veze" heartbeat 2>"$daemon_err" &
  daemon_pid=$!
  engine_pids+=("$daemon_pid")
}
checkins_seen() {
  local accepted misses
  accepted=$(grep -c '"path":"/v1/heartbeat"' "$bench_work/engine-longrun.log" 2>/dev/null || true)
  misses=$(grep -c '^\[heartbeat\] miss' "$daemon_err" 2>/dev/null || true)
  echo $((${accepted:-0} + ${misses:-0}))
}
figures() {
  local pid=$1
  printf '%s %s %s' "$(awk '/^Threads:/ {print $2}' "/proc/$pid/status")" \
    "$(find "/proc/$pid/fd" -mindepth 1 -maxdepth 1 | wc -l)" \
    "$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")"
}

echo "load average before: $(load_average)"
printf '%-10s %-8s %-5s %-10s\n' checkins threads fds rss_kib
daemon_start longrun VEZE_DEV_CHECKIN_PERIOD_MS=1
started=$(date +%s)
next=$SAMPLE
while [ "$next" -le "$CHECKINS" ]; do
  while [ "$(checkins_seen)" -lt "$next" ]; do
    kill -0 "$daemon_pid" 2>/dev/null || die "the daemon ended: $(tail -3 "$daemon_err")"
    sleep 0.05
  done
  read -r threads fds rss <<<"$(figures "$daemon_pid")"
  printf '%-10s %-8s %-5s %-10s\n' "$(checkins_seen)" "$threads" "$fds" "$rss"
  next=$((next + SAMPLE))
done
kill -TERM "$daemon_pid"
wait "$daemon_pid" && status=0 || status=$?
echo "elapsed: $(($(date +%s) - started)) s; exit status after SIGTERM: $status"
echo "miss lines by kind:"
sed -E 's/^(\[heartbeat\] miss: [^:]*: ?[^ ]*).*/\1/' "$daemon_err" | sort | uniq -c | sort -rn | head -8

# Idle: the real period, so only the first check-in happens.
: >"$bench_work/engine-longrun.log"
daemon_start idle
for _ in $(seq 1 200); do
  grep -q '"path":"/v1/heartbeat"' "$bench_work/engine-longrun.log" 2>/dev/null && break
  grep -q '^\[heartbeat\]' "$daemon_err" 2>/dev/null && break
  sleep 0.05
done
sleep "$IDLE_WAIT"
read -r threads fds rss <<<"$(figures "$daemon_pid")"
read -r anon file <<<"$(awk '/^RssAnon:/ {a = $2} /^RssFile:/ {f = $2} END {print a, f}' "/proc/$daemon_pid/status")"
echo "idle after the first check-in: threads=$threads fds=$fds rss=${rss} KiB ($(awk -v k="$rss" 'BEGIN {printf "%.1f", k/1024}') MiB;" \
  "anonymous ${anon} KiB, file-backed ${file} KiB)"
kill -TERM "$daemon_pid"
wait "$daemon_pid" || true
echo "load average after: $(load_average)"
