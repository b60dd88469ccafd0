// Entry points that run a prepared query against something: one triangle, a
// triangle list, a level tree, a collision mesh, an axis-aligned box, a
// sphere, a cylinder or a capsule. Each dispatches on the query's type to
// the exact tests.
#include "engine/collide/collide_world_hooks.h"
#include "engine/collide/collision_info.h"
#include "engine/collide/tri_box_reject.h"
#include "engine/platform/gtfo.h"

#include <cmath>

// Hooks that intersectBVT and intersectCollisionMesh go through to reach level trees. They start
// null, and a null hook counts as a miss instead of being called, so tree queries find nothing
// until the table is filled.
SCollisionTreeWalks gCollisionTreeWalks = {};

// Indexed by query purpose, so the order of the entries must follow the purpose numbers. Entry 0
// also serves a purpose outside the table.
const int32_t ignoreRoomPartFlagsForPurposeTable[kCollisionPurposeCount] = {
    0x5004, 0x1204, 0x5004, 0x1001002, 0x1084, 0x1404,     0x1804,   0x1000,
    0x5004, 0x5004, 0x5004, 0x20005004, 0x401004, 0x5004, 0x1404, 0x401004,
};

int32_t collisionRoomPartFlagsToIgnore(const CCollisionInfo& query)
{
    // A negative value means that no override is set. Zero is a real override that ignores no
    // flags, so the test has to let it through.
    if (query.ignoreRoomPartFlags >= 0)
        return query.ignoreRoomPartFlags;
    // Keeps the lookup inside the table: a purpose of -1, or one equal to kCollisionPurposeCount,
    // takes entry 0 and so yields 0x5004.
    const int p = query.purpose >= 0 && query.purpose < kCollisionPurposeCount ? query.purpose : 0;
    return ignoreRoomPartFlagsForPurposeTable[p];
}

namespace {

// The box of a and b grown by r.
CBoundingBox3D segmentBox(const CVector& a, const CVector& b, float r)
{
    CBoundingBox3D box;
    // The box starts at a, stretches to b and only then grows. With a = (0,0,0), b = (10,0,0) and
    // r = 2 it runs from (-2,-2,-2) to (12,2,2), which holds the whole capsule around the segment.
    box.setToPoint(a);
    box.add(b);
    box.expand(r);
    return box;
}

// The 12 triangles of an axis-aligned box over its corners, outward facing.
const int kBoxCornerTri[12][3] = {
    {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}, {0, 1, 5}, {0, 5, 4},
    {2, 6, 7}, {2, 7, 3}, {0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6},
};

} // namespace

// Runs the exact test that fits the query's type on one triangle. Where a case starts with
// triIntersectBox, the && keeps the exact test from running, and so from recording anything, for a
// triangle outside the query's bounds. A type without a case here reports no hit.
bool CCollisionInfo::intersectTriangle(const SCollisionTri& tri)
{
    switch (effectiveType()) {
    case eCollisionPrimitive_Ray:
        return rayIntersectTriangle(prim.ray, tri);
    case eCollisionPrimitive_Sphere:
        return spherePenetrateTriangle(prim.sphere, tri);
    case eCollisionPrimitive_MovingSphere:
    case eCollisionPrimitive_MovingSphereB:
        return sphereSweepTriangle(prim.sphere, tri);
    case eCollisionPrimitive_Particle:
        return particleIntersectTriangle(prim.particle, tri);
    case eCollisionPrimitive_SphereGather:
        return checkIfTriangleIsInSphere(prim.sphere, tri);
    // This path uses cylinderIntersectTriangle with no box check in front; the list walk does its
    // own box check and then calls cylinderSweepTriangle.
    case eCollisionPrimitive_MovingCylinder:
        return cylinderIntersectTriangle(prim.cylinder, tri);
    case eCollisionPrimitive_MovingCapsule:
        return triIntersectBox(bounds, tri) && capsuleSweepTriangle(prim.capsule, tri);
    case eCollisionPrimitive_Mesh:
        return triIntersectBox(bounds, tri) && meshIntersectTriangle(prim.mesh, tri);
    case eCollisionPrimitive_MovingMesh:
    case eCollisionPrimitive_MovingMeshB:
    case eCollisionPrimitive_MovingMeshC:
        return meshSweepTriangle(prim.mesh, tri);
    case eCollisionPrimitive_PhysicsBox:
        return triIntersectBox(bounds, tri) && boxPenetrateTriangle(prim.box, tri) != 0;
    case eCollisionPrimitive_PhysicsSphere:
        return triIntersectBox(bounds, tri) && spherePenetrateTriangle(prim.sphere, tri);
    case eCollisionPrimitive_Capsule:
        return triIntersectBox(bounds, tri) && capsulePenetrateTriangle(prim.capsule, tri);
    case eCollisionPrimitive_Cylinder:
        return triIntersectBox(bounds, tri) && cylinderPenetrateTriangle(prim.cylinder, tri);
    // The penetration test for this type is reached through the list walk, which calls
    // meshPenetrateTriangle.
    case eCollisionPrimitive_PhysicsMesh:
        // The physics mesh only asks whether the triangle is there at all.
        return true;
    default:
        return false;
    }
}

