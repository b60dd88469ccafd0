// CFlyingCameraHero: a bodiless player actor. A level names it as a hero,
// the game binds a local player to it when the level loop starts, and the
// level script reads that player's logical controls through its four
// script methods ("debounce", "isPressed", "justReleased", "justPressed",
// each taking an ELogicalControl and answering a bool).
//
// It draws nothing, is never processed and keeps no state but the local
// player index (-1, none, until the game binds one); collision queries get
// the base actor's answer. It leaves the hero list when it is destroyed, so
// the list never names a deleted hero. Main thread only.
#pragma once

#include <cstdint>

#include "engine/entity/actor.h"

class CEntityClassTypeRegistry;

class CFlyingCameraHero : public CActor {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    // Registers the class (no properties of its own) and exports its
    // script class with the four control queries.
    static void initClass(CEntityClassTypeRegistry* registry);

    CFlyingCameraHero();
    ~CFlyingCameraHero() override;

    const CEntityClassType* getClassType() const override { return &registryEntry; }
    void createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity) override;
    // The base set-up; then off the process list.
    bool setup(String& error, CStrList& warnings) override;
    int getLocalPlayerIndex() const override { return localPlayerIndex; }
    void setLocalPlayerIndex(int index) override { localPlayerIndex = index; }

    int32_t localPlayerIndex;
};
