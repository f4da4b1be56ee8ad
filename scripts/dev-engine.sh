# Sourced by the scripts that drive a veze binary against the development
# engine. The caller sets engine_bin, work and data, and defines die.

# start_engine LISTEN: starts the engine on LISTEN (host:port, port 0 for any)
# and points veze at it through VEZE_DEV_CONNECT_TO; engine_addr is where it
# listens.
start_engine() {
  : >"$work/engine.out"
  "$engine_bin" --listen "$1" --bundle "$data/bundle.json" --log "$work/engine.log" \
    >"$work/engine.out" 2>"$work/engine.err" &
  engine_pid=$!
  for _ in $(seq 1 100); do
    grep -q '^listening on ' "$work/engine.out" 2>/dev/null && break
    sleep 0.05
  done
  local line
  line=$(head -n 1 "$work/engine.out")
  [ -n "$line" ] || die "development engine did not start: $(cat "$work/engine.err")"
  engine_addr=${line#listening on }
  export VEZE_DEV_CONNECT_TO="$engine_addr"
}

stop_engine() {
  kill "$engine_pid" && wait "$engine_pid" 2>/dev/null || true
  engine_pid=""
}

# The signals waiting in the spool.
pending() { find "$data/spool/pending" -name '*.json' 2>/dev/null | wc -l; }
