// The set geom: its record, the tunnelling check, the contact list of a set
// collision and the five set colliders.
#include "engine/physics/set_geom.h"

#include "engine/collide/collide_world_hooks.h"
#include "engine/collide/collision_info.h"
#include "engine/core/scratch.h"
#include "engine/physics/body.h"
#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/collider_table.h"
#include "engine/physics/convex.h"
#include "engine/physics/cylinder.h"
#include "engine/physics/set_sweep.h"
#include "engine/physics/set_tree.h"

#include <cmath>

namespace {

// Half the width of the set's box on each axis. The box is centred on the origin and does not
// depend on any geom position.
const float kSetBoxExtent = 999999.0f;
// The collider table's note of how many contacts a set pair gives: the
// result list bounds it instead.
const int kSetColliderMaxContacts = 65535;

void moveBy(float* p, const float* d)
{
    for (int i = 0; i < 3; i++)
        p[i] += d[i];
}

// Moves the body and the cached data of each of its geoms by d: boxes,
// convex world data and every position the geoms point at, the body's own
// position exactly once however many geoms share it.
void moveBodyGeoms(dxBody* body, const float* d)
{
    for (dxGeom* g = body->firstGeom; g; g = g->bodyNext) {
        // The box stores minimum and maximum side by side for each axis, so both entries of a pair
        // shift by the same amount.
        for (int axis = 0; axis < 3; axis++) {
            g->aabb[2 * axis] += d[axis];
            g->aabb[2 * axis + 1] += d[axis];
        }
        // A convex caches its centre and vertices in world space; they would stay behind if they
        // were not shifted along with the body.
        if (g->classId == eGeomClass_Convex) {
            dxConvex* c = (dxConvex*)g;
            c->worldCenter += CVector(d[0], d[1], d[2]);
            if (c->worldVertices)
                for (int i = 0; i < c->vertexCount; i++)
                    c->worldVertices[i] += CVector(d[0], d[1], d[2]);
        }
        // A geom may point at the body's own position array; moving it here too would shift the
        // body twice.
        if (g->position && g->position != body->position)
            moveBy(g->position, d);
    }
    moveBy(body->position, d);
}

// One set collision on a scratch query: the tunnelling check, the shape's
// set-up (false: no contacts), the level walk and the contacts.
template <class Setup>
int collideSet(dxGeom* geom, dxGeom* set, ContactGeom* contacts, int skip, float size, Setup setup)
{
    CCollisionInfo* query = (CCollisionInfo*)pushScratchMemory((int)sizeof(CCollisionInfo));
    CScratchLocalCleanupHelper<CCollisionInfo> cleanup(query, __FILE__, __LINE__);
    // The scratch block is raw memory, so the record is constructed by hand before use.
    query->constructor();
    SCollisionResult results[kSetMaxContacts];
    STunnelingData tunnel;
    // This must come before setup: it may move the body, and setup reads the geom's position. It
    // also borrows the same query for its ray.
    checkTunneling(query, geom, size, tunnel);
    // A refused set-up gives no contacts even if the body was pulled back just above.
    if (!setup(*query, results))
        return 0;
    return createContactList(query, results, geom, set, contacts, skip, false, tunnel);
}

} // namespace

dxSet::dxSet(dxSpace* space) : dxGeom(space, false)
{
    classId = eGeomClass_Set;
}

void dxSet::computeAABB()
{
    for (int axis = 0; axis < 3; axis++) {
        aabb[2 * axis] = -kSetBoxExtent;
        aabb[2 * axis + 1] = kSetBoxExtent;
    }
}

// Registers the set colliders on each call, and fills the box explicitly because the constructor
// does not.
dxGeom* CreateSet(dxSpace* space)
{
    initSetClass();
    dxSet* set = new dxSet(space);
    set->computeAABB();
    return set;
}

