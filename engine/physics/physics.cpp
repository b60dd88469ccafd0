// The physics manager's instance and life: worlds, spaces, contact groups,
// the level's set geom, unit conversions, the empty-world check and the
// effective mass at a contact.
#include "engine/physics/physics.h"
#include "engine/physics/pinch.h"

#include "engine/collide/collision_result.h"
#include "engine/math/vector.h"
#include "engine/physics/body.h"
#include "engine/physics/convex.h"
#include "engine/physics/geom.h"
#include "engine/physics/joint.h"
#include "engine/physics/math_and_rotation.h"
#include "engine/physics/physics_chunk_space.h"
#include "engine/physics/sweep_space.h"
#include "engine/platform/gtfo.h"
#include "sdk/vi/vi.h"

#include <cmath>
#include <new>

// Static storage: every field starts zero (no worlds, empty lists).
static CPhysics ourPhysics;
CPhysics* gPhysics = &ourPhysics;
dxGeom* odeSetID = nullptr;
float kMaxFrameRate = 25.0f;
float gPhysicsWeightScale = 1000.0f;
SPhysicsLevelSetHooks gPhysicsLevelSetHooks = {nullptr, nullptr};

namespace {

// The flags the set geom starts without: dirty, box bad and moved.
const uint32_t kSetGeomClearedFlags = kGeomFlagsMovedMask;
const uint32_t kSetGeomCategoryBits = 1;
const uint32_t kSetGeomCollideBits = 0xFFFFFFFFu;

// computeInvEffectiveMass: how far from unit length a normal may be, and
// the distance at which a contact point is taken as nonsense.
const float kUnitNormalTolerance = 0.001f;
const float kAbsurdOffset = 999999.0f;

dxWorld* makeWorld(float erp)
{
    dxWorld* w = WorldCreate();
    WorldSetCFM(w, kPhysicsWorldCFM);
    WorldSetERP(w, kPhysicsWorldERP);
    WorldSetGravity(w, 0.0f, kPhysicsGravityY, 0.0f);
    if (erp != kPhysicsWorldERP)
        WorldSetERP(w, erp);
    return w;
}

// The contact groups go with the set; no body may keep pointing into them.
void forgetContacts(dxWorld* w)
{
    if (!w)
        return;
    for (dxBody* b = w->firstBody; b; b = b->next) {
        b->contacts = nullptr;
        b->prevContacts = nullptr;
    }
    w->contactJointCount = 0;
}

void destroyGroup(dxJointGroup*& g)
{
    if (g)
        JointGroupDestroy(g);
    g = nullptr;
}

void destroySpace(dxSpace*& s)
{
    if (s)
        SpaceDestroy(s);
    s = nullptr;
}

void destroyWorld(dxWorld*& w)
{
    if (w)
        WorldDestroy(w);
    w = nullptr;
}

} // namespace

void CPhysics::init()
{
    if (mainWorld)
        GTFO("CPhysics::init - World already created");
    initConvexClass();
    gSweepSetCollisionHooks.addSetContactsToNonMovingBodies = addSetContactsToNonMovingBodies;
    resetPinchStats();

    mainWorld = makeWorld(kPhysicsWorldERP);
    mainSpace = dSweepSpaceCreate(nullptr);
    debrisWorld = makeWorld(kPhysicsStiffERP);
    debrisSpace = new (std::nothrow) dxChunkSpace(nullptr);
    if (!mainSpace || !debrisSpace)
        GTFO("CPhysics::init - Out of memory");

    // Both TV formats step the debris world at the same rate.
    if (VIGetTvFormat() == kPhysicsTvFormatPal)
        kMaxFrameRate = 25.0f;
    impulseScalar = 2.0f * kMaxFrameRate;
    WorldSetERP(mainWorld, impulseScalar <= kPhysicsStiffImpulseScalar ? kPhysicsStiffERP : kPhysicsWorldERP);
}

void CPhysics::kill()
{
    destroyGroup(mainContactGroup);
    destroySpace(mainSpace);
    destroyWorld(mainWorld);
    destroySpace(debrisSpace);
    destroyWorld(debrisWorld);
    destroyGroup(debrisContactGroup);
    gSweepSetCollisionHooks.addSetContactsToNonMovingBodies = nullptr;
}

void CPhysics::initSet()
{
    if (!odeSetID && gPhysicsLevelSetHooks.createSet) {
        dxGeom* set = gPhysicsLevelSetHooks.createSet(nullptr);
        if (set) {
            set->flags &= ~kSetGeomClearedFlags;
            set->categoryBits = kSetGeomCategoryBits;
            set->collideBits = kSetGeomCollideBits;
            odeSetID = set;
        }
    }
    if (!mainContactGroup)
        mainContactGroup = JointGroupCreate(0);
    if (!debrisContactGroup)
        debrisContactGroup = JointGroupCreate(0);
}

void CPhysics::killSet()
{
    if (odeSetID)
        GeomDestroy(odeSetID);
    odeSetID = nullptr;
    forgetContacts(mainWorld);
    forgetContacts(debrisWorld);
    destroyGroup(mainContactGroup);
    destroyGroup(debrisContactGroup);
}

void CPhysics::clearContactLists()
{
    wakeList.count = 0;
    jointedList.count = 0;
}

void CPhysics::setGravity(const CVector& gravity)
{
    if (mainWorld)
        WorldSetGravity(mainWorld, gravity.x, gravity.y, gravity.z);
}

float CPhysics::convertLbsToMass(float lbs)
{
    // Not a number counts as the lightest weight: a mass must be usable.
    if (!(lbs >= kPhysicsMinPounds))
        lbs = kPhysicsMinPounds;
    if (lbs > kPhysicsMaxPounds)
        lbs = kPhysicsMaxPounds;
    return lbs / gPhysicsWeightScale;
}

float CPhysics::convertMassToLbs(float mass) { return mass * gPhysicsWeightScale; }

void CPhysics::makeSureWorldIsEmpty()
{
    isWorldEmpty(mainWorld, mainSpace);
    isWorldEmpty(debrisWorld, debrisSpace);
}

void isWorldEmpty(dxWorld* world, dxSpace* space)
{
    if (world && (world->firstBody || world->firstJoint))
        GTFO("CPhysics::makeSureWorldIsEmpty - World is NOT empty");
    if (!space)
        return;
    for (dxGeom* g = space->first; g; g = g->next)
        if (g != odeSetID)
            GTFO("CPhysics::makeSureWorldIsEmpty - World is NOT empty");
}

float computeInvEffectiveMass(dxBody* b, const SCollisionResult& result)
{
    const float n[3] = {result.normal.x, result.normal.y, result.normal.z};
    if (n[0] == 0.0f && n[1] == 0.0f && n[2] == 0.0f)
        return b->invMass;
    if (std::fabs(dDot3(n, n) - 1.0f) >= kUnitNormalTolerance)
        return 1.0f;
    const float r[3] = {result.point.x - b->position[0], result.point.y - b->position[1],
                        result.point.z - b->position[2]};
    for (int i = 0; i < 3; i++)
        if (std::fabs(r[i]) >= kAbsurdOffset)
            return b->invMass;
    float rxn[3], local[3], scaled[3], w[3], wxr[3];
    dCross3(rxn, r, n);
    dMultiplyRT(local, b->rotation, rxn);
    dMultiplyR(scaled, b->invInertia, local);
    dMultiplyR(w, b->rotation, scaled);
    dCross3(wxr, w, r);
    return b->invMass + dDot3(n, wxr);
}
