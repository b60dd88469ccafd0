// The simple solid geom classes (sphere, box, capsule), the plane record,
// and the colliders between them (box against box is in box_box.h).
//
// A box's side lengths are full lengths along its local axes (the columns of
// its rotation); a capsule's length is that of its cylindrical part along
// its local z axis (rotation column 2), caps not counted. A plane is the set
// of points x with (a, b, c) . x = d, (a, b, c) its unit normal, the solid
// on the side the normal points away from. Every collider writes position,
// normal and depth of each contact only, normals pointing from the second
// geom towards the first.
#pragma once

#include "engine/physics/geom.h"

struct dxSphere : dxGeom {
    float radius;
    dxSphere(dxSpace* space, float r);
    void computeAABB() override;
};

struct dxBox : dxGeom {
    alignas(16) float side[4];   // full lengths x, y, z; the fourth not read
    dxBox(dxSpace* space, float lx, float ly, float lz);
    void computeAABB() override;
};

struct dxCapsule : dxGeom {
    float radius;
    float length;
    dxCapsule(dxSpace* space, float r, float l);
    void computeAABB() override;
};

// No creation function makes planes in the game; the class is accepted by
// the table and the colliders.
struct dxPlane : dxGeom {
    float p[4];   // a, b, c, d
    dxPlane(dxSpace* space, float a, float b, float c, float d);
    void computeAABB() override;
};

dxGeom* CreateSphere(dxSpace* space, float radius);
void GeomSphereSetRadius(dxGeom* g, float r);
float GeomSphereGetRadius(dxGeom* g);
dxGeom* CreateBox(dxSpace* space, float lx, float ly, float lz);
void GeomBoxSetLengths(dxGeom* g, float lx, float ly, float lz);
void GeomBoxGetLengths(dxGeom* g, float out[3]);
dxGeom* CreateCapsule(dxSpace* space, float radius, float length);
void GeomCapsuleSetParams(dxGeom* g, float radius, float length);
void GeomCapsuleGetParams(dxGeom* g, float* radius, float* length);
void GeomPlaneGetParams(dxGeom* g, float out[4]);

int CollideSphereSphere(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int skip);
int CollideSphereBox(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int skip);
int CollideSpherePlane(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int skip);
int CollideBoxPlane(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int skip);
int CollideCapsuleSphere(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int skip);
int CollideCapsuleBox(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int skip);
int CollideCapsuleCapsule(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int skip);
int CollideCapsulePlane(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int skip);
