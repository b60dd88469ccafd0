// The helpers over the game's view services (see character_view_hooks.h).
#include "game/actors/character_view_hooks.h"

// Forwards camera requests through this shared table of function pointers, which starts out all
// null; until a pointer is set, its helper does nothing.
SCharacterViewHooks gCharacterViewHooks = {};

bool characterViewCamera(const CGameView* view, CVector* position, CEulerAngles* angles)
{
    // On false neither output is written, so callers must test the result before using position or
    // angles.
    if (!view || !gCharacterViewHooks.getCamera)
        return false;
    gCharacterViewHooks.getCamera(view, position, angles);
    return true;
}

void characterResetViewCamera(CGameView* view)
{
    if (view && gCharacterViewHooks.resetCamera)
        gCharacterViewHooks.resetCamera(view);
}

void characterShakeCameras(float strength, float duration, float rampUp, float rampDown)
{
    if (gCharacterViewHooks.shakeCameras)
        gCharacterViewHooks.shakeCameras(strength, duration, rampUp, rampDown);
}
