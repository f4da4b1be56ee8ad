#!/usr/bin/env bash
# Installs the pinned AI coding CLIs that the end-to-end tests drive, and
# prints the folder holding their executables. Safe to run again: an install
# of the same versions is reused. Exits 3 with "ai-clis: skipped: <reason>"
# on stderr when npm is missing or cannot fetch them.
set -euo pipefail

packages=("@anthropic-ai/claude-code@2.1.347" "@github/copilot@1.0.102" "opencode-ai@1.19.5")
root="${VEZE_AI_CLIS:-$HOME/.cache/veze-ai-clis}"
stamp="$root/.installed"

skip() {
  echo "ai-clis: skipped: $1" >&2
  exit 3
}

if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "${packages[*]}" ] &&
  [ -x "$root/bin/claude" ] && [ -x "$root/bin/copilot" ]; then
  echo "$root/bin"
  exit 0
fi

command -v npm >/dev/null 2>&1 || skip "npm not found"
mkdir -p "$root"
log="$root/npm-install.log"
if ! nice -n 10 timeout 600 npm install --global --prefix "$root" --no-audit --no-fund \
  --fetch-retries 1 --fetch-timeout 60000 "${packages[@]}" >"$log" 2>&1; then
  skip "npm install failed: $(grep -m 1 'npm error' "$log" || tail -n 1 "$log") (log: $log)"
fi
[ -x "$root/bin/claude" ] && [ -x "$root/bin/copilot" ] || skip "npm installed no claude/copilot executables"
echo "${packages[*]}" >"$stamp"
echo "$root/bin"
