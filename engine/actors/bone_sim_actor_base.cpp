// CBoneSimActorBase (see bone_sim_actor_base.h).
#include "engine/actors/bone_sim_actor_base.h"

#include <cmath>
#include <new>

#include "engine/actors/actor_properties.h"
#include "engine/actors/actor_script.h"
#include "engine/actors/camera_path_actor.h"
#include "engine/anim/cloth_sim.h"
#include "engine/collide/collision_info.h"
#include "engine/anim/deformable_model.h"
#include "engine/anim/skeletal_sim_file.h"
#include "engine/anim/soft_body_sim.h"
#include "engine/core/strlist.h"
#include "engine/entity/damage_info.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/game/gamebase.h"
#include "engine/math/random.h"
#include "engine/physics/body.h"
#include "engine/physics/geom.h"
#include "engine/physics/physics.h"
#include "engine/render/display_list.h"
#include "engine/platform/gtfo.h"
#include "engine/script/vesko_frame.h"
#include "engine/script/vesko_vm.h"

// Drives a skinned model with an optional cloth and an optional soft body, and keeps the actor's
// box and position in step with them. Set-up loads the model first, since both simulations are
// built on its instance; the soft body then runs from the start of processing to its stop. Each
// process step pulls the path-following bone, steps the cloth, steps the soft body and moves the
// actor, and places attached actors last. Each simulation has a flag beside its pointer: a failed
// load clears the flag but keeps the object, so the stepping code tests both.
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

// Query kinds: line of sight, camera push and the obstacle grid never hit;
// general queries hit only a soft body; kinds 2 and 5 pass whoever asks.
const int kQueryGeneral = 0;
const int kQueryLineOfSight = 1;
const int kQueryCameraPush = 4;
const int kQueryObstacle = 12;
// Scene bits the actor draws in, and the shadow scene's.
const int kBoneSimSceneBits = 0x807;
const int kShadowSceneBit = 0x4;
// Hits push the soft-body bones within the radius by the force, and harder
// hits further.
const float kHitRadius = 1.0f, kHitForce = 2.5f;
const float kHardHitRadius = 2.0f, kHardHitForce = 5.0f;
const float kHardHitStrength = 10.0f;
const char* const kBoneSimClass = "CBoneSimActorBase";

// Finds the actor a script call was made on; when this gives null the proxies below do nothing.
CBoneSimActorBase* boneSimObject(void* frame, const char* method)
{
    return actorScriptObject<CBoneSimActorBase>(frame, kActorScriptObjectNoResult, kBoneSimClass, method);
}

void CBoneSimActorBase_setMaxWind_proxy(void* frame)
{
    if (CBoneSimActorBase* actor = boneSimObject(frame, "setMaxWind"))
        actor->setMaxWind(veskoFrameVector(frame, 4));
}

void CBoneSimActorBase_setMinWind_proxy(void* frame)
{
    if (CBoneSimActorBase* actor = boneSimObject(frame, "setMinWind"))
        actor->setMinWind(veskoFrameVector(frame, 4));
}

void CBoneSimActorBase_followCameraPath_proxy(void* frame)
{
    if (CBoneSimActorBase* actor = boneSimObject(frame, "followCameraPath"))
        actor->followCameraPath(veskoFrameInt(frame, 4));
}

void CBoneSimActorBase_stopFollowingCameraPath_proxy(void* frame)
{
    if (CBoneSimActorBase* actor = boneSimObject(frame, "stopFollowingCameraPath"))
        actor->stopFollowingCameraPath();
}

// Pairs each script signature with the proxy that serves it; a signature's parameters must agree
// with what its proxy reads from the frame.
const SActorScriptMethod kBoneSimMethods[] = {
    {"void setMaxWind(vector windVelocity)", CBoneSimActorBase_setMaxWind_proxy},
    {"void setMinWind(vector windVelocity)", CBoneSimActorBase_setMinWind_proxy},
    {"void followCameraPath(int boneIndex)", CBoneSimActorBase_followCameraPath_proxy},
    {"void stopFollowingCameraPath()", CBoneSimActorBase_stopFollowingCameraPath_proxy},
};

