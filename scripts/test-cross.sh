#!/usr/bin/env bash
# Cross-builds the library, the C++ test suite and the tool for the other platforms people run
# a JVM on, and runs every test there:
#   mingw32   32-bit Windows (mingw-w64 i686), under wine, with the Windows loader test
#   mingw64   64-bit Windows (mingw-w64 x86-64), under 64-bit wine, the same tests
#   aarch64   64-bit ARM Linux, under qemu user-mode emulation
# With names as arguments, runs only those. Installs what is missing first (including the i386
# architecture that wine32 needs). Wine runs in a throw-away copy of a prefix made once per wine
# version and kept in the user's cache folder. Prints each one's time.
# Each builds the library, its tests and the Windows loader harness, as a unity build (a few
# sources per translation unit: these builds check other platforms, not each source's includes)
# whose tests share one precompiled header of GoogleTest; the tool, whose tests need a POSIX
# host, is left out. Debug information is line tables only (-g1): enough for a backtrace under
# wine or qemu, at a third less compile time than full -g. The tests' own code is compiled at -O1
# (the library they exercise keeps the build's -O2): these builds check the library there.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
all_targets=(mingw32 mingw64 aarch64)
wanted=("$@")
[ ${#wanted[@]} -gt 0 ] || wanted=("${all_targets[@]}")

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
added_architecture=0
if [ "$(dpkg --print-architecture)" != i386 ] &&
  ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo_cmd[@]}" dpkg --add-architecture i386
  added_architecture=1
fi
QIV_APT_UPDATE=$added_architecture bash scripts/install-deps.sh scripts/debian-packages-cross.txt

# jni.h is the same on every system; take it from the JDK that provides javac.
javac_path=$(readlink -f "$(command -v javac)")
jni_include=$(dirname "$(dirname "$javac_path")")/include
[ -f "$jni_include/jni.h" ] || { echo "jni.h not found below $jni_include" >&2; exit 1; }

wine_started=
# A fresh prefix (64-bit, which runs 32-bit programs too) takes wineboot half a minute; one is made
# per set of wine packages, kept under the cache folder, and each run works in a copy of it.
wine_prefix_cache() {
  local key
  key=$(dpkg-query -W -f '${Package}=${Version};' wine wine32 wine64 2>/dev/null | sha256sum | cut -c1-16)
  echo "${XDG_CACHE_HOME:-$HOME/.cache}/qivunits-ci/wine-prefix-$key"
}
start_wine() {
  [ -z "$wine_started" ] || return 0
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  local cached
  cached=$(wine_prefix_cache)
  if [ ! -f "$cached/.qiv-complete" ]; then
    rm -rf "$cached"
    mkdir -p "$(dirname "$cached")"
    WINEPREFIX=$(mktemp -d "$(dirname "$cached")/making.XXXXXX")
    export WINEPREFIX
    wine wineboot -i >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.qiv-complete"
    mv -T "$WINEPREFIX" "$cached" 2>/dev/null || rm -rf "$WINEPREFIX"
  fi
  WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/qiv-wine.XXXXXX")
  export WINEPREFIX
  cp -a --reflink=auto "$cached/." "$WINEPREFIX/"
  # One persistent wine server for the whole run, and wine's background services, started before
  # the tests start in parallel (a service started by a test would hold that test's output open).
  wineserver -p >/dev/null 2>&1 </dev/null
  wine wineboot >/dev/null 2>&1 </dev/null
  wine_started=yes
}
cleanup() {
  if [ -n "$wine_started" ]; then
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
  fi
}
trap cleanup EXIT

line_tables="-O2 -g1 -DNDEBUG"
summary=()
for target in "${all_targets[@]}"; do
  case " ${wanted[*]} " in *" $target "*) ;; *) continue ;; esac
  echo "== $target"
  start=$SECONDS
  case "$target" in mingw*) start_wine ;; esac
  cmake --preset "$target" -DQIV_JNI_H_DIR="$jni_include" -DQIV_BUILD_TOOL=OFF \
    -DCMAKE_UNITY_BUILD=ON -DQIV_TEST_PCH=ON -DQIV_TEST_COMPILE_OPTIONS=-O1 \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$line_tables" \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$line_tables" >/dev/null
  cmake --build --preset "$target" -j "$jobs"
  # Wine itself now and then crashes a program as it starts or exits (a segmentation fault after
  # its last test passed, on a machine with few cores): a test that fails under wine runs once
  # more, and its first failure stays in the log. A fault of ours fails both runs.
  retry=()
  case "$target" in mingw*) retry=(--repeat until-pass:2) ;; esac
  ctest --preset "$target" -j "$jobs" "${retry[@]}"
  summary+=("$(printf '%-9s %4d s' "$target" $((SECONDS - start)))")
done
printf '%s\n' "${summary[@]}"
