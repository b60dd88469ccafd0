// The game shell's fonts as the renderer sees them.
#include "game/vadiv/game.h"

#include "engine/render/font_game.h"

CBitFont* gTitleFont = nullptr;

void installGameFontHooks()
{
    gFontGameHooks.titleFont = [] { return gTitleFont; };
}
