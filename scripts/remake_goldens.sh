#!/bin/bash
# Rewrites every golden picture in tests/goldens from what the build draws
# now: the picture tests and the demo run's picture check, run with
# VADIV_REMAKE_GOLDENS=1. Run it after a change that is meant to show, then
# look at the pictures before committing them.
#
#   bash scripts/remake_goldens.sh [BUILD_DIR]
set -e
build="${1:-build}"
VADIV_REMAKE_GOLDENS=1 ctest --test-dir "$build" --output-on-failure \
    -R 'RastGolden|RastEngineGolden|RastDemoGolden|DemoSetPicture|QuadGolden|DrawingGolden|DemoRunPictures|ProvingRun'
