#!/usr/bin/env bash
# Builds and runs every test, the ways people build the project:
#   format    clang-format over the C++ sources (style never drifts)
#   default   the C++ suite and the Java tests (RelWithDebInfo, benchmarks built)
#   asan      the C++ suite under AddressSanitizer + UndefinedBehaviorSanitizer
#   tsan      the tests that run code from several threads, under ThreadSanitizer
#   release   GCC Release (-O3), the build a user downloading a release makes
#   clang     clang Release
#   packager  CMAKE_BUILD_TYPE=None with Debian's dpkg-buildflags (hardening=+all)
#   optional  a configure with every optional part off, and one with their packages hidden
#   fuzz      each fuzz target for a few seconds (QIV_FUZZ_SECONDS, default 5)
#   oldjvm    the jar on Debian 11's own JVM in a cached debootstrap root (scripts/test-old-jvm.sh)
# Warnings are errors in every one of these builds. Installs what is missing first. With step
# names as arguments, runs only those steps (in the order above). Prints the time of each step.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
all_steps=(format default asan tsan release clang packager optional fuzz oldjvm)
wanted=("$@")
[ ${#wanted[@]} -gt 0 ] || wanted=("${all_steps[@]}")

# Configures, builds and tests one preset; extra arguments go to the configure.
preset_suite() {
  local preset=$1
  shift
  cmake --preset "$preset" "$@" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
}

step_format() { bash scripts/check-format.sh; }
step_default() { preset_suite default; }
step_asan() {
  cmake --preset asan >/dev/null
  cmake --build --preset asan -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1 ctest --preset asan -j "$jobs"
}
step_tsan() {
  cmake --preset tsan >/dev/null
  cmake --build --preset tsan-threads -j "$jobs"
  TSAN_OPTIONS=halt_on_error=1:atexit_sleep_ms=0 ctest --preset tsan-threads -j "$jobs"
}
step_release() { preset_suite release; }
step_clang() { preset_suite clang; }
step_packager() {
  # As a Debian package build does it: no build type of CMake's, the distribution's flags, the
  # preprocessor flags folded into the compiler flags (CMake reads no CPPFLAGS).
  local build=build/packager
  (
    export DEB_BUILD_MAINT_OPTIONS=hardening=+all
    eval "$(dpkg-buildflags --export=sh)"
    export CFLAGS="$CFLAGS $CPPFLAGS" CXXFLAGS="$CXXFLAGS $CPPFLAGS"
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None \
      -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
  )
  cmake --build "$build" -j "$jobs"
  (cd "$build" && ctest -j "$jobs" --output-on-failure)
}
step_optional() { bash scripts/check-optional-parts.sh; }
step_fuzz() {
  if [ -f fuzz/CMakeLists.txt ]; then
    bash scripts/fuzz.sh "${QIV_FUZZ_SECONDS:-5}"
  fi
}
step_oldjvm() { bash scripts/test-old-jvm.sh; }

summary=()
for step in "${all_steps[@]}"; do
  case " ${wanted[*]} " in *" $step "*) ;; *) continue ;; esac
  echo "== $step"
  start=$SECONDS
  "step_$step"
  summary+=("$(printf '%-9s %4d s' "$step" $((SECONDS - start)))")
done
echo "== all steps passed"
printf '%s\n' "${summary[@]}"
