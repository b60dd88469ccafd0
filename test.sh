#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/setup.sh
# Tests and benchmarks on, whatever an earlier ./run.sh left in the cache.
CMAKE_ARGS="-DVADIV_TESTS=ON -DVADIV_BENCH=ON ${CMAKE_ARGS:-}" bash scripts/build.sh
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure --no-tests=error -j"$(nproc)" "$@"
