#!/usr/bin/env bash
# Builds veze's static dependencies for one target from Debian's sources
# (`apt-get source`) into a stamped prefix under
# ${VEZE_DEPS_CACHE:-$HOME/.cache/veze-deps}, and prints that prefix as the
# last line of stdout; everything else goes to stderr.
#
# Usage: scripts/deps/build.sh native|windows
#
# The stamp hashes this driver, the target's and recipes' files, the source
# and system package versions and the compilers, so a prefix with a matching
# stamp is reused as it is. A build happens in a work folder and its prefix
# appears under its final name only when complete (one rename), so an
# interrupted build never leaves something that counts as done.
set -euo pipefail

deps_dir=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$deps_dir/../.." && pwd)
target=${1:-}
usage="usage: scripts/deps/build.sh native|windows"
[ -f "$deps_dir/targets/$target.sh" ] || { echo "$usage" >&2; exit 2; }
cache=${VEZE_DEPS_CACHE:-$HOME/.cache/veze-deps}
jobs=${VEZE_DEPS_JOBS:-2}

log() { echo "deps($target): $*" >&2; }
die() { log "$*"; exit 1; }
# step LOG COMMAND...: runs a build step with its output in LOG, shown only
# when the step fails.
step() {
  local out="$work/logs/$1.log"
  shift
  "$@" >>"$out" 2>&1 || { tail -n 40 "$out" >&2; die "failed; the whole output is in $out"; }
}

mkdir -p "$cache"
exec 9>"$cache/.$target.lock"
flock 9
# The work folder and the staging prefix keep stable paths so that ccache
# recognises a rebuild after a recipe change.
work="$cache/.work-$target"
stage="$cache/.stage-$target"

# shellcheck source=scripts/deps/targets/native.sh
source "$deps_dir/targets/$target.sh"

# Reads one recipe into r_* variables, the per-target lists merged in.
load_recipe() {
  unset -f prepare
  local kind source_package system_packages copy cmake_flags configure_flags make_flags
  kind="" source_package="" system_packages=() copy=() cmake_flags=() configure_flags=() make_flags=()
  local -a system_packages_native=() system_packages_windows=() copy_native=() copy_windows=()
  local -a cmake_flags_native=() cmake_flags_windows=() configure_flags_native=() configure_flags_windows=()
  local -a make_flags_native=() make_flags_windows=()
  # shellcheck disable=SC1090
  source "$deps_dir/recipes/$1.sh"
  r_kind=$kind
  r_source=$source_package
  eval 'r_system=("${system_packages[@]}" "${system_packages_'"$target"'[@]}")'
  eval 'r_copy=("${copy[@]}" "${copy_'"$target"'[@]}")'
  eval 'r_cmake=("${cmake_flags[@]}" "${cmake_flags_'"$target"'[@]}")'
  eval 'r_configure=("${configure_flags[@]}" "${configure_flags_'"$target"'[@]}")'
  eval 'r_make=("${make_flags[@]}" "${make_flags_'"$target"'[@]}")'
}

# The tools and packages the recipes copy from, installed when missing.
wanted=("${packages[@]}")
for recipe in "${recipes[@]}"; do
  load_recipe "$recipe"
  wanted+=("${r_system[@]}")
done
bash "$repo/scripts/bootstrap.sh" "${wanted[@]}" >&2

