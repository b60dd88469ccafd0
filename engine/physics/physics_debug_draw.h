// Physics debug drawing: every geom of a space as a primitive coloured by
// the state of its body, with an axis cross at each body.
//
// The renderer sits above the physics, so the primitives go out through
// gPhysicsDebugDrawHooks: the renderer installs addPrim3D when it starts
// and copies each primitive (and the vertex and index data it points at,
// which is valid only during the call) into its display list. While the
// hook is null nothing is drawn. Colours are ARGB words. Main thread only.
#pragma once

#include "engine/math/dirmat.h"
#include "engine/math/vector.h"

#include <cstdint>

class CDisplayList;
struct dxGeom;
struct dxSpace;

// State colours, alpha 0x3f.
const uint32_t kPhysicsDebugStaticEnabled = 0x3f9900cc;
const uint32_t kPhysicsDebugGeomDisabled = 0x3fff9900;
const uint32_t kPhysicsDebugBodyLocked = 0x3f000000;
const uint32_t kPhysicsDebugBodyAsleep = 0x3fff0000;
const uint32_t kPhysicsDebugBodyDrowsy = 0x3f0000ff;
const uint32_t kPhysicsDebugBodyAwake = 0x3f00ff00;
// The body's axis cross: size and colour word.
const float kPhysicsDebugAxisSize = 0.5f;
const uint32_t kPhysicsDebugAxisColour = 0xffffffffu;
// A convex hull's centre mark and a plane's drawn half extent.
const float kPhysicsDebugHullCentreRadius = 0.1f;
const float kPhysicsDebugPlaneHalfExtent = 10.0f;

enum EPhysicsDebugPrim {
    ePhysicsDebugPrim_Axis = 0,
    ePhysicsDebugPrim_Sphere = 1,
    ePhysicsDebugPrim_BoxSolid3D = 2,
    ePhysicsDebugPrim_Cylinder = 3,
    ePhysicsDebugPrim_SimpleMesh = 4,
};

// One primitive. Axis: centre, orientation, size. Sphere: centre, radius.
// Box: centre, orientation, boxMin..boxMax in that frame. Cylinder: end0,
// end1, radius. Mesh: vertices placed by centre and orientation (M v + c),
// and faceIndices: per face its index count, then its indices.
struct SPhysicsDebugPrim {
    int32_t kind;
    uint32_t colour;
    CVector centre;
    CMatrix orientation;
    float size;
    float radius;
    CVector boxMin, boxMax;
    CVector end0, end1;
    const CVector* vertices;
    int32_t vertexCount;
    const int32_t* faceIndices;
    int32_t faceIndexCount;
    int32_t faceCount;

    void setDefaults();
};

struct SPhysicsDebugDrawHooks {
    void (*addPrim3D)(CDisplayList& list, const SPhysicsDebugPrim& prim);
};
extern SPhysicsDebugDrawHooks gPhysicsDebugDrawHooks;

// The colour of a geom's state.
uint32_t physicsDebugColour(dxGeom* g);
// The physics manager's debug view: the geoms of space (the main space
// when null), each in its state's colour; nothing without a main space or
// when the main space is empty.
void physicsAddDebug3DToDisplayList(CDisplayList& list, dxSpace* space);
// One geom; position and rotation, when both are given, replace its pose.
void addGeomToDisplayList(CDisplayList& list, dxGeom* g, uint32_t colour, CVector* position, CMatrix* rotation);
// A convex hull geom: its faces as a mesh and a sphere at its centre.
void addCollisionConvex(dxGeom* g, CDisplayList& list, uint32_t colour);
