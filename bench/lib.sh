# shellcheck shell=bash
# Shared by the whole-process benchmarks (startup.sh, delivery.sh, emit.sh,
# roundtrips.sh): finding or building the bench flavour, an isolated user
# with a provisioned bundle, development engines and delay relays on
# loopback, and hyperfine's figures.
# Sourced, not run.
#
# Environment: BUILD_DIR (default build/bench), RUNS (30 per command),
# ROUNDS (10, see run_hyperfine), WARMUP (3).

bench_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
default_build_dir="$bench_root/build/bench"
BUILD_DIR=${BUILD_DIR:-$default_build_dir}
case $BUILD_DIR in /*) ;; *) BUILD_DIR="$bench_root/$BUILD_DIR" ;; esac
RUNS=${RUNS:-30}
WARMUP=${WARMUP:-3}
ROUNDS=${ROUNDS:-10}
veze="$BUILD_DIR/veze"
# The engines may come from another build (a newer one with more failure
# modes, when an older veze is measured).
devengine=${DEVENGINE:-$BUILD_DIR/veze-devengine}
hook_documents="$bench_root/demo/claude-code"

die() {
  printf 'bench: %s\n' "$*" >&2
  exit 1
}

# ensure_built PATH... (relative to BUILD_DIR): builds the bench flavour when
# any of them is missing. The default build directory is the preset's own.
ensure_built() {
  local missing=() path
  for path in "$@"; do
    [ -x "$BUILD_DIR/$path" ] || missing+=("$path")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "bench: building ${missing[*]} in $BUILD_DIR" >&2
  bash "$bench_root/scripts/bootstrap.sh"
  (
    cd "$bench_root"
    if [ "$BUILD_DIR" = "$default_build_dir" ]; then
      cmake --preset bench >/dev/null && cmake --build --preset bench
    else
      [ -f "$BUILD_DIR/CMakeCache.txt" ] || cmake --preset bench -B "$BUILD_DIR" >/dev/null
      local targets=()
      for path in "${missing[@]}"; do targets+=("$(basename "$path")"); done
      cmake --build "$BUILD_DIR" --target "${targets[@]}"
    fi
  ) || die "building the bench flavour failed"
  for path in "$@"; do
    [ -x "$BUILD_DIR/$path" ] || die "$BUILD_DIR/$path is still missing after the build"
  done
}

# ensure_engine: builds the development engine unless DEVENGINE names one.
ensure_engine() {
  if [ -n "${DEVENGINE:-}" ]; then
    [ -x "$DEVENGINE" ] || die "DEVENGINE=$DEVENGINE is not an executable"
  else
    ensure_built veze-devengine
  fi
}

require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || die "$tool is not installed (scripts/bootstrap.sh installs it)"
  done
}

# A temporary folder removed on exit, with every engine this script started
# stopped by its own process id. Where /dev/shm is a tmpfs, a second folder
# there holds data directories whose fsync costs nothing: a case run in both
# shows how much of its time is the disk's.
bench_work=""
bench_memory=""
engine_pids=()
bench_cleanup() {
  local pid
  for pid in "${engine_pids[@]}"; do
    # `wait` reports the killed process's status; under `set -e` that would end
    # the clean-up before the other processes are stopped.
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  done
  [ -n "$bench_work" ] && rm -rf "$bench_work"
  [ -n "$bench_memory" ] && rm -rf "$bench_memory"
  return 0
}
bench_begin() {
  trap bench_cleanup EXIT
  trap 'exit 130' INT TERM
  bench_work=$(mktemp -d "${TMPDIR:-/tmp}/veze-bench.XXXXXX")
  if [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ]; then
    bench_memory=$(mktemp -d /dev/shm/veze-bench.XXXXXX)
  fi
}

load_average() { cut -d' ' -f1-3 /proc/loadavg; }

# An isolated user (home, config, keystore) and a fresh device bundle. The
# key is random and lives only in the temporary folder.
provision_user() {
  export HOME="$bench_work/home" XDG_CONFIG_HOME="$bench_work/config" VEZE_KEYSTORE=file://
  unset VEZE_SESSION_ID VEZE_DEV_CONNECT_TO LOCALAPPDATA || true
  mkdir -p "$HOME" "$XDG_CONFIG_HOME"
  bundle="$bench_work/bundle.json"
  (
    umask 077
    printf '{"user_id":"bench-user","device_hash":"%s","session_key_hex":"%s","issued_at_unix":%s}' \
      "$(openssl rand -hex 32)" "$(openssl rand -hex 32)" "$(date +%s)" >"$bundle"
  )
}

# new_data_home NAME [memory]: a LOCALAPPDATA of its own holding the bundle,
# so that each measured case keeps its own spool; on tmpfs when asked.
# Prints the folder.
new_data_home() {
  local home="$bench_work/$1"
  [ "${2:-}" = memory ] && home="$bench_memory/$1"
  mkdir -p "$home/veze"
  chmod 700 "$home/veze"
  cp -p "$bundle" "$home/veze/bundle.json"
  printf '%s\n' "$home"
}

# start_engine NAME [devengine flags...]: a development engine trusting the
# bundle on a free loopback port; sets engine_addr to 127.0.0.1:<port>.
start_engine() {
  local name=$1 out="$bench_work/engine-$1.out" line=""
  shift
  "$devengine" --listen 127.0.0.1:0 --bundle "$bundle" \
    --log "$bench_work/engine-$name.log" "$@" >"$out" 2>"$bench_work/engine-$name.err" &
  engine_pids+=($!)
  for _ in $(seq 1 100); do
    line=$(head -n 1 "$out" 2>/dev/null)
    [ -n "$line" ] && break
    sleep 0.05
  done
  [ -n "$line" ] || die "engine $name did not start: $(cat "$bench_work/engine-$name.err")"
  engine_addr=${line#listening on }
}

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# start_relay DELAY_MS TARGET: the delay relay (script DELAY_RELAY) on a
# free loopback port in front of TARGET, delaying each direction by
# DELAY_MS; sets relay_addr.
start_relay() {
  local port out="$bench_work/relay-$1.out" line=""
  port=$(free_port)
  python3 "$DELAY_RELAY" "$port" "$2" "$1" >"$out" 2>&1 &
  engine_pids+=($!)
  for _ in $(seq 1 100); do
    line=$(head -n 1 "$out" 2>/dev/null)
    [ -n "$line" ] && break
    sleep 0.05
  done
  [ -n "$line" ] || die "relay with $1 ms did not start: $(cat "$out")"
  # shellcheck disable=SC2034  # read by the script that sources this one
  relay_addr=127.0.0.1:$port
}

port_refuses() { ! (exec 3<>"/dev/tcp/${1%:*}/${1##*:}") 2>/dev/null; }

# Sets dead_addr to a loopback address whose port refuses connections: an
# engine's port, once that engine has stopped.
find_dead_address() {
  local pid
  start_engine dead
  pid=${engine_pids[-1]}
  kill "$pid" && wait "$pid" 2>/dev/null
  unset 'engine_pids[-1]'
  dead_addr=$engine_addr
  port_refuses "$dead_addr" || die "$dead_addr still accepts connections"
}

# emit_command DATA_HOME ENGINE_ADDR: the hook line Claude Code runs for a
# UserPromptSubmit event, its document on stdin.
emit_command() {
  printf 'LOCALAPPDATA=%q VEZE_DEV_CONNECT_TO=%q %q emit --event UserPromptSubmit --tool claude-code < %q' \
    "$1" "$2" "$veze" "$hook_documents/UserPromptSubmit.json"
}

# settle_command: a shell line that waits, two seconds at most, until no
# hook of an earlier run is still at work. A hook hands what its answer
# need not wait for (the flush of a failed attempt's record) to a detached
# `sync` and exits: a measured run then does not share the machine with an
# earlier run's helper.
settle_command() {
  printf 'for _ in $(seq 1 400); do pgrep -f -- %q >/dev/null || pgrep -f -- %q >/dev/null || break; sleep 0.005; done' \
    "^$veze emit" "^/bin/sync -- "
}
# settled PREPARE: PREPARE, once earlier hooks are done.
settled() { printf '%s; %s' "$(settle_command)" "$1"; }

pending_count() { find "$1/veze/spool/pending" -name '*.json' 2>/dev/null | wc -l; }

# capture_packet DATA_HOME: runs one emit against a dead port and keeps the
# signal packet it queued as $bench_work/packet.json; sets packet_session.
# The spool's copy is the exact body veze posts.
capture_packet() {
  local home=$1 entry
  (eval "$(emit_command "$home" "$dead_addr")") >/dev/null 2>&1
  entry=$(grep -l '"kind":"signal"' "$home"/veze/spool/pending/*.json | head -n 1)
  [ -n "$entry" ] || die "no signal packet was queued"
  sed -n 's/.*"body_b64":"\([^"]*\)".*/\1/p' "$entry" | base64 -d >"$bench_work/packet.json"
  packet_session=$(sed -n 's/.*"session_id":"\([^"]*\)".*/\1/p' "$entry")
  rm -rf "$home/veze/spool"
}

