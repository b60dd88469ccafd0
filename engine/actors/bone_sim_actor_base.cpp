// CBoneSimActorBase (see bone_sim_actor_base.h).
#include "engine/actors/bone_sim_actor_base.h"

#include <new>

#include "engine/anim/deformable_model.h"
#include "engine/anim/soft_body_sim.h"
#include "engine/core/strlist.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/platform/gtfo.h"
#include "engine/script/vesko_vm.h"

int32_t CBoneSimActorBase::fileVersion = 1;
CEntityClassType CBoneSimActorBase::registryEntry("CBoneSimActorBase", nullptr, &CBoneSimActorBase::fileVersion, 1,
                                                  &CActor::registryEntry, sizeof(CBoneSimActorBase), nullptr);

namespace {

// The model a placed actor shows until its level names one.
const char* const kDefaultModel = "placeholder.dfm";
// The animation the model plays from set-up on.
const int kStartAnimation = 1;
// Collide bits kept when the soft body collides with the level set only.
const int kSetOnlyCollideBits = 3;

} // namespace

void CBoneSimActorBase::initClass(CEntityClassTypeRegistry* registry)
{
    typedef CEntityProperty P;
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    CEntityClassType& t = registryEntry;
    t.inheritProperties();
    t.add(P::eDataType_CDFMInstance, "Model file", "modelInstance", ENTITY_MEMBER_OFFSET(CBoneSimActorBase, modelInstance),
          true, sizeof(CDeformableModelInstance));
    t.add(P::eDataType_Int, "Has softbody sim ?", "hasSoftBodySim",
          ENTITY_MEMBER_OFFSET(CBoneSimActorBase, hasSoftBodySim), true, sizeof(int32_t));
    t.add(P::eDataType_Bool, "Collide with self", "selfCollision",
          ENTITY_MEMBER_OFFSET(CBoneSimActorBase, selfCollision), true, sizeof(bool));
    t.add(P::eDataType_Bool, "Collide with set only", "collideWithSetOnly",
          ENTITY_MEMBER_OFFSET(CBoneSimActorBase, collideWithSetOnly), true, sizeof(bool));
    VeskoVirtualMachine::exportClass("CBoneSimActorBase", "CActor", -1);
}

CBoneSimActorBase::CBoneSimActorBase()
    : softBodySim(nullptr), hasSoftBodySim(1), selfCollision(false), collideWithSetOnly(false)
{
    modelInstance.setModelName(kDefaultModel);
}

CBoneSimActorBase::~CBoneSimActorBase()
{
    delete softBodySim;
    softBodySim = nullptr;
}

bool CBoneSimActorBase::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings))
        return false;
    if (!modelInstance.cache(error, warnings))
        return false;
    modelInstance.setAnimation(kStartAnimation, 0, 0, 0);
    if (hasSoftBodySim) {
        if (!softBodySim)
            softBodySim = new (std::nothrow) CSoftBodySim;
        if (!softBodySim)
            GTFO("CBoneSimActorBase::setup - Out of memory alloc soft body sim");
        if (!softBodySim->load(modelInstance.getModelName(), error)) {
            hasSoftBodySim = 0;
            return false;
        }
        if (!selfCollision)
            softBodySim->setSelfCollide(false);
        softBodySim->setCollideWithHero(true);
        if (!softBodySim->setup(&modelInstance, error, nullptr, nullptr)) {
            hasSoftBodySim = 0;
            return false;
        }
        if (collideWithSetOnly)
            softBodySim->maskCollideBits(kSetOnlyCollideBits, 0);
    }
    actorFlags |= kActorFlagCollidable;
    setBoundingBox(modelInstance.getGoodBoundingBox());
    return true;
}

void CBoneSimActorBase::startProcessing()
{
    CActor::startProcessing();
    if (!hasSoftBodySim || !softBodySim)
        return;
    // From the pose the model has now, at rest.
    softBodySim->startSBS(this, &modelInstance, &pos, &rotation, nullptr, nullptr, 1);
    if (collideWithSetOnly)
        softBodySim->maskCollideBits(kSetOnlyCollideBits, 0);
}

void CBoneSimActorBase::stopProcessing(EStopProcessingReason reason)
{
    CActor::stopProcessing(reason);
    if (hasSoftBodySim && softBodySim)
        softBodySim->stopSBS();
}

void CBoneSimActorBase::process(float dt)
{
    if (hasSoftBodySim && softBodySim && !softBodySim->isSBSAtRest()) {
        CVector still(0, 0, 0);
        softBodySim->processBonesim(dt, &modelInstance, &still, &pos, &rotation);
        // The actor follows the soft body's root.
        CVector moved = pos + rotation.xformB2I(softBodySim->getDelta());
        setPos(&moved, nullptr);
    }
    positionAttachedActors();
}

CDisplayListNode* CBoneSimActorBase::addToDisplayList(CDisplayList& list)
{
    SDeformableModelRenderOptions options;
    options.setDefaults();
    return modelInstance.addToDisplayList(list, this, options);
}

float CBoneSimActorBase::getMass()
{
    return softBodySim ? softBodySim->getMass(true) : 0.0f;
}
