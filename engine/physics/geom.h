// Geoms: the collision shapes of the physics core.
//
// A geom has a class number, a pose, a cached world box, flags, category and
// collide bits and the engine's context (owning actor, material, ground
// type, contact notification, collide filter). Its pose is one of three:
// - its own pose block (16 floats: a 3x4 rotation, then a 4-float position),
//   owned while the geom is placeable and has no body;
// - its body's rotation, position and previous position;
// - a transform attribute (SGeomTransform) that composes a local offset with
//   a parent frame (the body's pose or the own block).
// The rotation, position and previous position pointers always point at the
// pose in use, so readers never need to know which one it is.
// Geoms live in spaces (space.h); moving one marks it and every space above
// it dirty through GeomMoved. Geoms are made by their class's creation
// function and freed by GeomDestroy. Main thread only; nothing checks its
// arguments beyond what the functions say.
#pragma once

#include "engine/physics/contact.h"

#include <cstdint>

class CActor;
struct dxBody;
struct dxGeom;
struct dxSpace;
struct dxJointContactGroup;

// Geom class numbers; 7 and 8 are unused, 9 is a space.
enum EGeomClass {
    eGeomClass_Sphere = 0,
    eGeomClass_Box = 1,
    eGeomClass_Capsule = 2,
    eGeomClass_Cylinder = 3,
    eGeomClass_Convex = 4,
    eGeomClass_Plane = 5,
    eGeomClass_Set = 6,
    eGeomClass_Space = 9,
    eGeomClass_Count = 10,
};

enum EGeomFlag {
    eGeomFlag_Dirty = 0x01,            // in the dirty front of the parent space's list
    eGeomFlag_BoxBad = 0x02,           // the cached box must be recomputed
    eGeomFlag_Placeable = 0x04,        // has a pose
    eGeomFlag_Enabled = 0x08,          // takes part in collision
    eGeomFlag_CollidedWithSet = 0x10,  // collided with the level ahead of the other geoms
    eGeomFlag_Moved = 0x20,            // moved since the broad phase last read the box
};

// What GeomMoved and the stepper set: dirty, box bad and moved.
const uint32_t kGeomFlagsMovedMask = eGeomFlag_Dirty | eGeomFlag_BoxBad | eGeomFlag_Moved;

typedef void (*GeomContactNotifyFn)(void* context, const dxJointContactGroup* contacts);
typedef bool (*GeomCollideFilterFn)(void* context, dxGeom* g1, dxGeom* g2);

// The transform attribute: a local pose relative to a parent frame.
struct SGeomTransform {
    float worldRotation[12];
    float worldPosition[4];
    float prevPosition[4];
    float localRotation[12];
    float localPosition[4];
    float* parentRotation;
    float* parentPosition;
};

struct dxGeom {
    int32_t classId;          // -1 until the derived constructor sets it
    int32_t sweepId;          // slot in the broad phase, -1 while it has none
    int32_t material;         // EGeomMaterial
    dxGeom* next;             // next geom in the parent space's list
    dxGeom** tome;            // the pointer that points at this geom in that list
    dxSpace* parentSpace;
    uint32_t flags;
    float aabb[6];            // min x, max x, min y, max y, min z, max z
    CActor* actor;
    int32_t groundType;
    dxBody* body;
    dxGeom* bodyNext;         // next geom of the same body
    float* rotation;          // 3x4 world rotation
    float* position;          // world position (4 floats, the fourth not read)
    float* prevPosition;      // where the geom was before the last step, or null
    int32_t islandStamp;
    void* notifyContext;
    GeomContactNotifyFn notifyCallback;
    float notifyThreshold;
    GeomCollideFilterFn collideFilter;
    SGeomTransform* transform;
    uint32_t categoryBits;
    uint32_t collideBits;
    int32_t roomPartFlagsOverride;  // replaces the set colliders' default when >= 0

    // Runs initColliders, clears the record, allocates the own pose block
    // when placeable and adds the geom to space when one is given.
    dxGeom(dxSpace* space, bool placeable);
    virtual ~dxGeom();
    // Recomputes the cached world box.
    virtual void computeAABB() = 0;
    // Refinement of the broad phase's box test; no class refines it.
    virtual bool AABBTest(dxGeom* other, float box[6]);
};

// The broad phase sits above the geoms: it installs its removal here when it
// starts. removeObject takes the geom's sweep id field and sets it to -1.
struct SGeomBroadPhaseHooks {
    int (*removeObject)(int32_t* sweepId);
};
extern SGeomBroadPhaseHooks gGeomBroadPhaseHooks;

// Recomputes a transformed geom's world pose from its parent frame and local
// offset; the previous position takes the new position.
void geomUpdateTransformPose(dxGeom* g);
// The variant the classes' computeAABB use: the previous position takes the
// position from before the update, and only while the geom has no body or
// its body's position-history word is 0.
void geomUpdateTransformPoseForBox(dxGeom* g);

// ---- the flat geom functions ----
void GeomDestroy(dxGeom* g);
void GeomSetBody(dxGeom* g, dxBody* body);
dxBody* GeomGetBody(dxGeom* g);
dxGeom* GeomGetBodyNext(dxGeom* g);
void GeomSetPosition(dxGeom* g, float x, float y, float z);
void GeomSetRotation(dxGeom* g, const float* R);
const float* GeomGetPosition(dxGeom* g);
const float* GeomGetRotation(dxGeom* g);
SGeomTransform* CreateGeomTransform();
void GeomCreateTransform(dxGeom* g, const float* pos, const float* R);
void GeomSetTransform(dxGeom* g, SGeomTransform* t);
bool GeomIsTransformed(dxGeom* g);
float* GeomGetTransformPosition(dxGeom* g);
void GeomSetTransformPosition(dxGeom* g, float x, float y, float z);
int GeomGetClass(dxGeom* g);
void GeomSetCategoryBits(dxGeom* g, uint32_t bits);
void GeomSetCollideBits(dxGeom* g, uint32_t bits);
uint32_t GeomGetCollideBits(dxGeom* g);
void GeomEnable(dxGeom* g);
void GeomDisable(dxGeom* g);
int GeomIsEnabled(dxGeom* g);
void GeomSetMaterial(dxGeom* g, int32_t material);
int32_t GeomGetMaterial(dxGeom* g);
void GeomSetGroundType(dxGeom* g, int32_t groundType);
int32_t GeomGetGroundType(dxGeom* g);
void GeomSetActor(dxGeom* g, CActor* actor);
CActor* GeomGetActor(dxGeom* g);
void GeomSetNotifyContext(dxGeom* g, void* context);
void GeomSetNotifyContactThreshold(dxGeom* g, float threshold);
void GeomSetNotifyContactCallback(dxGeom* g, GeomContactNotifyFn cb);
void GeomSetCollideFilterCallback(dxGeom* g, GeomCollideFilterFn cb);
int GeomGetSizeInBytes(dxGeom* g);
void GeomMoved(dxGeom* g);

// Fills the body and collision-query seams with the geom functions; run by
// initColliders, so before the first geom exists.
void installGeomHooks();