// min + (max - min) * u per component, u drawn for x, then y, then z.
CVector randomBetween(const CVector& min, const CVector& max)
{
    // For example min.x = -2, max.x = 4 and a draw of 0.5 give 1. The separate statements fix the
    // order of the draws, which the evaluation order of constructor arguments would not. Three
    // numbers are drawn even when min and max are equal, so the random sequence advances the same
    // way whatever the wind.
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
    const SActorProperty kProperties[] = {
        {P::eDataType_CDFMInstance, "Model file", "modelInstance",
         ENTITY_MEMBER_OFFSET(CBoneSimActorBase, modelInstance), int(sizeof(CDeformableModelInstance))},
        {P::eDataType_CDFMInstance, "Shadow model file", "shadowModelInstance",
         ENTITY_MEMBER_OFFSET(CBoneSimActorBase, shadowModelInstance), int(sizeof(CDeformableModelInstance))},
        {P::eDataType_Int, "Has cloth sim ?", "hasClothSim", ENTITY_MEMBER_OFFSET(CBoneSimActorBase, hasClothSim), 4},
        {P::eDataType_Int, "Has softbody sim ?", "hasSoftBodySim",
         ENTITY_MEMBER_OFFSET(CBoneSimActorBase, hasSoftBodySim), 4},
        {P::eDataType_Bool, "Collides with other actors", "collideWithActors",
         ENTITY_MEMBER_OFFSET(CBoneSimActorBase, collideWithActors), 1},
        {P::eDataType_Bool, "Render shadows?", "rendersShadow", ENTITY_MEMBER_OFFSET(CBoneSimActorBase, rendersShadow),
         1},
        {P::eDataType_Bool, "Collide with self", "selfCollision",
         ENTITY_MEMBER_OFFSET(CBoneSimActorBase, selfCollision), 1},
        {P::eDataType_Bool, "Collide with set only", "collideWithSetOnly",
         ENTITY_MEMBER_OFFSET(CBoneSimActorBase, collideWithSetOnly), 1},
        {P::eDataType_HActor, "Camera path", "hCameraPath", ENTITY_MEMBER_OFFSET(CBoneSimActorBase, hCameraPath),
         int(sizeof(CEntityHandle<CActor>))},
        {P::eDataType_Bool, "Delete at end of path", "deleteAtEndOfPath",
         ENTITY_MEMBER_OFFSET(CBoneSimActorBase, deleteAtEndOfPath), 1},
    };
    addActorProperties(t, kProperties);
    exportScriptClass();
}

void CBoneSimActorBase::exportScriptClass()
{
    VeskoVirtualMachine::exportClass(kBoneSimClass, "CActor", -1);
    exportActorScriptMethods(kBoneSimClass, kBoneSimMethods);
}

CBoneSimActorBase::CBoneSimActorBase()
    : clothSim(nullptr), softBodySim(nullptr), hasClothSim(0), hasSoftBodySim(1), maxWind(0, 0, 0),
      minWind(0, 0, 0), collideWithActors(false), rendersShadow(true), selfCollision(false),
      collideWithSetOnly(false), cameraPath(nullptr), deleteAtEndOfPath(true), followBone(0), pathTime(0.0f),
      followingPath(false)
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
    // An empty name means no separate shadow model and is no error; a name that cannot be cached
    // fails the whole set-up.
    if (shadowModelInstance.getModelName()[0] && !shadowModelInstance.cache(error, warnings))
        return false;
    modelInstance.setAnimation(kStartAnimation, 0, 0, 0);
    if (hasClothSim) {
        // A repeated set-up loads into the existing object instead of allocating a second one.
        if (!clothSim)
            clothSim = new (std::nothrow) CClothSim;
        if (!clothSim)
            GTFO("CBoneSimActorBase::setup - Out of memory alloc cloth sim");
        char file[kSkeletalSimFileNameSize];
        CSkeletalSimFileCache::makeFileName(modelInstance.getModelName(), ".jug", file, sizeof file);
        if (!clothSim->load(file, error) || !clothSim->setup(&modelInstance, error)) {
            // With the flag down, process and getHurt leave the half-built cloth alone; the object
            // itself stays until the destructor.
            hasClothSim = 0;
            return false;
        }
        // Taken from the actor's height at set-up; moving the actor later does not change it here.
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
        // Only ever switched off here; with selfCollision set, the simulation keeps its own
        // setting.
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
    // Any wind a script set before this point is lost, so scripts have to set it after set-up.
    maxWind = minWind = CVector(0, 0, 0);
    // A first box from the model itself; the cloth and soft-body steps replace it while they run.
    setBoundingBox(modelInstance.getGoodBoundingBox());
    CActor* path = hCameraPath.ptr();
    // The cast checks the class by name hash, so a handle to some other kind of actor leaves
    // cameraPath null and followCameraPath then does nothing.
    cameraPath = path ? static_cast<CCameraPathActor*>(
                            CEntity::cast(asActorBase(path), CCameraPathActor::registryEntry.nameHash))
                      : nullptr;
    return true;
}

