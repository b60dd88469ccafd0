// The game's script globals (see game_globals.h).
#include "game/vadiv/game_globals.h"

void GameGlobals::initClass() {}
void GamesysGlobals::initClass() {}
void exportDamageInfoScriptClass() {}
