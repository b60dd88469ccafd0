/*
 * Prepares collision queries: it resets them, copies them and fills them from shapes given as
 * plain values or as physics geoms. A typical set-up selects the type, fills the matching union
 * member, stores any motion and then calls updateIntersectT, which sets the time limit, clears old
 * hits and derives the bounds. That call comes last because the bounds are computed from the
 * member and the motion. Ray, sphere and hull bounds are written by the set-ups themselves, since
 * recomputeBounds leaves them alone. Assignment combines copyCommon with a copy of the results and
 * of the active member.
 */
#include "engine/collide/collision_info.h"

#include <cstring>

#include "engine/collide/collide_geom_hooks.h"
#include "engine/platform/gtfo.h"

const float CCollisionInfo::kLengthTolSq = 0.0001f;
const float CCollisionInfo::kNearTolSq = 1.00000011e-06f;
// instanceRestore treats two hit times closer than this as the same moment and keeps the results
// of both.
const float CCollisionInfo::kTimeOverlapRange = 9.99999975e-06f;
const uint16_t CCollisionInfo::kTri[3] = {0, 1, 2};

// Starts with no hooks installed. The geom set-ups below read it through geomHooks, so the physics
// has to fill it before the first of them is called.
SCollisionGeomHooks gCollisionGeomHooks = {};

namespace {
// Default floor slope limit: above 1, so the placement sweep skips nothing.
const float kDefaultFloorSlopeLimitSq = 1.01f;
// Static collide meshes take a time limit far beyond any sweep.
const float kStaticMeshTimeLimit = 100000.0f;
// Motions shorter than this (squared) make an oriented box static.
const float kStaticMotionSq = 1.1920929e-07f;
// Back-off of moving capsules and cylinders, one twelfth of a unit.
const float kTubeBackOff = 0.0833333358f;
}

CCollisionInfo::CCollisionInfo()
{
    constructor();
}

CCollisionInfo::~CCollisionInfo()
{
    // Goes through the ordinary reset, so whatever the query owns is released in one place only.
    setDefaults();
}

// Treats the memory as raw. Pointer, ownership and type get harmless values first, because
// setDefaults goes on to replace the list and the type and must not act on garbage. Calling this
// on a live query would lose track of storage it owns; setDefaults is the way to reuse one.
void CCollisionInfo::constructor()
{
    results = nullptr;
    ownsResults = false;
    constructed = false;
    type = eCollisionPrimitive_None;
    // Words that reset leaves alone start defined.
    context = SCollisionContext{};
    bounds.empty();
    motion = CVector(0.0f, 0.0f, 0.0f);
    motionDir = CVector(0.0f, 0.0f, 0.0f);
    motionLength = invMotionLength = motionLengthSq = 0.0f;
    resultCount = 0;
    resultCapacity = 0;
    std::memset(ignoredActors, 0, sizeof ignoredActors);
    std::memset(ignoredActorTypes, 0, sizeof ignoredActorTypes);
    setDefaults();
}

// Selecting type None and installing the built-in list drop the old member and the old result
// list, so pointers into either are invalid afterwards.
void CCollisionInfo::setDefaults()
{
    purpose = eCollisionPurpose_General;
    ignoreBreakableParts = false;
    stopAtFirstHit = false;
    skipWorld = false;
    testWater = false;
    cullBackFaces = false;
    hasMotionHint = false;
    // Only the count is cleared; the old pointers stay in ignoredActors, so entries at or beyond
    // the count must not be read.
    ignoredActorCount = 0;
    std::memset(ignoredActorTypes, 0, sizeof ignoredActorTypes);
    sourceActor = nullptr;
    minHitTime = 0.0f;
    floorSlopeLimitSq = kDefaultFloorSlopeLimitSq;
    std::memset(walkScratch, 0, sizeof walkScratch);
    // Has to be off before updateIntersectT is called below, which would otherwise return early
    // without clearing the results.
    keepAllResults = false;
    setPrimitiveType(eCollisionPrimitive_None);
    singleResult.reset();
    context.reset();
    currentTri = nullptr;
    aiTree = nullptr;
    gatherTris = nullptr;
    gatherCapacity = 0;
    gatherCount = 0;
    // The query falls back to its own single slot, so results is usable straight after a reset,
    // with room for one hit.
    setResultList(&singleResult, 0, 1);
    updateIntersectT(kCollideTimeLimit);
    sweepHitT = kCollideTimeLimit;
    ignoreRoomPartFlags = -1;
}