void CBoneSimActorBase::startProcessing()
{
    CActor::startProcessing();
    if (!hasSoftBodySim || !softBodySim)
        return;
    // From the pose the model has now, at rest.
    softBodySim->startSBS(this, &modelInstance, &pos, &rotation, nullptr, nullptr, 1);
    // The mask from set-up is applied again after the start, so that the bones run with level-only
    // collision.
    if (collideWithSetOnly)
        softBodySim->maskCollideBits(kSetOnlyCollideBits, 0);
}

void CBoneSimActorBase::stopProcessing(EStopProcessingReason reason)
{
    CActor::stopProcessing(reason);
    if (hasSoftBodySim && softBodySim)
        softBodySim->stopSBS();
}

void CBoneSimActorBase::onEnabled(bool on)
{
    // A disabled actor's bones stop colliding with the hero, and enabling it turns that collision
    // back on.
    if (softBodySim)
        softBodySim->setCollideWithHero(on);
    CActor::onEnabled(on);
}

void CBoneSimActorBase::process(float dt)
{
    // Runs before the soft body steps, so the pull on the bone takes effect in this same step.
    if (followingPath)
        followPath(dt);
    if (hasClothSim && clothSim) {
        CVector scripted = randomBetween(minWind, maxWind);
        CVector level;
        if (gGameBase && gGameBase->getWindVel(pos, &level)) {
            // The wind is scaled by the step before it is applied as a force: a level wind of 6
            // with dt = 0.05 gives 0.3. The scripted wind below is scaled the same way, and the
            // two are applied separately, so they add up.
            level = level * dt;
            if (level.length() > 0)
                clothSim->applyForceToSystem(level, true);
        }
        scripted = scripted * dt;
        if (scripted.length() > 0)
            clothSim->applyForceToSystem(scripted, true);
        CVector still(0, 0, 0);
        clothSim->process(dt, &modelInstance, &still, &pos, &rotation, kClothGroundWorld);
        // If the soft body is awake too, its box replaces this one further down.
        setBoundingBox(modelInstance.getGoodBoundingBox());
    }
    // At rest, the pose, the box and the position all stay as the last awake step left them.
    if (hasSoftBodySim && softBodySim && !softBodySim->isSBSAtRest()) {
        CVector still(0, 0, 0);
        softBodySim->processBonesim(dt, &modelInstance, &still, &pos, &rotation);
        recomputeBoundingBox();
        // The shadow copies as many bones as its own skeleton has: a shadow
        // on a bigger skeleton than the main model's keeps its own pose.
        if (shadowModelInstance.getModelPtr() && modelInstance.getPosePtr() &&
            shadowModelInstance.getBoneCount() <= modelInstance.getBoneCount())
            shadowModelInstance.setPose(modelInstance.getPosePtr(), nullptr);
        // The actor follows the soft body's root.
        CVector moved = pos + rotation.xformB2I(softBodySim->getDelta());
        // Goes through this class's own setPos, so a cloth on the same actor is pumped whenever
        // the soft body moves it.
        setPos(&moved, nullptr);
    }
    // Comes last, so that attached actors are placed from the position reached in this step.
    positionAttachedActors();
}

void CBoneSimActorBase::recomputeBoundingBox()
{
    if (!softBodySim)
        return;
    bool any = false;
    CBoundingBox3D box;
    for (int i = 0; i < softBodySim->getBoneCount(); ++i) {
        const CSoftBodyBone* bone = softBodySim->getBone(i);
        dxGeom* geom = bone ? bone->geom : nullptr;
        if (!geom)
            continue;
        // An all-zero box is taken as one not computed yet and is computed on the spot; otherwise
        // the bone would add a false box at the world's origin.
        bool zero = true;
        for (float v : geom->aabb)
            zero = zero && v == 0.0f;
        if (zero)
            geom->computeAABB();
        // The geom's box holds min and max in pairs, x then y then z, in world space. Turning the
        // two corners into the actor's frame can swap their order, so the span is sorted per
        // component: with the actor at the origin and half turned about y, x from 1 to 2 becomes
        // -1 and -2, stored as -2 to -1.
        const CVector a = rotation.xformI2B(CVector(geom->aabb[0], geom->aabb[2], geom->aabb[4]) - pos);
        const CVector b = rotation.xformI2B(CVector(geom->aabb[1], geom->aabb[3], geom->aabb[5]) - pos);
        const CBoundingBox3D span(CVector(std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z)),
                                  CVector(std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z)));
        // The first span replaces the box instead of being added to it, so the box's initial
        // contents never count.
        if (any) {
            box.add(span);
        } else {
            box = span;
            any = true;
        }
    }
    // Without a single bone geom the actor keeps its former box.
    if (any)
        setBoundingBox(box);
}

