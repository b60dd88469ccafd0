// The physics entry against a triangle list: each triangle whose box
// overlaps the query's bounds goes through the penetration test of the
// query's primitive, which adds its contacts to the caller's result list.
#include "engine/collide/tri_box_reject.h"

#include "engine/collide/collision_info.h"

bool CCollisionInfo::intersectTriListODE(const SCollisionTri* tris, int count)
{
    if (count <= 0 || !tris)
        return false;
    const int t = effectiveType();
    if (t != eCollisionPrimitive_PhysicsBox && t != eCollisionPrimitive_PhysicsSphere &&
        t != eCollisionPrimitive_Capsule && t != eCollisionPrimitive_Cylinder && t != eCollisionPrimitive_ConvexHull)
        return false;
    bool hit = false;
    for (int i = 0; i < count; i++) {
        const SCollisionTri& tri = tris[i];
        if (!triIntersectBox(bounds, tri))
            continue;
        context.triangleIndex = i;
        switch (t) {
        case eCollisionPrimitive_PhysicsBox:
            hit |= boxPenetrateTriangle(prim.box, tri) != 0;
            break;
        case eCollisionPrimitive_PhysicsSphere:
            hit |= spherePenetrateTriangleODE(prim.sphere, tri);
            break;
        case eCollisionPrimitive_Capsule:
            hit |= capsulePenetrateTriangle(prim.capsule, tri);
            break;
        case eCollisionPrimitive_Cylinder:
            hit |= cylinderPenetrateTriangle(prim.cylinder, tri);
            break;
        default:
            hit |= convexHullPenetrateTriangle(prim.hull, tri) != 0;
            break;
        }
    }
    return hit;
}
