#!/usr/bin/env bash
# Builds and runs every test: the C++ suite and the Java tests (default preset), the C++ suite
# again under AddressSanitizer + UndefinedBehaviorSanitizer, and each fuzz target for a few
# seconds. Installs what is missing first.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs"

cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 ctest --preset asan -j "$jobs"

if [ -f fuzz/CMakeLists.txt ]; then
  bash scripts/fuzz.sh "${QIV_FUZZ_SECONDS:-5}"
fi
