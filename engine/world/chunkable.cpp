// Flying chunks (see chunkable.h) and the level set's chunk slots.
#include "engine/world/chunkable.h"

#include <cmath>

#include "engine/collide/collision_info.h"
#include "engine/core/scratch.h"
#include "engine/entity/damage_info.h"
#include "engine/math/quat.h"
#include "engine/math/random.h"
#include "engine/physics/body.h"
#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/debris.h"
#include "engine/physics/geom.h"
#include "engine/physics/mass.h"
#include "engine/physics/physics.h"
#include "engine/platform/gtfo.h"
#include "engine/render/water.h"
#include "engine/world/breaker.h"
#include "engine/world/portal_set.h"
#include "engine/world/world_collision.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 2.0f * kPi;
// Beyond this squared distance from the origin a rigid chunk is lost.
constexpr float kOutOfRangeSq = 1e9f;
// A chunk this far below the floor level has sunk.
constexpr float kSinkDepth = 10.0f;
// Surfaces whose normal has a larger vertical part are floor-like.
constexpr float kFloorNormalY = 0.8f;
// Below this squared speed a bouncing chunk is slow.
constexpr float kSlowSpeedSq = 75.0f;
constexpr float kRestitution = 1.6f;  // 1 + the bounce's restitution
constexpr float kBounceDamping = 0.75f;
// Debris bodies collide with the world only.
constexpr uint32_t kChunkCategoryBits = 8;
constexpr uint32_t kChunkCollideBits = 1;

// Corrects by one turn only, so the input must lie within a turn of the range: -0.5 becomes about
// 5.78, but -7 would stay negative.
float wrapAngle(float a)
{
    if (a < 0.0f)
        a += kTwoPi;
    else if (a > kTwoPi)
        a -= kTwoPi;
    return a;
}

CEulerAngles turn(const CEulerAngles& e, const CVector& rate, float t)
{
    return CEulerAngles(wrapAngle(e.pitch + rate.x * t), wrapAngle(e.heading + rate.y * t),
                        wrapAngle(e.bank + rate.z * t));
}

// Row k of the transform is local axis k in world space; the callers rely on it having unit
// length.
CVector axisOf(const CXForm& x, int k) { return CVector(x.m[k][0], x.m[k][1], x.m[k][2]); }

float component(const CVector& v, int k) { return k == 0 ? v.x : (k == 1 ? v.y : v.z); }

float chunkLifeTime() { return gChunkHooks.debrisChunkLife ? gChunkHooks.debrisChunkLife() : kDefaultDebrisChunkLife; }

// The physics' 3x4 rotation (columns are the local axes) of a transform
// whose rows are the local axes, and back.
void rotationOf(const CXForm& x, float* R)
{
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 3; ++k)
            R[i * 4 + k] = x.m[k][i];
        R[i * 4 + 3] = 0.0f;
    }
}

void setFromBody(CXForm& x, const float* p, const float* R)
{
    x.identity();
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            x.m[k][i] = R[i * 4 + k];
    x.m[3][0] = p[0];
    x.m[3][1] = p[1];
    x.m[3][2] = p[2];
}

}  // namespace

// ---- CChunkable ----

CChunkable::CChunkable()
{
    localTime.setObjType(eTimeFactorObjectType_1);
    parentToLocal.identity();
    simToWorld.identity();
}

CChunkable::~CChunkable() { end(); }

// May be called repeatedly, since both pointers are cleared once destroyed. It leaves breaker,
// partIndex and modelChunk in the slot and does not hide the piece, which keeps its last
// transform. The zero timeToLive is what tells takeChunkSlot that the flight is over.
void CChunkable::end()
{
    if (geom) {
        GeomDestroy(geom);
        geom = nullptr;
    }
    if (body) {
        BodyDestroy(body);
        body = nullptr;
    }
    timeToLive = 0;
    resting = false;
    impactPending = false;
}

bool CChunkable::carriesFlyingPiece() const
{
    return breaker && partIndex >= 0 && partIndex < breaker->logicalPartCount &&
           breaker->logicalParts[partIndex].state == eBreakerPartState_Flying;
}

