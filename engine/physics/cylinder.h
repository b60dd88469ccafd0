// The cylinder geom and its colliders.
//
// A flat-ended solid cylinder of a radius and a full length, centred on the
// geom's position, its axis the local Y axis (rotation column 1), its
// cross-section spanned by columns 0 and 2. Each cylinder owns a convex
// prism that approximates it for the convex colliders (the proxy, null when
// the convex class could not make one). Every cylinder collider writes
// position, normal, depth and a first result word of 0, normals pointing
// from the second geom towards the first; none reads the flags, so callers
// leave room for 3 (sphere, plane, capsule), 12 (box) or 5 (cylinder)
// contacts. No allocation, no state between calls.
#pragma once

#include "engine/physics/geom.h"

struct dxCylinder : dxGeom {
    float radius;
    float length;
    dxGeom* proxy;   // owned convex prism, or null
    dxCylinder(dxSpace* space, float r, float l);
    ~dxCylinder() override;
    void computeAABB() override;
};

// The convex class installs its creation function here (it sits beside the
// cylinder and may be absent); the cylinder passes it the prism mesh.
typedef dxGeom* (*CylinderProxyCreateFn)(dxSpace* space, const float* vertices, int vertexCount,
                                         const unsigned short* triangles, int triangleCount, char* err,
                                         bool* failed);
extern CylinderProxyCreateFn gCylinderProxyCreate;

// Most sides of the prism and its mesh sizes.
const int kCylinderProxyMaxSides = 16;
const int kCylinderProxyMaxVertices = 2 * kCylinderProxyMaxSides;
const int kCylinderProxyMaxTriangles = 4 * kCylinderProxyMaxSides - 4;

// Sides of the prism for a radius.
int cylinderProxySides(float radius);
// Builds the prism mesh of n sides (3 floats per vertex, 3 indices per
// triangle) into arrays of the sizes above.
void buildCylinderProxyMesh(float radius, float length, int n, float* vertices, unsigned short* triangles);

dxGeom* CreateCylinder(dxSpace* space, float radius, float length);
void GeomCylinderSetParams(dxGeom* g, float radius, float length);
void GeomCylinderGetParams(dxGeom* g, float* radius, float* length, dxGeom** proxy);

// The cylinder view shared by the clipping helper and the contact records.
struct SLocalContact_BaseCylinder {
    const float* position;
    const float* rotation;
    float halfLength;
    float radius;
    float radiusSq;
};

// Keeps the part of segment p0-p1 inside the infinite cylinder and, with a
// plane, on its inner side (n . x < offset); t takes the parameter range.
int clipSegToCylinder(float t[2], const float* p0, const float* p1, const SLocalContact_BaseCylinder& cylinder,
                      const float* planeNormal, float planeOffset);
// One contact at the end of the overlap of two nearly parallel tubes; the
// end points may be swapped in place; contact advances by stride when one is
// written.
int parallelTubeContact(float* a0, float* a1, float ra, float* b0, float* b1, float rb, const float* normal,
                        float ignored, ContactGeom*& contact, int stride);

int CollideCylS(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int skip);
int CollideCylPlane(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int skip);
int CollideCylCapsule(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int skip);
int CollideCylBox(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int skip);
int CollideCylCyl(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int skip);