// Forgets the hits but keeps earliestT, so later tests are still limited to times before the last
// recorded hit. updateIntersectT is the call that also sets the time.
void CCollisionInfo::resetIntersectionResults()
{
    singleResult.reset();
    resultCount = 0;
}

// Shared first step of assignment and instance. It selects the type but leaves the union member
// unfilled, so the caller must fill prim before the query is used.
void CCollisionInfo::copyCommon(const CCollisionInfo& other)
{
    if (&other == this)
        return;
    setPrimitiveType(other.type);
    hasMotionHint = other.hasMotionHint;
    testWater = other.testWater;
    purpose = other.purpose;
    sourceActor = other.sourceActor;
    cullBackFaces = other.cullBackFaces;
    context = other.context;
    bounds = other.bounds;
    minHitTime = other.minHitTime;
    floorSlopeLimitSq = other.floorSlopeLimitSq;
    ignoredActorCount = other.ignoredActorCount;
    std::memcpy(ignoredActors, other.ignoredActors, sizeof ignoredActors);
    std::memcpy(ignoredActorTypes, other.ignoredActorTypes, sizeof ignoredActorTypes);
    singleResult = other.singleResult;
    // Assigned directly rather than through updateIntersectT, which would erase the singleResult
    // copied just above and compute bounds from a member that isn't filled yet.
    earliestT = other.earliestT;
    sweepHitT = other.sweepHitT;
    // The gather array is shared, not duplicated: both queries then append to the same memory.
    // instanceRestore depends on this to find the new triangles.
    if (other.effectiveType() == eCollisionPrimitive_SphereGather) {
        gatherTris = other.gatherTris;
        gatherCapacity = other.gatherCapacity;
        gatherCount = other.gatherCount;
    }
    motionLength = other.motionLength;
    invMotionLength = other.invMotionLength;
    motionLengthSq = other.motionLengthSq;
    motion = other.motion;
    motionDir = other.motionDir;
    stopAtFirstHit = other.stopAtFirstHit;
    skipWorld = other.skipWorld;
    keepAllResults = other.keepAllResults;
    ignoreRoomPartFlags = other.ignoreRoomPartFlags;
    // Filters of the query: a copy that forgot them would test what the
    // caller asked to skip.
    ignoreBreakableParts = other.ignoreBreakableParts;
    aiTree = other.aiTree;
}

CCollisionInfo& CCollisionInfo::operator=(const CCollisionInfo& other)
{
    if (&other == this)
        return *this;
    copyCommon(other);
    // The list grows when needed and never shrinks. A target with room for 1 that receives from a
    // source with room for 16 gets a new list of 16; a target with room for 32 keeps its own, even
    // when that list is the caller's.
    if (resultCapacity < other.resultCapacity) {
        SCollisionResult* list = new SCollisionResult[other.resultCapacity];
        if (!list)
            GTFO("CCollision::operator= - Out of memory");
        setResultList(list, 0, other.resultCapacity);
        // Set after setResultList, because a list installed by that call alone is taken as the
        // caller's and would not be freed.
        ownsResults = true;
    }
    // Limits the count to this query's own capacity, so the copy loop cannot write past the end of
    // the list.
    int count = other.resultCount;
    if (count > resultCapacity)
        count = resultCapacity;
    if (count < 0)
        count = 0;
    for (int i = 0; i < count; i++)
        results[i] = other.results[i];
    resultCount = count;

    // copyCommon has already set the type, so this picks the member that is active on both sides.
    // Only that one may be copied, as the members share the same memory.
    switch (effectiveType()) {
    case eCollisionPrimitive_Ray:
        prim.ray = other.prim.ray;
        break;
    case eCollisionPrimitive_Sphere:
    case eCollisionPrimitive_MovingSphere:
    case eCollisionPrimitive_SphereGather:
    case eCollisionPrimitive_PhysicsSphere:
    case eCollisionPrimitive_MovingSphereB:
        prim.sphere = other.prim.sphere;
        break;
    case eCollisionPrimitive_Particle:
        prim.particle = other.prim.particle;
        break;
    case eCollisionPrimitive_SpareMovingCylinder:
    case eCollisionPrimitive_MovingCylinder:
    case eCollisionPrimitive_MovingCapsule:
    case eCollisionPrimitive_Capsule:
    case eCollisionPrimitive_Cylinder:
    case eCollisionPrimitive_SpareCapsule:
    case eCollisionPrimitive_SpareCylinder:
        prim.tube = other.prim.tube;
        break;
    case eCollisionPrimitive_PhysicsBox:
    case eCollisionPrimitive_MovingBox:
        prim.box = other.prim.box;
        break;
    case eCollisionPrimitive_Mesh:
    case eCollisionPrimitive_MovingMesh:
    case eCollisionPrimitive_MovingMeshB:
    case eCollisionPrimitive_PhysicsMesh:
    case eCollisionPrimitive_SpareMesh:
    case eCollisionPrimitive_MovingMeshC:
        // Meshes and hulls hold storage of their own, so they go through their copy functions;
        // plain assignment is used for the other members.
        prim.mesh.copy(other.prim.mesh);
        break;
    case eCollisionPrimitive_ConvexHull:
        prim.hull.copyConvexHull(other.prim.hull);
        break;
    default:
        break;
    }
    return *this;
}