namespace {

// How a list walk treats one type.
enum EListTest {
    eListTest_None,     // nothing to test: the walk does not run
    eListTest_Each,     // each triangle through the list test of the type
    eListTest_Gather,   // gathering, which stops when the output is full
    eListTest_BoxList,  // the whole list at once (resting boxes)
};

// Chooses the walk from the type and from whether the caller wants the box check. The flag changes
// the answer for three types: moving cylinders and convex hulls have a list test only with the
// check, and resting boxes switch between one triangle at a time and the whole list.
EListTest listTestKind(int type, bool trivialReject)
{
    switch (type) {
    case eCollisionPrimitive_Ray:
    case eCollisionPrimitive_Sphere:
    case eCollisionPrimitive_MovingSphere:
    case eCollisionPrimitive_MovingSphereB:
    case eCollisionPrimitive_Particle:
    case eCollisionPrimitive_MovingCapsule:
    case eCollisionPrimitive_Mesh:
    case eCollisionPrimitive_MovingMesh:
    case eCollisionPrimitive_MovingMeshB:
    case eCollisionPrimitive_MovingMeshC:
    case eCollisionPrimitive_PhysicsSphere:
    case eCollisionPrimitive_Capsule:
    case eCollisionPrimitive_Cylinder:
    case eCollisionPrimitive_PhysicsMesh:
    case eCollisionPrimitive_MovingBox:
        return eListTest_Each;
    case eCollisionPrimitive_MovingCylinder:
        return trivialReject ? eListTest_Each : eListTest_None;
    case eCollisionPrimitive_SphereGather:
        return eListTest_Gather;
    case eCollisionPrimitive_PhysicsBox:
        return trivialReject ? eListTest_Each : eListTest_BoxList;
    case eCollisionPrimitive_ConvexHull:
        return trivialReject ? eListTest_Each : eListTest_None;
    default:
        return eListTest_None;
    }
}

} // namespace

