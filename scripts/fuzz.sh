#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz preset: clang, ASan + UBSan) and runs each for the given
# number of seconds (default 5) over a scratch copy of its seed corpus in fuzz/corpus/<target>/.
# Fails on any crash, sanitizer report or failed round trip. Nothing is written into the source
# tree; inputs that crash are kept under build/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds="${1:-5}"

cmake --preset fuzz >/dev/null
# Only the fuzz targets: the rest of the tree (the shared library among it) is not needed here.
targets=()
for corpus in fuzz/corpus/*/; do targets+=("$(basename "$corpus")"); done
cmake --build --preset fuzz -j "$(nproc)" --target "${targets[@]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
artifacts="$root/build/fuzz/artifacts"
mkdir -p "$artifacts"

status=0
for corpus in fuzz/corpus/*/; do
  target=$(basename "$corpus")
  binary="$root/build/fuzz/fuzz/$target"
  if [ ! -x "$binary" ]; then
    echo "fuzz: no target $target" >&2
    status=1
    continue
  fi
  run="$work/$target"
  mkdir -p "$run/corpus" "$run/tmp"
  cp "$corpus"* "$run/corpus/"
  options=(-max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$artifacts/$target-")
  case "$target" in
    fuzz_ascii_*) options+=(-dict="$root/fuzz/ascii.dict") ;;
  esac
  echo "fuzz: $target for ${seconds}s"
  if ! (cd "$run" && TMPDIR="$run/tmp" \
        ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
        UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        "$binary" "${options[@]}" "$run/corpus" >"$run/log" 2>&1); then
    tail -n 60 "$run/log" >&2
    echo "fuzz: $target FAILED" >&2
    status=1
  else
    grep -E '^(stat::number_of_executed_units|Done)' "$run/log" || true
  fi
done
exit "$status"