# curl_command ENGINE_ADDR: one POST of the captured packet to the engine,
# trusting the test CA only; its signing headers come from the file that
# curl_prepare_command writes before each run, outside the timing.
curl_command() {
  printf 'curl -sS --fail --tlsv1.3 -o /dev/null --cacert %q --connect-to %q -H @%q --data-binary @%q %q' \
    "$bench_root/tests/pki/ca.pem" "engine.veze.localhost:443:$1" "$bench_work/curl-headers" \
    "$bench_work/packet.json" "https://engine.veze.localhost/signal"
}
curl_prepare_command() {
  printf 'bash %q %q %q %q > %q' "$bench_root/bench/sign_headers.sh" "$bundle" "$packet_session" \
    "$bench_work/packet.json" "$bench_work/curl-headers"
}

# run_hyperfine OUT ARGS...: hyperfine in ROUNDS rounds, each running every
# command RUNS/ROUNDS times, so that a change of the machine's load during
# the measurement falls on all commands alike rather than on whichever ran
# then. OUT pools every run's wall time as "name<TAB>seconds" lines;
# OUT.cpu each round's mean user+system time, which waits for neither the
# disk nor a busy processor.
run_hyperfine() {
  local out=$1 round per_round warmup json
  shift
  per_round=$(((RUNS + ROUNDS - 1) / ROUNDS))
  [ "$per_round" -ge 2 ] || per_round=2
  : >"$out"
  : >"$out.cpu"
  for round in $(seq 1 "$ROUNDS"); do
    warmup=$([ "$round" -eq 1 ] && echo "$WARMUP" || echo 1)
    json="$out.round$round.json"
    printf 'round %d of %d: %d runs of each command\n' "$round" "$ROUNDS" "$per_round"
    # Its warnings about outliers say only that the machine is busy.
    hyperfine --style none --warmup "$warmup" --runs "$per_round" --export-json "$json" "$@" \
      >"$out.log" 2>&1 || die "hyperfine failed: $(cat "$out.log")"
    awk -v cpu="$out.cpu" '
      /^ *"command": "/ { sub(/^ *"command": "/, ""); sub(/",$/, ""); name = $0 }
      /^ *"user": / { sub(/^[^:]*: /, ""); user = $0 + 0 }
      /^ *"system": / { sub(/^[^:]*: /, ""); print name "\t" user + $0 >>cpu }
      /^ *"times": \[/ { inside = 1; next }
      inside && /\]/ { inside = 0 }
      inside { gsub(/[ ,]/, ""); print name "\t" $0 }' "$json" >>"$out"
  done
}

