// CPhysicsObject: the game's placeable breakable physics prop.
//
// Created through the class registry, it takes its definition from a physics
// file (the first definition of "physicsFile"), and on set-up gets one
// body in the main physics world with the definition's mass and one geom per
// collision part; each processed frame it takes its pose from the body.
// The game adds a script event raised when a piece breaks off as an object
// of its own, a damage threshold that an undamaged object absorbs first
// (from its property record, in getHurt), and the script method
// "addVelocity".
// The body and geoms belong to the object and die with it. Main thread only.
#pragma once

#include "engine/core/qmstring.h"
#include "engine/entity/actor.h"
#include "engine/physics/geom_container.h"
#include "engine/script/event_command.h"

class CPhysicsObjectDefinition;
class CEntityClassTypeRegistry;
struct dxBody;

// File the class's create function names; the loader reads it as ".phys2b".
constexpr const char* kPhysicsObjectDefaultFile = "50Gallondrumgreen.phys2";
// Time over which an impulse is delivered as a force: one physics sub-step.
constexpr float kPhysicsObjectImpulseTime = 0.02f;

class CPhysicsObject : public CActor {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;

    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);
    // Called while the level's assets are cached; nothing to do.
    static void cache() {}

    CPhysicsObject();
    ~CPhysicsObject() override;

    const CEntityClassType* getClassType() const override { return &registryEntry; }
    // Loads the definition, makes the body and geoms, then sets up the chunk
    // event; false with the error of the failing step.
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    bool isAIObstacle(CActor* other) override { return true; }
    dxBody* getODEBody(CVector* cog) override;
    float getMass() override;
    void receiveImpulseForce(const CVector& impulse, const CVector* point) override;

    // Enables the body (it may have fallen asleep).
    void wakeUp();
    // Impulse of velocity x mass at the impact point (or the centre).
    void addVelocity(const CVector& velocity, const CVector* impactPos);

    // Damage through the threshold: while the object absorbs damage the
    // record is marked handled and its amounts (the strength only when the
    // game base has not seen this attack on this object) are absorbed; once
    // the total exceeds the threshold one hurt of the whole total, as a new
    // attack, goes to hurtBase. Any other hit goes to hurtBase as it is.
    // False while damage is absorbed.
    bool getHurt(SDamageInfo& damage) override;
    // What the physics object base does with damage that gets through: an
    // enabled object runs the actor's damage filter and its hit points drop
    // by both amounts (not below 0).
    virtual bool hurtBase(SDamageInfo& damage);
    // An undamaged object (full hit points) whose property record has a
    // threshold above 0 and above the damage absorbed so far.
    bool absorbsDamage() const;
    // The threshold rule of an undamaged object: adds the attack's two
    // amounts (the first counts only when the attack is new to this object)
    // to the damage absorbed so far. True when the total now exceeds the
    // threshold, with the whole total to pass on in *passOn; false while it
    // is absorbed. Objects already hurt or without a threshold pass every
    // hit straight on (true, amount + amount2).
    bool takeDamage(float amount, float amount2, bool newAttack, float* passOn);

    // Copies the chunk event into a piece broken off this object and raises
    // it with (this object, piece) when it names a script function.
    void onChunkCreated(CPhysicsObject* chunk);

    FastString physicsFile;
    CPhysicsObjectDefinition* definition;
    float hitPoints;
    dxBody* body;
    CGeomContainer geoms;
    CEventCommand chunkCreatedEvent;
    float accumulatedDamage;

private:
    void destroyBody();
};

// Script proxy of "void addVelocity(Vector velocity, @Vector wImpactPos = NULL)".
void CPhysicsObject_addVelocity_proxy(void* frame);
