// The game's side of the menus' door (game/ui/ui_game_services.h): the
// session, progress, voice-over, save, dialog and game-object answers the
// screens ask for. CGame::init installs it before anything starts.
#pragma once

void installUIGameServices();
void uninstallUIGameServices();
