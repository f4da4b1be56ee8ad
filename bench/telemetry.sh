#!/usr/bin/env bash
# Transcript telemetry on a large Claude Code transcript, whole process, side
# by side in one hyperfine run: `veze emit --telemetry` reading the whole
# file (every turn already in the cursor, no scan mark), the same with the
# scan mark of the previous run, and with 50 KB appended since; against
# `grep -ac '"assistant"'` on the same file, `veze version`, and ccusage
# where npm can fetch it. Prints veze's peak memory for the whole-file read,
# and first checks on a smaller transcript that the usage veze sends adds up
# to the generator's totals and compares them with ccusage's.
#
# Usage: bench/telemetry.sh   (SIZE_MB, default 100; BUILD_DIR, RUNS, ROUNDS,
#        WARMUP as in bench/lib.sh; CCUSAGE, default "ccusage@20.0.24", the last 20.x with a native linux-x64 build)
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"

SIZE_MB=${SIZE_MB:-100}
CCUSAGE=${CCUSAGE:-ccusage@20.0.24}
session=5b3e1c2a-7d4f-4a8e-9c1b-2f6d8e0a4b71
generator="$bench_root/bench/telemetry_transcript.py"

ensure_built veze veze-devengine
require_tools hyperfine grep python3 sha256sum
real_home=$HOME
bench_begin
provision_user
start_engine up
home=$(new_data_home telemetry)

cursor_of() { printf '%s/veze/telemetry-cursors/%s.json' "$home" "$(printf '%s' "$1" | sha256sum | cut -d' ' -f1)"; }
telemetry_command() {
  printf 'LOCALAPPDATA=%q VEZE_DEV_CONNECT_TO=%q %q emit --telemetry --session %q --transcript %q < /dev/null' \
    "$home" "$engine_addr" "$veze" "$session" "$1"
}
# Peak resident memory of one command, in MiB.
peak_mib() {
  python3 -c 'import resource, subprocess, sys
subprocess.run(sys.argv[1], shell=True, check=True, stdout=subprocess.DEVNULL)
print("%.1f" % (resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024))' "$1"
}

# ccusage, installed once into a cache folder; empty when npm cannot fetch it.
ccusage_bin=""
ccusage_dir="${VEZE_BENCH_CACHE:-$real_home/.cache}/veze-bench-ccusage"
if command -v npm >/dev/null; then
  if [ ! -x "$ccusage_dir/bin/ccusage" ]; then
    nice -n 10 timeout 300 npm install --global --prefix "$ccusage_dir" --no-audit --no-fund "$CCUSAGE" \
      >"$bench_work/ccusage-install.log" 2>&1 || echo "bench: ccusage skipped: npm could not install $CCUSAGE" >&2
  fi
  [ -x "$ccusage_dir/bin/ccusage" ] && ccusage_bin="$ccusage_dir/bin/ccusage"
fi
ccusage_command() {
  printf 'CLAUDE_CONFIG_DIR=%q %q session --offline --json' "$1" "$ccusage_bin"
}

echo "== Totals on a 5 MB transcript: generator, veze's reports, ccusage"
small_dir="$bench_work/claude-small"
small="$small_dir/projects/-bench-small/$session.jsonl"
mkdir -p "$(dirname "$small")"
python3 "$generator" 5 "$small" >"$bench_work/small-totals.json"
(eval "$(telemetry_command "$small")") || die "veze emit --telemetry failed on the small transcript"
# What veze sent is what the engine logged plus what waits in the spool (a
# post that timed out under load is spooled, and may have reached the
# engine as well): each turn is counted once, by its id, wherever it is.
python3 - "$bench_work/small-totals.json" "$bench_work/engine-up.log" "$home/veze/spool/pending" <<'PY'
import base64, glob, json, os, sys
totals = json.load(open(sys.argv[1]))
bodies, delivered, twice, spooled = {}, 0, 0, 0
for line in open(sys.argv[2]):
    entry = json.loads(line)
    if entry.get("path") == "/telemetry" and entry.get("status", 200) < 400:
        body = json.loads(entry["body"])
        delivered += body["turn_uuid"] not in bodies
        twice += body["turn_uuid"] in bodies
        bodies.setdefault(body["turn_uuid"], body)
for name in sorted(glob.glob(os.path.join(sys.argv[3], "*.json"))):
    entry = json.load(open(name))
    if entry.get("path") == "/telemetry":
        body = json.loads(base64.b64decode(entry["body_b64"]))
        spooled += body["turn_uuid"] not in bodies
        bodies.setdefault(body["turn_uuid"], body)
sums = {"calls": 0, "input_tokens": 0, "cache_creation_input_tokens": 0, "cache_read_input_tokens": 0, "output_tokens": 0}
for body in bodies.values():
    sums["calls"] += 1
    sums["input_tokens"] += body["tokens_in"] - body.get("cache_creation_tokens", 0)
    sums["cache_creation_input_tokens"] += body.get("cache_creation_tokens", 0)
    sums["cache_read_input_tokens"] += body.get("cache_tokens_read", 0)
    sums["output_tokens"] += body["tokens_out"]
