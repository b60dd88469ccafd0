// CBoneSimActorBase: the base of actors whose skinned model is moved by a
// soft body (the model's ".sbs" file) on top of its animation.
//
// Set-up caches the model, starts its animation 1 and builds the soft body
// in the physics manager's main world; the soft body starts when the actor
// starts processing and stops when it stops. While it is not at rest each
// step writes its bodies into the model's pose and moves the actor by the
// root's displacement. The actor owns its model instance and soft body. The
// class has no create function: levels place a class derived from it.
// Main thread only.
#pragma once

#include "engine/anim/deformable_model_instance.h"
#include "engine/entity/actor.h"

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
    // The model, then the soft body when hasSoftBodySim is set; false with
    // the failing step's error (the soft body's flag cleared first).
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    void startProcessing() override;
    void stopProcessing(EStopProcessingReason reason) override;
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;
    CDeformableModelInstance* getDFMInstancePtr() override { return &modelInstance; }
    float getMass() override;

    CSoftBodySim* getSoftBodySim() const { return softBodySim; }

    CDeformableModelInstance modelInstance;
    CSoftBodySim* softBodySim;
    int32_t hasSoftBodySim;
    bool selfCollision;
    bool collideWithSetOnly;
};
