// CBoneSimActorBase: the base of actors whose skinned model is moved by a
// bone simulation on top of its animation: a cloth of bone chains (the
// model's ".jug" file) or a soft body (the model's ".sbs" file).
//
// Set-up caches the model (and a separate shadow model when one is named),
// starts its animation 1 and builds the cloth (its ground at the actor's
// height) and the soft body (in the physics manager's main world). Each
// step the cloth blows in the level's wind and a scripted random wind and
// steps; the soft body starts when the actor starts processing and stops
// when it stops, and while it is not at rest each step writes its bodies
// into the model's pose, fits the actor's box to its bones and moves the
// actor by the root's displacement. Scripts can make one soft-body bone
// follow a camera path, which drags it along and, at the path's end,
// disables the actor or ends the following. Moving the actor wakes the
// cloth; hits push the cloth and the soft-body bones near the hit. The
// actor owns its model instances and both simulations. The class has no
// create function: levels place a class derived from it. Main thread only.
#pragma once

#include "engine/anim/deformable_model_instance.h"
#include "engine/entity/actor.h"
#include "engine/entity/entity_handle.h"

class CCameraPathActor;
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
    void onEnabled(bool on) override;
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;
    void setPos(const CVector* position, const CMatrix* rotationMatrix) override;
    bool collideWithMe(CCollisionInfo& query) override;
    // Pushes the cloth at the hit and the soft-body bones near it.
    bool getHurt(SDamageInfo& damage) override;
    // The soft body's body nearest the point; null without either.
    dxBody* getODEBody(CVector* point) override;
    // The soft body's first bone's velocity; zero without a soft body.
    CVector getInertialVelocity() override;
    CDeformableModelInstance* getDFMInstancePtr() override { return &modelInstance; }
    float getMass() override;
    void prepareRender(bool visible) override { modelInstance.prepareRender(visible); }
    void setMipDemand(int demand) override { modelInstance.setMipDemand(demand); }

    // Drags the following bone along the camera path for dt seconds.
    virtual void followPath(float dt);
    // The box over the soft body's bone geoms, in the actor's frame.
    virtual void recomputeBoundingBox();

    // Script methods.
    void setMaxWind(const CVector& wind) { maxWind = wind; }
    void setMinWind(const CVector& wind) { minWind = wind; }
    // Starts dragging soft-body bone `boneIndex` along the camera path;
    // nothing without a path or a soft body, while following already, or
    // for a bone the soft body does not have.
    void followCameraPath(int boneIndex);
    void stopFollowingCameraPath() { followingPath = false; }
    // The script class and its methods (part of initClass).
    static void exportScriptClass();

    // cameraPath, or null (and cleared) once the level's path named by
    // hCameraPath has been deleted.
    CCameraPathActor* livePath();

    CSoftBodySim* getSoftBodySim() const { return softBodySim; }
    CClothSim* getClothSim() const { return clothSim; }

    CDeformableModelInstance modelInstance;
    // Drawn in the shadow scene instead of the main model; no model: none.
    // It follows the soft body's pose unless its skeleton has more bones
    // than the main model's.
    CDeformableModelInstance shadowModelInstance;
    CClothSim* clothSim;
    CSoftBodySim* softBodySim;
    int32_t hasClothSim;
    int32_t hasSoftBodySim;
    // Range of the scripted wind on the cloth; zero.
    CVector maxWind;
    CVector minWind;
    bool collideWithActors;
    bool rendersShadow;
    bool selfCollision;
    bool collideWithSetOnly;
    CEntityHandle<CActor> hCameraPath;
    // The handle's actor when it is a camera path (resolved at set-up).
    CCameraPathActor* cameraPath;
    bool deleteAtEndOfPath;
    int32_t followBone;
    float pathTime;
    bool followingPath;
};
