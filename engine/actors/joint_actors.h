// The joint actors: invisible, processed, bodiless actors that join two
// physics objects (CPhysicsObject; a handle naming nothing, or an actor of
// another class, stands for the static world) with a joint of the physics
// core placed at the actor's position, its axes from the actor's
// orientation.
//
//   CHingeActor           a hinge about the actor's local X axis with stops,
//                         dry friction, a ratchet, a spring back to angle 0,
//                         gearing to another hinge, and sounds driven by the
//                         turn rate;
//   CUniversalJointActor  a universal joint (local X and Y axes) with equal
//                         stops on both, optional damping of the joined
//                         bodies, breaking under load and a bend sound;
//   CFixedJointActor      a weld holding the bodies' relative pose.
//
// setup makes the joint unattached; the first process attaches it to the
// objects' bodies as they are then (later moves of the actor do not move
// the joint). Breaking (by script, or for the universal joint by force)
// detaches the joint and disables the actor; the joint object lives until
// the actor is destroyed or set up again. Each actor owns its joints.
// Main thread only.
#pragma once

#include "engine/entity/actor.h"
#include "engine/entity/entity_handle.h"
#include "engine/physics/joint.h"
#include "sound/hsound.h"

class CEntityClassTypeRegistry;
class CPhysicsObject;
struct dxJoint;

// What the three joint actors share: the joined actors and the joint.
class CJointActorBase : public CActor {
public:
    ~CJointActorBase() override;

    // Breaks the joint: detached from both bodies, the actor disabled.
    virtual void breakJoint();

    CEntityHandle<CActor> hObject1;
    CEntityHandle<CActor> hObject2;
    dxJoint* joint = nullptr;
    CPhysicsObject* object1 = nullptr;
    CPhysicsObject* object2 = nullptr;
    bool attachPending = false;

protected:
    // Registers a joint class: the class record, CActor's properties and
    // the two joined actors' keys.
    static void registerJointClass(CEntityClassType& classType, CEntityClassTypeRegistry* registry);
    // The base set-up, the flags (processed, not drawn), the box and the
    // objects from the handles; destroys any earlier joint.
    bool setupJointActor(String& error, CStrList& warnings, const CBoundingBox3D& box);
    // object1 and object2 from the handles (null for an actor that is gone
    // or is not a physics object).
    void refreshObjects();
    // Body 0 of each object (null for the world), unlocked and enabled.
    void takeBodies(dxBody** body1, dxBody** body2);
    // Attaches j to the two bodies (a null joint is left alone).
    static void attach(dxJoint* j, dxBody* body1, dxBody* body2);
    static void destroyJoint(dxJoint*& j);
};

class CHingeActor : public CJointActorBase {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);
    // The script class and its methods (initClass does it too).
    static void exportScript();

    CHingeActor();
    ~CHingeActor() override;

    const CEntityClassType* getClassType() const override { return &registryEntry; }
    bool setup(String& error, CStrList& warnings) override;
    void process(float deltaT) override;
    void stopProcessing(EStopProcessingReason reason) override;
    // Also detaches the spring and lets objects that had stopped colliding
    // with the level geometry collide again.
    void breakJoint() override;

    // Script methods.
    void setMinimumRotation(float degrees);
    void setMaximumRotation(float degrees);
    bool atMinimumRotation() const;
    bool atMaximumRotation() const;
    // Degrees and degrees per second; 0 until the joint is attached.
    float getAngle() const;
    float getAngleRate() const;
    void setJointFriction(float value);
    // Turns the actor in place to face the direction (bank 0); the joint
    // takes its axis from it when it attaches.
    void alignHingeAxis(const CVector& axis);

    bool useDryFriction;
    float maxFrictionForce;
    bool useRotationalLimits;
    float minRot;
    float maxRot;
    int32_t ratchet;
    bool springFlag;
    float springERP;
    float springCFM;
    CEntityHandle<CActor> hHinge;
    float rotationScalar;
    bool collideWithSet;
    HSound bentSoundHandle;
    HSoundInstance bentSoundInstance;
    FastString bentSound;
    float bentLoFreq;
    float bentLoRate;
    float bentHiFreq;
    float bentHiRate;
    HSound cyclicSoundHandle;
    HSoundInstance cyclicSoundInstance;
    FastString cyclicSound;
    int32_t cyclicSoundPerRevolution;
    dxJoint* springJoint;
    float prevAngle;
    float cyclicTimer;
    CHingeActor* dependentHinge;

private:
    void attachHinge();
    void refreshDependentHinge();
    void followRatchet(float angle);
    void playSounds(float rate, float deltaT);
    void maskObjectCollisions(int mask);
};

class CUniversalJointActor : public CJointActorBase {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);
    // The script class and its methods (initClass does it too).
    static void exportScript();

    CUniversalJointActor();
    ~CUniversalJointActor() override;

    const CEntityClassType* getClassType() const override { return &registryEntry; }
    bool setup(String& error, CStrList& warnings) override;
    void process(float deltaT) override;

    float minRot;
    float maxRot;
    // Half the feedback force on the first body above this breaks the
    // joint; 0 never.
    float maxBreakVelocity;
    bool dampenMe;
    HSound bentSoundHandle;
    HSoundInstance bentSoundInstance;
    FastString bentSound;
    float bentLoFreq;
    int32_t bentLoRate;
    float bentHiFreq;
    int32_t bentHiRate;
    JointFeedback feedback;
};

class CFixedJointActor : public CJointActorBase {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);
    // The script class and its methods (initClass does it too).
    static void exportScript();

    const CEntityClassType* getClassType() const override { return &registryEntry; }
    bool setup(String& error, CStrList& warnings) override;
    void process(float deltaT) override;
};