// Keeps the vector, its direction and its lengths consistent. For (3, 0, 4) the squared length is
// 25, the length 5, the inverse 0.2 and the direction (0.6, 0, 0.8). It doesn't touch the bounds,
// so a set-up calls updateIntersectT afterwards.
void CCollisionInfo::setMotion(const CVector& m)
{
    motion = m;
    motionDir = m;
    motionLengthSq = m.lengthSq();
    if (motionLengthSq > 0.0f) {
        motionLength = sqrtfWii(motionLengthSq);
        motionDir = m * (1.0f / motionLength);
        invMotionLength = 1.0f / motionLength;
    } else {
        // Also reached when the motion is so small that its square rounds to zero. Zeroing the
        // whole block avoids a division by zero and leaves no tiny motion with a zero length.
        motion = CVector(0.0f, 0.0f, 0.0f);
        motionDir = CVector(0.0f, 0.0f, 0.0f);
        motionLength = 0.0f;
        invMotionLength = 0.0f;
        motionLengthSq = 0.0f;
    }
}

void CCollisionInfo::setupRay(const CVector& start, const CVector& end)
{
    setPrimitiveType(eCollisionPrimitive_Ray);
    prim.ray.setup(start, end);
    // The other set-ups don't write this flag, so it stays on if the query is refilled with
    // another shape without a reset.
    cullBackFaces = true;
    // Covers the whole ray. recomputeBounds has no ray case, so these bounds don't shrink when a
    // hit lowers earliestT.
    bounds.empty();
    bounds.add(start);
    bounds.add(end);
    minHitTime = 0.0f;
    updateIntersectT(kCollideTimeLimit);
}

void CCollisionInfo::setupSphereODE(const float* centre, float radius)
{
    setPrimitiveType(eCollisionPrimitive_PhysicsSphere);
    prim.sphere.setup(loadVec(centre), radius);
    bounds.setToPoint(prim.sphere.centre);
    bounds.expand(radius + kCollideBoundsMargin);
    minHitTime = 0.0f;
    // For this type the starting limit scales with the squared radius, unlike the other set-ups.
    // radiusSq is filled by setup, so the order matters.
    updateIntersectT(kCollideTimeLimit * prim.sphere.radiusSq);
}

void CCollisionInfo::setupMovingSphere(const CVector& centre, float radius, const CVector& m)
{
    setPrimitiveType(eCollisionPrimitive_MovingSphere);
    prim.sphere.setup(centre, radius);
    setMotion(m);
    // Time runs from 0 to 1 over the motion, so dividing by its length turns one twelfth of a unit
    // into a time before the start. A motion of length 2 gives -1/24, about -0.042. Without motion
    // there is no such time, and 0 is used.
    minHitTime = motionLength > 0.0f ? -1.0f / (12.0f * motionLength) : 0.0f;
    updateIntersectT(kCollideTimeLimit);
}

