// CCharacter's own move in the kinematic mode: the swept slide against the
// level and the actors, the floor probe and the stick to floors below, the
// fall and the fall limit, and the filter that lets overlapping characters
// pass through each other (see character.h).
#include "game/actors/character.h"

#include <cmath>

#include "engine/actors/actor_game_services.h"
#include "engine/collide/collision_info.h"
#include "engine/collide/collision_result.h"
#include "engine/game/gamebase.h"
#include "engine/physics/body.h"
#include "engine/physics/physics.h"
#include "engine/platform/gtfo.h"
#include "engine/world/portal_set.h"
#include "engine/world/world_collision.h"

namespace {

// Move coordinates below this are dropped; so are vertical moves this small.
constexpr float kMoveEpsilon = 0.001f;
// A hit earlier than this means the shape already touches.
constexpr float kTouchTime = 1e-6f;
// The slide stops this far short of a hit.
constexpr float kHitSkin = 0.01f;
// Slide factor: a little more than the normal part is taken out.
constexpr float kSlideOvershoot = 1.01f;
// A level move (direction y in this range) that turned mostly vertical is dropped.
constexpr float kLevelMoveLowY = -0.3f;
constexpr float kLevelMoveHighY = 0.5f;
constexpr float kMostlyVertical = 0.9f;
// Sliding down a slope in the air: sideways push and speed-up.
constexpr float kAirSlidePush = 0.2f;
constexpr float kAirSlideBase = 1.1f;
constexpr float kAirSlideSlope = 1.5f;
// The floor probe: a sphere of 0.9 r from h - 1.1 r above the feet, 30 feet down.
constexpr float kProbeRadiusScale = 0.9f;
constexpr float kProbeStartScale = 1.1f;
constexpr float kProbeDepth = 30.0f;
// Characters further apart than 1 + both radii do not intersect; nor does
// one standing more than its height + 1 above the other.
constexpr float kIntersectSlack = 1.0f;
// Float rounding allowed on top of the on-floor tolerance.
constexpr float kOnFloorRoundingSlack = 1e-4f;
// Gravity of a falling character when there is no physics world.
const CVector kDefaultGravity(0.0f, -32.0f, 0.0f);

bool isFiniteVector(const CVector& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

float dropSmall(float v)
{
    return std::fabs(v) < kMoveEpsilon ? 0.0f : v;
}

float gameFrameTime()
{
    return gGameBase ? gGameBase->getFrameTime() : 0.0f;
}

CVector worldGravity()
{
    if (gPhysics && gPhysics->mainWorld) {
        const float* g = gPhysics->mainWorld->gravity;
        return CVector(g[0], g[1], g[2]);
    }
    return kDefaultGravity;
}

}  // namespace

// ---- The frame's move ----------------------------------------------------------------------

bool CCharacter::isOnFloor()
{
    if (physicsMode != ePhysicsMode_Kinematic)
        return true;
    // A landing stops the slide's skin (as much as the tolerance) above the
    // floor; the slack keeps the floor probe's rounding from leaving a
    // landed character "in the air" for good.
    return pos.y - getFloorHeight() < kCharacterOnFloorTolerance + kOnFloorRoundingSlack;
}

void CCharacter::handleCollisionDetection(float deltaT, bool useAnimationMove)
{
    disableCharacterCollision(shouldTurnoffCollision());
    CVector move;
    if (isOnFloor() || useAnimationMove) {
        move = animDisplacement;
        if (modelInstance)
            move += rotation.xformB2I(modelInstance->movement);
    } else {
        animDisplacement.zero();
        if (modelInstance)
            modelInstance->movement.zero();
        // In the air gravity speeds the fall; the velocity itself is what
        // the last move measured.
        if (shouldAddGravity())
            velocity += rotation.xformI2B(worldGravity() * deltaT);
        move = rotation.xformB2I(velocity * deltaT);
    }
    collisionDetection(move);
}

void CCharacter::collisionDetection(CVector& move)
{
    if (body && physicsMode != ePhysicsMode_Kinematic) {
        if (!isFiniteVector(move)) {
            // Refused as below; the motor gets no move, so the body stands
            // instead of carrying the bad value into the physics world.
            redText("GENERAL", "CollisionDetection() is using invalid data for %s", name);
            move.zero();
        }
        updateBodyForDisp(move);
        return;
    }
    move += rotation.xformB2I(push);
    push.zero();
    if (!isFiniteVector(move)) {
        // Refused: the character stays at its last good place.
        redText("GENERAL", "CollisionDetection() is using invalid data for %s", name);
        velocity.zero();
        return;
    }

    contactCount = 0;
    for (SCharacterContact& c : contacts) {
        c.surface = -1;
        c.normal.zero();
        for (CVector& p : c.triangle)
            p.zero();
        c.attemptedMove.zero();
    }

    if (isCollisionDisabled()) {
        velocity.zero();
        const CVector to = pos + move;
        setPos(&to, nullptr);
        return;
    }

    move.x = dropSmall(move.x);
    move.y = dropSmall(move.y);
    move.z = dropSmall(move.z);
    bool startedOnFloor = false;
    if (move.y <= 0.0f && isOnFloor()) {
        startedOnFloor = true;
        move.y = 0.0f;
        if (move.x == 0.0f && move.z == 0.0f) {
            velocity.zero();
            return;
        }
    }

    const CVector start = pos;
    float dy = move.y;
    move.y = 0.0f;
    if (move.x != 0.0f || move.z != 0.0f)
        bumpAround(move, kCharacterBumpPasses);

    const float floor = getFloorHeight();
    const float above = pos.y + dy - floor;
    const bool restsOnSupport = restingOn && asActorBase(restingOn)->restOnActorValid;
    if (above < 0.0f)
        dy = floor - pos.y;
    else if ((startedOnFloor || (dy <= 0.0f && restsOnSupport)) && above < kCharacterFloorStick)
        dy = floor - pos.y;
    if (std::fabs(dy) > kMoveEpsilon)
        bumpAround(CVector(0.0f, dy, 0.0f), kCharacterBumpPasses);

    const float frameTime = gameFrameTime();
    if (restingOn || startedOnFloor || physicsMode != ePhysicsMode_Kinematic || isOnFloor()) {
        velocity.zero();
    } else if (frameTime > 0.0f) {
        // Falling: the vertical speed is the one the move achieved. A frame
        // of no time measures nothing, and the fall keeps its speed.
        const CVector measured = rotation.xformI2B((pos - start) / frameTime);
        velocity = CVector(0.0f, measured.y, 0.0f);
    }

    if (gGameBase) {
        const float limit = gGameBase->fallLimitHeight;
        if (pos.y < limit && getDeadState() != 2) {
            setDeadState(2);
            dieNow();
        }
        if (pos.y < limit - kCharacterFallDisableDepth)
            gGameBase->enableActor(this, false);
    }
}

// ---- Swept slide ----------------------------------------------------------------------------

namespace {

// The character's shape as a query: swept by move, or static without one.
void setupShapeQuery(CCharacter& c, CCollisionInfo& q, const CVector* move)
{
    q.purpose = 0;
    q.ignoreActor(&c);
    q.sourceActor = &c;
    CVector a, b;
    float r = 0.0f;
    if (c.collisionShape == eCharacterShape_Cylinder) {
        c.getCylinder(&a, &b, &r);
        if (move)
            q.setupCylinder(a, b, r, *move);
        else
            q.setupCylinder(a, b, r);
    } else {
        c.getCapsule(&a, &b, &r);
        if (move)
            q.setupCapsule(a, b, r, *move);
        else
            q.setupCapsule(a, b, r);
    }
}

}  // namespace

void CCharacter::bumpAround(CVector move, int iterations)
{
    float length = move.length();
    if (!(length > kCharacterMinSlide))
        return;
    const CVector direction = move / length;
    const CVector initialMove = move;
    for (int pass = 0; pass < iterations; ++pass) {
        SScratchQuery scratch;
        CCollisionInfo& q = *scratch.query;
        setupShapeQuery(*this, q, &move);
        gPortalSet->collisionDetection(q);
        if (q.resultCount <= 0) {
            const CVector to = pos + move;
            setPos(&to, nullptr);
            return;
        }
        const SCollisionResult hit = q.results[q.resultCount - 1];
        // The query keeps the time of its earliest hit.
        const float hitTime = q.earliestT;
        if (contactCount < kCharacterMaxContacts) {
            SCharacterContact& c = contacts[contactCount++];
            c.attemptedMove = move;
            for (int k = 0; k < 3; ++k)
                c.triangle[k] = hit.triangleCopy.vertex(k);
            c.surface = int32_t(hit.context.surface);
            c.normal = hit.normal;
        }
        if (hitTime < kTouchTime) {
            // Already touching: step out along the normal and try again.
            const CVector out = pos + hit.normal * kCharacterUnstickStep;
            setPos(&out, nullptr);
            continue;
        }
        const float moved = std::fmax(0.0f, hitTime - kHitSkin / length);
        const CVector to = pos + move * moved;
        setPos(&to, nullptr);
        if (hit.context.entity().canGetNotified() && gGameBase) {
            const float frameTime = gameFrameTime();
            SCollisionNotify note;
            note.result = hit;
            note.other.reset();
            note.other.actor = this;
            note.otherVelocity = frameTime > 0.0f ? initialMove * (1.0f / frameTime) : CVector(0, 0, 0);
            note.invEffectiveMass = 1.0f / CPhysics::convertLbsToMass(kCharacterWeightLbs);
            gGameBase->queueCollisionNotify(note);
        }

        // Slide: take the part along the normal out of the rest of the move.
        const CVector rest = move * (1.0f - moved);
        CVector n = hit.normal;
        const float k = n * direction;
        float p = kSlideOvershoot * (n * rest);
        if (std::fabs(k) > kCharacterMinSlide) {
            const float q2 = (rest * direction) / k;
            p = k < 0.0f ? std::fmax(p, q2) : std::fmin(p, q2);
        } else {
            n = n - direction * k;
        }
        move = rest - n * p;
        length = move.length();
        if (!(length > kCharacterMinSlide))
            break;
        if (direction.y > kLevelMoveLowY && direction.y < kLevelMoveHighY && std::fabs(move.y) / length > kMostlyVertical)
            break;
        if (direction.y < kLevelMoveHighY && n.y > 0.0f && move.y <= 0.0f && !isOnFloor()) {
            move.x += kAirSlidePush * n.x * n.y;
            move.z += kAirSlidePush * n.z * n.y;
            move *= kAirSlideBase + kAirSlideSlope * n.y;
            length = move.length();
        }
    }

    // Whatever the passes left the shape inside is pushed out of.
    SScratchQuery scratch;
    CCollisionInfo& q = *scratch.query;
    setupShapeQuery(*this, q, nullptr);
    q.ignoreRoomPartFlags = -1;
    gPortalSet->collisionDetection(q);
    if (q.resultCount > 0) {
        const SCollisionResult& hit = q.results[q.resultCount - 1];
        const CVector out = pos + hit.normal * hit.depth;
        setPos(&out, nullptr);
    }
}

// ---- Floor ----------------------------------------------------------------------------------

float CCharacter::getFloorHeight()
{
    if (floorHeight != kCharacterFloorUnknown)
        return floorHeight;
    const float r = capsuleRadius;
    const CVector start = pos + CVector(0.0f, getShapeHeight() - kProbeStartScale * r, 0.0f);
    const float probeRadius = kProbeRadiusScale * r;
    SScratchQuery scratch;
    CCollisionInfo& q = *scratch.query;
    // Characters are never floors.
    q.ignoreActorType("CCharacter");
    q.purpose = 8;
    q.sourceActor = this;
    q.setupMovingSphere(start, probeRadius, CVector(0.0f, -kProbeDepth, 0.0f));
    gPortalSet->collisionDetection(q);
    if (q.resultCount <= 0)
        return start.y - probeRadius - kProbeDepth;
    const SCollisionResult& hit = q.results[q.resultCount - 1];
    floorHeight = start.y - kProbeDepth * q.earliestT - probeRadius;
    groundType = int32_t(hit.context.surface);
    return floorHeight;
}

void CCharacter::notifySetGeometryChanged(const CVector& point, float radius)
{
    if (distanceSq(pos, point) <= radius * radius)
        floorHeight = kCharacterFloorUnknown;
}

void CCharacter::stopRestingOnActor()
{
    if (restingOn && !asActorBase(restingOn)->restOnActorValid)
        floorHeight = kCharacterFloorUnknown;
    CCharacterBase::stopRestingOnActor();
}

// ---- Character against character ------------------------------------------------------------

bool CCharacter::isIntersectingCharacter(CCharacter* other)
{
    if (!other || other == this)
        return false;
    if (getDeadState() == 2 || other->getDeadState() == 2)
        return false;
    if (pos.y - other->pos.y > getShapeHeight() + kIntersectSlack ||
        other->pos.y - pos.y > other->getShapeHeight() + kIntersectSlack)
        return false;
    const float dx = pos.x - other->pos.x, dz = pos.z - other->pos.z;
    const float reach = kIntersectSlack + capsuleRadius + other->capsuleRadius;
    return dx * dx + dz * dz <= reach * reach;
}

void CCharacter::disableCharacterCollision(bool disable)
{
    if (disable) {
        characterCollisionDisabled = true;
        ignoredCount = 0;
        return;
    }
    if (!characterCollisionDisabled)
        return;
    characterCollisionDisabled = false;
    ignoredCount = 0;
    // Characters it overlaps now are passed through until they separate.
    CActor* list[kMaxGameCharacters];
    const int count = getGameCharacters(list, kMaxGameCharacters);
    for (int i = 0; i < count && ignoredCount < kCharacterMaxIgnored; ++i) {
        CCharacter* other = asCharacter(list[i]);
        if (!other || !isIntersectingCharacter(other))
            continue;
        bool listed = false;
        for (int k = 0; k < ignoredCount; ++k)
            listed = listed || ignoredCharacters[k] == other;
        if (!listed)
            ignoredCharacters[ignoredCount++] = other;
    }
}

bool CCharacter::shouldCollideWithCharacter(CCharacter* other)
{
    if (!other || characterCollisionDisabled || other->characterCollisionDisabled)
        return false;
    for (int k = 0; k < ignoredCount; ++k)
        if (ignoredCharacters[k] == other)
            return false;
    for (int k = 0; k < other->ignoredCount; ++k)
        if (other->ignoredCharacters[k] == this)
            return false;
    return true;
}

void CCharacter::refreshIgnoredCharacters()
{
    if (characterCollisionDisabled) {
        ignoredCount = 0;
        return;
    }
    for (int k = 0; k < ignoredCount;) {
        if (isIntersectingCharacter(ignoredCharacters[k])) {
            ++k;
        } else {
            ignoredCharacters[k] = ignoredCharacters[--ignoredCount];
            ignoredCharacters[ignoredCount] = nullptr;
        }
    }
}

void CCharacter::leaveIgnoredLists()
{
    CActor* list[kMaxGameCharacters];
    const int count = getGameCharacters(list, kMaxGameCharacters);
    for (int i = 0; i < count; ++i) {
        CCharacter* other = asCharacter(list[i]);
        if (!other || other == this)
            continue;
        for (int k = 0; k < other->ignoredCount;) {
            if (other->ignoredCharacters[k] == this) {
                other->ignoredCharacters[k] = other->ignoredCharacters[--other->ignoredCount];
                other->ignoredCharacters[other->ignoredCount] = nullptr;
            } else {
                ++k;
            }
        }
    }
}