// Measures how thin the shape is: a radius, or half the shortest side of a box, so sides of 2, 4
// and 6 give 1. A cylinder of radius 1 and length 0.5 gives 0.5 with smallerOfCylinder and 1
// without. Unlisted classes give -1, which turns the tunnelling check off.
float geomTunnelingSize(dxGeom* geom, bool smallerOfCylinder)
{
    switch (geom->classId) {
    case eGeomClass_Sphere:
        return GeomSphereGetRadius(geom);
    case eGeomClass_Box: {
        float l[3];
        GeomBoxGetLengths(geom, l);
        return 0.5f * std::fmin(l[0], std::fmin(l[1], l[2]));
    }
    case eGeomClass_Capsule: {
        float radius, length;
        GeomCapsuleGetParams(geom, &radius, &length);
        return radius;
    }
    case eGeomClass_Cylinder: {
        float radius, length;
        GeomCylinderGetParams(geom, &radius, &length, nullptr);
        return smallerOfCylinder && length < radius ? length : radius;
    }
    case eGeomClass_Convex:
        return GeomConvexMinDistOut(geom);
    default:
        return -1.0f;
    }
}

int setQueryPurpose(const dxGeom* geom)
{
    return (geom->collideBits & kSetContactsPurposeBit) ? eCollisionPurpose_PhysicsContacts
                                                        : eCollisionPurpose_PhysicsTunnelling;
}

// Returns true when no ray is needed: the geom has no body, a low-fidelity body, no usable size,
// no previous position, or has moved too little to matter.
bool checkTunnelingTrivialReject(dxGeom* geom, float size)
{
    dxBody* body = geom->body;
    if (!body || body->fidelity == eSimFidelity_Low)
        return true;
    if (size < 0.0f)
        return true;
    if (!geom->prevPosition)
        return true;
    float moveSq = 0.0f;
    for (int i = 0; i < 3; i++) {
        float d = geom->position[i] - geom->prevPosition[i];
        moveSq += d * d;
    }
    // A zero move must stop here, because checkTunneling divides by the distance moved.
    if (moveSq == 0.0f)
        return true;
    const float limit = kTunnelMoveFraction * size;
    // The ray is skipped when the shape is large enough, the move short enough and positionHistory
    // zero. A shape below kTunnelSmallSize is therefore checked after any move. Comparing squares
    // saves a root.
    return size >= kTunnelSmallSize && moveSq <= limit * limit && body->positionHistory == 0;
}

// Casts a ray along the path of the geom's centre since its previous position. On a hit it moves
// the whole body back to just before the surface and records a point, normal and depth, which
// createContactList turns into one extra contact. Without a hit the state stays eTunnel_None and
// nothing moves.
void checkTunneling(CCollisionInfo* query, dxGeom* geom, float size, STunnelingData& tunnel)
{
    tunnel.state = eTunnel_None;
    if (checkTunnelingTrivialReject(geom, size))
        return;
    const CVector prev = loadVec(geom->prevPosition);
    const CVector cur = loadVec(geom->position);
    const CVector delta = cur - prev;
    const float dist = delta.length();
    const float half = 0.5f * size;
    const float reach = dist + kTunnelRayExtension;
    // The move is stretched to length reach, so a hit at fraction T lies T * reach from the
    // previous position.
    query->setupRay(prev, prev + delta * (reach / dist));

    int32_t flags;
    // An override replaces the table's flags and leaves the purpose unset; otherwise the flags
    // come from the contacts entry, whichever purpose was chosen.
    if (geom->roomPartFlagsOverride >= 0) {
        flags = geom->roomPartFlagsOverride;
        query->ignoreRoomPartFlags = flags;
    } else {
        query->purpose = setQueryPurpose(geom);
        flags = ignoreRoomPartFlagsForPurposeTable[eCollisionPurpose_PhysicsContacts];
    }
    setTreeIgnoreRoomParts(flags);
    query->cullBackFaces = true;
    query->ignoredActorCount = -1;

    CBoundingVolumeNode* root = setTreeRoot();
    if (!root || !query->intersectBVT(root) || query->resultCount <= 0) {
        query->setDefaults();
        return;
    }
    tunnel.state = eTunnel_PulledBack;
    // The normal and the hit fraction must be read before setDefaults resets the query for the
    // shape set-up.
    storeVec(tunnel.normal, query->results[query->resultCount - 1].normal);
    const float T = query->earliestT;
    query->setDefaults();

    // With reach 10, T 0.6 and size 1, the hit is 6 along the path and the centre stops at 5.5
    // less kTunnelBackOff. The clamp keeps it from ending up behind the previous position.
    float safe = T * reach - half - kTunnelBackOff;
    if (safe < 0.0f)
        safe = 0.0f;
    const CVector centre = prev + delta * (safe / dist);
    storeVec(tunnel.point, centre);
    tunnel.depth = half;
    float correction[3];
    storeVec(correction, centre - cur);
    // The body cannot be null here, since the trivial reject returns true for a geom without one.
    moveBodyGeoms(geom->body, correction);
}