void CCollisionInfo::setupParticle(const CVector& position, const CVector& velocity, const CVector& acceleration,
                                   float T)
{
    setPrimitiveType(eCollisionPrimitive_Particle);
    prim.particle.setup(position, velocity, acceleration);
    // Written directly, so T holds even when keepAllResults is set, and results already in the
    // list are left as they are. The bounds are then computed here for the flight up to T.
    earliestT = T;
    minHitTime = 0.0f;
    prim.particle.calcBoundingBox(bounds, T);
}

void CCollisionInfo::setupTube(ECollisionPrimitiveType tubeType, const CVector& a, const CVector& b, float radius,
                               const CVector* m)
{
    setPrimitiveType(tubeType);
    prim.tube.setup(a, b, radius);
    minHitTime = 0.0f;
    // A null motion means a static shape, and the motion block keeps its earlier values, which the
    // static bounds don't read. For a moving one, the tube must be set up before its delta normal
    // is derived, and the back-off needs the length that setMotion computes.
    if (m) {
        prim.tube.setupDeltaNormal(m->x, m->y, m->z);
        setMotion(*m);
        if (motionLength > 0.0f)
            minHitTime = -kTubeBackOff / motionLength;
    }
    updateIntersectT(kCollideTimeLimit);
}

void CCollisionInfo::setupCapsule(const CVector& a, const CVector& b, float radius)
{
    setupTube(eCollisionPrimitive_Capsule, a, b, radius, nullptr);
}

void CCollisionInfo::setupCapsule(const CVector& a, const CVector& b, float radius, const CVector& m)
{
    setupTube(eCollisionPrimitive_MovingCapsule, a, b, radius, &m);
}

void CCollisionInfo::setupCapsuleODE(const float* position, const float* rotation, float length, float radius)
{
    setPrimitiveType(eCollisionPrimitive_Capsule);
    // Fills the capsule member, while recomputeBounds reads the same memory as prim.tube. The two
    // must keep a common layout; the cylinder version below relies on the same thing.
    prim.capsule.setupODE(position, rotation, length, radius);
    minHitTime = 0.0f;
    updateIntersectT(kCollideTimeLimit);
}

void CCollisionInfo::setupCylinder(const CVector& a, const CVector& b, float radius)
{
    setupTube(eCollisionPrimitive_Cylinder, a, b, radius, nullptr);
}

void CCollisionInfo::setupCylinder(const CVector& a, const CVector& b, float radius, const CVector& m)
{
    setupTube(eCollisionPrimitive_MovingCylinder, a, b, radius, &m);
}

void CCollisionInfo::setupCylinderODE(const float* position, const float* rotation, float length, float radius)
{
    setPrimitiveType(eCollisionPrimitive_Cylinder);
    prim.cylinder.setupODE(position, rotation, length, radius);
    minHitTime = 0.0f;
    updateIntersectT(kCollideTimeLimit);
}

// Turns the box into a triangle mesh, so an oriented box runs through the collide-mesh tests and
// not the physics-box ones.
void CCollisionInfo::setupOrientedBox(const CBoundingBox3D& box, const CVector& position, const CMatrix& rotation,
                                      const CVector& m)
{
    // The threshold is a squared length, about 0.00035 as a distance. A motion of 0.0003 gives
    // 9e-8 and makes a static mesh; 0.0004 gives 1.6e-7 and makes a moving one. Below the
    // threshold the motion is dropped altogether.
    const bool moving = m.lengthSq() >= kStaticMotionSq;
    setPrimitiveType(moving ? eCollisionPrimitive_MovingMesh : eCollisionPrimitive_Mesh);
    const SCollisionCollideMesh::SMeshSetup setup(box);
    SCollisionCollideMesh& mesh = prim.mesh;
    mesh.meshKind = moving ? eCollideMesh_Linear : eCollideMesh_Static;
    mesh.resize(setup.triangleCount, false);
    // Rotation rows of the transform are the matrix's columns.
    CXForm xform;
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++)
            xform.m[i][j] = rotation.m[j][i];
        xform.m[i][3] = 0.0f;
    }
    xform.m[3][0] = position.x;
    xform.m[3][1] = position.y;
    xform.m[3][2] = position.z;
    xform.m[3][3] = 1.0f;
    mesh.initStart(setup, xform);
    minHitTime = 0.0f;
    if (!moving) {
        updateIntersectT(kStaticMeshTimeLimit);
        return;
    }
    // The motion is stored twice: in the mesh, whose bounds call receives only a time, and in the
    // query's own motion block. Both must be in place before updateIntersectT computes the bounds.
    mesh.meshMotion = m;
    setMotion(m);
    updateIntersectT(kCollideTimeLimit);
}

