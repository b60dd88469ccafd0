// The menus' control instances (see ui_controls.h).
#include "game/ui/ui_controls.h"

#include "engine/game/gamebase.h"

SControlInstance* menuControlInstance(int player)
{
    return gGameBase ? gGameBase->getControlInstance(player) : nullptr;
}
