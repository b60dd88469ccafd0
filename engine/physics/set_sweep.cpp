// The broad phase's level-set collisions (composite bodies, the gathered
// batch), opposing normals, the island walk and the level-set start-up.
#include "engine/physics/set_sweep.h"

#include "engine/collide/collision_info.h"
#include "engine/core/heap.h"
#include "engine/core/scratch.h"
#include "engine/physics/body.h"
#include "engine/physics/geom_container.h"
#include "engine/physics/physics.h"
#include "engine/physics/set_geom.h"
#include "engine/physics/set_tree.h"
#include "engine/physics/sweep_objects.h"
#include "engine/physics/sweep_space.h"
#include "engine/platform/gtfo.h"


int resultsLock = 0;

namespace {

// One geom of a composite body waiting for its set collision.
struct STunnelRecord {
    dxGeom* geom;
    // The geom's position dotted with the body's velocity. The velocity is not normalised, so
    // values compare only between geoms of one body.
    float projection;
};

// An exact comparison of position alone: a body that only turned in place still counts as being at
// the same position.
bool samePosition(const dxBody* b)
{
    return b->position[0] == b->prevPosition[0] && b->position[1] == b->prevPosition[1] &&
           b->position[2] == b->prevPosition[2];
}

// Compares exactly and in corner order, so the same triangle with its corners listed from another
// start counts as different.
bool sameCorners(const SCollisionTri& a, const SCollisionTri& b)
{
    for (int i = 0; i < 3; i++)
        if (a.p0[i] != b.p0[i] || a.p1[i] != b.p1[i] || a.p2[i] != b.p2[i])
            return false;
    return true;
}

// Each axis keeps its minimum at 2 * axis and its maximum right after it. Boxes that merely touch
// overlap, since only a strict gap separates them.
bool boxesOverlap(const dxGeom* a, const dxGeom* b)
{
    for (int axis = 0; axis < 3; axis++)
        if (a->aabb[2 * axis] > b->aabb[2 * axis + 1] || b->aabb[2 * axis] > a->aabb[2 * axis + 1])
            return false;
    return true;
}

// The set callback of one geom taken out of the gathering.
void collideAheadOfGathering(dxGeom* g)
{
    g->flags |= eGeomFlag_CollidedWithSet;
    if (g->flags & eGeomFlag_BoxBad) {
        g->computeAABB();
        g->flags &= ~eGeomFlag_BoxBad;
    }
    resultsLock++;
    sweepCallback(&sweepData, g, odeSetID);
    resultsLock--;
}

// Works in two passes: it records the geoms that need a tunnelling check, then collides them from
// the front of the motion backwards. With velocity (2, 0, 0) and geoms at x = 1 and x = 3 the
// projections are 2 and 6, so the geom at x = 3 goes first.
void tunnelBody(dxBody* b)
{
    STunnelRecord records[kGeomContainerMaxParts];
    int recorded = 0, candidates = 0;
    for (dxGeom* g = b->firstGeom; g; g = g->bodyNext) {
        if (!(g->flags & eGeomFlag_Enabled) || !(g->collideBits & odeSetID->categoryBits))
            continue;
        // Counts geoms that need no check too: a body with two eligible geoms, only one of them
        // fast, still has that one collided here. With a single eligible geom there is no order to
        // choose and the body is left alone.
        candidates++;
        // Geoms past the table's room are gathered like any other.
        if (recorded < kGeomContainerMaxParts && !checkTunnelingTrivialReject(g, geomTunnelingSize(g, true))) {
            const float* p = g->position;
            const float* v = b->linearVel;
            records[recorded++] = {g, p[0] * v[0] + p[1] * v[1] + p[2] * v[2]};
        }
    }
    if (candidates < 2)
        return;
    // One selection per round, and a taken record loses its geom pointer, so each is used once.
    // The projections are not refreshed between callbacks, even if a callback moves the body.
    for (int taken = 0; taken < recorded; taken++) {
        int best = -1;
        for (int i = 0; i < recorded; i++)
            if (records[i].geom && (best < 0 || records[i].projection > records[best].projection))
                best = i;
        dxGeom* g = records[best].geom;
        records[best].geom = nullptr;
        collideAheadOfGathering(g);
    }
}

int collideGatheredGeoms(int n) { return gSweepObjects->collideGeomSet(n); }

void activateIslandOfSlot(int id, bool collideWithSet) { gSweepObjects->activateIslandRecursive(id, collideWithSet); }

} // namespace

void resultToContact(const SCollisionResult& r, ContactGeom* c)
{
    storeVec(c->pos, r.point);
    storeVec(c->normal, r.normal);
    c->depth = r.depth;
    c->surface = (int32_t)r.context.surface;
    c->entityIndex = r.context.entityIndex;
    c->subIndex = r.context.subIndex;
}