void CCollisionInfo::setupBoxODE(const float* position, const float* rotation, const float* lengths)
{
    setPrimitiveType(eCollisionPrimitive_PhysicsBox);
    prim.box.setupODE(position, rotation, lengths);
    minHitTime = 0.0f;
    updateIntersectT(kCollideTimeLimit);
}

void CCollisionInfo::setupBoxHintODE(const float* position, const float* rotation, const float* lengths, float vx,
                                     float vy, float vz)
{
    setPrimitiveType(eCollisionPrimitive_PhysicsBox);
    prim.box.setupODE(position, rotation, lengths);
    // The type stays a static physics box and its bounds don't include the motion. The flag makes
    // instance turn the motion into the local frame along with the box. setupBoxODE doesn't clear
    // it, so it lasts until a reset.
    hasMotionHint = true;
    setMotion(CVector(vx, vy, vz));
    minHitTime = 0.0f;
    updateIntersectT(kCollideTimeLimit);
}

namespace {

// The geom hooks the physics installs; their absence is a start-up fault.
const SCollisionGeomHooks& geomHooks()
{
    const SCollisionGeomHooks& h = gCollisionGeomHooks;
    // Only the hooks needed for any geom are checked here. Those for a single shape are tested
    // where they are used.
    if (!h.getClass || !h.getPosition || !h.getRotation || !h.getAABB)
        GTFO("CCollisionInfo - physics geom access is not installed");
    return h;
}

// A hull needs vertices, faces and edges together, with at least one of each.
bool convexSourceUsable(const SCollisionConvexSource& src)
{
    return src.vertices && src.vertexCount > 0 && src.faces && src.faceCount > 0 && src.edges &&
           src.edgeCount > 0;
}

} // namespace

void CCollisionInfo::setupConvexHull(dxGeom* geom)
{
    const SCollisionGeomHooks& h = geomHooks();
    setPrimitiveType(eCollisionPrimitive_ConvexHull);
    SCollisionConvexSource src;
    // With no usable source the query still has the hull type, but its hull isn't filled here.
    if (h.convexGetParams && h.convexGetParams(geom, &src) && convexSourceUsable(src))
        prim.hull.setupConvexHull(src.centre, src.vertices, src.vertexCount, src.faces, src.faceCount, src.edges,
                                  src.edgeCount);
    // Called directly because recomputeBounds has no hull case, so updateIntersectT below would
    // leave the old bounds in place.
    prim.hull.calcBoundingBox(bounds);
    minHitTime = 0.0f;
    updateIntersectT(kCollideTimeLimit);
}

