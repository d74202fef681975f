#!/usr/bin/env bash
# The parts around the library are optional. Two configures show it:
#  - the minimal preset turns every optional part off: the library and the jar still build;
#  - a configure that hides the optional parts' packages (as on a machine with only a compiler,
#    CMake and a JDK) names, for each part it leaves out, the package that brings it, and the
#    library and the jar build there with no build type at all.
# Arguments go to the minimal configure: scripts/test.sh gives it the default build's build type
# and flags, so that the compiler cache gives it the library objects the default build made (what
# this checks is which parts are optional, not flags, which the other builds check).
set -euo pipefail
cd "$(dirname "$0")/.."
fail() { echo "check-optional-parts: $*" >&2; exit 1; }

# Every optional part off on purpose.
log=$(cmake --preset minimal "$@")
for part in "C++ tests" "Java tests" "qivunits tool" "benchmarks" "fuzzers"; do
  grep -q "^ \* $part, .*: off (" <<<"$(sed -n '/have been disabled/,$p' <<<"$log")" ||
    fail "minimal configure does not list '$part' as left out"
done
cmake --build --preset minimal -j "$(nproc)" --target qivunits qiv_baseunit_jar
[ -n "$(find build/minimal -name 'libqivunits.so' -print -quit)" ] || fail "no libqivunits.so"
[ -n "$(find build/minimal/java -name '*.jar' -print -quit)" ] || fail "no jar"

# The optional parts' packages hidden.
hidden=build/hidden-packages
log=$(cmake -S . -B "$hidden" -G Ninja -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
        -DQIV_BUILD_BENCH=ON -DJUNIT_CONSOLE_JAR="$PWD/$hidden/no-junit.jar" \
        -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_CLI11=ON \
        -DCMAKE_DISABLE_FIND_PACKAGE_fmt=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)
left_out=$(sed -n '/have been disabled/,$p' <<<"$log")
for package in libgtest-dev junit5 libcli11-dev libfmt-dev libbenchmark-dev; do
  grep -q -- "left out, install .*$package" <<<"$left_out" || fail "configure without $package does not name it"
done
# That configure has no build type, as the plainest configure has none: it builds too.
cmake --build "$hidden" -j "$(nproc)"
echo "check-optional-parts: library and jar build with every optional part off; missing packages named"