void CChunkable::hidePiece()
{
    if (!carriesFlyingPiece())
        return;
    breaker->logicalParts[partIndex].state = eBreakerPartState_Hidden;
    breaker->setPartStatus();
}

// The strict comparisons let the earlier axis win a tie: sides of (3, 0.5, 0.5) give 1.
int CChunkable::thinnestAxis(const CVector& sides)
{
    int k = 0;
    if (sides.y < component(sides, k))
        k = 1;
    if (sides.z < component(sides, k))
        k = 2;
    return k;
}

// Reads pos, vel, acc and timeToLive, so these must be up to date before the call. The no-impact
// time is stored first so that every early return leaves a valid answer; impactNormal and the
// plane distance then keep their old values and must not be taken for a new surface.
void CChunkable::findNextImpact()
{
    impactTime = kChunkNoImpactTime;
    if (!gPortalSet || !gScratchMemory)
        return;
    SScratchQuery scratch;
    CCollisionInfo& q = *scratch.query;
    q.setupParticle(pos, vel, acc, timeToLive);
    q.ignoredActorCount = -1;  // every actor
    q.ignoreBreakableParts = true;
    if (!gPortalSet->collisionDetection(q) || q.resultCount <= 0 || !q.results)
        return;
    const SCollisionResult& hit = q.results[q.resultCount - 1];
    impactTime = q.earliestT;
    impactNormal = hit.normal;
    // Any corner of the triangle fixes the plane. For a level floor at height 3 the normal (0, 1,
    // 0) gives a distance of 3.
    const CVector corner = hit.hitTriangle ? hit.hitTriangle->vertex(0) : hit.triangleCopy.vertex(0);
    impactPlaneDistance = impactNormal.dotProduct(corner);
}