// Fills only the shape and its bounds; minHitTime, earliestT and the results keep their values. A
// class without a case, or one whose shape hook is missing, also leaves the type and member as
// they were before the call.
void CCollisionInfo::setupGeomODE(dxGeom* geom)
{
    const SCollisionGeomHooks& h = geomHooks();
    const float* position = h.getPosition(geom);
    const float* rotation = h.getRotation(geom);
    switch (h.getClass(geom)) {
    case eCollisionGeom_Sphere:
        if (h.sphereGetRadius) {
            setPrimitiveType(eCollisionPrimitive_PhysicsSphere);
            prim.sphere.setup(loadVec(position), h.sphereGetRadius(geom));
        }
        break;
    case eCollisionGeom_Box:
        if (h.boxGetLengths) {
            float lengths[3];
            h.boxGetLengths(geom, lengths);
            setPrimitiveType(eCollisionPrimitive_PhysicsBox);
            prim.box.setupODE(position, rotation, lengths);
        }
        break;
    case eCollisionGeom_Capsule:
        if (h.capsuleGetParams) {
            float radius, length;
            // The hook gives the radius first, whereas setupODE takes the length first. Both are
            // floats, so a mix-up would compile without complaint; the cylinder case has the same
            // pair.
            h.capsuleGetParams(geom, &radius, &length);
            setPrimitiveType(eCollisionPrimitive_Capsule);
            prim.capsule.setupODE(position, rotation, length, radius);
        }
        break;
    case eCollisionGeom_Cylinder:
        if (h.cylinderGetParams) {
            float radius, length;
            h.cylinderGetParams(geom, &radius, &length);
            setPrimitiveType(eCollisionPrimitive_Cylinder);
            prim.cylinder.setupODE(position, rotation, length, radius);
        }
        break;
    case eCollisionGeom_Convex: {
        setPrimitiveType(eCollisionPrimitive_ConvexHull);
        SCollisionConvexSource src;
        if (h.convexGetParams && h.convexGetParams(geom, &src) && convexSourceUsable(src))
            prim.hull.setupConvexHull(src.centre, src.vertices, src.vertexCount, src.faces, src.faceCount,
                                      src.edges, src.edgeCount);
        break;
    }
    default:
        break;
    }
    float aabb[6];
    h.getAABB(geom, aabb);
    // The array holds the low and high value of each axis in pairs. The values 0, 1, 2, 3, 4, 5
    // become a minimum of (0, 2, 4) and a maximum of (1, 3, 5).
    bounds.min = CVector(aabb[0], aabb[2], aabb[4]);
    bounds.max = CVector(aabb[1], aabb[3], aabb[5]);
}

// Used both to finish a set-up and to record an earlier hit. It discards the results held so far,
// so a new hit must be written after this call, not before it.
void CCollisionInfo::updateIntersectT(float t)
{
    // When all results are wanted, a hit must not hide later ones, so the time stays at the limit
    // and the results and bounds are left untouched.
    if (keepAllResults) {
        earliestT = kCollideTimeLimit;
        return;
    }
    earliestT = t;
    singleResult.reset();
    resultCount = 0;
    recomputeBounds();
}

// Shrinks the swept bounds to the part of the motion still of interest, so that the trivial
// rejects discard more as hits get earlier. With a motion of 10 along x and earliestT at 0.3, only
// the first 3 units are covered. Static shapes don't depend on the time.
void CCollisionInfo::recomputeBounds()
{
    const float T = earliestT;
    switch (effectiveType()) {
    case eCollisionPrimitive_MovingSphere:
    case eCollisionPrimitive_MovingSphereB:
        prim.sphere.calcBoundingBox(bounds, T, motion.x, motion.y, motion.z);
        break;
    case eCollisionPrimitive_Particle:
        prim.particle.calcBoundingBox(bounds, T);
        break;
    case eCollisionPrimitive_SpareMovingCylinder:
    case eCollisionPrimitive_MovingCylinder:
    case eCollisionPrimitive_MovingCapsule:
        prim.tube.calcBoundingBox(bounds, T, motion.x, motion.y, motion.z);
        break;
    case eCollisionPrimitive_MovingBox:
        prim.box.calcBoundingBox(bounds, T, motion.x, motion.y, motion.z);
        break;
    case eCollisionPrimitive_MovingMesh:
    case eCollisionPrimitive_MovingMeshB:
    case eCollisionPrimitive_MovingMeshC:
        prim.mesh.calcBoundingBox(bounds, T);
        break;
    case eCollisionPrimitive_Mesh:
    case eCollisionPrimitive_PhysicsMesh:
        prim.mesh.calcBoundingBox(bounds, -1.0f);
        break;
    case eCollisionPrimitive_PhysicsBox:
        prim.box.calcBoundingBox(bounds);
        break;
    case eCollisionPrimitive_Capsule:
    case eCollisionPrimitive_Cylinder:
        prim.tube.calcBoundingBox(bounds);
        break;
    // Rays, static spheres and hulls end here and keep the bounds their set-up wrote.
    default:
        break;
    }
}
