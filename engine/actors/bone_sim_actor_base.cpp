// CBoneSimActorBase (see bone_sim_actor_base.h).
#include "engine/actors/bone_sim_actor_base.h"

#include <new>

#include "engine/anim/cloth_sim.h"
#include "engine/anim/deformable_model.h"
#include "engine/anim/skeletal_sim_file.h"
#include "engine/anim/soft_body_sim.h"
#include "engine/core/strlist.h"
#include "engine/entity/damage_info.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/game/gamebase.h"
#include "engine/math/random.h"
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
// The cloth's ground is a world height.
const int kClothGroundWorld = 2;

// min + (max - min) * u per component, u drawn for x, then y, then z.
CVector randomBetween(const CVector& min, const CVector& max)
{
    float x = min.x + (max.x - min.x) * randomUnit();
    float y = min.y + (max.y - min.y) * randomUnit();
    float z = min.z + (max.z - min.z) * randomUnit();
    return CVector(x, y, z);
}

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
    t.add(P::eDataType_Int, "Has cloth sim ?", "hasClothSim", ENTITY_MEMBER_OFFSET(CBoneSimActorBase, hasClothSim),
          true, sizeof(int32_t));
    t.add(P::eDataType_Int, "Has softbody sim ?", "hasSoftBodySim",
          ENTITY_MEMBER_OFFSET(CBoneSimActorBase, hasSoftBodySim), true, sizeof(int32_t));
    t.add(P::eDataType_Bool, "Collide with self", "selfCollision",
          ENTITY_MEMBER_OFFSET(CBoneSimActorBase, selfCollision), true, sizeof(bool));
    t.add(P::eDataType_Bool, "Collide with set only", "collideWithSetOnly",
          ENTITY_MEMBER_OFFSET(CBoneSimActorBase, collideWithSetOnly), true, sizeof(bool));
    VeskoVirtualMachine::exportClass("CBoneSimActorBase", "CActor", -1);
}

CBoneSimActorBase::CBoneSimActorBase()
    : clothSim(nullptr), softBodySim(nullptr), hasClothSim(0), hasSoftBodySim(1), maxWind(0, 0, 0),
      minWind(0, 0, 0), selfCollision(false), collideWithSetOnly(false)
{
    modelInstance.setModelName(kDefaultModel);
}

CBoneSimActorBase::~CBoneSimActorBase()
{
    delete clothSim;
    clothSim = nullptr;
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
    if (hasClothSim) {
        if (!clothSim)
            clothSim = new (std::nothrow) CClothSim;
        if (!clothSim)
            GTFO("CBoneSimActorBase::setup - Out of memory alloc cloth sim");
        char file[kSkeletalSimFileNameSize];
        CSkeletalSimFileCache::makeFileName(modelInstance.getModelName(), ".jug", file, sizeof file);
        if (!clothSim->load(file, error) || !clothSim->setup(&modelInstance, error)) {
            hasClothSim = 0;
            return false;
        }
        clothSim->setWorldGroundHeight(pos.y);
    }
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
    maxWind = minWind = CVector(0, 0, 0);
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
    if (hasClothSim && clothSim) {
        CVector scripted = randomBetween(minWind, maxWind);
        CVector level;
        if (gGameBase && gGameBase->getWindVel(pos, &level)) {
            level = level * dt;
            if (level.length() > 0)
                clothSim->applyForceToSystem(level, true);
        }
        scripted = scripted * dt;
        if (scripted.length() > 0)
            clothSim->applyForceToSystem(scripted, true);
        CVector still(0, 0, 0);
        clothSim->process(dt, &modelInstance, &still, &pos, &rotation, kClothGroundWorld);
        setBoundingBox(modelInstance.getGoodBoundingBox());
    }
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

void CBoneSimActorBase::setPos(const CVector* position, const CMatrix* rotationMatrix)
{
    CActor::setPos(position, rotationMatrix);
    if (clothSim)
        clothSim->pump();
}

bool CBoneSimActorBase::getHurt(SDamageInfo& damage)
{
    if (hasClothSim && clothSim) {
        const SCollisionNotify& note = damage.notify;
        CVector force = rotation.xformI2B(note.otherVelocity);
        CVector at = rotation.xformI2B(note.result.point - pos);
        clothSim->applyForceToLocation(at, force);
    }
    return true;
}