// Takes the pose from the rigid body or from processSelfMoving, then passes it on to the breaker
// part, the room bounds and the model chunk. A false return makes processChunks remove the chunk
// from the active list.
bool CChunkable::process(float dt)
{
    // Nothing left to move: its breaker took the piece back (fixed while it
    // flew; the piece is drawn in place again), or its model chunk's record
    // went back to the debris pool (life out, list emptied or reset) and is
    // left to whoever takes it next.
    if ((breaker && !carriesFlyingPiece()) || (modelChunk && gChunks.isFree(modelChunk))) {
        modelChunk = nullptr;
        end();
        return false;
    }
    bool finished = false;
    if (body) {
        BodySetTimeFactor(body, localTime.getTimeFactor());
        const float* p = BodyGetPosition(body);
        // The limit is about 31,600 units from the origin. The piece is hidden because its pose is
        // no longer passed on after this return.
        if (p[0] * p[0] + p[1] * p[1] + p[2] * p[2] > kOutOfRangeSq) {
            hidePiece();
            end();
            return false;
        }
        setFromBody(simToWorld, p, BodyGetRotation(body));
        // A body that the physics has disabled has come to rest, which ends the flight unless the
        // hand-over below takes place.
        finished = !BodyIsEnabled(body);

        // A thin piece that comes to rest on an edge is handed to self-motion
        // so that it can settle flat.
        if (BodyIsAutoDisableCandidate(body) && geom && GeomGetClass(geom) == eGeomClass_Box) {
            float lengths[3];
            GeomBoxGetLengths(geom, lengths);
            const int k = thinnestAxis(CVector(lengths[0], lengths[1], lengths[2]));
            // The thinnest axis is within about 6 degrees of horizontal, so the piece stands on
            // its edge, and it is less than 0.75 thick.
            if (std::fabs(axisOf(simToWorld, k).y) < 0.1f && lengths[k] < 0.75f) {
                pos = simToWorld.extractTrans();
                orient = simToWorld.extractPBH_L2P();
                const float* v = BodyGetLinearVel(body);
                const float* w = BodyGetAngularVel(body);
                vel = CVector(v[0], v[1], v[2]);
                angVel = CVector(w[0], w[1], w[2]);
                findNextImpact();
                // Without a surface ahead the body is kept and the piece stays as it stands. The
                // geom and body go only once an impact is known, because self-motion needs one to
                // settle against.
                if (impactTime < 999.0f) {
                    GeomDestroy(geom);
                    geom = nullptr;
                    BodyDestroy(body);
                    body = nullptr;
                    pos.y += 0.01f;
                    resting = std::fabs(impactNormal.y) > kFloorNormalY;
                    if (timeToLive < impactTime)
                        timeToLive = impactTime;
                    // The transfer is the chunk's last flight.
                    finished = false;
                }
            }
        }
        // parentToLocal takes out the part's built-in placement, so the stored transform is the
        // movement since the break. At launch the two cancel, matching the identity the part
        // starts with.
        if (body && breaker && partIndex >= 0 && partIndex < breaker->logicalPartCount)
            breaker->logicalParts[partIndex].transform = parentToLocal * simToWorld;
    }
    // Also runs in the frame of a hand-over, since the body has just been destroyed there.
    if (!body)
        processSelfMoving(finished);

    if (carriesFlyingPiece() && gPortalSet) {
        CBoundingBox3D box;
        box.empty();
        // The three bits of c pick min or max per axis: c = 5 is max x, min y, max z. Using all
        // eight turned corners makes the box enclose the piece at any angle.
        for (int c = 0; c < 8; ++c) {
            const CVector corner((c & 1) ? localBox.max.x : localBox.min.x, (c & 2) ? localBox.max.y : localBox.min.y,
                                 (c & 4) ? localBox.max.z : localBox.min.z);
            box.add(corner * simToWorld);
        }
        // A part can be listed in several rooms, for collision and for drawing, and each such
        // record must get the new box.
        for (int i = 0; i < breaker->partRefCount; ++i) {
            const SBreakerPartRef& ref = breaker->partRefs[i];
            if (ref.logicalPart != partIndex || ref.room < 0 || ref.room >= gPortalSet->usableRoomCount())
                continue;
            CRoom& room = gPortalSet->rooms[ref.room];
            if (ref.isCollision()) {
                if (ref.partIndex() < room.collisionPartCount)
                    room.collisionParts[ref.partIndex()].bounds = box;
            } else if (ref.partIndex() < room.renderPartCount) {
                room.renderParts[ref.partIndex()].bounds = box;
            }
        }
    }

    // Water, when enabled, replaces the bottom of the level as the reference. With water at height
    // 12 the chunk ends once its centre is below 2.
    float floorLevel = gPortalSet ? gPortalSet->bounds.min.y : 0.0f;
    if (gPortalSet && gWater && gPortalSet->getWaterEnable())
        floorLevel = gWater->height;
    if (simToWorld.extractTrans().y < floorLevel - kSinkDepth)
        finished = true;

    if (modelChunk) {
        modelChunk->position = simToWorld.extractTrans();
        modelChunk->angles = simToWorld.extractPBH_L2P();
    }

    // Life runs down by the caller's dt, whereas self-motion steps by the chunk's own localTime,
    // so a changed time factor alters how far a chunk gets before it expires.
    timeToLive -= dt;
    if (timeToLive <= 0.0f || finished) {
        end();
        return false;
    }
    return true;
}

