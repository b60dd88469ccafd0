#!/usr/bin/env bash
# Installs what is missing, builds, and runs the game on the demo disc.
# Extra arguments go to the game (for example --deterministic --frames 600).
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/setup.sh
CMAKE_ARGS="-DVADIV_TESTS=OFF -DVADIV_BENCH=OFF" bash scripts/build.sh
exec build/bin/vadiv --disc build/data/demo_disc "$@"
