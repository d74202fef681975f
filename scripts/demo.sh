#!/usr/bin/env bash
# Builds the library and runs the Java demo through a real JVM. Installs what is missing first.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target demo_run