print("  generator:", json.dumps(totals))
print("  veze sent:", json.dumps(sums), "(equal)" if sums == totals and not twice else "(DIFFERENT)",
      f"({delivered} turns delivered, {twice} of them again, {spooled} only in the spool)")
PY
if [ -n "$ccusage_bin" ]; then
  printf '  ccusage:   '
  eval "$(ccusage_command "$small_dir")" | python3 -c 'import json, sys
s = json.load(sys.stdin)["totals"]
print(json.dumps({k: s.get(k) for k in ("inputTokens", "cacheCreationTokens", "cacheReadTokens", "outputTokens")}))'
fi

echo
echo "== ${SIZE_MB} MB transcript, every turn already in the cursor"
big_dir="$bench_work/claude-big"
big="$big_dir/projects/-bench-big/$session.jsonl"
mkdir -p "$(dirname "$big")" "$home/veze/telemetry-cursors"
python3 "$generator" "$SIZE_MB" "$big" --cursor "$(cursor_of "$big")" >/dev/null
mark="$(cursor_of "$big")"
mark="${mark%.json}.scan"
echo "transcript: $(du -m "$big" | cut -f1) MB, $(grep -ac '"assistant"' "$big") assistant lines"
echo "peak memory of a whole-file read: $(rm -f "$mark"; peak_mib "$(telemetry_command "$big")") MiB"

# The appended case: the same file grown by 50 KB of turns that are also in
# the cursor, so that no run sends anything and each starts from the mark of
# the base file.
grown_dir="$bench_work/claude-grown"
grown="$grown_dir/projects/-bench-grown/$session.jsonl"
mkdir -p "$(dirname "$grown")"
cp "$big" "$grown"
cp "$(cursor_of "$big")" "$(cursor_of "$grown")"
(eval "$(telemetry_command "$grown")")
grown_mark="$(cursor_of "$grown")"
grown_mark="${grown_mark%.json}.scan"
cp "$grown_mark" "$bench_work/grown.scan"
python3 "$generator" 1 "$bench_work/tail.jsonl" --cursor "$bench_work/tail.cursor" >/dev/null
head -c 50000 "$bench_work/tail.jsonl" | sed '$d' >"$bench_work/tail50k.jsonl"
python3 - "$(cursor_of "$grown")" "$bench_work/tail.cursor" <<'PY'
import json, sys
merged = {**json.load(open(sys.argv[1])), **json.load(open(sys.argv[2]))}
open(sys.argv[1], "w").write(json.dumps(dict(sorted(merged.items())), separators=(",", ":")))
PY
reset_grown="truncate -s $(stat -c %s "$grown") $grown && cat $bench_work/tail50k.jsonl >> $grown && cp $bench_work/grown.scan $grown_mark"

# The rescan case reads the same file under another name, so that its
# cursor key and mark are its own.
link="$bench_work/rescan/$session.jsonl"
mkdir -p "$(dirname "$link")"
ln -s "$big" "$link"
cp "$(cursor_of "$big")" "$(cursor_of "$link")"
(eval "$(telemetry_command "$link")")

echo "load average before: $(load_average)"
times="$bench_work/telemetry.times"
# Output goes to a pipe: GNU grep whose output is /dev/null (hyperfine's
# default) stops at the first match instead of counting the whole file.
run_hyperfine "$times" --output=pipe --prepare "rm -f $mark" \
  -n "grep -ac assistant" "grep -ac '\"assistant\"' $big" \
  -n "veze version" "$veze version" \
  -n "veze telemetry, whole file" "$(telemetry_command "$big")" \
  -n "veze telemetry, rescan" "$(telemetry_command "$link")"
appended="$bench_work/appended.times"
run_hyperfine "$appended" --prepare "$reset_grown" \
  -n "veze version" "$veze version" \
  -n "veze telemetry, 50 KB appended" "$(telemetry_command "$grown")"
echo "load average after: $(load_average)"
echo
echo "Medians of wall time over all rounds; cpu = mean user+system time:"
print_medians "$times"
print_medians "$appended"
echo "Ratios of medians:"
print_ratio "$times" "whole file / grep -ac" "veze telemetry, whole file" "grep -ac assistant" 2
print_ratio "$times" "rescan / veze version" "veze telemetry, rescan" "veze version"
print_ratio "$appended" "50 KB appended / veze version" "veze telemetry, 50 KB appended" "veze version" 1.5

if [ -n "$ccusage_bin" ]; then
  echo
  echo "ccusage on the same ${SIZE_MB} MB transcript (3 runs):"
  hyperfine --style basic --runs 3 -n ccusage "$(ccusage_command "$big_dir") > /dev/null" 2>&1 | grep -E 'Time|Range'
  echo "ccusage peak memory: $(peak_mib "$(ccusage_command "$big_dir")") MiB"
fi
