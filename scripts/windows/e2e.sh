#!/usr/bin/env bash
# veze.exe under Wine as a Windows user meets it, against the development
# engine running natively on loopback: the version line, `connect
# claude-code` writing Windows paths into the Wine user's profile, the
# recorded Claude Code hook sequence, an engine outage and the replay, and
# the Copilot finaliser working on after the hook that started it has
# exited. Source wine-prefix.sh first (scripts/test-windows.sh does).
# Exits non-zero when any step did not happen.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
exe="$root/build/windows/veze.exe"
engine_bin="${VEZE_DEVENGINE:-$root/build/dev/veze-devengine}"
[ -x "$engine_bin" ] || cmake --build --preset dev --target veze-devengine >/dev/null

work=$(mktemp -d)
engine_pid=""
cleanup() {
  [ -n "$engine_pid" ] && kill "$engine_pid" 2>/dev/null && wait "$engine_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

step() { printf '\n== windows e2e: %s\n' "$*"; }
die() { printf 'windows e2e: FAILED: %s\n' "$*" >&2; exit 1; }
veze() { timeout 60 wine "$exe" "$@"; }
# Wine's own errors stay visible here, so a failing step shows what Wine
# made of it.
export WINEDEBUG=-all,err+all

# Wine fills USERPROFILE and LOCALAPPDATA from its prefix whatever the
# environment says, so the run uses the Wine user's own folders, emptied.
win_var() { timeout 60 wine cmd /c echo "%$1%" </dev/null | tr -d '\r'; }
profile=$(winepath -u "$(win_var USERPROFILE)")
local_app=$(winepath -u "$(win_var LOCALAPPDATA)")
data="$local_app/veze"
rm -rf "$profile/.claude" "$profile/.copilot" "$data"
mkdir -p "$data"

export VEZE_KEYSTORE=file://
unset VEZE_SESSION_ID || true
umask 077
printf '{"user_id":"e2e-user","device_hash":"%s","session_key_hex":"%s","issued_at_unix":%s}' \
  "$(openssl rand -hex 32)" "$(openssl rand -hex 32)" "$(date +%s)" >"$data/bundle.json"

# shellcheck source=scripts/dev-engine.sh
. "$root/scripts/dev-engine.sh"

run_hook() {
  set +e
  last_answer=$(veze emit --event "$2" --tool "$1" <"$3" 2>"$work/stderr")
  status=$?
  set -e
}

hook() {
  local tool=$1 event=$2 input=$3 status
  run_hook "$tool" "$event" "$input"
  # veze says why whenever it fails; a status of 1 with no word on either
  # stream is a Wine process that never got as far as veze's own code.
  if [ "$status" -eq 1 ] && [ -z "$last_answer" ] && [ ! -s "$work/stderr" ]; then
    echo "windows e2e: Wine ended $tool $event with status 1 before veze ran; one more try" >&2
    run_hook "$tool" "$event" "$input"
  fi
  printf '%-12s %-17s exit %d  answer: %s\n' "$tool" "$event" "$status" "$last_answer"
  [ "$status" -eq 0 ] || die "$tool $event exited with $status: $(cat "$work/stderr")"
}

step "version"
veze version >"$work/version"
od -c "$work/version" | grep -q '\\r' && die "the version line carries a carriage return"
grep -Eqx 'veze v[0-9][^ ]* \(windows/amd64\)' "$work/version" || die "version printed: $(cat "$work/version")"
cat "$work/version"

start_engine 127.0.0.1:0

step "connect claude-code"
veze connect claude-code
settings="$profile/.claude/settings.json"
[ -f "$settings" ] || die "connect wrote no $settings"
python3 - "$settings" <<'PY' || die "the hook lines do not start veze.exe by its Windows path"
import json, re, sys
groups = json.load(open(sys.argv[1]))["hooks"]["PreToolUse"]
command = groups[-1]["hooks"][0]["command"]
print("hook line:", command)
sys.exit(0 if re.search(r'[A-Za-z]:\\.*veze\.exe', command) else 1)
PY

step "the recorded Claude Code session, hook by hook"
for event in SessionStart UserPromptSubmit PreToolUse PostToolUse PreCompact Stop SessionEnd; do
  hook claude-code "$event" "demo/claude-code/$event.json"
  if [ "$event" = SessionStart ]; then
    [ -f "$data/session.json" ] || die "SessionStart left no session record"
  fi
done
[ ! -f "$data/session.json" ] || die "SessionEnd did not clear the session record"
for type in session-start user-prompt post-tool pre-compact session-end firewall/verdict; do
  grep -q "$type" "$work/engine.log" || die "the engine did not receive $type"
done
[ "$(pending)" -eq 0 ] || die "the spool is not empty while the engine is up"

step "the engine goes down: neutral replies, the spool keeps the signals"
addr=$engine_addr
stop_engine
for event in UserPromptSubmit PostToolUse; do
  hook claude-code "$event" "demo/claude-code/$event.json"
  case "$last_answer" in *agent-spooled*) ;; *) die "$event did not get the neutral reply" ;; esac
done
[ "$(pending)" -ge 2 ] || die "the spool did not keep the undelivered signals"

step "the engine is back: the next hook replays the spool"
start_engine "$addr"
sleep 1.1 # the first retry of a spooled entry waits one second
hook claude-code UserPromptSubmit demo/claude-code/UserPromptSubmit.json
[ "$(pending)" -eq 0 ] || die "replay left $(pending) entries in the spool"
grep -q replay "$work/engine.log" || die "the engine saw no replay"

step "the Copilot finaliser outlives the SessionEnd hook"
session=aa8b2d8b-e828-427e-8fd0-43a46763cc32
events="$profile/.copilot/session-state/$session/events.jsonl"
mkdir -p "$(dirname "$events")"
cp tests/telemetry/testdata/copilot-events.jsonl "$events"
printf '{"session_id":"%s","hook_event_name":"SessionEnd"}' "$session" >"$work/session-end.json"
hook copilot SessionEnd "$work/session-end.json"
# Only now, with the hook process gone, does the shutdown usage appear.
printf '%s\n' '{"type":"session.shutdown","data":{"currentModel":"gpt-4.1","modelMetrics":{"gpt-4.1":{"requests":{"count":1},"usage":{"inputTokens":7,"outputTokens":2}}}}}' >>"$events"
for _ in $(seq 1 300); do
  grep -q session-refinalize "$work/engine.log" && break
  sleep 0.1
done
grep -q session-refinalize "$work/engine.log" || die "the detached finaliser sent no refinalize signal"
echo "refinalize signal received after the hook had exited"

step "passed"
