// The actors' services of the game shell (see actor_game_services.h).
#include "engine/actors/actor_game_services.h"

// Forwards calls from actor code to function pointers, testing each one first so that an unset
// hook gives 0, false, null or no action. The table starts zeroed, so the hooks are null until
// filled.
SActorGameShellHooks gActorGameShellHooks = {};

int getGameCharacters(CActor** out, int max)
{
    if (!out || max <= 0 || !gActorGameShellHooks.getCharacters)
        return 0;
    // A request for 100 characters reaches the hook as 24.
    return gActorGameShellHooks.getCharacters(out, max < kMaxGameCharacters ? max : kMaxGameCharacters);
}

bool getMainViewCamera(CVector* position, CEulerAngles* orientation)
{
    return gActorGameShellHooks.getMainViewCamera && gActorGameShellHooks.getMainViewCamera(position, orientation);
}

CBitFont* getGameMatrixFont()
{
    return gActorGameShellHooks.getMatrixFont ? gActorGameShellHooks.getMatrixFont() : nullptr;
}

void displayGameHudMessage(int kind, const char* text, float duration)
{
    if (gActorGameShellHooks.displayHudMessage)
        gActorGameShellHooks.displayHudMessage(kind, text, duration);
}
