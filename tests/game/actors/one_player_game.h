// A game object for the actor tests that holds player 0's controls only:
// the driven vehicles and the bound hero read them through
// CGameBase::getControlInstance.
#pragma once

#include "engine/game/controls.h"
#include "engine/game/gamebase.h"

class COnePlayerTestGame : public CGameBase {
public:
    bool init() override { return true; }
    void run() override {}
    void kill() override {}
    SControlInstance* getControlInstance(int player) override { return player == 0 ? &controls : nullptr; }
    // The frame lists, which a test fills by hand (the set's water actors).
    SGameBaseActorLists& lists() { return actorLists; }
    SControlInstance controls;
};