# stats_ms OUT NAME: "median q1 q3 count cpu" of NAME's runs, in
# milliseconds; cpu is the mean user+system time.
stats_ms() {
  local cpu
  cpu=$(awk -F'\t' -v name="$2" '$1 == name { sum += $2; n++ } END { if (n) printf "%.2f", sum / n * 1000 }' \
    "$1.cpu")
  awk -F'\t' -v name="$2" '$1 == name { print $2 }' "$1" | sort -g | awk -v cpu="$cpu" '
    { v[NR] = $1 * 1000 }
    END {
      if (NR == 0) exit 1
      median = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf "%.2f %.2f %.2f %d %s\n", median, v[int((NR - 1) * 0.25) + 1], v[int((NR - 1) * 0.75) + 1], NR, cpu
    }'
}
median_ms() { stats_ms "$1" "$2" | cut -d' ' -f1; }
cpu_ms() { stats_ms "$1" "$2" | cut -d' ' -f5; }

# print_medians OUT: one line per command, in the order they ran.
print_medians() {
  local name median q1 q3 count cpu
  awk -F'\t' '!seen[$1]++ { print $1 }' "$1" | while IFS= read -r name; do
    read -r median q1 q3 count cpu < <(stats_ms "$1" "$name")
    printf '  %-40s median %7.2f ms (middle half %6.2f-%6.2f, %d runs)  cpu %6.2f ms\n' \
      "$name" "$median" "$q1" "$q3" "$count" "$cpu"
  done
}

# print_ratio OUT LABEL NUMERATOR DENOMINATOR [TARGET]: ratio of the wall
# time medians, judged against TARGET, and of the CPU times beside it.
print_ratio() {
  local times=$1 label=$2
  awk -v label="$label" -v a="$(median_ms "$times" "$3")" -v b="$(median_ms "$times" "$4")" \
    -v ca="$(cpu_ms "$times" "$3")" -v cb="$(cpu_ms "$times" "$4")" -v target="${5:-}" 'BEGIN {
    ratio = a / b
    verdict = target == "" ? "" : sprintf("target <= %.1fx: %s", target, ratio <= target ? "met" : "NOT met")
    printf "  %-52s %5.2fx  (cpu %5.2fx)  %s\n", label, ratio, ca / cb, verdict
  }'
}