namespace {

// One triangle of a list walk: the list test of the type, with or without
// the box check before it.
bool listTriangle(CCollisionInfo& q, int t, const SCollisionTri& tri, bool trivialReject)
{
    // These types go through the single-triangle dispatch, which has no box check for them, so
    // trivialReject makes no difference here.
    switch (t) {
    case eCollisionPrimitive_Ray:
    case eCollisionPrimitive_Sphere:
    case eCollisionPrimitive_MovingSphere:
    case eCollisionPrimitive_MovingSphereB:
    case eCollisionPrimitive_Particle:
    case eCollisionPrimitive_MovingMesh:
    case eCollisionPrimitive_MovingMeshB:
    case eCollisionPrimitive_MovingMeshC:
        return q.intersectTriangle(tri);
    default:
        break;
    }
    // One check serves the remaining types. The cases below then call the exact tests directly,
    // because intersectTriangle would repeat the check for some of them even when the caller asked
    // for none.
    if (trivialReject && !triIntersectBox(q.bounds, tri))
        return false;
    switch (t) {
    case eCollisionPrimitive_MovingCapsule:
        return q.capsuleSweepTriangle(q.prim.capsule, tri);
    case eCollisionPrimitive_Mesh:
        return q.meshIntersectTriangle(q.prim.mesh, tri);
    case eCollisionPrimitive_PhysicsBox:
        return q.boxPenetrateTriangle(q.prim.box, tri) != 0;
    case eCollisionPrimitive_PhysicsSphere:
        return q.spherePenetrateTriangle(q.prim.sphere, tri);
    case eCollisionPrimitive_Capsule:
        return q.capsulePenetrateTriangle(q.prim.capsule, tri);
    case eCollisionPrimitive_Cylinder:
        return q.cylinderPenetrateTriangle(q.prim.cylinder, tri);
    case eCollisionPrimitive_MovingCylinder:
        return q.cylinderSweepTriangle(q.prim.cylinder, tri);
    case eCollisionPrimitive_PhysicsMesh:
        return q.meshPenetrateTriangle(q.prim.mesh, tri) != 0;
    case eCollisionPrimitive_MovingBox:
        return q.boxSweepTriangle(q.prim.box, tri);
    case eCollisionPrimitive_ConvexHull:
        return q.convexHullPenetrateTriangle(q.prim.hull, tri) != 0;
    default:
        return false;
    }
}

// Both list walks: triangles in order, the context naming each (gathering
// aside), ending after a hit of a stop-at-first-hit query.
bool walkTriList(CCollisionInfo& q, const SCollisionTri* tris, int count, bool trivialReject)
{
    // The type and the kind of walk are worked out once, before the loop, and hold for the whole
    // list.
    const int t = q.effectiveType();
    const EListTest kind = listTestKind(t, trivialReject);
    // A null or empty list, a negative count or a type without a list test leaves before the
    // context is touched, so triangleIndex keeps its value.
    if (!tris || count <= 0 || kind == eListTest_None)
        return false;
    if (kind == eListTest_BoxList) {
        const bool hit = q.boxPenetrateTriList(q.prim.box, tris, count);
        // Cleared as after the loop below, so that a later result cannot name a triangle of this
        // list.
        q.context.triangleIndex = -1;
        return hit;
    }
    bool hit = false;
    for (int i = 0; i < count; i++) {
        bool h;
        if (kind == eListTest_Gather) {
            // Checked before each triangle, so a query that arrives with its output already full
            // tests nothing here and returns false.
            if (q.gatherCount >= q.gatherCapacity)
                break;
            h = q.checkIfTriangleIsInSphere(q.prim.sphere, tris[i]);
        } else {
            // Set before the test, because a result copies the context at the moment it is
            // written. Setting it afterwards would label the hit with the previous triangle.
            q.context.triangleIndex = i;
            h = listTriangle(q, t, tris[i], trivialReject);
        }
        // Accumulated, so a miss on a later triangle does not wipe out an earlier hit.
        hit |= h;
        if (h && q.stopAtFirstHit)
            break;
    }
    // Both breaks above also land here, so the index is back to -1 however the loop ended.
    q.context.triangleIndex = -1;
    return hit;
}

} // namespace

// Asks for the box check. Moving cylinders and convex hulls get tested against a list only through
// this version.
bool CCollisionInfo::intersectTriList(const SCollisionTri* tris, int count)
{
    return walkTriList(*this, tris, count, true);
}

// Leaves out the box check: resting boxes take the list in one call, while moving cylinders and
// convex hulls return false without looking at a triangle.
bool CCollisionInfo::intersectTriList_noTrivialReject(const SCollisionTri* tris, int count)
{
    return walkTriList(*this, tris, count, false);
}

