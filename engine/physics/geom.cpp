// Geoms: construction, poses, transform attributes, bodies and the flat
// geom functions.
#include "engine/physics/geom.h"

#include "engine/collide/collide_geom_hooks.h"
#include "engine/core/heap.h"
#include "engine/physics/body.h"
#include "engine/physics/body_geom_hooks.h"
#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/collider_table.h"
#include "engine/physics/cylinder.h"
#include "engine/physics/math_and_rotation.h"
#include "engine/physics/space.h"
#include "engine/platform/gtfo.h"

#include <cstring>

// Manages where a geom's pose lives and tells its space and body when it changes. A geom's
// rotation and position are pointers: to its own block, to its body's pose, or, with a transform,
// to the transform's world pose, while the transform's parent pointers then name the block or
// body. GeomSetTransform and GeomSetBody repoint them, and the pose setters write to whichever
// source is in charge, refresh the world pose and call GeomMoved. A block belongs to a placeable
// geom without a body and is freed when a body takes over. installGeomHooks gives the body and
// collision code access to these functions.
SGeomBroadPhaseHooks gGeomBroadPhaseHooks = {nullptr};

// Floats in a placeable geom's own pose block: a 3x4 rotation, a position.
static const int kPoseBlockFloats = 16;

// The first 12 floats are the rotation and the last 4 the position, so the rotation pointer is
// also the address to free. Running out of memory is fatal; the caller fills the block.
static float* allocPoseBlock(const char* failure)
{
    float* block = (float*)ourMalloc2(kPoseBlockFloats * (int)sizeof(float));
    if (!block)
        GTFO("%s", failure);
    return block;
}

static void removeFromBroadPhase(dxGeom* g)
{
    // Passes the address of sweepId, not its value, so the hook can change the id. With no hook
    // set this does nothing.
    if (gGeomBroadPhaseHooks.removeObject)
        gGeomBroadPhaseHooks.removeObject(&g->sweepId);
}

// A body's contacts of the last step stand for what its geoms touched: once
// a geom leaves the body or stops colliding they no longer hold, and must not
// be kept for a body at rest.
static void forgetBodyContacts(dxGeom* g)
{
    if (g->body)
        g->body->prevContacts = nullptr;
}

// Takes g out of its body's geom list.
static void unlinkFromBody(dxGeom* g)
{
    // Walks the address of the link rather than the geom, so the first geom in the list needs no
    // special case. Needs g->body set; a geom that is not in the list leaves it unchanged.
    dxGeom** link = &g->body->firstGeom;
    while (*link) {
        if (*link == g) {
            *link = g->bodyNext;
            break;
        }
        link = &(*link)->bodyNext;
    }
}

// ---------------------------------------------------------------------------
// Construction and destruction

dxGeom::dxGeom(dxSpace* space, bool placeable)
{
    initColliders();
    classId = -1;
    flags = eGeomFlag_Dirty | eGeomFlag_BoxBad | eGeomFlag_Enabled | eGeomFlag_Moved;
    if (placeable)
        flags |= eGeomFlag_Placeable;
    material = 0;
    next = nullptr;
    tome = nullptr;
    parentSpace = nullptr;
    for (float& v : aabb)
        v = 0.0f;
    actor = nullptr;
    groundType = 0;
    body = nullptr;
    bodyNext = nullptr;
    islandStamp = 0;
    notifyContext = nullptr;
    notifyCallback = nullptr;
    notifyThreshold = 0.0f;
    collideFilter = nullptr;
    transform = nullptr;
    sweepId = -1;
    // Full masks by default, so no category is excluded until the bits are narrowed.
    categoryBits = 0xFFFFFFFFu;
    collideBits = 0xFFFFFFFFu;
    roomPartFlagsOverride = -1;
    // A geom on its own block has no previous position; a transform or a body supplies one later.
    prevPosition = nullptr;
    if (placeable) {
        float* block = allocPoseBlock("Out of memory");
        rotation = block;
        position = block + 12;
        dRSetIdentity(rotation);
        for (int i = 0; i < 4; i++)
            position[i] = 0.0f;
    } else {
        rotation = nullptr;
        position = nullptr;
    }
    // Last, so that the clearing above cannot wipe what joining the space writes into the geom.
    if (space)
        SpaceAdd(space, this);
}

dxGeom::~dxGeom()
{
    if (parentSpace)
        parentSpace->remove(this);
    // With a body the pose pointers lead into the body's memory, which is not the geom's to free.
    if ((flags & eGeomFlag_Placeable) && !body) {
        // The own block: a transform's parent frame points at it.
        float* block = transform ? transform->parentRotation : rotation;
        ourFree(block);
    }
    // Freed after the pose block, whose address was read from it.
    if (transform) {
        ourFree(transform);
        transform = nullptr;
    }
    if (body) {
        forgetBodyContacts(this);
        unlinkFromBody(this);
        body = nullptr;
        bodyNext = nullptr;
    }
    // The level geometry keeps no record of geoms, so there is nothing to
    // release there.
}

