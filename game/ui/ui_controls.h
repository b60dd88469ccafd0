// The logical controls the menus read, and the control instance of a player.
//
// The menus (game/ui) link below the game (game/vadiv), which owns the
// table of logical controls; the few numbers a menu reads are repeated here
// and checked against the game's table where the game installs its side of
// the menus (game/vadiv/game_ui_services.cpp).
//
// menuControlInstance(player) is the game object's control instance of the
// player (CGameBase::getControlInstance), null without a game object or for
// a player it does not have. A menu treats an instance whose controllerIndex
// is negative as "no controller". Main thread only.
#pragma once

struct SControlInstance;

enum EMenuControl {
    eMenuControl_ActionDown = 11,
    eMenuControl_ActionUp = 13,
    eMenuControl_Start = 15,
    eMenuControl_Ok = 24,
    eMenuControl_Cancel = 25,
};

SControlInstance* menuControlInstance(int player);