// Picks the tree walk for the query's type and passes it this query along with the shape's own
// data. A null tree or an unset walk is a miss.
bool CCollisionInfo::intersectBVT(CBoundingVolumeNode* node)
{
    if (!node)
        return false;
    const SCollisionTreeWalks& w = gCollisionTreeWalks;
    switch (effectiveType()) {
    case eCollisionPrimitive_Ray:
        return w.raytrace && w.raytrace(node, this, prim.ray.start, prim.ray.delta, earliestT);
    case eCollisionPrimitive_Sphere:
        return w.intersectSphere && w.intersectSphere(node, this, prim.sphere.centre, prim.sphere.radius);
    case eCollisionPrimitive_MovingSphere:
        return w.intersectMovingSphere &&
               w.intersectMovingSphere(node, this, prim.sphere.centre, prim.sphere.radius, motion);
    case eCollisionPrimitive_Particle:
        return w.intersectParticle && w.intersectParticle(node, this);
    case eCollisionPrimitive_AITree:
        return w.intersectAIBVT && w.intersectAIBVT(node, this, aiTree);
    default:
        // Types without a walk of their own descend by bounds, so bounds must already enclose the
        // query when this is called.
        return w.intersectAABB && w.intersectAABB(node, this, bounds);
    }
}

bool CCollisionInfo::intersectCollisionMesh(CCollisionMesh* mesh)
{
    // Only the mesh and the hook are checked here; a null root coming back from the hook is caught
    // by intersectBVT.
    if (!mesh || !gCollisionTreeWalks.collisionMeshRoot)
        return false;
    return intersectBVT(gCollisionTreeWalks.collisionMeshRoot(mesh));
}

