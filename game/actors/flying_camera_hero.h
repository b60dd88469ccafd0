// CFlyingCameraHero: a bodiless player actor. A level names it as a hero,
// the game binds a local player to it when the level loop starts, and the
// level script reads that player's logical controls through its four
// script methods ("debounce", "isPressed", "justReleased", "justPressed",
// each taking an ELogicalControl and answering a bool).
//
// It draws nothing and keeps no state but the local player index (-1,
// none, until the game binds one) and, once a script sends it flying
// ("void flyTo(@CActor destination, @CActor face)"), its flight
// controller; collision queries get the base actor's answer. It is
// processed only while such a flight lasts: the flight controller meanders
// it to where the destination actor stood at the call, turned to the face
// actor (or along its flight without one), and the processing ends when it
// arrives. The game view sits on the hero it follows, so the flight is the
// camera's. It leaves the hero list when it is destroyed, so the list never
// names a deleted hero. Main thread only.
#pragma once

#include <cstdint>

#include "engine/entity/actor.h"

class CEntityClassTypeRegistry;
class CFlightController;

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
    // One step of the flight; processing ends with it.
    void process(float dt) override;

    // Flies to the destination actor's position, facing the face actor
    // (null: along the flight). False (nothing changes) without a
    // destination or when the controller cannot be had.
    bool flyTo(CActor* destination, CActor* face);
    // The flight's controller; null before the first flight.
    CFlightController* getFlightController() const { return flight; }

    int32_t localPlayerIndex;

private:
    CFlightController* flight;
};