# What the prefix is made of, one line each; its hash names the prefix.
# Contents only: the same recipes in another checkout name the same prefix.
content_hashes() { for file; do sha256sum <"$file"; done; }
inputs() {
  local sources=() versions
  content_hashes "$0" "$deps_dir/targets/$target.sh" "$repo/cmake/toolchains/"*.cmake
  for recipe in "${recipes[@]}"; do
    load_recipe "$recipe"
    content_hashes "$deps_dir/recipes/$recipe.sh"
    [ -z "$r_source" ] || sources+=("$r_source")
    for p in "${r_system[@]}"; do dpkg-query -W "$p"; done
  done
  # One look-up for every source package: apt reads its index once.
  versions=$(apt-get source --print-uris -qq "${sources[@]}" | grep '\.dsc ') ||
    die "no source packages (is deb-src configured? scripts/bootstrap.sh adds it)"
  [ "$(wc -l <<<"$versions")" -eq ${#sources[@]} ] || die "missing source packages among: ${sources[*]}"
  echo "$versions"
  "$cc" --version | head -n1
  "$cxx" --version | head -n1
  cmake --version | head -n1
}
stamp=$(inputs | sha256sum | cut -c1-16)
prefix="$cache/$target-$stamp"
if [ -d "$prefix" ]; then
  log "up to date"
  echo "$prefix"
  exit 0
fi

# Debian's patched source; where the .dsc cannot be fetched (as happens for
# bookworm-security's openssl), the upstream tarball alone.
fetch() {
  local package=$1 tarball
  (cd "$work/src" && apt-get source -qq "$package" >>"$work/logs/fetch.log" 2>&1) && return 0
  log "$package: no Debian source tree, using the upstream tarball"
  (cd "$work/src" && apt-get source -qq --download-only "$package" >>"$work/logs/fetch.log" 2>&1) || true
  tarball=$(find "$work/src" -maxdepth 1 -name "${package}_*.orig.tar.*" ! -name '*.asc' | head -n1)
  [ -n "$tarball" ] || die "$package: could not fetch its source"
  tar -xf "$tarball" -C "$work/src"
}

source_dir() {
  find "$work/src" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -n1
}

build_cmake() {
  local src=$1 name=$2
  step "$name" cmake -S "$src" -B "$work/build/$name" -G Ninja --log-level=WARNING \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$stage" -DCMAKE_INSTALL_LIBDIR=lib \
    -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
    -DCMAKE_PREFIX_PATH="$stage" -DOPENSSL_ROOT_DIR="$stage" -DOPENSSL_USE_STATIC_LIBS=ON \
    -DZLIB_INCLUDE_DIR="$stage/include" -DZLIB_LIBRARY="$stage/lib/libz.a" \
    "${cmake_target_flags[@]}" "${r_cmake[@]}"
  step "$name" cmake --build "$work/build/$name" -j"$jobs"
  step "$name" cmake --install "$work/build/$name"
}

build_openssl() {
  local src=$1
  cd "$src"
  step openssl env CC="$openssl_cc" ./Configure "${openssl_configure[@]}" "${r_configure[@]}" --prefix="$stage"
  step openssl make -j"$jobs" build_libs "${r_make[@]}"
  step openssl make install_dev "${r_make[@]}"
  cd - >/dev/null
}

copy_into_stage() {
  local from=$1 entry
  for entry in "${r_copy[@]}"; do
    mkdir -p "$stage/${entry##*:}"
    cp -r "$from${entry%%:*}" "$stage/${entry##*:}/"
  done
}

log "building into $prefix"
rm -rf "$work" "$stage"
mkdir -p "$work/src" "$work/logs" "$stage"
start=$SECONDS
for recipe in "${recipes[@]}"; do
  load_recipe "$recipe"
  log "$recipe"
  src=""
  if [ -n "$r_source" ]; then
    fetch "$r_source"
    src=$(source_dir "$r_source")
    [ -n "$src" ] || die "$r_source: no source folder after fetching"
    if declare -F prepare >/dev/null; then (cd "$src" && step "$recipe" prepare); fi
  fi
  case $r_kind in
    cmake) build_cmake "$src" "$recipe" ;;
    openssl) build_openssl "$src" ;;
    copy) copy_into_stage "" ;;
    copy_source) copy_into_stage "$src/" ;;
    *) die "$recipe: unknown kind '$r_kind'" ;;
  esac
  log "$recipe done at $((SECONDS - start)) s"
done

# Installed CMake and pkg-config files name the staging prefix; they must
# name the final one.
grep -rlI --null -F "$stage" "$stage" | xargs -0 -r sed -i "s#$stage#$prefix#g"
echo "$stamp" >"$stage/.stamp"
mv -T "$stage" "$prefix"
rm -rf "$work"
log "built in $((SECONDS - start)) s"
echo "$prefix"
