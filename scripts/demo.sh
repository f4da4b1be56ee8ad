#!/usr/bin/env bash
# End-to-end demo: `veze connect claude-code` in a temporary home, then a real
# headless Claude Code session (the pinned CLI from npm, driven by the local
# scripted model) whose hooks reach the development engine. Where npm cannot
# fetch the CLI the demo says so and replays the recorded hook documents of a
# Claude Code session instead. Then the engine goes down (replies stay
# neutral, the spool grows) and comes back (replay empties the spool).
# Exits non-zero when any step did not happen.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
preset=${VEZE_DEMO_PRESET:-dev}
build="$root/build/$preset"

if [ ! -x "$build/veze" ] || [ ! -x "$build/veze-devengine" ]; then
  bash scripts/bootstrap.sh
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target veze veze-devengine
fi
veze="$build/veze"

work=$(mktemp -d)
engine_pid=""
model_pid=""
cleanup() {
  [ -n "$engine_pid" ] && kill "$engine_pid" 2>/dev/null && wait "$engine_pid" 2>/dev/null || true
  [ -n "$model_pid" ] && kill "$model_pid" 2>/dev/null && wait "$model_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

step() { printf '\n\033[1m== %s\033[0m\n' "$*"; }
die() { printf 'demo: FAILED: %s\n' "$*" >&2; exit 1; }

# The pinned Claude Code CLI, fetched before HOME moves (its cache lives in
# the real home); empty when npm or node cannot provide it.
claude_bin=""
if command -v node >/dev/null 2>&1 && ai_bin=$(bash scripts/ai-clis.sh 2>"$work/ai-clis.err"); then
  claude_bin="$ai_bin/claude"
fi

# An isolated user: home, config and data directory in the temp folder.
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" LOCALAPPDATA="$work/local"
export VEZE_KEYSTORE=file://
unset VEZE_SESSION_ID || true
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$LOCALAPPDATA/veze"
chmod 700 "$LOCALAPPDATA/veze"
data="$LOCALAPPDATA/veze"

step "Provisioning a device bundle"
umask 077
printf '{"user_id":"demo-user","device_hash":"%s","session_key_hex":"%s","issued_at_unix":%s}' \
  "$(openssl rand -hex 32)" "$(openssl rand -hex 32)" "$(date +%s)" >"$data/bundle.json"
echo "bundle written to $data/bundle.json (0600; the key is not shown)"

engine_bin="$build/veze-devengine"
# shellcheck source=scripts/dev-engine.sh
. "$root/scripts/dev-engine.sh"
received() { wc -l <"$work/engine.log" 2>/dev/null || echo 0; }

# Runs one hook exactly as Claude Code does: the hook line, the JSON on stdin.
hook() {
  local event=$1
  local answer status
  set +e
  answer=$("$veze" emit --event "$event" --tool claude-code <"demo/claude-code/$event.json" 2>"$work/stderr")
  status=$?
  set -e
  printf '%-17s exit %d  answer: %s\n' "$event" "$status" "$answer"
  [ -s "$work/stderr" ] && sed 's/^/                  stderr: /' "$work/stderr"
  [ "$status" -eq 0 ] || die "$event exited with $status"
  last_answer=$answer
}

step "Starting the development engine"
start_engine 127.0.0.1:0
echo "engine on $engine_addr (TLS with the test CA, key-pinned)"

step "Connecting Claude Code"
"$veze" connect claude-code
echo "hook line for PreToolUse: $(python3 -c '
import json, sys
groups = json.load(open(sys.argv[1]))["hooks"]["PreToolUse"]
print(groups[-1]["hooks"][0]["command"])' "$HOME/.claude/settings.json")"

expected_signals="session-start user-prompt post-tool session-end"
real_session=""
if [ -n "$claude_bin" ]; then
  step "A real headless Claude Code session against the scripted model"
  node tools/scripted-model/server.mjs --port 0 --log "$work/model.log" >"$work/model.out" 2>&1 &
  model_pid=$!
  for _ in $(seq 1 100); do
    grep -q '^listening ' "$work/model.out" 2>/dev/null && break
    sleep 0.05
  done
  model_port=$(sed -n 's/^listening //p' "$work/model.out")
  mkdir -p "$work/project" && printf 'scratch\n' >"$work/project/README.md"
  if [ -n "$model_port" ] && (cd "$work/project" &&
    ANTHROPIC_BASE_URL="http://127.0.0.1:$model_port" ANTHROPIC_API_KEY=sk-scripted \
      CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1 \
      timeout 300 "$claude_bin" -p "List the files here, then say done." >"$work/claude.out" 2>"$work/claude.err"); then
    sed 's/^/  claude: /' "$work/claude.out"
    echo "  model calls answered: $(wc -l <"$work/model.log")"
    real_session=yes
  else
    echo "the real Claude Code session did not run: $(tail -n 3 "$work/claude.err" 2>/dev/null)"
  fi
else
  step "Claude Code CLI unavailable"
  echo "npm could not provide the pinned Claude Code CLI ($(cat "$work/ai-clis.err" 2>/dev/null || echo "node not found"))"
fi

if [ -z "$real_session" ]; then
  step "A recorded Claude Code session, hook by hook"
  for event in SessionStart UserPromptSubmit PreToolUse PostToolUse PreCompact Stop SessionEnd; do
    hook "$event"
    if [ "$event" = SessionStart ]; then
      [ -f "$data/session.json" ] || die "SessionStart left no session record"
      echo "                  session record: $(cat "$data/session.json")"
    fi
  done
  [ ! -f "$data/session.json" ] || die "SessionEnd did not clear the session record"
  expected_signals="$expected_signals pre-compact"
fi

step "What the engine received"
python3 - "$work/engine.log" <<'PY'
import json, sys
for line in open(sys.argv[1]):
    r = json.loads(line)
    body = r.get("body")
    try:
        body = json.loads(body)
    except Exception:
        pass
    kind, extra = "", ""
    if isinstance(body, dict):
        kind = body.get("signal_type") or body.get("outcome") or body.get("attack_class") or ""
        if body.get("attack_class"):
            extra = " host_class=" + body["metadata"]["host_class"]
        elif r.get("path", "").endswith("/telemetry"):
            kind = f'turn {body.get("model", "")}'
            extra = f' in={body.get("tokens_in", 0)} out={body.get("tokens_out", 0)}'
            extra += f' cache_read={body.get("cache_tokens_read", 0)}'
            extra += f' cache_creation={body.get("cache_creation_tokens", 0)}'
    print(f'  {r.get("host","")}{r.get("path","")}  {kind}{extra}')
PY
if [ -z "$real_session" ]; then
  grep -q '"firewall/verdict\|/firewall/verdict' "$work/engine.log" || die "no firewall verdict reached the engine"
fi
for type in $expected_signals; do
  grep -q "$type" "$work/engine.log" || die "the engine did not receive a $type signal"
done
[ "$(pending)" -eq 0 ] || die "the spool is not empty while the engine is up"

step "The engine goes down: hooks still answer at once, the spool keeps the signals"
addr=$engine_addr
stop_engine
for event in UserPromptSubmit PostToolUse; do
  hook "$event"
  case "$last_answer" in *agent-spooled*) ;; *) die "$event did not get the neutral reply" ;; esac
done
echo "pending in the spool: $(pending)"
[ "$(pending)" -ge 2 ] || die "the spool did not keep the undelivered signals"

step "The engine is back: the next hook replays the spool"
start_engine "$addr"
sleep 1.1  # the first retry of a spooled entry waits one second
hook UserPromptSubmit
echo "pending in the spool: $(pending)"
[ "$(pending)" -eq 0 ] || die "replay left entries in the spool"
grep -q 'replay' "$work/engine.log" || die "the engine saw no replay event"

step "Demo complete"
