// The game shell's least systems: the save game.
#include "game/vadiv/save_game.h"

namespace {
CSaveGame sSaveGame;
}  // namespace

CSaveGame* gSaveGameManager = &sSaveGame;
