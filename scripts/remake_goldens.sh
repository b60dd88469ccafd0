#!/bin/bash
# Rewrites every golden picture in tests/goldens from what the build draws
# now: the test programs that compare pictures (the rasteriser's, the
# engine's demo scene and effects, the demo level set, the demo run, the
# menu tour, the proving ground, the workshop, the system dialogs and the
# menus' own dialog), run whole with VADIV_REMAKE_GOLDENS=1. Run it after a
# change that is meant to show, then look at the pictures before committing
# them.
#
#   bash scripts/remake_goldens.sh [BUILD_DIR]
set -e
build="${1:-build}"
VADIV_REMAKE_GOLDENS=1 ctest --test-dir "$build" --output-on-failure -j4 \
    -R '^(test_sdk_gx_rast|test_engine_render|test_engine_fx|test_game_vadiv_world|test_apps|test_apps\..*|test_apps_menu_tour|test_game_ui_dialog)$'
