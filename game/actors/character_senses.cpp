// CCharacter's senses, talking, damage and death: the eye, sight of actors
// and points, the points others look and aim at, speaking a line, taking
// damage from attacks and physics hits, and dying (see character.h).
#include "game/actors/character.h"

#include <algorithm>

#include "engine/core/textdb.h"
#include "engine/entity/damage_info.h"
#include "engine/game/gamebase.h"
#include "engine/math/box3d.h"
#include "engine/math/mathutil.h"
#include "engine/physics/physics.h"
#include "engine/platform/ptrword.h"
#include "engine/world/portal_set.h"
#include "game/actors/character_rays.h"
#include "game/actors/lip_sync.h"
#include "game/actors/scratch_damage.h"

bool gCharacterAllowPhysicsCollisionDamage = false;

namespace {

// The eye of a character without a head bone, above its position.
const float kEyeHeight = 5.5f;
// Closer than this (squared) the eye sees without a ray.
const float kSeeWithoutRaySq = 1.0f;
// The sight ray to a point stops this far short of it.
const float kPointSightShortfall = 0.6f;
// A fov of this many degrees or more sees all round.
const float kAllRoundFov = 360.0f;
const float kDegreesToRadians = 3.14159265f / 180.0f;
// The focus point above the capsule, and the aim point above the box's
// centre.
const float kFocusAboveCapsule = 2.0f;
const float kAimAboveCentre = 1.0f;
// Seconds a taken damage is remembered.
const float kDamageMemorySeconds = 2.0f;
// Collisions slower than this along the normal do no damage.
const float kHarmlessCollisionSpeed = 10.0f;
// The damage type of physics hits.
const int32_t kCollisionDamageType = eDamageGeneric;

// Some room of one list can possibly see some room of the other.
bool roomsCanSee(const CActorBase& from, const CActorBase& to)
{
    if (!gPortalSet)
        return false;
    for (int i = 0; i < from.roomCount; ++i)
        for (int j = 0; j < to.roomCount; ++j)
            if (gPortalSet->canPossiblySeeRoomFromOtherRoom(from.rooms[i], to.rooms[j]))
                return true;
    return false;
}

} // namespace

CVector CCharacter::getEyeWPos()
{
    if (modelInstance && modelInstance->getModelPtr() && headBone >= 0 && headBone < modelInstance->getBoneCount())
        return pos + rotation.xformB2I(modelInstance->getBoneOrgInBodySpace(headBone));
    return pos + rotation.xformB2I(CVector(0.0f, kEyeHeight, 0.0f));
}

bool CCharacter::canSeeActor(CActor* actor, float fov)
{
    if (!actor)
        return false;
    CActorBase* other = asActorBase(actor);
    if (!roomsCanSee(*this, *other))
        return false;
    if (fov < kAllRoundFov) {
        CVector local = rotation.xformI2B(other->pos - pos);
        local.y = 0.0f;
        const float heading = delta2Orient(local).heading;
        if (std::fabs(heading) > fov * kDegreesToRadians)
            return false;
    }
    const CVector eye = getEyeWPos();
    CVector target;
    if (other->pos.y > pos.y) {
        target = other->getWTargetPos();
    } else {
        // The point of the actor's box nearest to the eye.
        const CBoundingBox3D& box = other->getBoundingBox();
        CVector local = other->rotation.xformI2B(eye - other->pos);
        local.x = std::min(std::max(local.x, box.min.x), box.max.x);
        local.y = std::min(std::max(local.y, box.min.y), box.max.y);
        local.z = std::min(std::max(local.z, box.min.z), box.max.z);
        target = other->pos + other->rotation.xformB2I(local);
    }
    if ((target - eye).lengthSq() < kSeeWithoutRaySq)
        return true;
    return !characterRayHits(eye, target, kCharacterRayPurposeLineOfSight, this, actor, nullptr);
}

bool CCharacter::canSeePoint(const CVector& point)
{
    const CVector eye = getEyeWPos();
    CVector dir = point - eye;
    dir.normalize();
    return !characterRayHits(eye, point - dir * kPointSightShortfall, kCharacterRayPurposeLineOfSight, this, nullptr,
                             nullptr);
}

CVector CCharacter::getLookAtPoint()
{
    if (modelInstance && modelInstance->getModelPtr())
        return getEyeWPos();
    return worldBoundsCenter;
}

