#!/usr/bin/env bash
# Cross-builds the library, the C++ test suite and the Windows load test for 32-bit Windows
# (the mingw32 preset) and runs every test under wine in a throw-away wine prefix. Installs
# what is missing first, including the i386 architecture that wine32 needs.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
if [ "$(dpkg --print-architecture)" != i386 ] &&
  ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo_cmd[@]}" dpkg --add-architecture i386
fi
bash scripts/install-deps.sh scripts/debian-packages-mingw.txt

# jni.h is the same on every system; take it from the JDK that provides javac.
javac_path=$(readlink -f "$(command -v javac)")
jni_include=$(dirname "$(dirname "$javac_path")")/include
[ -f "$jni_include/jni.h" ] || { echo "jni.h not found below $jni_include" >&2; exit 1; }

WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/qiv-wine.XXXXXX")
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
# One persistent wine server for the whole run; the prefix is made once, before the tests
# start in parallel.
wineserver -p >/dev/null 2>&1 </dev/null
wineboot -i >/dev/null 2>&1

cmake --preset mingw32 -DQIV_JNI_H_DIR="$jni_include" >/dev/null
cmake --build --preset mingw32 -j "$jobs"
ctest --preset mingw32 -j "$jobs"
