// The physics penetration entries of a query whose primitive is a collide
// mesh or a convex hull: each hands the other shape to the test of the
// query's own primitive. Other primitives make no contacts here. The mesh
// tests against shapes answer 0 whatever they found, so the entries judge
// them by the contacts they added.
#include "engine/collide/collision_info.h"

namespace {

bool isMeshQuery(int type)
{
    return type == eCollisionPrimitive_Mesh || type == eCollisionPrimitive_PhysicsMesh ||
           type == eCollisionPrimitive_MovingMeshC;
}

} // namespace

bool CCollisionInfo::penetrateSphere(const SCollisionSphere& sphere)
{
    const int t = effectiveType();
    if (isMeshQuery(t)) {
        const int before = resultCount;
        return meshPenetrateSphere(prim.mesh, sphere) != 0 || resultCount != before;
    }
    if (t == eCollisionPrimitive_ConvexHull)
        return convexHullPenetrateSphere(prim.hull, sphere) != 0;
    return false;
}

bool CCollisionInfo::penetrateCapsule(const SCollisionCapsule& capsule)
{
    const int t = effectiveType();
    if (isMeshQuery(t)) {
        const int before = resultCount;
        return meshPenetrateCapsule(prim.mesh, capsule) != 0 || resultCount != before;
    }
    if (t == eCollisionPrimitive_ConvexHull)
        return convexHullPenetrateCapsule(prim.hull, capsule) != 0;
    return false;
}

bool CCollisionInfo::penetratePlane(float a, float b, float c, float d)
{
    const int t = effectiveType();
    if (isMeshQuery(t))
        return meshPenetratePlane(prim.mesh, a, b, c, d);
    if (t == eCollisionPrimitive_ConvexHull)
        return convexHullPenetratePlane(prim.hull, CVector(a, b, c), d) != 0;
    return false;
}

bool CCollisionInfo::penetrateBox(const SCollisionBox& box)
{
    const int t = effectiveType();
    if (isMeshQuery(t)) {
        const int before = resultCount;
        return meshPenetrateBox(prim.mesh, box) != 0 || resultCount != before;
    }
    if (t == eCollisionPrimitive_ConvexHull)
        return convexHullPenetrateBox(prim.hull, box) != 0;
    return false;
}

bool CCollisionInfo::penetrateConvexHull(const SCollisionConvexHull& hull)
{
    if (effectiveType() == eCollisionPrimitive_ConvexHull)
        return convexHullPenetrateConvexHull(prim.hull, hull) != 0;
    return false;
}