// Splits the step at an impact: with a step of 0.033 and an impact in 0.010 the chunk moves 0.010,
// bounces, and moves on for 0.023 with its new velocity. Setting finished tells process to end the
// chunk once the final pose has been stored.
void CChunkable::processSelfMoving(bool& finished)
{
    if (impactPending) {
        impactPending = false;
        findNextImpact();
    }
    float T = localTime.getDt();
    // The box is centred on the chunk, so its max corner holds the half sides.
    const CVector half = localBox.max;
    if (impactTime < T) {
        const float t = impactTime > 0.0f ? impactTime : 0.0f;
        pos += vel * t + acc * (0.5f * t * t);
        orient = turn(orient, angVel, t);
        const CVector v = vel + acc * t;
        const CVector n = impactNormal;

        CVector axes[3];
        for (int k = 0; k < 3; ++k)
            axes[k] = axisOf(simToWorld, k);
        CVector r(0, 0, 0);
        for (int k = 0; k < 3; ++k)
            r += axes[k] * ((axes[k].dotProduct(n) < 0.0f ? -1.0f : 1.0f) * component(half, k));
        // The inverse inertia applied to a vector: sum of a a^T / spin.
        auto inverseInertia = [&](const CVector& x) {
            CVector out(0, 0, 0);
            for (int k = 0; k < 3; ++k)
                out += axes[k] * (axes[k].dotProduct(x) / component(spinFactors, k));
            return out;
        };
        const CVector wrn = inverseInertia(r.crossProduct(n));
        const float denominator = 1.0f + n.dotProduct(wrn.crossProduct(r));
        // Impulse for a unit mass. With no turning effect the denominator is 1, so an approach
        // speed of 10 gives j = 16, a rebound of 6 and, after damping, 4.5. Positive spinFactors
        // can only raise the denominator, so an off-centre hit puts part of the bounce into spin.
        const float j = denominator != 0.0f ? -kRestitution * v.dotProduct(n) / denominator : 0.0f;
        vel = (v + n * j) * kBounceDamping;
        angVel += wrn * j;

        // A resting chunk was waiting for just this landing. On a surface steeper than about 37
        // degrees it could not lie still, so its piece vanishes.
        if (resting) {
            finished = true;
            if (std::fabs(n.y) < kFloorNormalY)
                hidePiece();
        }
        // Puts a centre that got behind the plane back onto it. With a floor at 3 and the centre
        // at 2.9, d is -0.1 and the chunk rises by 0.1.
        const float d = n.dotProduct(pos) - impactPlaneDistance;
        if (d < 0.0f)
            pos -= n * d;
        // Slow means below about 8.7 units per second. Such a chunk makes one more hop, and if
        // that hop leads to a floor-like surface it settles there.
        if (vel.lengthSq() < kSlowSpeedSq) {
            if (resting) {
                finished = true;
            } else {
                findNextImpact();
                // Without a new hit impactNormal still belongs to the surface just left, so it
                // must not decide about resting.
                if (impactTime < kChunkNoImpactTime)
                    resting = std::fabs(impactNormal.y) > kFloorNormalY;
            }
        } else {
            findNextImpact();
        }
        T -= t;
    } else {
        impactTime -= T;
    }

    // Uses the velocity at the start of the interval, so gravity is added to vel only further
    // down. From rest, with T = 0.1, the chunk falls 0.16 and leaves at 3.2 downwards.
    pos += vel * T + acc * (0.5f * T * T);

    if (resting) {
        // Turn the thinnest side onto the surface.
        const int k = thinnestAxis(half);
        CXForm current;
        current.setupLocalToParent(CVector(0, 0, 0), orient);
        CVector axis = axisOf(current, k);
        // Of the two opposite sides the upward one is taken, so that on level ground the piece
        // never turns more than a quarter.
        if (axis.y < 0.0f)
            axis = axis * -1.0f;
        const CQuat q = euler2quat_L2P(orient);
        const CQuat target = q * quatRotVectorIntoVector(axis, impactNormal);
        // Forces a share of 1, so that the last step leaves the piece fully flat.
        if (finished)
            impactTime = T;
        // Spreads the turn over the time left. With T = 0.1 and 0.4 to go, the countdown above
        // leaves 0.3, 0.2 and 0.1, so the shares are about 1/3, 1/2 and 1 and the piece is flat
        // before it lands.
        float share = impactTime > 0.0f ? T / impactTime : 1.0f;
        // The negated test also catches a share that is not a number.
        if (share > 1.0f || !(share >= 0.0f))
            share = 1.0f;
        orient = quat2euler_L2P(slerp(q, target, share));
    } else {
        orient = turn(orient, angVel, T);
    }
    vel += acc * T;

    // Tests the part index but not the Flying state, since hidePiece may have run earlier in this
    // step.
    const bool carriesPiece = breaker && partIndex >= 0 && partIndex < breaker->logicalPartCount;
    if (finished && carriesPiece) {
        // The piece ends resting on its thinnest side, half its thickness
        // above the surface.
        const float d = impactNormal.dotProduct(pos) - impactPlaneDistance;
        const float m = component(half, thinnestAxis(half));
        // Only pushes outwards: with a half thickness of 0.25 and the centre 0.1 above the
        // surface, the piece moves out by 0.15.
        if (d < m)
            pos += impactNormal * (m - d);
    }
    simToWorld.setupLocalToParent(pos, orient);
    if (carriesPiece)
        breaker->logicalParts[partIndex].transform = parentToLocal * simToWorld;
}