// Works in three ways: a ray is solved directly against the box, a resting sphere through the
// box's closest point to its centre, and other types by testing the box as twelve triangles.
bool CCollisionInfo::intersectBox(const CBoundingBox3D& box)
{
    // A box gone NaN (an actor with a broken pose) is missed: every NaN
    // comparison would put the query inside it.
    if (!(box.min.x == box.min.x && box.min.y == box.min.y && box.min.z == box.min.z && box.max.x == box.max.x &&
          box.max.y == box.max.y && box.max.z == box.max.z))
        return false;
    const int t = effectiveType();
    if (t == eCollisionPrimitive_Ray) {
        const SCollisionRay& ray = prim.ray;
        CVector normal(0.0f, 0.0f, 0.0f);
        // The time is a fraction of ray.delta, 0 at the start and 1 at the end. A hit counts only
        // if it comes before earliestT, the best one so far.
        const float hitT = box.rayIntersect(ray.start, ray.delta, &normal);
        // Written so that a NaN time is no hit.
        if (!(hitT < earliestT && hitT >= 0.0f && hitT <= 1.0f))
            return false;
        // A ray with a non-finite start or length has no usable hit point.
        const CVector point = ray.start + ray.delta * hitT;
        if (!(std::fabs(point.x) <= kCollideFloatMax && std::fabs(point.y) <= kCollideFloatMax &&
              std::fabs(point.z) <= kCollideFloatMax))
            return false;
        SCollisionResult* r = recordHit(hitT, hitT);
        if (!r) {
            REDTEXT(DEBUG_CHANNEL_GENERAL, "CCollisionInfo::intersectBox() Invalid intersection point.\n");
            return false;
        }
        r->point = point;
        r->normal = normal;
        // rayT is the key by which nextResult picks a victim in a full list, and reset() does not
        // clear it. Left unset, the slot would keep the key of the hit it replaced.
        r->rayT = hitT;
        return true;
    }
    if (t == eCollisionPrimitive_Sphere || t == eCollisionPrimitive_PhysicsSphere) {
        const CVector c = prim.sphere.centre;
        CVector q = c;
        // Clamping each coordinate gives the point of the box closest to the centre. For a box
        // from 0 to 10 and a centre at (12,5,5) that is (10,5,5), with d2 = 4. A centre inside the
        // box clamps to itself, with d2 = 0.
        q.x = q.x < box.min.x ? box.min.x : (q.x > box.max.x ? box.max.x : q.x);
        q.y = q.y < box.min.y ? box.min.y : (q.y > box.max.y ? box.max.y : q.y);
        q.z = q.z < box.min.z ? box.min.z : (q.z > box.max.z ? box.max.z : q.z);
        const float d2 = (q - c).lengthSq();
        if (t == eCollisionPrimitive_PhysicsSphere) {
            // Only whether the physics sphere touches the box; no result.
            if (d2 > prim.sphere.radiusSq || !(prim.sphere.radius > 0.0f))
                return false;
            return sqrtfWii(d2) / prim.sphere.radius < earliestT;
        }
        // For this type earliestT is compared with a squared distance, not with a fraction of a
        // motion as for rays. The negated form also turns away a NaN.
        if (!(d2 <= earliestT))
            return false;
        SCollisionResult* r = recordHit(d2, 0.0f);
        if (!r)
            return false;
        r->point = q;
        // Exact comparison works because a clamped coordinate is a copy of the box's own value. On
        // an edge or corner x wins over z, and z over y: a centre at (12,15,5) against a box from
        // 0 to 10 gets +x. A centre strictly inside matches no face and gets +y.
        if (q.x == box.min.x)
            r->normal = CVector(-1.0f, 0.0f, 0.0f);
        else if (q.x == box.max.x)
            r->normal = CVector(1.0f, 0.0f, 0.0f);
        else if (q.z == box.min.z)
            r->normal = CVector(0.0f, 0.0f, -1.0f);
        else if (q.z == box.max.z)
            r->normal = CVector(0.0f, 0.0f, 1.0f);
        else if (q.y == box.min.y)
            r->normal = CVector(0.0f, -1.0f, 0.0f);
        else
            r->normal = CVector(0.0f, 1.0f, 0.0f);
        return true;
    }
    // Discards a distant box by its bounds before twelve triangles are built and tested.
    if (trivialRejectBox(box))
        return false;
    SCollisionTri tris[12];
    for (int i = 0; i < 12; i++) {
        SCollisionTri& tri = tris[i];
        for (int k = 0; k < 3; k++)
            tri.setVertex(k, box.corner(kBoxCornerTri[i][k]));
        // Needs the three vertices in place first. The corner order in kBoxCornerTri decides which
        // way the normal faces.
        tri.computeNormal();
        tri.surfaceFlags = kTriAllExposed;
    }
    // The tests below may leave currentTri pointing into the local array, so the old pointer is
    // kept to put back before returning.
    const SCollisionTri* const savedTri = currentTri;
    bool hit = false;
    // The twelve are tested even after a hit, since a later triangle may be reached sooner.
    for (int i = 0; i < 12; i++)
        hit |= intersectTriangle(tris[i]);
    // The box's triangles live only for this call: results keep their
    // copies, never a pointer to them.
    for (int i = 0; i < resultCount && i < resultCapacity; i++) {
        // The whole list is searched because a new hit can land in any slot once a full list
        // starts replacing. Pointers to triangles elsewhere are left as they are.
        if (results[i].hitTriangle >= tris && results[i].hitTriangle < tris + 12)
            results[i].hitTriangle = nullptr;
    }
    if (currentTri >= tris && currentTri < tris + 12)
        currentTri = savedTri;
    return hit;
}

