#!/usr/bin/env bash
# `veze status --inline`, which Claude Code runs as its status line after
# every message, against `veze version`, whole process: the fragment must
# cost no more than 1.5 times the bare start-up. The user has a session with
# a budget, a spool with pending entries and a few tools installed, so every
# part of the fragment is computed; PATH is the caller's own, as detection
# searches it for a dozen programs. Also checks that the fragment makes no
# network call (strace).
#
# Usage: bench/status.sh   (BUILD_DIR, RUNS, ROUNDS, WARMUP as in bench/lib.sh)
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"

ensure_built veze
require_tools hyperfine
bench_begin
provision_user
data_home=$(new_data_home status)
export LOCALAPPDATA="$data_home"
mkdir -p "$HOME/.claude" "$HOME/.copilot" "$HOME/.vscode/extensions/github.copilot-1.250.0" "$XDG_CONFIG_HOME/nvim"
printf '{"session_id":"%s","token_budget":200000,"context_pct":71.5}' "$(cat /proc/sys/kernel/random/uuid)" \
  >"$data_home/veze/session.json"
# Three queued requests against an engine that refuses connections.
find_dead_address
for _ in 1 2 3; do
  (eval "$(emit_command "$data_home" "$dead_addr")") >/dev/null 2>&1 || true
done
echo "fragment: $("$veze" status --inline)"
echo "pending entries: $(pending_count "$data_home")"
echo "load average before: $(load_average)"

times="$bench_work/status.times"
run_hyperfine "$times" -N \
  -n "veze version" "$veze version" \
  -n "veze status --inline" "$veze status --inline" \
  -n "veze status" "$veze status"
echo "load average after: $(load_average)"

echo
echo "Medians of wall time over all rounds; cpu = mean user+system time:"
print_medians "$times"
echo "Ratios of medians:"
print_ratio "$times" "veze status --inline / veze version" "veze status --inline" "veze version" 1.5
print_ratio "$times" "veze status / veze version" "veze status" "veze version"

if command -v strace >/dev/null; then
  strace -f -qq -e trace=%network -o "$bench_work/inline.strace" "$veze" status --inline >/dev/null
  echo "network calls of status --inline: $(grep -c . "$bench_work/inline.strace" || true)"
else
  echo "strace is not installed: network calls not checked"
fi
