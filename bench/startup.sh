#!/usr/bin/env bash
# Start-up cost of `veze version` and `veze --help`, whole process, against
# a hello-world that loads veze's shared libraries and one that needs only
# libc; then checks that those two commands do no work beyond building the
# command tree: no file but shared libraries opened, no network call
# (strace), no regex compiled and no TLS or libcurl initialised (gdb).
#
# Usage: bench/startup.sh   (BUILD_DIR, RUNS, ROUNDS, WARMUP as in bench/lib.sh)
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"

ensure_built veze bench/hello_libs bench/hello_libc
require_tools hyperfine readelf
bench_begin
hello_libs="$BUILD_DIR/bench/hello_libs"
hello_libc="$BUILD_DIR/bench/hello_libc"

# The floor only means something when it loads exactly veze's libraries.
needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort; }
if ! diff <(needed "$veze") <(needed "$hello_libs") >/dev/null; then
  diff <(needed "$veze") <(needed "$hello_libs") >&2 || true
  die "hello_libs does not need the same shared libraries as veze"
fi
echo "veze needs $(needed "$veze" | wc -l) shared libraries directly, $(ldd "$veze" | grep -c '=>') in its closure"
echo "load average before: $(load_average)"

times="$bench_work/startup.times"
run_hyperfine "$times" -N \
  -n "veze version" "$veze version" \
  -n "veze --help" "$veze --help" \
  -n "hello_libs" "$hello_libs" \
  -n "hello_libc" "$hello_libc"
echo "load average after: $(load_average)"

echo
echo "Medians of wall time over all rounds; cpu = mean user+system time:"
print_medians "$times"
echo "Ratios of medians:"
print_ratio "$times" "veze version / hello_libs" "veze version" "hello_libs" 1.2
print_ratio "$times" "veze --help / hello_libs" "veze --help" "hello_libs" 1.2
print_ratio "$times" "hello_libs / hello_libc (library closure)" "hello_libs" "hello_libc"
print_ratio "$times" "veze version / hello_libc" "veze version" "hello_libc" 2

# File-system calls that name a path other than the loader's (its cache,
# preload list and libraries), as "call(path)"; and every network call.
loader_paths='"[^"]*(\.so(\.[0-9]+)*|/ld\.so\.(cache|preload))"'
network_calls='^(socket|connect|bind|listen|accept|send|recv|[gs]etsockopt|getpeername|getsockname)'
strace_calls() {
  strace -f -qq -e trace=%file,%network -o "$1.raw" "${@:2}" >/dev/null
  sed -E 's/^[0-9]+ +//' "$1.raw" >"$1"
}
path_calls() {
  grep -vE "$loader_paths" "$1" | grep -oE '^[a-z0-9_]+\((AT_FDCWD, )?"[^"]+"' |
    sed '1{/^execve(/d}; s/AT_FDCWD, //; s/$/)/' || true
}
check_syscalls() {
  local trace="$bench_work/veze.strace" floor="$bench_work/hello.strace" opened lookups network own
  strace_calls "$trace" "$veze" "$@"
  strace_calls "$floor" "$hello_libs"
  opened=$(path_calls "$trace" | grep -E '^(open|openat|openat2|creat)\(' || true)
  lookups=$(path_calls "$trace" | grep -vE '^(open|openat|openat2|creat)\(' || true)
  # Look-ups that hello_libs makes too belong to the libraries' constructors.
  own=$(comm -23 <(printf '%s\n' "$lookups" | sed '/^$/d' | sort -u) <(path_calls "$floor" | sort -u))
  network=$(grep -E "$network_calls" "$trace" || true)
  printf '  veze %-7s %3d loader calls; files opened beyond the libraries: %s; network calls: %s\n' "$*" \
    "$(grep -cE "$loader_paths" "$trace" || true)" "${opened:-none}" "${network:-none}"
  [ -z "$lookups" ] || printf '  %14s other path look-ups: %s (%s)\n' "" "$(printf '%s' "$lookups" | paste -sd' ' -)" \
    "$([ -z "$own" ] && echo "hello_libs makes them too: library constructors" || echo "veze's own: $own")"
}

# Functions that must not run: a hit prints CALLED; a name gdb cannot find
# in the loaded libraries stays PENDING and is reported as unchecked.
check_calls() {
  local script="$bench_work/calls.gdb" out="$bench_work/calls.out" fn
  local functions=(re2::RE2::Init curl_global_init curl_easy_init OPENSSL_init_ssl SSL_CTX_new)
  {
    printf 'set breakpoint pending on\nset pagination off\nset confirm off\n'
    for fn in "${functions[@]}"; do
      printf 'break %s\ncommands\nsilent\nprintf "CALLED %s\\n"\ncontinue\nend\n' "$fn" "$fn"
    done
    printf 'break _exit\ncommands\nsilent\ninfo breakpoints\ncontinue\nend\nrun\n'
  } >"$script"
  gdb -batch -nx -x "$script" --args "$veze" "$@" >"$out" 2>&1 </dev/null
  local called pending
  called=$(grep '^CALLED ' "$out" | sort | uniq -c | sed 's/^ *//' | paste -sd, - || true)
  pending=$(grep -c '<PENDING>' "$out" || true)
  printf '  veze %-8s calls into %s: %s%s\n' "$*" "${functions[*]}" "${called:-none}" \
    "$([ "$pending" -gt 0 ] && echo " ($pending names unresolved, not checked)")"
}

echo
echo "What the commands do beyond building the tree:"
if command -v strace >/dev/null; then
  check_syscalls version
  check_syscalls --help
else
  echo "  strace is not installed: system calls not checked"
fi
if command -v gdb >/dev/null; then
  check_calls version
  check_calls --help
else
  echo "  gdb is not installed: regex, TLS and libcurl initialisation not checked"
fi
