// CCharacter's soft body and cloth: going limp, following the simulation's
// root, getting up on the floor, the soft body's contacts, and the cloth
// step (see character.h).
#include "game/actors/character.h"

#include <new>

#include "engine/actors/platform.h"
#include "engine/anim/cloth_sim.h"
#include "engine/anim/soft_body_sim.h"
#include "engine/entity/damage_info.h"
#include "engine/math/math_consts.h"
#include "engine/math/mathutil.h"
#include "engine/math/quat.h"
#include "engine/math/xform.h"
#include "engine/physics/body.h"
#include "engine/physics/contact.h"
#include "engine/physics/geom.h"
#include "engine/physics/joint.h"
#include "engine/platform/gtfo.h"
#include "engine/platform/ptrword.h"
#include "game/actors/ai_controller.h"
#include "game/actors/character_rays.h"
#include "game/actors/cloth_fidelity.h"
#include "game/actors/scratch_damage.h"

namespace {

// Seconds between stillness probes, and the least move that is not stuck.
const float kStillProbeTime = 0.5f;
const float kStuckDistance = 1.0f;
// Seconds after an impact before the next one counts.
const float kImpactCooldown = 0.25f;
// The damage the soft body's hits carry, and their kind.
const float kSoftBodyHitDamage = 99999.9f;
const int kSoftBodyHitKind = 1;
// Seconds on a platform after which the body gets up.
const float kPlatformRestTime = 1.0f;
// The get-up's blend from the bodies into the animation.
const float kGetupTweenSeconds = 0.3f;
// How far below the root bone the get-up looks for the floor.
const float kGetupFloorProbe = 3.0f;
// Other bodies' speeds count this much against the hit speed.
const float kHitSpeedFactor = 6.0f;
// The get-up animation of a plain character.
const int kGetupAnimation = 1;

bool isPlatform(CActor* actor)
{
    return actor && asActorBase(actor)->isOfTypeHash(CPlatform::registryEntry.nameHash);
}

bool isCharacter(CActor* actor)
{
    return asCharacter(actor) != nullptr;
}

CVector vec(const float* v)
{
    return CVector(v[0], v[1], v[2]);
}

} // namespace

bool CCharacter::setupSoftBody(String& error)
{
    if (!modelInstance) {
        error = "CCharacter::setupSoftBody - the character has no model";
        return false;
    }
    if (!softBodySim)
        softBodySim = new (std::nothrow) CSoftBodySim;
    if (!softBodySim)
        GTFO("CCharacter::setup - Out of memory allocating soft body sim");
    softBodySim->reset();
    // The model's ".sbs" file (the soft-body directory dropped from the
    // front of its name).
    if (!softBodySim->load(modelInstance->getModelName(), error))
        return false;
    if (!softBodySim->setup(modelInstance, error, nullptr, nullptr))
        return false;
    softBodySim->setNotifyContactCallback(&CCharacter::notifySBSContactFunc, this);
    softBodySim->setActor(this);
    return true;
}

bool CCharacter::isSoftBodyActive()
{
    return softBodySim && softBodySim->isSBSActive();
}

void CCharacter::startSoftBodySim(CVector* impulse, CVector* point, int)
{
    if (!softBodySim || !modelInstance)
        return;
    softBodySim->startSBS(this, modelInstance, &pos, &rotation, impulse, point, 0);
    const CVector moved = pos + rotation.xformB2I(softBodySim->getDelta());
    setPos(&moved, nullptr);
    softBodyStillPos = pos;
    softBodyStillTimer = kStillProbeTime;
    softBodyAttackId = int32_t(SDamageInfo::getNextAttackId());
    softBodyDamage = kSoftBodyHitDamage;
    softBodyDamageKind = kSoftBodyHitKind;
    softBodySim->process(0.0f, modelInstance, nullptr, &pos, &rotation, 0, 0);
    softBodyStartRequest = false;
    softBodyImpulse = CVector(0.0f, 0.0f, 0.0f);
    softBodyBone = -1;
    softBodyImpactCooldown = kImpactCooldown;
    modelInstance->clearChannels(false);
    onSoftBodySimStart();
}

void CCharacter::stopSoftBodySim()
{
    if (softBodySim)
        softBodySim->stopSBS();
}

void CCharacter::onSoftBodySimStart()
{
    setPhysicsMode(1);
}

void CCharacter::onSoftBodySimStop()
{
    setPhysicsMode(0);
    softBodyBlendTime = 0.0f;
}

int CCharacter::getGetupFromSoftbodyAni(float& tween)
{
    tween = 0.0f;
    return kGetupAnimation;
}

bool CCharacter::getGetupFromSoftbodyDir()
{
    if (!modelInstance || !modelInstance->getModelPtr())
        return false;
    // The root's forward axis points up when the body lies on its back.
    const CVector forward = quat2xform(modelInstance->getBoneOrientInParentBoneSpace(0)).rotate(CVector(0, 0, 1));
    return forward.y > 0.0f;
}