// ---- The level set's chunk slots ----

void CPortalSet::allocChunkList(int slots)
{
    if (slots < 1)
        slots = 1;
    if (chunkList && chunkSlotCount == slots)
        return;
    freeChunkList();
    chunkList = new CChunkable[slots];
    activeChunkList = new CChunkable*[slots];
    if (!chunkList || !activeChunkList)
        GTFO("Out of memory");
    chunkSlotCount = slots;
}

void CPortalSet::freeChunkList()
{
    resetChunks();
    delete[] chunkList;
    chunkList = nullptr;
    delete[] activeChunkList;
    activeChunkList = nullptr;
    chunkSlotCount = 0;
}

// Slots keep their old breaker pointers, but end() has zeroed timeToLive, so takeChunkSlot will
// not follow them once the breakers are gone.
void CPortalSet::resetChunks()
{
    for (int i = 0; chunkList && i < chunkSlotCount; ++i)
        chunkList[i].end();
    activeChunkCount = 0;
    chunkCount = 0;
    nextChunk = 0;
}

// Hands out slots in turn, 0, 1, 2, 0 with three of them, so a full ring gives up its oldest. The
// slot may still own a body and stand in the active list; the caller must go on to setupChunk,
// which deals with both.
CChunkable* CPortalSet::takeChunkSlot()
{
    if (!chunkList)
        allocChunkList(1);
    CChunkable* slot = &chunkList[nextChunk];
    if (chunkCount < chunkSlotCount)
        ++chunkCount;
    if (++nextChunk >= chunkSlotCount)
        nextChunk = 0;
    // A chunk still flying is cut short: its piece vanishes.
    if (slot->timeToLive > 0.0f && slot->breaker)
        slot->hidePiece();
    slot->breaker = nullptr;
    slot->partIndex = -1;
    slot->modelChunk = nullptr;
    return slot;
}

// Ends other flights of the same piece or model chunk, so that two chunks never write the same
// transform or record. The piece is not hidden, because it is about to fly again.
void CPortalSet::dropEarlierFlights(const CChunkable* keep, const CBreaker* breaker, int partIndex,
                                    const CModelChunk* model)
{
    for (int i = 0; i < activeChunkCount;) {
        CChunkable* other = activeChunkList[i];
        const bool piece = breaker && other->breaker == breaker && other->partIndex == partIndex;
        if (other != keep && (piece || (model && other->modelChunk == model))) {
            other->end();
            other->breaker = nullptr;
            other->partIndex = -1;
            other->modelChunk = nullptr;
            // The last entry fills the gap and i stays put, so the moved entry is checked too. The
            // order of the list carries no meaning.
            activeChunkList[i] = activeChunkList[--activeChunkCount];
            continue;
        }
        ++i;
    }
}