CCameraPathActor* CBoneSimActorBase::livePath()
{
    // Only a handle that was set and no longer finds its actor clears the pointer; an unset handle
    // leaves cameraPath as it is.
    if (cameraPath && !hCameraPath.isNull() && !hCameraPath.ptr())
        cameraPath = nullptr;
    return cameraPath;
}

void CBoneSimActorBase::followCameraPath(int boneIndex)
{
    // While a bone is already following, the call is dropped whole: neither the bone nor the path
    // time changes. To switch bones, a script must first call stopFollowingCameraPath.
    if (!livePath() || followingPath || !hasSoftBodySim || !softBodySim || boneIndex < 0 ||
        boneIndex >= softBodySim->getBoneCount())
        return;
    followBone = boneIndex;
    followingPath = true;
    pathTime = 0.0f;
    // Starts the simulation from the model's current pose, with the same arguments as
    // startProcessing.
    softBodySim->startSBS(this, &modelInstance, &pos, &rotation, nullptr, nullptr, 1);
}

void CBoneSimActorBase::followPath(float dt)
{
    const CSoftBodyBone* bone = softBodySim ? softBodySim->getBone(followBone) : nullptr;
    // Looked up afresh each step, because the path can be deleted while the bone follows it; the
    // following then simply ends.
    if (!livePath() || !bone || !bone->body) {
        followingPath = false;
        return;
    }
    dxBody* body = bone->body;
    // A path without keys counts as ending at 0, so the following finishes on the first step with
    // a positive dt.
    const float endTime = cameraPath->getKeyCount() > 0 ? cameraPath->getTotalTime() : 0.0f;
    pathTime += dt;
    const CVector target = cameraPath->getWPosForTime(pathTime);
    const float* at = BodyGetPosition(body);
    const CVector d = target - CVector(at[0], at[1], at[2]);
    const float distance = d.length();
    // The pull has the size mass * k * k * step and points at the target. With mass 10, k = 30, dt
    // = 0.03 and the target 2 away, step is 0.03 and the force 270. Once the target is nearer than
    // dt, the distance takes over: at 0.01 away the force is 90, so it fades out as the bone
    // arrives.
    const float step = std::fmin(dt, distance);
    // Without a physics manager the pull is zero and the bone is only slowed.
    const float k = (gPhysics ? gPhysics->getImpulseScalar() : 0.0f) * 0.5f;
    const CVector force = distance > 0.0f ? d * (softBodySim->getMass(true) * k * k * step / distance) : CVector(0, 0, 0);
    const float* v = BodyGetLinearVel(body);
    // Damps the old velocity so the bone does not swing around the target: a step of 1/60 keeps
    // 0.75 of it, 1/30 keeps 0.5. The cap holds longer steps at 0.5; uncapped, a step of 0.1 would
    // give -0.5 and reverse the motion.
    const float slow = 1.0f - 15.0f * std::fmin(dt, 1.0f / 30.0f);
    BodySetLinearVel(body, v[0] * slow, v[1] * slow, v[2] * slow);
    BodyAddExternalForce(body, force.x, force.y, force.z);
    if (pathTime > endTime) {
        // Despite its name, the flag has the actor disabled here, not deleted.
        if (deleteAtEndOfPath) {
            if (gGameBase)
                gGameBase->enableActor(this, false);
        } else {
            followingPath = false;
        }
    }
}

CDisplayListNode* CBoneSimActorBase::addToDisplayList(CDisplayList& list)
{
    // Must be paired with instanceRestore below, which is why the culled case falls through to the
    // end instead of returning early.
    list.instance(pos, rotation);
    const int mask = list.checkBox(getBoundingBox(), modelInstance.getDisplayListFlags());
    CDisplayListNode* node = nullptr;
    if (mask & kBoneSimSceneBits) {
        SDeformableModelRenderOptions options;
        options.setDefaults();
        if (rendersShadow) {
            // Without a loaded shadow model, the main model casts the shadow itself.
            CDeformableModelInstance& shadow =
                shadowModelInstance.getModelPtr() ? shadowModelInstance : modelInstance;
            // The shadow bit comes from castShadows and not from the mask, so the shadow goes in
            // even if the box test hit only another of the actor's scenes.
            shadow.addToDisplayListNoTrivialReject(list, castShadows ? kShadowSceneBit : 0, this, options);
        }
        // The shadow bit is taken out because the shadow was handled above: a mask of 0x5 draws
        // the main model with 0x1 only. The caller gets this node, not the shadow's.
        node = modelInstance.addToDisplayListNoTrivialReject(list, mask & ~kShadowSceneBit, this, options);
    }
    list.instanceRestore();
    return node;
}

