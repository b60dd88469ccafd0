// The game shell's least systems: the dialog boxes and the save game.
#include "game/vadiv/dialog_system.h"
#include "game/vadiv/save_game.h"

namespace {
CGameDialogSystem sDialogSystem;
CSaveGame sSaveGame;
}  // namespace

CGameDialogSystem* gpDialogSystem = &sDialogSystem;
CSaveGame* gSaveGameManager = &sSaveGame;
