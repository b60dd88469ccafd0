// The game on a scratch copy of the demo disc (ScratchDiscStartup) for the
// boat and ball tests: the set's water, which tests let in, is let out
// again after each test, and the game runs frames as the program does.
#pragma once

#include "engine/platform/controller.h"
#include "engine/world/portal_set.h"
#include "game/vadiv/game.h"
#include "tests/game/scratch_disc_startup.h"

class BoatBallDisc : public ScratchDiscStartup {
protected:
    void TearDown() override
    {
        gPortalSet->waterEnabled = 0;
        gPortalSet->waterHeight = 0;
        ScratchDiscStartup::TearDown();
    }
    // Frames of the game: the controls read, then one simulated frame.
    static void frames(int count)
    {
        for (int i = 0; i < count; ++i) {
            pollControls();
            gGame.simulate();
        }
    }
};
