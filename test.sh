#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#   ./test.sh [--sanitize] [CTEST ARGS...]
# --sanitize builds with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-asan/ (or $BUILD_DIR) and runs the same tests there.
set -euo pipefail
cd "$(dirname "$0")"
sanitize=0
if [ "${1:-}" = "--sanitize" ]; then
  sanitize=1
  shift
fi
bash scripts/setup.sh
if [ $sanitize = 1 ]; then
  export BUILD_DIR=${BUILD_DIR:-build-asan}
  # Any report of either sanitizer fails the test that shows it.
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  CMAKE_ARGS="-DVADIV_TESTS=ON -DVADIV_BENCH=OFF -DSANITIZE=address,undefined ${CMAKE_ARGS:-}" bash scripts/build.sh
else
  # Tests and benchmarks on, whatever an earlier ./run.sh left in the cache.
  CMAKE_ARGS="-DVADIV_TESTS=ON -DVADIV_BENCH=ON ${CMAKE_ARGS:-}" bash scripts/build.sh
fi
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure --no-tests=error -j"$(nproc)" "$@"