void CPortalSet::createChunkFromBreaker(CBreaker* breaker, int partIndex, SDamageInfo& damage)
{
    if (!breaker || partIndex < 0 || partIndex >= breaker->logicalPartCount)
        return;
    // The slot first: a piece cut short there vanishes before this one
    // (perhaps the same piece thrown again) takes flight.
    CChunkable* chunk = takeChunkSlot();
    // A piece thrown again while an earlier flight of it is under way (its
    // breaker was fixed and broken again).
    dropEarlierFlights(chunk, breaker, partIndex, nullptr);
    SBreakerLogicalPart& part = breaker->logicalParts[partIndex];
    part.state = eBreakerPartState_Flying;
    part.transform.identity();

    chunk->parentToLocal.setupParentToLocal(part.centre, part.orientation);
    chunk->breaker = breaker;
    chunk->partIndex = partIndex;

    // Takes the hit's horizontal velocity with up to 5 of scatter each way and ignores its
    // vertical part; the piece always starts upwards at 10 to 20. A hit of (20, -3, 0) with all
    // three random values at 0.5 gives (20, 15, 0).
    const CVector& hitVelocity = damage.notify.otherVelocity;
    const float u1 = randomUnit(), u2 = randomUnit(), u3 = randomUnit();
    const CVector velocity(hitVelocity.x + (-5.0f + 10.0f * u1), 10.0f + 10.0f * u3,
                           hitVelocity.z + (-5.0f + 10.0f * u2));
    setupChunk(chunk, part.size, part.centre, part.orientation, velocity);
}

// A null model is accepted: the chunk then flies without a record to update.
void CPortalSet::createChunkFromModel(CModelChunk* model, const CVector& position, const CEulerAngles& orientation,
                                      const CVector& velocity, const CVector& size)
{
    CChunkable* chunk = takeChunkSlot();
    // A record back in the pool and taken for a new chunk before an earlier
    // flight of it noticed.
    if (model)
        dropEarlierFlights(chunk, nullptr, -1, model);
    chunk->modelChunk = model;
    setupChunk(chunk, size, position, orientation, velocity);
}