bool dxGeom::AABBTest(dxGeom*, float*) { return true; }

void GeomDestroy(dxGeom* g)
{
    if (!g)
        return;
    // Told before the delete, while the geom's fields can still be read.
    if (gPhysicsObjectDestroyed)
        gPhysicsObjectDestroyed(g);
    delete g;
}

// ---------------------------------------------------------------------------
// Transform attribute

static void computeTransformPose(dxGeom* g)
{
    // The local offset is turned by the parent's rotation and then added to its position. With an
    // unrotated parent at (10,0,0), a local offset (0,2,0) gives a world position of (10,2,0).
    SGeomTransform* t = g->transform;
    const float* pr = t->parentRotation;
    const float* pp = t->parentPosition;
    float p[3];
    dMultiplyR(p, pr, t->localPosition);
    for (int i = 0; i < 3; i++)
        t->worldPosition[i] = p[i] + pp[i];
    dMultiply33(t->worldRotation, pr, t->localRotation);
}

// Makes the previous position equal to the new one, so a geom that was placed, not moved, shows no
// travel: a jump from 0 to 50 leaves both at 50.
void geomUpdateTransformPose(dxGeom* g)
{
    computeTransformPose(g);
    for (int i = 0; i < 3; i++)
        g->transform->prevPosition[i] = g->transform->worldPosition[i];
}

void geomUpdateTransformPoseForBox(dxGeom* g)
{
    SGeomTransform* t = g->transform;
    // Saved first because computeTransformPose overwrites it. Without a body, or with no position
    // history on it, this becomes the previous position; otherwise prevPosition is left as it was.
    float before[3] = {t->worldPosition[0], t->worldPosition[1], t->worldPosition[2]};
    computeTransformPose(g);
    if (!g->body || g->body->positionHistory == 0)
        for (int i = 0; i < 3; i++)
            t->prevPosition[i] = before[i];
}

SGeomTransform* CreateGeomTransform()
{
    SGeomTransform* t = (SGeomTransform*)ourMalloc2((int)sizeof(SGeomTransform));
    if (!t)
        GTFO("CreateGeomTransform - Out of memory");
    // Zero also fills localRotation, which is no valid rotation, so a caller must set it before
    // GeomSetTransform.
    memset(t, 0, sizeof(*t));
    return t;
}

void GeomCreateTransform(dxGeom* g, const float* pos, const float* R)
{
    SGeomTransform* t = CreateGeomTransform();
    // A null position leaves the zeroed offset, and a null rotation becomes the identity.
    if (pos)
        for (int i = 0; i < 3; i++)
            t->localPosition[i] = pos[i];
    if (R)
        memcpy(t->localRotation, R, sizeof(t->localRotation));
    else
        dRSetIdentity(t->localRotation);
    GeomSetTransform(g, t);
}

void GeomSetTransform(dxGeom* g, SGeomTransform* t)
{
    g->transform = t;
    // The parent pointers must be taken before g's own are redirected below, or the transform
    // would become its own parent. Expects a geom without a transform; the geom then owns t, and
    // its destructor frees it with ourFree.
    t->parentRotation = g->rotation;
    t->parentPosition = g->position;
    g->rotation = t->worldRotation;
    g->position = t->worldPosition;
    g->prevPosition = t->prevPosition;
    geomUpdateTransformPose(g);
    GeomMoved(g);
}

bool GeomIsTransformed(dxGeom* g) { return g->transform != nullptr; }

float* GeomGetTransformPosition(dxGeom* g) { return g->transform->localPosition; }

void GeomSetTransformPosition(dxGeom* g, float x, float y, float z)
{
    // Changes the offset from the parent frame, not the parent's pose. Needs a transform to be
    // present.
    float* p = g->transform->localPosition;
    p[0] = x;
    p[1] = y;
    p[2] = z;
    geomUpdateTransformPose(g);
    GeomMoved(g);
}

// ---------------------------------------------------------------------------
// Bodies and poses

