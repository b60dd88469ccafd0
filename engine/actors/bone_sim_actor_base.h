// CBoneSimActorBase: the base of actors whose skinned model is moved by a
// bone simulation on top of its animation: a cloth of bone chains (the
// model's ".jug" file) or a soft body (the model's ".sbs" file).
//
// Set-up caches the model, starts its animation 1 and builds the cloth (its
// ground at the actor's height) and the soft body (in the physics manager's
// main world). Each step the cloth blows in the level's wind and steps; the
// soft body starts when the actor starts processing and stops when it
// stops, and while it is not at rest each step writes its bodies into the
// model's pose and moves the actor by the root's displacement. Moving the
// actor wakes the cloth, and hits push it. The actor owns its model
// instance and both simulations. The class has no create function: levels
// place a class derived from it. Main thread only.
#pragma once

#include "engine/anim/deformable_model_instance.h"
#include "engine/entity/actor.h"

class CClothSim;
class CEntityClassTypeRegistry;
class CSoftBodySim;

class CBoneSimActorBase : public CActor {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static void initClass(CEntityClassTypeRegistry* registry);

    CBoneSimActorBase();
    ~CBoneSimActorBase() override;

    const CEntityClassType* getClassType() const override { return &registryEntry; }
    // Networked copies are not made of this actor.
    void createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity) override {}
    // The model, then the cloth and the soft body when their flags are set;
    // false with the failing step's error (the failed simulation's flag
    // cleared first).
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    void startProcessing() override;
    void stopProcessing(EStopProcessingReason reason) override;
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;
    void setPos(const CVector* position, const CMatrix* rotationMatrix) override;
    // The cloth's element nearest the hit takes the other body's velocity.
    bool getHurt(SDamageInfo& damage) override;
    CDeformableModelInstance* getDFMInstancePtr() override { return &modelInstance; }
    float getMass() override;

    CSoftBodySim* getSoftBodySim() const { return softBodySim; }
    CClothSim* getClothSim() const { return clothSim; }

    CDeformableModelInstance modelInstance;
    CClothSim* clothSim;
    CSoftBodySim* softBodySim;
    int32_t hasClothSim;
    int32_t hasSoftBodySim;
    // Range of the scripted wind on the cloth; zero.
    CVector maxWind;
    CVector minWind;
    bool selfCollision;
    bool collideWithSetOnly;
};