// Expects breaker, partIndex or modelChunk to be set already. It first ends whatever the slot
// still holds, then resets the motion and picks rigid-body or self-motion by size.
void CPortalSet::setupChunk(CChunkable* chunk, const CVector& size, const CVector& position,
                            const CEulerAngles& orientation, const CVector& velocity)
{
    chunk->end();
    chunk->localTime.setObjType(eTimeFactorObjectType_2);
    chunk->localTime.resetStartTime();
    chunk->vel = velocity;
    chunk->acc = CVector(0, -32, 0);

    CVector direction(-kPi + kTwoPi * randomUnit(), -kPi + kTwoPi * randomUnit(), -kPi + kTwoPi * randomUnit());
    const float speed = kPi * 0.5f + kPi * 0.5f * randomUnit();
    const float length = direction.length();
    // The random direction is scaled to a speed between a quarter and half a turn per second, then
    // each axis is clamped to an eighth of a turn. A zero vector, which has no direction, gives no
    // spin.
    direction = length > 0.0f ? direction * (speed / length) : CVector(0, 0, 0);
    auto clampSpin = [](float a) { return a < -kPi / 4 ? -kPi / 4 : (a > kPi / 4 ? kPi / 4 : a); };
    chunk->angVel = CVector(clampSpin(direction.x), clampSpin(direction.y), clampSpin(direction.z));

    CVector sides = size;
    chunk->spinFactors = CVector(1, 1, 1);
    chunk->localBox = CBoundingBox3D(sides * -0.5f, sides * 0.5f);
    chunk->pos = position;
    chunk->orient = orientation;
    chunk->simToWorld.setupLocalToParent(position, orientation);
    chunk->timeToLive = chunkLifeTime();
    chunk->impactTime = kChunkNoImpactTime;

    // The test is on the diagonal: (1.5, 1.5, 0.2) has a squared length of 4.54 and becomes a
    // body, (1, 1, 1) has 3 and does not. Without a debris world every chunk moves by itself.
    if (size.lengthSq() > 4.0f && gPhysics && gPhysics->debrisWorld && gPhysics->debrisSpace) {
        float s[3] = {sides.x, sides.y, sides.z};
        // Thin sides grow to between 0.5 and 0.6 for the collision box, and localBox is rebuilt to
        // match, as the room bounds and a later hand-over use it.
        for (float& side : s)
            if (side < 0.5f)
                side = 0.5f + 0.1f * randomUnit();
        sides = CVector(s[0], s[1], s[2]);
        chunk->localBox = CBoundingBox3D(sides * -0.5f, sides * 0.5f);
        chunk->body = BodyCreate(gPhysics->debrisWorld);
        chunk->geom = CreateBox(gPhysics->debrisSpace, s[0], s[1], s[2]);
        GeomSetCategoryBits(chunk->geom, kChunkCategoryBits);
        GeomSetCollideBits(chunk->geom, kChunkCollideBits);
        float smallest = s[0], largest = s[0];
        for (float side : s) {
            smallest = side < smallest ? side : smallest;
            largest = side > largest ? side : largest;
        }
        // The mass is spread as if no side were shorter than half the longest, which evens out the
        // inertia: sides (4, 0.5, 1) count as (4, 2, 2).
        const float least = smallest > 0.5f * largest ? smallest : 0.5f * largest;
        Mass mass;
        MassSetBoxTotal(&mass, 1.0f, s[0] > least ? s[0] : least, s[1] > least ? s[1] : least,
                        s[2] > least ? s[2] : least);
        BodySetMass(chunk->body, &mass);
        GeomSetBody(chunk->geom, chunk->body);
        BodyEnable(chunk->body);
        GeomEnable(chunk->geom);
        BodySetPosition(chunk->body, position.x, position.y, position.z);
        float R[12];
        rotationOf(chunk->simToWorld, R);
        BodySetRotation(chunk->body, R);
        BodySetLinearVel(chunk->body, velocity.x, velocity.y, velocity.z);
        BodySetAngularVel(chunk->body, chunk->angVel.x, chunk->angVel.y, chunk->angVel.z);
        BodySetFidelity(chunk->body, eSimFidelity_Low);
    } else {
        const float x2 = 0.25f * sides.x * sides.x, y2 = 0.25f * sides.y * sides.y, z2 = 0.25f * sides.z * sides.z;
        // Each axis resists by the squares of the other two half sides, scaled so that the
        // smallest factor is 2. Sides (1, 1, 0.5) give (0.3125, 0.3125, 0.5) and then (2, 2, 3.2).
        CVector f(y2 + z2, x2 + z2, x2 + y2);
        float least = f.x < f.y ? f.x : f.y;
        least = f.z < least ? f.z : least;
        // A piece without extent in two directions spins as a cube would.
        chunk->spinFactors = least > 0.0f ? f * (2.0f / least) : CVector(2, 2, 2);
        chunk->impactPending = true;
    }

    // A reused slot can still be in the list, and a second entry would move the chunk twice per
    // frame.
    for (int i = 0; i < activeChunkCount; ++i)
        if (activeChunkList[i] == chunk)
            return;
    if (activeChunkCount < chunkSlotCount)
        activeChunkList[activeChunkCount++] = chunk;
}

// A chunk that has ended is replaced by the last entry, and i is not advanced, so the entry moved
// in gets its step this frame as well.
void CPortalSet::processChunks(float dt)
{
    for (int i = 0; i < activeChunkCount;) {
        if (activeChunkList[i]->process(dt)) {
            ++i;
            continue;
        }
        activeChunkList[i]->end();
        activeChunkList[i] = activeChunkList[--activeChunkCount];
    }
}

// Takes the maximum over single breakers, not their sum, and gives 0 for a set without breakers, a
// count that allocChunkList raises to one slot.
int CPortalSet::largestBreakerPieceCount() const
{
    int largest = 0;
    for (int b = 0; breakers && b < breakerCount; ++b) {
        int pieces = 0;
        for (int i = 0; i < breakers[b].logicalPartCount; ++i) {
            const int kind = breakers[b].logicalParts[i].kind;
            pieces += kind == eBreakerPart_Piece || kind == eBreakerPart_LoosePiece;
        }
        largest = pieces > largest ? pieces : largest;
    }
    return largest;
}