void GeomSetBody(dxGeom* g, dxBody* body)
{
    // Must run before g->body changes, so that the contacts dropped are those of the old body.
    if (body != g->body) {
        removeFromBroadPhase(g);
        forgetBodyContacts(g);
    }

    if (body) {
        if (!g->body) {
            // Going from no body to a body gives up the geom's own block, since the pose is read
            // from the body from here on.
            float* block = g->transform ? g->transform->parentRotation : g->rotation;
            ourFree(block);
        }
        // The same body again changes nothing; the block was not freed above because g->body was
        // already set.
        if (body == g->body)
            return;
        if (g->body)
            unlinkFromBody(g);
        g->body = body;
        g->bodyNext = body->firstGeom;
        body->firstGeom = g;
        // Covers a callback set before the geom joined the body; GeomSetNotifyContactCallback
        // covers the other order.
        if (g->notifyCallback)
            body->flags |= eBodyFlag_ContactNotify;
        if (g->transform) {
            g->transform->parentRotation = body->rotation;
            g->transform->parentPosition = body->position;
            geomUpdateTransformPose(g);
        } else {
            g->rotation = body->rotation;
            g->position = body->position;
            g->prevPosition = body->prevPosition;
        }
        GeomMoved(g);
        return;
    }

    if (!g->body)
        return;
    dxBody* old = g->body;
    // Leaving a body copies its present pose into a new block, so the geom stays where it was.
    float* block = allocPoseBlock("GeomSetBody - Out of memory");
    memcpy(block, old->rotation, 12 * sizeof(float));
    memcpy(block + 12, old->position, 4 * sizeof(float));
    if (g->transform) {
        g->transform->parentRotation = block;
        g->transform->parentPosition = block + 12;
        geomUpdateTransformPose(g);
    } else {
        g->rotation = block;
        g->position = block + 12;
        g->prevPosition = nullptr;
    }
    // Needs g->body, so it comes before the pointer is cleared.
    unlinkFromBody(g);
    g->body = nullptr;
    g->bodyNext = nullptr;
}

dxBody* GeomGetBody(dxGeom* g) { return g->body; }
dxGeom* GeomGetBodyNext(dxGeom* g) { return g->bodyNext; }

void GeomSetPosition(dxGeom* g, float x, float y, float z)
{
    // A geom on a body has no pose of its own to set, so the body itself is moved, and with it the
    // other geoms that share its pose.
    if (g->body) {
        BodySetPosition(g->body, x, y, z);
        return;
    }
    // With a transform this sets the parent frame, so GeomGetPosition need not return the same
    // numbers: with an unrotated parent and local offset (0,1,0), setting (5,0,0) reads back as
    // (5,1,0).
    float* p = g->transform ? g->transform->parentPosition : g->position;
    p[0] = x;
    p[1] = y;
    p[2] = z;
    if (g->transform)
        geomUpdateTransformPose(g);
    GeomMoved(g);
}

void GeomSetRotation(dxGeom* g, const float* R)
{
    if (g->body) {
        BodySetRotation(g->body, R);
        return;
    }
    float* dst = g->transform ? g->transform->parentRotation : g->rotation;
    memcpy(dst, R, 12 * sizeof(float));
    if (g->transform)
        geomUpdateTransformPose(g);
    GeomMoved(g);
}

// The pointer stops being the geom's pose after GeomSetBody or GeomSetTransform repoints it, so
// fetch it again rather than keep it.
const float* GeomGetPosition(dxGeom* g) { return g->position; }
const float* GeomGetRotation(dxGeom* g) { return g->rotation; }

// ---------------------------------------------------------------------------
// Flags, bits and context

int GeomGetClass(dxGeom* g) { return g->classId; }

void GeomSetCategoryBits(dxGeom* g, uint32_t bits)
{
    // Setting the same bits is free and leaves the body's remembered contacts in place.
    if (bits == g->categoryBits)
        return;
    removeFromBroadPhase(g);
    forgetBodyContacts(g);
    g->categoryBits = bits;
}

void GeomSetCollideBits(dxGeom* g, uint32_t bits)
{
    if (bits == g->collideBits)
        return;
    removeFromBroadPhase(g);
    forgetBodyContacts(g);
    g->collideBits = bits;
}

uint32_t GeomGetCollideBits(dxGeom* g) { return g->collideBits; }

void GeomEnable(dxGeom* g)
{
    if (g->flags & eGeomFlag_Enabled)
        return;
    // Also drops the body's remembered contacts, so a change of enabled state is not judged by old
    // touches.
    GeomMoved(g);
    g->flags |= eGeomFlag_Enabled;
}

void GeomDisable(dxGeom* g)
{
    if (!(g->flags & eGeomFlag_Enabled))
        return;
    GeomMoved(g);
    g->flags &= ~eGeomFlag_Enabled;
}

// Returns the masked flag bit, so test it against zero, not against 1.
int GeomIsEnabled(dxGeom* g) { return (int)(g->flags & eGeomFlag_Enabled); }

void GeomSetMaterial(dxGeom* g, int32_t material) { g->material = material; }
int32_t GeomGetMaterial(dxGeom* g) { return g->material; }
void GeomSetGroundType(dxGeom* g, int32_t groundType) { g->groundType = groundType; }
int32_t GeomGetGroundType(dxGeom* g) { return g->groundType; }
void GeomSetActor(dxGeom* g, CActor* actor) { g->actor = actor; }
CActor* GeomGetActor(dxGeom* g) { return g->actor; }
void GeomSetNotifyContext(dxGeom* g, void* context) { g->notifyContext = context; }
void GeomSetNotifyContactThreshold(dxGeom* g, float threshold) { g->notifyThreshold = threshold; }
void GeomSetCollideFilterCallback(dxGeom* g, GeomCollideFilterFn cb) { g->collideFilter = cb; }