void tunnelCompositeBodies()
{
    dxWorld* w = gPhysics->mainWorld;
    if (!w || !odeSetID)
        return;
    for (dxBody* b = w->firstActive; b; b = b->nextActive) {
        if (b->flags & eBodyFlag_Disabled)
            continue;
        const dxGeom* first = b->firstGeom;
        // The first geom stands for the whole body: without a second geom, or without the moved
        // flag on the first, the body is passed over.
        if (!first || !first->bodyNext || !(first->flags & eGeomFlag_Moved))
            continue;
        // A body at rest is skipped: no input flag, same position as before and contacts from the
        // last step. If it had no contacts it is still checked.
        if (!(b->flags & eBodyFlag_InputNextFrame) && samePosition(b) && b->prevContacts)
            continue;
        tunnelBody(b);
    }
}

// Scans forward from each result for normals pointing the opposite way, such as (0, 1, 0) and (0,
// -1, 0) with dot product -1. Both sides then take the face normal of their own triangle copy.
// Fewer than two results leave nothing to do.
void opposingNormals(SCollisionResult* results, int count)
{
    int i = 0;
    while (i < count - 1) {
        SCollisionResult& ri = results[i];
        // A result without a source triangle ends the whole pass, not just its own turn.
        if (!ri.hitTriangle)
            return;
        bool replaced = false;
        for (int j = i + 1; j < count; j++) {
            // ri keeps its old normal until the scan is over, so every later result is compared
            // with the same direction.
            if (ri.normal * results[j].normal < kOpposingNormalDot) {
                results[j].normal = results[j].triangleCopy.normal();
                replaced = true;
            }
        }
        if (!replaced) {
            i++;
            continue;
        }
        const SCollisionTri* source = ri.hitTriangle;
        int k = i + 1;
        // Results that directly follow and come from the same triangle are straightened along with
        // ri and then skipped as starting points. k begins at i + 1, so the outer loop moves on
        // even when none match.
        while (k < count && results[k].hitTriangle == source && sameCorners(results[k].triangleCopy, ri.triangleCopy)) {
            results[k].normal = results[k].triangleCopy.normal();
            k++;
        }
        ri.normal = ri.triangleCopy.normal();
        i = k;
    }
}

int collideGeomTriLists(dxGeom* geom, CBoundingVolumeNode** first, CBoundingVolumeNode** last, Contact* contacts)
{
    SCollisionInfoODE* info = (SCollisionInfoODE*)pushScratchMemory((int)sizeof(SCollisionInfoODE));
    CScratchLocalCleanupHelper<SCollisionInfoODE> cleanup(info, __FILE__, __LINE__);
    info->constructor();
    info->context.reset();
    info->setupGeomODE(geom);
    SCollisionResult results[kSetMaxContacts];
    info->setResultList(results, 0, kSetMaxContacts);
    // Must come before the walk, which skips room parts by the flags set at that time.
    setTreeIgnoreRoomParts(setRoomPartFlagsFor(geom, setQueryPurpose(geom)));
    setTreeTriListODE(info, first, last);
    // Has to run before the conversion below, because the contacts copy the normals.
    opposingNormals(info->results, info->resultCount);
    int n = info->resultCount < kSetMaxContacts ? info->resultCount : kSetMaxContacts;
    for (int i = 0; i < n; i++)
        resultToContact(info->results[i], &contacts[i].geom);
    info->setPrimitiveType(eCollisionPrimitive_None);
    return n;
}