int createContactList(CCollisionInfo* query, SCollisionResult results[kSetMaxContacts], dxGeom* geom, dxGeom*,
                      ContactGeom* contacts, int skip, bool, STunnelingData& tunnel)
{
    // The purpose is set again because checkTunneling may have reset the query since.
    const int purpose = setQueryPurpose(geom);
    query->purpose = purpose;
    query->ignoredActorCount = -1;
    if (geom->collideBits == kSetOnlyGeomCollideBits)
        query->ignoreBreakableParts = true;
    query->setResultList(results, 0, kSetMaxContacts);
    if (geom->roomPartFlagsOverride >= 0)
        query->ignoreRoomPartFlags = geom->roomPartFlagsOverride;
    // The tunnelling ray may have left other flags on the tree, so they are set anew before this
    // walk.
    setTreeIgnoreRoomParts(setRoomPartFlagsFor(geom, purpose));

    if (CBoundingVolumeNode* root = setTreeRoot())
        query->intersectBVT(root);
    // This runs before the tunnelling contact is added, so that contact takes no part in it.
    opposingNormals(query->results, query->resultCount);
    if (tunnel.state != eTunnel_None)
        query->createResult(tunnel.point[0], tunnel.point[1], tunnel.point[2], tunnel.normal[0], tunnel.normal[1],
                            tunnel.normal[2], tunnel.depth, nullptr, 0.0f, 0.0f, nullptr);

    // The colliders ignore their unnamed int argument, so the caller's array needs room for
    // kSetMaxContacts entries, each skip apart.
    int n = query->resultCount < kSetMaxContacts ? query->resultCount : kSetMaxContacts;
    for (int i = 0; i < n; i++)
        resultToContact(query->results[i], contactAt(contacts, i, skip));
    return n;
}

// Gathers the level leaves around the geom's box ahead of the collision. It returns null when the
// geom needs the tunnelling ray, since that may move the body and leave the box out of date.
// Cylinders use the smaller measure here, unlike in the colliders.
CBoundingVolumeNode** CollideSetCreateTriList(dxGeom* geom, CBoundingVolumeNode** out, int room)
{
    const float size = geomTunnelingSize(geom, true);
    if (!checkTunnelingTrivialReject(geom, size))
        return nullptr;
    // The interleaved box is split into corners: 0, 2, 5, 6, -1, 1 becomes minimum (0, 5, -1) and
    // maximum (2, 6, 1).
    const CBoundingBox3D box(CVector(geom->aabb[0], geom->aabb[2], geom->aabb[4]),
                             CVector(geom->aabb[1], geom->aabb[3], geom->aabb[5]));
    setTreeIgnoreRoomParts(setRoomPartFlagsFor(geom, setQueryPurpose(geom)));
    return setTreeGatherLeaves(box, out, room);
}