void GeomSetNotifyContactCallback(dxGeom* g, GeomContactNotifyFn cb)
{
    g->notifyCallback = cb;
    // Clearing the callback leaves the body's flag set, as other geoms on the same body may still
    // have callbacks.
    if (cb && g->body)
        g->body->flags |= eBodyFlag_ContactNotify;
}

int GeomGetSizeInBytes(dxGeom* g)
{
    int size;
    switch (g->classId) {
    case eGeomClass_Sphere:
        size = (int)sizeof(dxSphere);
        break;
    case eGeomClass_Box:
        size = (int)sizeof(dxBox);
        break;
    case eGeomClass_Capsule:
        size = (int)sizeof(dxCapsule);
        break;
    case eGeomClass_Plane:
        size = (int)sizeof(dxPlane);
        break;
    default:
        size = (int)sizeof(dxGeom);
        break;
    }
    // The pose block counts only while the geom owns it: 16 floats add 64 bytes, and a geom on a
    // body adds none.
    if (!g->body && (g->flags & eGeomFlag_Placeable))
        size += kPoseBlockFloats * (int)sizeof(float);
    return size;
}

void GeomMoved(dxGeom* g)
{
    if (g->body)
        g->body->prevContacts = nullptr;
    dxGeom* current = g;
    // Reports to the parent space stop at the first geom already dirty. For a clean geom in space
    // A inside space B, A is told about the geom and B about A; if A is already dirty, B is not
    // told again.
    while (current->parentSpace && !(current->flags & eGeomFlag_Dirty)) {
        current->flags |= kGeomFlagsMovedMask;
        current->parentSpace->dirty(current);
        current = current->parentSpace;
    }
    // Whatever stopped the walk, the rest of the chain is marked too.
    while (current) {
        // Starts at the geom that stopped the loop above and sets flags up to the outermost space
        // without calling dirty.
        current->flags |= kGeomFlagsMovedMask;
        current = current->parentSpace;
    }
}

// ---------------------------------------------------------------------------
// Seams

static dxGeom* hookBodyNext(dxGeom* g) { return g->bodyNext; }
// Detaching copies the body's pose, so the body must still be readable when this hook is called.
static void hookDetach(dxGeom* g) { GeomSetBody(g, nullptr); }

static void hookBodyPlaced(dxGeom* g)
{
    GeomMoved(g);
    // Refreshes the world pose from the new body pose and resets the previous position to it, so a
    // placed body shows no travel.
    if (g->transform)
        geomUpdateTransformPose(g);
}

static void hookBodyStepped(dxGeom* g)
{
    // Unlike GeomMoved, this keeps the body's remembered contacts and tells just the direct parent
    // space. It does not recompute a transform's world pose either.
    g->flags |= kGeomFlagsMovedMask;
    if (g->parentSpace)
        g->parentSpace->dirty(g);
}

static int hookGetClass(dxGeom* g) { return g->classId; }
static const float* hookGetPosition(dxGeom* g) { return g->position; }
static const float* hookGetRotation(dxGeom* g) { return g->rotation; }

static void hookGetAABB(dxGeom* g, float out[6])
{
    for (int i = 0; i < 6; i++)
        out[i] = g->aabb[i];
}

static void hookCylinderParams(dxGeom* g, float* radius, float* length)
{
    // Adapts the call to the hook's two results; the last argument is passed as null because the
    // hook has no place for it.
    GeomCylinderGetParams(g, radius, length, nullptr);
}

void installGeomHooks()
{
    // These entries must be filled before bodies are placed, stepped or detached through them, and
    // the collision entries below before shapes are queried.
    gBodyGeomHooks.bodyNext = hookBodyNext;
    gBodyGeomHooks.detachFromBody = hookDetach;
    gBodyGeomHooks.bodyPlaced = hookBodyPlaced;
    gBodyGeomHooks.bodyStepped = hookBodyStepped;

    // The convex class fills its own entry.
    SCollisionGeomHooks& h = gCollisionGeomHooks;
    h.getClass = hookGetClass;
    h.getPosition = hookGetPosition;
    h.getRotation = hookGetRotation;
    h.getAABB = hookGetAABB;
    h.sphereGetRadius = GeomSphereGetRadius;
    h.boxGetLengths = GeomBoxGetLengths;
    h.capsuleGetParams = GeomCapsuleGetParams;
    h.cylinderGetParams = hookCylinderParams;
}