CVector CCharacter::getFocusPoint()
{
    if (getDeadState() == kCharacterDead)
        return CCharacterBase::getFocusPoint();
    return pos + CVector(0.0f, capsuleHeight + kFocusAboveCapsule, 0.0f);
}

int CCharacter::getAimPointList(CVector* points)
{
    if (getDeadState() == kCharacterDead || !points)
        return 0;
    points[0] = getBoundingBox().center() + CVector(0.0f, kAimAboveCentre, 0.0f);
    return 1;
}

float CCharacter::startTalking(HSound sound, const char*)
{
    if (getDeadState() != kCharacterAlive || !isEnabled())
        return 0.0f;
    if (!lipSync)
        talkingSound.stop();
    talkingSound = HSoundInstance();
    talkTime = 0.0f;
    processRadius = kCharacterIdleProcessRadius;
    sound.startNotified(pos, talkingSound, this);
    talkTime = 0.0f;
    if (lipSync)
        lipSync->start(talkingSound);
    return sound.getLengthInSeconds();
}

float CCharacter::startTalking(const CDialogDatabaseEntry& entry)
{
    currentDialog = &entry;
    HSound sound;
    sound = int(entry.sound);
    startTalking(sound, nullptr);
    if (talkingSound.isPlaying())
        return entry.getDuration();
    // No sound to wait for: the line lasts as long as its text would take.
    talkTime = entry.estimateDurationBasedOnText();
    return talkTime;
}

bool CCharacter::getHurt(SDamageInfo& damage)
{
    if (damage.getWhoFired() == this)
        return false;
    if (syncMaster || syncSlave || isPlayingRange(eAniRange_MasterSync) || isPlayingRange(eAniRange_SlaveSync))
        return false;
    if (gGameBase && !gGameBase->actorDamagedByAttack(this, int(damage.attackId)))
        damage.strength = 0.0f;
    if (!CCharacterBase::getHurt(damage))
        return false;
    damageMemoryTimer = kDamageMemorySeconds;
    damageTaken += damage.strength + damage.continuousStrength;
    return true;
}

bool CCharacter::convertCollisionToDamage(int count, SCollisionNotify* notifies)
{
    if (!gCharacterAllowPhysicsCollisionDamage || count <= 0 || !notifies)
        return false;
    float plainInverseMass = 0.0f;
    if (!body) {
        const float mass = getMass();
        plainInverseMass = mass > 0.0f ? 1.0f / mass : 0.0f;
    }
    CScratchDamageInfo record;
    SDamageInfo& damage = *record;
    damage.strength = 0.0f;
    int hits = 0;
    CVector pointSum(0.0f, 0.0f, 0.0f);
    CVector normalSum(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < count; ++i) {
        const SCollisionNotify& n = notifies[i];
        if (!n.flagC)
            continue;
        const float ownInverseMass = body ? computeInvEffectiveMass(body, n.result) : plainInverseMass;
        const float total = ownInverseMass + n.invEffectiveMass;
        if (!(total > 0.0f))
            continue;
        const CVector relative = n.otherVelocity - getPointVelocity(n.result.point);
        const bool noNormal = n.result.normal.lengthSq() == 0.0f;
        float speed = noNormal ? relative.length() : -relative.dotProduct(n.result.normal);
        speed -= kHarmlessCollisionSpeed;
        if (!(speed > 0.0f))
            continue;
        if (hits == 0)
            damage.notify = n;
        pointSum += n.result.point;
        normalSum += n.result.normal;
        damage.strength += speed / total;
        ++hits;
    }
    if (hits == 0)
        return false;
    damage.notify.result.point = pointSum / float(hits);
    normalSum.normalize();
    damage.notify.result.normal = normalSum;
    damage.damageType = kCollisionDamageType;
    return getHurt(damage);
}

int CCharacter::getDeadState()
{
    return isEnabled() ? deadState : kCharacterDead;
}

void CCharacter::dieNow()
{
    callEventCommandPassingThis(deathEvent);
}

void CCharacter::callEventCommandPassingThisAndDestName(const CEventCommand& event, const char* name)
{
    if (!isEventSet(event))
        return;
    struct SThisAndName {
        uint32_t who;
        FastString name;
    };
    static_assert(sizeof(SThisAndName) == 8, "a word and a String");
    SThisAndName frame{ptrToWord(this), FastString("%s", name ? name : "")};
    const_cast<CEventCommand&>(event).call(&frame, int(sizeof frame), nullptr);
}