bool CBoneSimActorBase::collideWithMe(CCollisionInfo& query)
{
    switch (query.purpose) {
    case kQueryLineOfSight:
    case kQueryCameraPush:
    case kQueryObstacle:
        return false;
    case kQueryGeneral:
        if (!softBodySim)
            return false;
        break;
    default:
        break;
    }
    // Matters only without a soft body. A query of kind 3 from another actor then misses unless
    // collideWithActors is set, while a query without a source actor goes on to the model test.
    if (query.sourceActor && query.purpose != 2 && query.purpose != 5 && !collideWithActors && !softBodySim)
        return false;
    if (softBodySim) {
        bool hit = false;
        // The part test stands left of the ||, so it runs for each bone even after a hit; swapped
        // around, the loop would stop testing at the first bone hit.
        for (int i = 0; i < softBodySim->getBoneCount(); ++i)
            hit = softBodySim->collideWithPart(query, i) || hit;
        return hit;
    }
    // Without a soft body, the skinned model itself is tested.
    return collideWithMySkeletalModel(query, modelInstance);
}

dxBody* CBoneSimActorBase::getODEBody(CVector* point)
{
    return softBodySim && point ? softBodySim->getClosestBodyToPoint(*point) : nullptr;
}

CVector CBoneSimActorBase::getInertialVelocity()
{
    const CSoftBodyBone* first = softBodySim ? softBodySim->getBone(0) : nullptr;
    if (!first || !first->body)
        return CVector(0, 0, 0);
    const float* v = BodyGetLinearVel(first->body);
    return CVector(v[0], v[1], v[2]);
}

float CBoneSimActorBase::getMass()
{
    // Zero here means there is no soft body, so callers should not divide by it unchecked.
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
    // A second hit of one attack has no strength.
    if (gGameBase && !gGameBase->actorDamagedByAttack(this, int(damage.attackId)))
        damage.strength = 0.0f;
    const SCollisionNotify& note = damage.notify;
    if (hasClothSim && clothSim) {
        // The cloth takes the force and the place in the actor's frame, so both are turned into
        // it, and the point is first made relative to the actor's position. The soft-body push
        // below works with world coordinates instead.
        CVector force = rotation.xformI2B(note.otherVelocity);
        CVector at = rotation.xformI2B(note.result.point - pos);
        clothSim->applyForceToLocation(at, force);
    }
    if (hasSoftBodySim && softBodySim) {
        // A strength of exactly 10 still counts as a light hit. A repeated hit, its strength
        // zeroed above, pushes the bones all the same, but with the light radius and force.
        const bool hard = damage.strength > kHardHitStrength;
        const float radius = hard ? kHardHitRadius : kHitRadius;
        const float size = hard ? kHardHitForce : kHitForce;
        const CVector& at = note.result.point;
        CVector direction = at - damage.wSourceOfDamage;
        const float length = direction.length();
        // Points from the source of the damage through the hit, scaled to a fixed size: a source 4
        // away and a light hit give 4 * (2.5 / 4) = 2.5. If source and hit coincide there is no
        // direction, and the force is zero.
        direction = length > 0.0f ? direction * (size / length) : CVector(0, 0, 0);
        for (int i = 0; i < softBodySim->getBoneCount(); ++i) {
            const CSoftBodyBone* bone = softBodySim->getBone(i);
            if (!bone || !bone->body)
                continue;
            // Measured to the body's position, not its surface; a bone exactly at the radius is
            // left out.
            const float* p = BodyGetPosition(bone->body);
            if ((CVector(p[0], p[1], p[2]) - at).length() >= radius)
                continue;
            // Woken before the push, since a disabled body is not moved by the physics step.
            BodyEnable(bone->body);
            BodyAddExternalForceAtPos(bone->body, direction.x, direction.y, direction.z, at.x, at.y, at.z);
        }
    }
    return true;
}
