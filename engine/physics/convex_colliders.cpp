// The convex geom's colliders: each sets up a scratch collision query whose
// primitive is the hull, runs the library's hull test against the other
// shape and copies the query's results into contacts.
#include "engine/physics/convex.h"

#include <cmath>

#include "engine/collide/collision_info.h"
#include "engine/core/scratch.h"
#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/collider_table.h"
#include "engine/physics/cylinder.h"

namespace {

// Runs one hull test on a scratch query for convex geom o1; test gets the
// prepared query and returns nothing (the results say what it found).
template <class Test>
int collideConvex(dxGeom* o1, dxGeom* o2, ContactGeom* contacts, int skip, Test test)
{
    CCollisionInfo* info = (CCollisionInfo*)pushScratchMemory((int)sizeof(CCollisionInfo));
    CScratchLocalCleanupHelper<CCollisionInfo> cleanup(info, __FILE__, __LINE__);
    info->constructor();
    SCollisionResult results[kConvexMaxContacts];
    setupInfoConvex(info, results, o1);
    test(*info);
    return processContactList(info, o1, o2, contacts, skip, 0);
}

// A hull record over a convex geom's world data; false when it has none.
bool hullOfGeom(SCollisionConvexHull& hull, dxGeom* g)
{
    CVector* vertices;
    const SCollisionConvexHull::FaceIndices* faces;
    const SCollisionConvexHull::SEdge* edges;
    int vertexCount, faceCount, edgeCount;
    CVector centre;
    GeomConvexGetParams(g, &vertices, &vertexCount, &faces, &faceCount, &edges, &edgeCount, &centre);
    if (!vertices || vertexCount <= 0 || !faces || faceCount <= 0 || !edges || edgeCount <= 0)
        return false;
    hull.setupConvexHull(centre, vertices, vertexCount, faces, faceCount, edges, edgeCount);
    return true;
}

// The hull test of o1 against the hull of geom `other` (already placed).
int collideWithHullOf(dxGeom* o1, dxGeom* o2, dxGeom* other, ContactGeom* contacts, int skip)
{
    SCollisionConvexHull hull;
    hull.constructorConvexHull();
    int n = 0;
    if (hullOfGeom(hull, other))
        n = collideConvex(o1, o2, contacts, skip, [&](CCollisionInfo& q) { q.penetrateConvexHull(hull); });
    hull.destructorConvexHull();
    return n;
}

} // namespace

int setupInfoConvex(CCollisionInfo* info, SCollisionResult* results, dxGeom* geom)
{
    info->setupConvexHull(geom);
    info->setResultList(results, 0, kConvexMaxContacts);
    info->purpose = eCollisionPurpose_PhysicsContacts;
    info->ignoredActorCount = -1;
    return 1;
}

int processContactList(CCollisionInfo* info, dxGeom*, dxGeom*, ContactGeom* contacts, int skip, int)
{
    int n = info->resultCount;
    if (n > kConvexMaxContacts)
        n = kConvexMaxContacts;
    int written = 0;
    for (int i = 0; i < n; i++) {
        const SCollisionResult& r = info->results[i];
        if (!r.auxFlag)
            continue;
        ContactGeom* c = contactAt(contacts, written++, skip);
        c->pos[0] = r.point.x;
        c->pos[1] = r.point.y;
        c->pos[2] = r.point.z;
        c->normal[0] = r.normal.x;
        c->normal[1] = r.normal.y;
        c->normal[2] = r.normal.z;
        c->depth = std::fabs(r.depth);
        c->surface = (int32_t)r.context.surface;
        c->entityIndex = r.context.entityIndex;
    }
    return written;
}

int CollideConvexSphere(dxGeom* o1, dxGeom* o2, int, ContactGeom* contacts, int skip)
{
    SCollisionSphere sphere;
    sphere.setup(loadVec(GeomGetPosition(o2)), GeomSphereGetRadius(o2));
    return collideConvex(o1, o2, contacts, skip, [&](CCollisionInfo& q) { q.penetrateSphere(sphere); });
}

int CollideConvexPlane(dxGeom* o1, dxGeom* o2, int, ContactGeom* contacts, int skip)
{
    float p[4];
    GeomPlaneGetParams(o2, p);
    return collideConvex(o1, o2, contacts, skip, [&](CCollisionInfo& q) { q.penetratePlane(p[0], p[1], p[2], -p[3]); });
}

int CollideConvexBox(dxGeom* o1, dxGeom* o2, int, ContactGeom* contacts, int skip)
{
    float lengths[3];
    GeomBoxGetLengths(o2, lengths);
    SCollisionBox box;
    box.setupODE(GeomGetPosition(o2), GeomGetRotation(o2), lengths);
    return collideConvex(o1, o2, contacts, skip, [&](CCollisionInfo& q) { q.penetrateBox(box); });
}

int CollideConvexCapsule(dxGeom* o1, dxGeom* o2, int, ContactGeom* contacts, int skip)
{
    float radius, length;
    GeomCapsuleGetParams(o2, &radius, &length);
    SCollisionCapsule capsule;
    capsule.setupODE(GeomGetPosition(o2), GeomGetRotation(o2), length, radius);
    return collideConvex(o1, o2, contacts, skip, [&](CCollisionInfo& q) { q.penetrateCapsule(capsule); });
}

int CollideConvexCylinder(dxGeom* o1, dxGeom* o2, int, ContactGeom* contacts, int skip)
{
    float radius, length;
    dxGeom* proxy = nullptr;
    GeomCylinderGetParams(o2, &radius, &length, &proxy);
    if (!proxy || proxy->classId != eGeomClass_Convex)
        return 0;
    // The cylinder's prism takes the cylinder's pose.
    ((dxConvex*)proxy)->computeAABB(GeomGetRotation(o2), GeomGetPosition(o2));
    return collideWithHullOf(o1, o2, proxy, contacts, skip);
}

int CollideConvexConvex(dxGeom* o1, dxGeom* o2, int, ContactGeom* contacts, int skip)
{
    return collideWithHullOf(o1, o2, o2, contacts, skip);
}
