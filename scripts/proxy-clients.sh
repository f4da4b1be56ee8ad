#!/usr/bin/env bash
# The providers' official SDKs (npm "openai" and "@anthropic-ai/sdk") drive
# `veze proxy` in front of a local provider stand-in, with the development
# engine receiving the usage reports. Installs the SDKs into build/; skips
# with a message when npm cannot fetch them.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD_DIR:-$root/build/dev}
clients=$root/build/proxy-clients

if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "proxy-clients: SKIPPED (node or npm not installed)"
  exit 0
fi
mkdir -p "$clients"
cp tools/proxy-clients/package.json "$clients/"
if ! (cd "$clients" && timeout 300 npm install --no-audit --no-fund --silent >/dev/null 2>&1); then
  echo "proxy-clients: SKIPPED (npm could not fetch the SDKs)"
  exit 0
fi
if [ ! -x "$build/veze" ] || [ ! -x "$build/veze-devengine" ]; then
  cmake --build "$build" --target veze veze-devengine
fi

work=$(mktemp -d)
engine_pid=""
cleanup() {
  [ -n "$engine_pid" ] && kill "$engine_pid" 2>/dev/null && wait "$engine_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" LOCALAPPDATA="$work/local" VEZE_KEYSTORE=file://
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$LOCALAPPDATA/veze"
chmod 700 "$LOCALAPPDATA/veze"
umask 077
printf '{"user_id":"sdk-user","device_hash":"%s","session_key_hex":"%s","issued_at_unix":%s}' \
  "$(openssl rand -hex 32)" "$(openssl rand -hex 32)" "$(date +%s)" >"$LOCALAPPDATA/veze/bundle.json"

"$build/veze-devengine" --listen 127.0.0.1:0 --bundle "$LOCALAPPDATA/veze/bundle.json" --log "$work/engine.log" \
  >"$work/engine.out" 2>"$work/engine.err" &
engine_pid=$!
for _ in $(seq 1 100); do
  grep -q '^listening on ' "$work/engine.out" 2>/dev/null && break
  sleep 0.05
done
line=$(head -n 1 "$work/engine.out")
[ -n "$line" ] || { echo "proxy-clients: development engine did not start" >&2; exit 1; }
export VEZE_DEV_CONNECT_TO=${line#listening on }
touch "$work/engine.log"

NODE_PATH="$clients/node_modules" node tools/proxy-clients/drive.mjs "$build/veze" "$work/engine.log"