int CollideSetBox(dxGeom* o1, dxGeom* o2, int, ContactGeom* contacts, int skip)
{
    // The lambda runs after the tunnelling check, so it reads the position as corrected.
    return collideSet(o1, o2, contacts, skip, geomTunnelingSize(o1, false), [o1](CCollisionInfo& q, SCollisionResult*) {
        float lengths[3];
        GeomBoxGetLengths(o1, lengths);
        if (!o1->body) {
            q.setupBoxODE(o1->position, o1->rotation, lengths);
        } else {
            // A box with a body also passes its linear velocity as a hint; one without a body has
            // none to give.
            const float* v = o1->body->linearVel;
            q.setupBoxHintODE(o1->position, o1->rotation, lengths, v[0], v[1], v[2]);
        }
        return true;
    });
}

int CollideSetSphere(dxGeom* o1, dxGeom* o2, int, ContactGeom* contacts, int skip)
{
    return collideSet(o1, o2, contacts, skip, geomTunnelingSize(o1, false), [o1](CCollisionInfo& q, SCollisionResult*) {
        // createContactList applies the same override again before the walk.
        if (o1->roomPartFlagsOverride >= 0)
            q.ignoreRoomPartFlags = o1->roomPartFlagsOverride;
        q.setupSphereODE(o1->position, GeomSphereGetRadius(o1));
        return true;
    });
}

int CollideSetCapsule(dxGeom* o1, dxGeom* o2, int, ContactGeom* contacts, int skip)
{
    return collideSet(o1, o2, contacts, skip, geomTunnelingSize(o1, false), [o1](CCollisionInfo& q, SCollisionResult*) {
        float radius, length;
        GeomCapsuleGetParams(o1, &radius, &length);
        // The getter gives radius then length, but the set-up takes length first; swapping them
        // would still compile.
        q.setupCapsuleODE(o1->position, o1->rotation, length, radius);
        return true;
    });
}

int CollideSetCylinder(dxGeom* o1, dxGeom* o2, int, ContactGeom* contacts, int skip)
{
    // Passing false makes the radius the tunnelling size even for a flat disc whose length is
    // shorter.
    return collideSet(o1, o2, contacts, skip, geomTunnelingSize(o1, false), [o1](CCollisionInfo& q, SCollisionResult*) {
        float radius, length;
        GeomCylinderGetParams(o1, &radius, &length, nullptr);
        q.setupCylinderODE(o1->position, o1->rotation, length, radius);
        return true;
    });
}

int CollideConvexSet(dxGeom* o1, dxGeom* o2, int, ContactGeom* contacts, int skip)
{
    return collideSet(o1, o2, contacts, skip, geomTunnelingSize(o1, false),
                      [o1](CCollisionInfo& q, SCollisionResult* results) {
                          // Of the five set-ups this is the one that can fail: a zero result means
                          // no contacts. It is also the one that receives the result array.
                          return setupInfoConvex(&q, results, o1) != 0;
                      });
}

void initSetClass()
{
    // The set is the second class in each pair, so the colliders get the shape as o1 and the set
    // as o2.
    registerCollider(eGeomClass_Box, eGeomClass_Set, CollideSetBox, kSetColliderMaxContacts);
    registerCollider(eGeomClass_Sphere, eGeomClass_Set, CollideSetSphere, kSetColliderMaxContacts);
    registerCollider(eGeomClass_Capsule, eGeomClass_Set, CollideSetCapsule, kSetColliderMaxContacts);
    registerCollider(eGeomClass_Cylinder, eGeomClass_Set, CollideSetCylinder, kSetColliderMaxContacts);
    registerCollider(eGeomClass_Convex, eGeomClass_Set, CollideConvexSet, kSetColliderMaxContacts);
}

void killSetClass()
{
    // Undoes initSetClass pair by pair in reverse order; a collider added there needs its
    // counterpart here.
    unregisterCollider(eGeomClass_Convex, eGeomClass_Set, CollideConvexSet);
    unregisterCollider(eGeomClass_Cylinder, eGeomClass_Set, CollideSetCylinder);
    unregisterCollider(eGeomClass_Capsule, eGeomClass_Set, CollideSetCapsule);
    unregisterCollider(eGeomClass_Sphere, eGeomClass_Set, CollideSetSphere);
    unregisterCollider(eGeomClass_Box, eGeomClass_Set, CollideSetBox);
}
