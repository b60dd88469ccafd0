// The collider table and the narrow-phase entry point.
#include "engine/physics/collider_table.h"

#include "engine/physics/box_box.h"
#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/cylinder.h"

// Picks the narrow-phase function for a pair of geoms by their classes and runs it. initColliders
// fills the grid through registerCollider, which writes a cell and its mirror; Collide then reads
// the cell for the two class ids, calls its function in the argument order it expects and turns
// the normals back for the caller. The grid and the ready flag are shared by the whole program,
// and a pair whose cell is still empty gives no contacts.
static SColliderEntry gColliders[eGeomClass_Count][eGeomClass_Count];
static bool gCollidersReady = false;

void unregisterCollider(int c1, int c2, ColliderFn fn)
{
    // The two cells are tested apart, because either may have been filled earlier by another
    // collider, which must stay.
    if (gColliders[c1][c2].fn == fn)
        gColliders[c1][c2] = SColliderEntry{};
    if (gColliders[c2][c1].fn == fn)
        gColliders[c2][c1] = SColliderEntry{};
}

void registerCollider(int c1, int c2, ColliderFn fn, int maxContacts)
{
    SColliderEntry& a = gColliders[c1][c2];
    if (!a.fn) {
        a.fn = fn;
        a.swap = 0;
        a.maxContacts = (uint16_t)maxContacts;
    }
    // For two equal classes this is the cell just filled above, so the test fails and swap stays
    // 0: sphere against sphere runs in the order given.
    SColliderEntry& b = gColliders[c2][c1];
    if (!b.fn) {
        b.fn = fn;
        b.swap = 1;
        b.maxContacts = (uint16_t)maxContacts;
    }
}

void initColliders()
{
    if (gCollidersReady)
        return;
    gCollidersReady = true;
    installGeomHooks();
    registerCollider(eGeomClass_Sphere, eGeomClass_Sphere, CollideSphereSphere, 1);
    registerCollider(eGeomClass_Sphere, eGeomClass_Box, CollideSphereBox, 1);
    registerCollider(eGeomClass_Sphere, eGeomClass_Plane, CollideSpherePlane, 1);
    registerCollider(eGeomClass_Box, eGeomClass_Box, CollideBoxBox, 5);
    registerCollider(eGeomClass_Box, eGeomClass_Plane, CollideBoxPlane, 3);
    registerCollider(eGeomClass_Capsule, eGeomClass_Sphere, CollideCapsuleSphere, 1);
    registerCollider(eGeomClass_Capsule, eGeomClass_Box, CollideCapsuleBox, 2);
    registerCollider(eGeomClass_Capsule, eGeomClass_Capsule, CollideCapsuleCapsule, 2);
    registerCollider(eGeomClass_Capsule, eGeomClass_Plane, CollideCapsulePlane, 2);
    // The convex and set colliders register themselves (registerCollider);
    // their cells are apart from these, so the order does not matter.
    registerCollider(eGeomClass_Cylinder, eGeomClass_Sphere, CollideCylS, 1);
    registerCollider(eGeomClass_Cylinder, eGeomClass_Plane, CollideCylPlane, 3);
    registerCollider(eGeomClass_Cylinder, eGeomClass_Capsule, CollideCylCapsule, 2);
    registerCollider(eGeomClass_Cylinder, eGeomClass_Box, CollideCylBox, 9);
    registerCollider(eGeomClass_Cylinder, eGeomClass_Cylinder, CollideCylCyl, 5);
}

const SColliderEntry& colliderEntry(int c1, int c2) { return gColliders[c1][c2]; }

int Collide(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int skip)
{
    if (o1 == o2)
        return 0;
    // Spaces and unset classes have no cell.
    if (o1->classId < 0 || o1->classId >= eGeomClass_Count || o2->classId < 0 || o2->classId >= eGeomClass_Count)
        return 0;
    const SColliderEntry& e = gColliders[o1->classId][o2->classId];
    if (!e.fn)
        return 0;
    if (!e.swap)
        return e.fn(o1, o2, flags, contacts, skip);
    // The function sees the geoms swapped, so its normals point from o1 towards o2; negating them
    // restores the caller's order. Positions and depths do not depend on the order.
    int n = e.fn(o2, o1, flags, contacts, skip);
    for (int i = 0; i < n; i++) {
        ContactGeom* c = contactAt(contacts, i, skip);
        c->normal[0] = -c->normal[0];
        c->normal[1] = -c->normal[1];
        c->normal[2] = -c->normal[2];
    }
    return n;
}
