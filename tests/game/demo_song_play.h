// Plays the demo song's level (loaded and prepared, see demo_startup.h) in
// the game's own loop on the demo's scripted remotes ("Demo_well.txt"),
// with a rasteriser attached that draws nothing until the frame sink turns
// drawing on; every finished frame goes to the sink. The caller owns the
// rasteriser (a sink may keep a pointer to it) and unloads the level after.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "game/vadiv/game.h"
#include "sdk/gx/rast/rast.h"
#include "sdk/wpad/control.h"

inline void playDemoSong(const std::string& disc, int frames, CRasterizer& rast, RastFrameSink sink, void* user)
{
    const std::string remote = disc + "/../remotes/Demo_well.txt";
    char scriptError[256] = {};
    ASSERT_TRUE(WPADControlLoadScript(remote.c_str(), scriptError, sizeof scriptError)) << scriptError;
    rast.init();
    if (!rast.attach()) {
        WPADControlUnloadScript();
        FAIL() << "the rasteriser did not attach";
    }
    rast.setDrawing(false);
    rast.setFrameSink(sink, user);
    gGame.setFrameLimit(frames);
    gGame.restartFrameCount();
    gGame.playLoop();
    WPADControlUnloadScript();
    rast.kill();
}
