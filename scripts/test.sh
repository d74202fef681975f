#!/usr/bin/env bash
# Builds and runs every test, the ways people build the project:
#   format    clang-format over the C++ sources (style never drifts)
#   default   the C++ suite, the Java tests and each benchmark in a short form (RelWithDebInfo)
#   asan      the C++ suite under AddressSanitizer + UndefinedBehaviorSanitizer
#   tsan      the tests that run code from several threads, under ThreadSanitizer
#   release   GCC Release (-O3), the build a user downloading a release makes
#   clang     clang Release
#   packager  CMAKE_BUILD_TYPE=None with Debian's dpkg-buildflags (hardening=+all): what the
#             packages hold, and the packages' tests
#   optional  a configure with every optional part off, and one with their packages hidden
#   fuzz      each fuzz target for a few seconds (QIV_FUZZ_SECONDS, default 5)
#   jdk25     the Java parts built with a JDK 25 and their tests run with it (skipped, saying so,
#             where /usr/lib/jvm holds none)
#   oldjvm    the jar on Debian 11's own JVM in a cached debootstrap root (scripts/test-old-jvm.sh)
# Each build compiles what its step checks: the benchmarks only in default, which runs each in a
# short form (label "bench": their answer checks, not their figures); the Java tests in default
# and jdk25 (packager builds the jar for its packages, not the Java tests); the packages' tests
# (label "package") run in packager, whose flags are the distribution's. A compiler cache of this
# run's own (build/ccache, emptied at the start) compiles a source once for each set of flags,
# whichever tree asks for it.
# Warnings are errors in every one of these builds. Installs what is missing first. With step
# names as arguments, runs only those steps (in the order above). Prints the time of each step.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
if command -v ccache >/dev/null; then
  export CCACHE_DIR=$PWD/build/ccache CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=10G
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  ccache --clear >/dev/null
fi
all_steps=(format default asan tsan release clang packager optional fuzz jdk25 oldjvm)
wanted=("$@")
[ ${#wanted[@]} -gt 0 ] || wanted=("${all_steps[@]}")

# Configures, builds and tests one preset; extra arguments go to the configure. A second build of
# the same sources checks its compiler and flags on the C++ suite: it leaves out the benchmarks,
# the Java parts and the packages' tests, which the default, jdk25 and packager steps cover.
preset_suite() {
  local preset=$1
  shift
  cmake --preset "$preset" "$@" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs" "${ctest_args[@]}"
}
ctest_args=()
# One translation unit per few sources (a unity build) where the build checks a compiler, a
# sanitizer or the distribution's flags: each header is compiled once per batch rather than once
# per source. The default build stays as developers build, one unit per source, so a source that
# lacks an include of its own still fails there.
# These builds also share one precompiled header of GoogleTest among the tests (QIV_TEST_PCH),
# and the release and clang builds, which check the library and the tool under their flags,
# compile the tests' own code at -O1 (QIV_TEST_COMPILE_OPTIONS; half the tests' time).
second_build=(-DQIV_BUILD_BENCH=OFF -DQIV_BUILD_JAVA=OFF -DCMAKE_UNITY_BUILD=ON -DQIV_TEST_PCH=ON
  -DQIV_TEST_COMPILE_OPTIONS=-O1)
second_build_tests=(-LE package)

step_format() { bash scripts/check-format.sh; }
# Under CI (QIV_CI=1, set by .ci/run in its fresh clone) default and jdk25, which shares
# default's objects through the compiler cache, keep line tables only: enough for a backtrace,
# at a fifth less compile time than full -g; and default compiles the tests' own code at -O1,
# as the other builds do (each source still compiles on its own includes). A developer's
# build/default keeps what its preset gives: full debug information, the tests at -O2.
# CI's asan and tsan builds keep line tables only too (a sanitizer's report names files and
# lines).
ci_default=()
ci_sanitizer=()
if [ "${QIV_CI:-}" = 1 ]; then
  ci_default=("-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" -DQIV_TEST_COMPILE_OPTIONS=-O1)
  ci_sanitizer=(-DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1)
fi
step_default() {
  local ctest_args=(-LE package)
  preset_suite default "${ci_default[@]}"
}
step_asan() {
  cmake --preset asan -DCMAKE_UNITY_BUILD=ON -DQIV_TEST_PCH=ON "${ci_sanitizer[@]}" >/dev/null
  cmake --build --preset asan -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1 ctest --preset asan -j "$jobs" "${second_build_tests[@]}"
}
step_tsan() {
  cmake --preset tsan -DCMAKE_UNITY_BUILD=ON -DQIV_TEST_PCH=ON "${ci_sanitizer[@]}" >/dev/null
  cmake --build --preset tsan-threads -j "$jobs"
  TSAN_OPTIONS=halt_on_error=1:atexit_sleep_ms=0 ctest --preset tsan-threads -j "$jobs"
}
step_release() {
  local ctest_args=("${second_build_tests[@]}")
  preset_suite release "${second_build[@]}"
}
step_clang() {
  local ctest_args=("${second_build_tests[@]}")
  preset_suite clang "${second_build[@]}"
}
step_packager() {
  # As a Debian package build does it: no build type of CMake's, the distribution's flags, the
  # preprocessor flags folded into the compiler flags (CMake reads no CPPFLAGS).
  local build=build/packager
  (
    export DEB_BUILD_MAINT_OPTIONS=hardening=+all
    eval "$(dpkg-buildflags --export=sh)"
    export CFLAGS="$CFLAGS $CPPFLAGS" CXXFLAGS="$CXXFLAGS $CPPFLAGS"
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None \
      -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DCMAKE_UNITY_BUILD=ON \
      -DQIV_BUILD_JAVA_TESTS=OFF -DQIV_CPP_TESTS_IN_ALL=OFF >/dev/null
  )
  cmake --build "$build" -j "$jobs"
  # What the packages hold, built with the distribution's flags (warnings as errors), is what is
  # new here: the packages are made, checked by lintian, installed, used and purged. The suites
  # ran in default (the Java tests against the same classes) and the C++ suite in four more
  # builds, so neither is built here.
  (cd "$build" && ctest -j "$jobs" --output-on-failure -L package)
}
step_optional() {
  bash scripts/check-optional-parts.sh -DCMAKE_BUILD_TYPE=RelWithDebInfo "${ci_default[@]}"
}
step_fuzz() {
  if [ -f fuzz/CMakeLists.txt ]; then
    bash scripts/fuzz.sh "${QIV_FUZZ_SECONDS:-5}"
  fi
}
step_jdk25() {
  local jdk="" candidate
  for candidate in /usr/lib/jvm/*25*; do
    if [ -x "$candidate/bin/javac" ] && [ -x "$candidate/bin/jar" ]; then
      jdk=$candidate
      break
    fi
  done
  if [ -z "$jdk" ]; then
    echo "jdk25: skipped: no JDK 25 under /usr/lib/jvm"
    return 0
  fi
  echo "jdk25: $jdk"
  local build=build/jdk25
  JAVA_HOME=$jdk cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "${ci_default[@]}" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DQIV_BUILD_TOOL=OFF \
    "-DJava_JAVA_EXECUTABLE=$jdk/bin/java" "-DJava_JAVAC_EXECUTABLE=$jdk/bin/javac" \
    "-DJava_JAR_EXECUTABLE=$jdk/bin/jar" "-DJava_JAVADOC_EXECUTABLE=$jdk/bin/javadoc" \
    "-DQIV_JAVADOC_EXECUTABLE=$jdk/bin/javadoc" >/dev/null
  cmake --build "$build" -j "$jobs" --target java_parts
  ctest --test-dir "$build" -L java -j "$jobs" --output-on-failure
}
step_oldjvm() { bash scripts/test-old-jvm.sh; }

# The speed of this machine at the moment, printed at the start and the end: the seconds one
# fixed source (GoogleTest's header and a test) takes to compile at -O2. A machine shared with
# others may run the same build half as fast an hour later; step times compare across runs only
# together with this figure.
reference_compile() {
  local start=$EPOCHREALTIME
  printf '#include <gtest/gtest.h>\nTEST(Reference, Compiles) { EXPECT_EQ(1, 1); }\n' |
    c++ -std=c++20 -O2 -x c++ -c -o /dev/null - || return 0
  awk -v a="$start" -v b="$EPOCHREALTIME" -v at="$1" \
    'BEGIN { printf "reference compile (%s): %.2f s\n", at, b - a }'
}
reference_start=$(reference_compile start)
echo "$reference_start"
summary=()
for step in "${all_steps[@]}"; do
  case " ${wanted[*]} " in *" $step "*) ;; *) continue ;; esac
  echo "== $step"
  start=$SECONDS
  "step_$step"
  summary+=("$(printf '%-9s %4d s' "$step" $((SECONDS - start)))")
done
echo "== all steps passed"
echo "$reference_start"
reference_compile end
printf '%s\n' "${summary[@]}"
printf '%-9s %4d s\n' total "$SECONDS"
