// The game shell's services to the placeable actors (see
// engine/actors/actor_game_services.h).
#include "game/vadiv/game_actor_services.h"

#include "engine/actors/actor_game_services.h"
#include "engine/game/processlist.h"
#include "engine/render/base_view.h"
#include "game/ui/overlay.h"
#include "game/vadiv/game.h"
#include "game/vadiv/game_views.h"

namespace {

// Fills out with up to max characters from the base game's list, in list order, and returns how
// many were written. Null entries are passed over without using up room: for A, null, B and a max
// of 2, the caller gets A and B.
int gameCharacters(CActor** out, int max)
{
    const SGameBaseActorLists& lists = gGame.getActorLists();
    int count = 0;
    for (int i = 0; i < lists.characterCount && count < max; ++i)
        if (lists.characters[i])
            out[count++] = lists.characters[i];
    return count;
}

// Answers with the first entry of the game view list. False means there was no view, and the
// outputs are then left as they were. Either pointer may be null when the caller wants only the
// other value.
bool mainViewCamera(CVector* position, CEulerAngles* orientation)
{
    const CBaseView* view = gGameViewCount > 0 ? gGameViewList[0] : nullptr;
    if (!view)
        return false;
    if (position)
        *position = view->position;
    if (orientation)
        *orientation = view->orientation;
    return true;
}

CBitFont* matrixFont()
{
    return gMatrixFont;
}

// The message is dropped when no overlay exists.
void displayHudMessage(int kind, const char* text, float duration)
{
    if (gOverlay)
        gOverlay->displayMessage(EHudMessage(kind), text, duration);
}

}  // namespace

void installActorGameShellHooks()
{
    gActorGameShellHooks.getCharacters = gameCharacters;
    gActorGameShellHooks.getMainViewCamera = mainViewCamera;
    gActorGameShellHooks.getMatrixFont = matrixFont;
    gActorGameShellHooks.displayHudMessage = displayHudMessage;
}

void uninstallActorGameShellHooks()
{
    gActorGameShellHooks.displayHudMessage = nullptr;
    gActorGameShellHooks.getMatrixFont = nullptr;
    gActorGameShellHooks.getMainViewCamera = nullptr;
    gActorGameShellHooks.getCharacters = nullptr;
}
