// CCharacterBase: the engine's base of everything that walks or dances.
//
// A character is an actor and, after the actor's members, a poser of its
// model instances: their animation events and changes reach its overrides.
// The class is abstract (isJumping) and has no create function, so no level
// places it; the game's characters and dancers derive from it. Main thread
// only.
#pragma once

#include "engine/anim/deformable_poser.h"
#include "engine/entity/actor.h"
#include "engine/math/vector.h"

class CEntityClassTypeRegistry;
class CGameView;
class CSoftBodySim;

class CCharacterBase : public CActor, public IDeformableModelPoser {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static void initClass(CEntityClassTypeRegistry* registry);

    CCharacterBase();
    ~CCharacterBase() override;
    const CEntityClassType* getClassType() const override { return &registryEntry; }
    void createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity) override;

    virtual float getCapsuleHeight() { return 0.0f; }
    virtual float getCapsuleRadius() { return 0.0f; }
    virtual bool isJumping() const = 0;
    // A soft-body simulation exists and runs.
    virtual bool isSoftBodyActive();

    // Null until a derived class creates one.
    CSoftBodySim* softBodySim;
    // The game view that follows the character; null when none does.
    CGameView* gameView;
    // The centre of gravity in body space, and the animation displacement
    // of the frame in world space.
    CVector centerOfGravity;
    CVector animDisplacement;
    // Kept for the derived classes.
    float derivedValue;
};
