// The level's one global water surface, reached through gWater.
//
// Only what the views and the level set read exists so far: the enable
// switch (the level set's getWaterEnable requires it) and the lit pass's
// render call. The water file, its waves and its drawing are not built, so
// render draws nothing. Main thread only.
#pragma once

#include <cstdint>

class CDisplayList;
class CDisplayListScene;

class CWater
{
public:
    // True from construction.
    uint8_t enabled = 1;

    // Draws the water surface into the scene (nothing until the water file
    // is read).
    void render(CDisplayList& list, CDisplayListScene* scene);
};

extern CWater* gWater;