void CCharacter::processSoftBodySim(float deltaT)
{
    if (!softBodySim || !modelInstance)
        return;
    disableCharacterCollision(true);
    const bool blend = softBodyBlendTime > 0.0f;
    if (blend)
        advanceAnimation(deltaT);
    softBodySim->process(deltaT, modelInstance, nullptr, &pos, &rotation, blend ? 1 : 0, 0);
    if (!softBodySim->isSBSActive())
        return;

    const CVector moved = pos + rotation.xformB2I(softBodySim->getDelta());
    setPos(&moved, nullptr);
    const bool dead = deadState != kCharacterAlive;
    if (dead)
        dying = 1;
    bool stuck = false;
    // The probe's timer runs down with the character's timers.
    if (earlyOutFromSoftBodySim()) {
        if (softBodyStillTimer <= 0.0f) {
            if ((pos - softBodyStillPos).length() < kStuckDistance) {
                stuck = true;
            } else {
                softBodyStillPos = pos;
                softBodyStillTimer = kStillProbeTime;
            }
        }
    }
    const bool resting = contactTimer > kPlatformRestTime || softBodySim->isSBSAtRest() || softBodySim->isSBSNearRest();
    if (!((resting && !dead && !softBodySim->isTweeningActive()) || stuck))
        return;

    // Get up: into the get-up animation, turned the way the body lies.
    float tween = 0.0f;
    const int animation = getGetupFromSoftbodyAni(tween);
    if (aiController)
        aiController->requestGridResolve();
    setAnimation(animation, 0.0f, 0.0f, 0);
    float heading = softBodySim->tweenToAnimation(animation, tween, kGetupTweenSeconds);
    if (getGetupFromSoftbodyDir())
        heading += kPi;
    const CEulerAngles angles(orient.pitch, wrapPi(heading), orient.bank);
    const CVector root = pos + rotation.xformB2I(modelInstance->getBoneOrgInBodySpace(0));
    CVector floor;
    if (characterRayHits(root, root - CVector(0.0f, kGetupFloorProbe, 0.0f), kCharacterRayPurposeDefault, this,
                         nullptr, &floor))
        setPosEulerAngles(&floor, &angles);
    else
        setPosEulerAngles(nullptr, &angles);
    softBodySim->process(deltaT, modelInstance, nullptr, &pos, &rotation, 0, 0);
    onSoftBodySimStop();
    if (stuck)
        softBodySim->stopSBS();
}

void CCharacter::notifySBSContactFunc(void* context, const dxJointContactGroup* contacts)
{
    if (context)
        static_cast<CCharacter*>(context)->processSoftBodyCollisionCallBack(contacts);
}

void CCharacter::processSoftBodyCollisionCallBack(const dxJointContactGroup* group)
{
    if (!group || !softBodySim || !softBodySim->isSBSActive() || softBodyImpactCooldown > 0.0f)
        return;
    dxGeom* geom1 = group->geom1;
    dxGeom* geom2 = group->geom2;
    CActor* actor1 = geom1 ? GeomGetActor(geom1) : nullptr;
    CActor* actor2 = geom2 ? GeomGetActor(geom2) : nullptr;
    contactTimerRunning = (isPlatform(actor1) && isCharacter(actor2)) || (isPlatform(actor2) && isCharacter(actor1));

    CActor* self = this;
    const bool mineIsFirst = actor1 == self;
    if (!mineIsFirst && actor2 != self)
        return;
    dxGeom* mine = mineIsFirst ? geom1 : geom2;
    dxGeom* other = mineIsFirst ? geom2 : geom1;
    CActor* otherActor = mineIsFirst ? actor2 : actor1;
    dxBody* ownBody = GeomGetBody(mine);
    dxBody* otherBody = other ? GeomGetBody(other) : nullptr;
    int boneSlot = -1;
    for (int i = 0; i < softBodySim->getBoneCount(); ++i)
        if (softBodySim->getBone(i)->geom == mine)
            boneSlot = i;

    dxJointContact* joints = contactGroupJoints(const_cast<dxJointContactGroup*>(group));
    if (otherActor && otherActor != self && ownBody) {
        const CVector velocity = vec(BodyGetLinearVel(ownBody));
        for (int i = 0; i < group->count; ++i) {
            const ContactGeom& c = joints[i].contact.geom;
            // The normal turned to point away from this character.
            const CVector normal = mineIsFirst ? -vec(c.normal) : vec(c.normal);
            if (velocity.dotProduct(normal) > 0.0f)
                continue;
            softBodyImpactPending = true;
            softBodyImpactPoint = vec(c.pos);
            softBodyImpactNormal = normal;
            softBodyImpactVelocity = velocity;
            softBodyImpactBone = boneSlot;
        }
    }
    if (!otherBody)
        return;
    const float otherSpeed = vec(BodyGetLinearVel(otherBody)).length();
    for (int i = 0; i < group->count; ++i) {
        if (kHitSpeedFactor * otherSpeed <= softBodyHitSpeed)
            continue;
        CScratchDamageInfo record;
        SDamageInfo& damage = *record;
        damage.attackId = uint32_t(softBodyAttackId);
        damage.strength = softBodyDamage;
        damage.damageType = softBodyDamageKind;
        damage.notify.result.point = vec(joints[i].contact.geom.pos);
        damage.wSourceOfDamage = worldBoundsCenter;
        damage.setWhoFired(this);
        getHurt(damage);
    }
}

void CCharacter::processClothSim(float deltaT)
{
    const int fidelity = getClothFidelity();
    if (fidelity == eClothFidelity_None || !cloth || !modelInstance)
        return;
    CVector moved = rotation.xformI2B(pos - lastPos);
    if (!stepClothAtFidelity(*cloth, fidelity, deltaT, modelInstance, &moved, &pos, &rotation))
        GTFO("CCharacter::processClothSim - Don't know how to handle cloth sim");
    // A second cloth step in the same frame measures from here.
    lastPos = pos;
}