// The first pass fills one buffer with the nodes of all geoms and notes where each list ends; the
// second collides each geom with its own stretch. In ends, null means the geom goes through the
// set callback, an end equal to the previous one means no nodes, and anything else closes a
// stretch.
int CSweepObjects::collideGeomSet(int n)
{
    if (n <= 0)
        return 1;
    int listBytes = n * (int)sizeof(CBoundingVolumeNode**);
    CBoundingVolumeNode*** ends = (CBoundingVolumeNode***)ourMalloc2(listBytes);
    if (!ends)
        GTFO("CSweepObjects::collide setGeomTriList - Out of memory %d bytes", listBytes);
    setGeomTriList = ends;

    // Ten geoms start with 16 * 10 + 500 = 660 entries. If the first one takes 270, only 390 stay
    // free, below the margin of 400, so the buffer doubles to 1320 and the gathering starts again
    // from the first geom.
    int capacity = kSetTriListPerGeom * n + kSetTriListBase;
    CBoundingVolumeNode** nodes;
    bool complete;
    do {
        int nodeBytes = capacity * (int)sizeof(CBoundingVolumeNode*);
        nodes = (CBoundingVolumeNode**)ourMalloc2(nodeBytes);
        if (!nodes)
            GTFO("CSweepObjects::collide setTriListList - Out of memory %d bytes", nodeBytes);
        setTriListList = nodes;
        CBoundingVolumeNode** cursor = nodes;
        complete = true;
        for (int i = 0; i < n; i++) {
            dxGeom* g = setCollideGeoms[i];
            // A geom dropped in an earlier pass has nothing to do.
            CBoundingVolumeNode** end = g ? CollideSetCreateTriList(g, cursor, capacity - int(cursor - nodes)) : cursor;
            ends[i] = end;
            if (end == cursor) {
                // Dropping the geom spares it another tree search if the buffer has to grow.
                setCollideGeoms[i] = nullptr;
                continue;
            }
            // A null end leaves the cursor where it was, so the next geom's nodes follow directly
            // on the last stored ones.
            if (!end)
                continue;
            cursor = end;
            if (capacity - int(cursor - nodes) < kSetTriListMargin) {
                // The ends noted so far point into this buffer, which is why the pass restarts at
                // geom 0 and writes them all anew.
                ourFree2(nodes);
                capacity *= 2;
                complete = false;
                break;
            }
        }
    } while (!complete);

    // start repeats the cursor's path from the gathering: it moves only past geoms that have
    // nodes, so each stretch begins where the last one ended.
    CBoundingVolumeNode** start = nodes;
    for (int i = 0; i < n; i++) {
        dxGeom* g = setCollideGeoms[i];
        CBoundingVolumeNode** end = ends[i];
        if (!end) {
            sweepCallback(&sweepData, g, odeSetID);
            continue;
        }
        if (end == start)
            continue;
        Contact contacts[kSetMaxContacts];
        int count = collideGeomTriLists(g, start, end, contacts);
        if (count)
            CPhysics::processContacts(&sweepData, g, odeSetID, contacts, count);
        start = end;
    }

    ourFree2(nodes);
    ourFree2(ends);
    setTriListList = nullptr;
    setGeomTriList = nullptr;
    return 1;
}

// Returns 1 when the walk should go on through this object. Geoms without a body and locked bodies
// return 0, so an island does not spread across them; a body already awake still passes the walk
// on.
int CSweepObjects::processIslandGeom(int id, bool collideWithSet)
{
    dxGeom* g = slots[id].geom;
    if (g->islandStamp == islandStamp)
        return 0;
    // Stamped before the body is looked at, so a geom is handled once per stamp value, whatever
    // the outcome.
    g->islandStamp = islandStamp;
    dxBody* b = g->body;
    if (!b || (b->flags & eBodyFlag_Locked))
        return 0;
    if (b->flags & eBodyFlag_Disabled) {
        BodyEnable(b);
        if (collideWithSet && odeSetID && sweepCallback) {
            dxGeom* g1 = g;
            dxGeom* g2 = odeSetID;
            if (sweepPairPasses(g1, g2) && boxesOverlap(g1, g2))
                sweepCallback(&sweepData, g1, g2);
        }
    }
    return 1;
}

// A depth-first walk over the pair chains with its own stack instead of recursion. For pairs 1-2
// and 2-3 starting at 1, object 2 is pushed, its partner 1 is refused by the stamp, then 3 is
// pushed. The start's own result is ignored, so its partners are visited even if its body is
// locked.
void CSweepObjects::activateIslandRecursive(int id, bool collideWithSet)
{
    if (!slotInUse(id))
        return;
    struct SWalkEntry {
        uint16_t id;
        uint16_t cursor;  // pair item, 0 before the first
    };
    SWalkEntry stack[kSweepMaxObjects];
    const CPairManager& pm = multiBody;
    int depth = 0;
    stack[depth++] = {(uint16_t)id, 0};
    processIslandGeom(id, collideWithSet);
    while (depth > 0) {
        SWalkEntry& top = stack[depth - 1];
        if (top.cursor)
            top.cursor = pm.nextInChain(top.id, top.cursor);
        else
            top.cursor = top.id < pm.numIds ? pm.chainHeads[top.id] : 0;
        if (!top.cursor) {
            depth--;
            continue;
        }
        int partner = pm.partnerOf(top.id, top.cursor);
        if (slotInUse(partner) && processIslandGeom(partner, collideWithSet)) {
            if (depth >= objectCount)
                GTFO("ID stack overflow");
            stack[depth++] = {(uint16_t)partner, 0};
        }
    }
}

void installPhysicsLevelSet()
{
    initSetClass();
    gPhysicsLevelSetHooks.createSet = CreateSet;
    gPhysicsLevelSetHooks.activateIslandRecursive = activateIslandOfSlot;
    gSweepSetCollisionHooks.tunnelCompositeBodies = tunnelCompositeBodies;
    gSweepSetCollisionHooks.collideGeomSet = collideGatheredGeoms;
}

void uninstallPhysicsLevelSet()
{
    // Takes things down in the reverse order of the installation, so the hooks are gone before the
    // colliders are.
    gSweepSetCollisionHooks.collideGeomSet = nullptr;
    gSweepSetCollisionHooks.tunnelCompositeBodies = nullptr;
    gPhysicsLevelSetHooks.activateIslandRecursive = nullptr;
    gPhysicsLevelSetHooks.createSet = nullptr;
    killSetClass();
}
