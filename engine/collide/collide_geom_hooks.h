// The seam through which a collision query reads a physics geom.
//
// The collision library sits below the physics: it never includes a physics
// header. The physics fills gCollisionGeomHooks when it starts; until then
// setupGeomODE cannot be used (it stops with a fatal report, since a geom
// cannot exist before the physics has started). Rotations are the physics
// core's 12 floats (three rows of four); boxes are stored minimum x, maximum
// x, minimum y, maximum y, minimum z, maximum z.
#pragma once

#include "engine/collide/convex_hull.h"
#include "engine/math/vector.h"

struct dxGeom;

// Geom classes the query understands; any other class keeps the query's type.
enum ECollisionGeomClass {
    eCollisionGeom_Sphere = 0,
    eCollisionGeom_Box = 1,
    eCollisionGeom_Capsule = 2,
    eCollisionGeom_Cylinder = 3,
    eCollisionGeom_Convex = 4,
};

// A convex geom's shape, as the geom holds it.
struct SCollisionConvexSource {
    CVector centre;
    CVector* vertices;
    int vertexCount;
    const SCollisionConvexHull::FaceIndices* faces;
    int faceCount;
    const SCollisionConvexHull::SEdge* edges;
    int edgeCount;
};

struct SCollisionGeomHooks {
    int (*getClass)(dxGeom* g);
    const float* (*getPosition)(dxGeom* g);   // 3 floats
    const float* (*getRotation)(dxGeom* g);   // 12 floats
    void (*getAABB)(dxGeom* g, float aabb[6]);
    float (*sphereGetRadius)(dxGeom* g);
    void (*boxGetLengths)(dxGeom* g, float lengths[3]);
    void (*capsuleGetParams)(dxGeom* g, float* radius, float* length);
    void (*cylinderGetParams)(dxGeom* g, float* radius, float* length);
    // False when the geom has no shape yet.
    bool (*convexGetParams)(dxGeom* g, SCollisionConvexSource* out);
};

extern SCollisionGeomHooks gCollisionGeomHooks;
