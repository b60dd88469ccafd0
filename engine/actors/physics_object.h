// CPhysicsObject: the game's placeable breakable physics prop, and the
// class of every chunk that breaks off a physics object at run time.
//
// It stands on CPhysicsObjectBase, which owns the body, geoms, components,
// damage, debris, sounds and saved state. This class adds three things: a
// script event raised when a piece breaks off as an object of its own (the
// piece inherits the event), a damage threshold that an undamaged object
// absorbs before it takes any damage (the game's field of the property
// record), and the script method "addVelocity". Main thread only.
#pragma once

#include "engine/actors/physics_object_base.h"

class CEntityClassTypeRegistry;

// Definition file the create function names; the loader reads it as ".phys2b".
constexpr const char* kPhysicsObjectDefaultFile = "50Gallondrumgreen.phys2";

class CPhysicsObject : public CPhysicsObjectBase {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;

    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);
    // The script class and its method (again for each new script machine).
    static void exportScriptClass();
    // Called while the level's assets are cached; nothing to do.
    static void cache() {}

    CPhysicsObject();
    ~CPhysicsObject() override;

    const CEntityClassType* getClassType() const override { return &registryEntry; }
    // The base's set-up, then the chunk event's.
    bool setup(String& error, CStrList& warnings) override;
    bool isAIObstacle(CActor* other) override { return true; }

    // While the object is undamaged and its record has a threshold above the
    // damage absorbed so far, the hit is marked handled and its amounts (the
    // strength only when the attack is new to this object) are absorbed;
    // once the total exceeds the threshold, one hurt of the whole total, as
    // a new attack, goes to the base. Any other hit goes to the base as it
    // is. False while damage is absorbed.
    bool getHurt(SDamageInfo& damage) override;
    // The chunk inherits the event, the base pushes it off, then the event
    // runs with (this object, chunk).
    void onChunkCreated(CPhysicsObject* chunk, const SDamageInfo* info) override;

    // Impulse of velocity x mass at the impact point (or the centre); wakes.
    void addVelocity(const CVector& velocity, const CVector* impactPos);

    CEventCommand chunkCreatedEvent;
    // Damage absorbed under the threshold; never reset. (The base's damage
    // pool of the same name is a different quantity.)
    float accumulatedDamage;
};

// Script proxy of "void addVelocity(Vector velocity, @Vector wImpactPos = NULL)".
void CPhysicsObject_addVelocity_proxy(void* frame);