bool CCollisionInfo::intersectSphere(const CVector& centre, float r)
{
    SCollisionSphere other;
    other.setup(centre, r);
    switch (effectiveType()) {
    case eCollisionPrimitive_Ray: {
        const SCollisionRay& ray = prim.ray;
        const CVector e = centre - ray.start;
        // Positive when the ray starts within the sphere: the squared radius less the squared
        // distance from start to centre.
        const float inside = r * r - e.lengthSq();
        if (inside > 0.0f) {
            // The ray starts inside: a hit at once, facing back along the ray.
            SCollisionResult* res = recordHit(0.0f, 0.0f);
            if (!res) {
                REDTEXT(DEBUG_CHANNEL_GENERAL,
                        "CCollisionInfo::intersectSphere() rSqMinusEoEo > 0 Invalid intersection point.\n");
                return false;
            }
            res->point = ray.start;
            res->normal = -ray.dir;
            res->rayT = 0.0f;
            return true;
        }
        // Comparisons written so that a NaN centre or radius rejects.
        const float k = e * ray.dir;
        if (!(k >= 0.0f))
            return false;
        // The squared half length of the chord the ray cuts, negative on a miss. For a ray from
        // the origin along +x, 10 long, with centre (6,3,0) and r = 5: inside = -20, k = 6, disc =
        // 16, dist = 6 - 4 = 2 and t = 0.2.
        const float disc = inside + k * k;
        if (!(disc >= 0.0f))
            return false;
        const float dist = k - sqrtfWii(disc);
        // The limit is scaled up to a distance so that nothing is divided until the length is
        // known to be positive.
        if (!(dist >= 0.0f) || !(dist < earliestT * ray.length) || !(ray.length > 0.0f))
            return false;
        const float t = dist / ray.length;
        SCollisionResult* res = recordHit(t, t);
        if (!res) {
            REDTEXT(DEBUG_CHANNEL_GENERAL, "CCollisionInfo::intersectSphere() Invalid intersection point.\n");
            return false;
        }
        const CVector p = ray.start + ray.delta * t;
        CVector n = p - centre;
        n.normalize();
        res->point = p;
        res->normal = n;
        res->rayT = t;
        return true;
    }
    case eCollisionPrimitive_MovingSphere:
    case eCollisionPrimitive_MovingSphereB:
        return sphereSweepSphere(prim.sphere, centre, r);
    case eCollisionPrimitive_MovingCapsule: {
        if (trivialRejectSphere(centre, r))
            return false;
        const SCollisionTube& tube = prim.tube;
        SCollisionSphere endA, endB;
        endA.setup(tube.pointA, tube.radius);
        endB.setup(tube.pointB(), tube.radius);
        // A capsule is swept as its two end spheres and the tube between them. Using |= runs the
        // three tests even after a hit, so a part that touches sooner still gets its turn.
        bool hit = sphereSweepSphere(endA, centre, r);
        hit |= sphereSweepSphere(endB, centre, r);
        hit |= tubeSweepSphere(tube, other);
        return hit;
    }
    case eCollisionPrimitive_MovingCylinder:
        // Only the tube is swept here, without the end spheres a capsule adds.
        return tubeSweepSphere(prim.tube, other);
    case eCollisionPrimitive_Sphere:
    case eCollisionPrimitive_PhysicsSphere:
        return spherePenetrateSphere(prim.sphere, centre, r);
    default:
        return false;
    }
}

// Tests against the tube between a and b; intersectCapsule adds the round ends by calling
// intersectSphere. Types without a case report no hit.
bool CCollisionInfo::intersectCylinder(const CVector& a, const CVector& b, float r)
{
    SCollisionCylinder tube;
    tube.setup(a, b, r);
    switch (effectiveType()) {
    case eCollisionPrimitive_MovingSphere:
        return sphereSweepTube(prim.sphere, tube);
    case eCollisionPrimitive_MovingCapsule: {
        SCollisionSphere endA, endB;
        endA.setup(prim.tube.pointA, prim.tube.radius);
        endB.setup(prim.tube.pointB(), prim.tube.radius);
        bool hit = sphereSweepTube(endA, tube);
        hit |= sphereSweepTube(endB, tube);
        hit |= tubeSweepTube(prim.tube, a, b, r);
        return hit;
    }
    case eCollisionPrimitive_MovingCylinder:
        return tubeSweepTube(prim.tube, a, b, r);
    case eCollisionPrimitive_Ray:
        return rayIntersectCylinder(prim.ray, tube);
    default:
        return false;
    }
}

bool CCollisionInfo::intersectCapsule(const CVector& a, const CVector& b, float r)
{
    // The box covers both ends and the middle, so one check can dismiss the three tests below.
    if (trivialRejectBox(segmentBox(a, b, r)))
        return false;
    const int t = effectiveType();
    // A resting sphere is tested against the capsule as a whole, so it does not go through the
    // separate tests for the ends and the middle.
    if (t == eCollisionPrimitive_Sphere || t == eCollisionPrimitive_PhysicsSphere)
        return spherePenetrateCapsule(prim.sphere, a, b, r);
    bool hit = intersectSphere(a, r);
    hit |= intersectSphere(b, r);
    hit |= intersectCylinder(a, b, r);
    return hit;
}
