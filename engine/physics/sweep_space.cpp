// The sweep space: its geom list mirrored into the sweep objects.
#include "engine/physics/sweep_space.h"

#include "engine/physics/body.h"
#include "engine/physics/physics.h"
#include "engine/physics/sweep_heap.h"
#include "engine/physics/sweep_objects.h"
#include "engine/platform/gtfo.h"

#include <new>

SSweepSetCollisionHooks gSweepSetCollisionHooks = {nullptr, nullptr, nullptr};

namespace {

// Geoms whose collide bits are exactly this stay out of the sweep: they
// collide with the level set only.
const uint32_t kSetOnlyCollideBits = 1;

bool sweepEligible(const dxGeom* g)
{
    return (g->flags & eGeomFlag_Enabled) && g != odeSetID && g->collideBits != kSetOnlyCollideBits;
}

void removeOrDie(dxGeom* g)
{
    if (gSweepObjects->removeObject(&g->sweepId) != 1)
        GTFO("Error removing object from sweep and prune system");
}

// Whether g holds its sweep slot; a stale id (a slot emptied by a reset) is
// dropped so that the geom enters afresh.
bool holdsSlot(dxGeom* g)
{
    if (g->sweepId == -1)
        return false;
    if (gSweepObjects->slotInUse(g->sweepId) && gSweepObjects->slots[g->sweepId].geom == g)
        return true;
    g->sweepId = -1;
    return false;
}

// The moved and removed lists hold only geoms with slots, so they cannot
// overflow; only the list of geoms new to the sweep can.
static_assert(kSweepListEntries >= kSweepMaxObjects, "a sweep list holds every slot");

dxGeom** takeList() { return (dxGeom**)sweepHeap.allocMemory(kSweepListEntries * (int)sizeof(dxGeom*)); }

// Queues a geom new to the sweep. A full list already holds at least as many
// geoms as there are free slots: the rest stay out, and are offered again
// when next dirty, as geoms beyond the free slots are.
void addFresh(dxGeom** fresh, int* count, dxGeom* g)
{
    if (*count < kSweepListEntries)
        fresh[(*count)++] = g;
}

bool bodyMovedOrUnsettled(const dxBody* b)
{
    if (b->flags & eBodyFlag_InputNextFrame)
        return true;
    for (int i = 0; i < 3; i++)
        if (b->position[i] != b->prevPosition[i])
            return true;
    return b->prevContacts == nullptr;
}

} // namespace

dxSweepSpace::dxSweepSpace(dxSpace* parent) : dxSpace(parent)
{
    classId = eGeomClass_Space;
}

dxSweepSpace::~dxSweepSpace()
{
    // The base destructor destroys or removes the members without knowing
    // the sweep; their slots are given back first.
    for (dxGeom* g = first; g; g = g->next)
        if (g->sweepId != -1)
            gSweepObjects->removeObject(&g->sweepId);
}

dxSweepSpace* dSweepSpaceCreate(dxSpace* parent)
{
    dxSweepSpace* s = new (std::nothrow) dxSweepSpace(parent);
    return s;
}

void dxSweepSpace::add(dxGeom* g)
{
    dxSpace::add(g);
    g->sweepId = -1;
}

void dxSweepSpace::remove(dxGeom* g)
{
    if (g->sweepId != -1)
        removeOrDie(g);
    // A geom leaving the space (or destroyed) inside the collision callback
    // is not handed to it again.
    gSweepObjects->dropPendingPairs(g);
    dxSpace::remove(g);
}

void dxSweepSpace::dirty(dxGeom* g)
{
    dxSpace::dirty(g);
    if ((g->flags & eGeomFlag_Enabled) && g->sweepId == -1 && g->collideBits != kSetOnlyCollideBits) {
        // Inside a batch of sweep work the geom waits for the next pass.
        if (!sweepHeap.locked) {
            sweepHeap.lock();
            gSweepObjects->addObjectsLocked(&g, 1);
            sweepHeap.unlock();
        }
    } else if (!(g->flags & eGeomFlag_Enabled) && g->sweepId != -1) {
        gSweepObjects->removeObject(&g->sweepId);
    }
}

void dxSweepSpace::cleanGeoms()
{
    lockCount++;
    gSweepObjects->islandStamp += 2;
    sweepHeap.lock();
    dxGeom** fresh = takeList();
    int freshCount = 0;
    for (dxGeom* g = first; g && (g->flags & eGeomFlag_Dirty); g = g->next) {
        bool eligible = sweepEligible(g);
        if (g->flags & eGeomFlag_BoxBad) {
            g->computeAABB();
            g->flags &= ~eGeomFlag_BoxBad;
        }
        // Every dirty geom is cleared, or it would sit dirty behind clean
        // ones where no later pass reaches it.
        g->flags &= ~eGeomFlag_Dirty;
        if (eligible) {
            if (!holdsSlot(g))
                addFresh(fresh, &freshCount, g);
            else
                gSweepObjects->multiBody.updateObject(g->sweepId, g->aabb);
        } else if (holdsSlot(g)) {
            gSweepObjects->removeObject(&g->sweepId);
        }
    }
    gSweepObjects->addObjectsLocked(fresh, freshCount);
    sweepHeap.freeMemory(fresh);
    sweepHeap.unlock();
    lockCount--;
}

// Refreshes the moved geoms at the front and gathers those of moving bodies
// that collide with the level set; returns how many were gathered.
int dxSweepSpace::gatherSetGeoms()
{
    int n = 0;
    const dxGeom* set = odeSetID;
    for (dxGeom* g = first; g && (g->flags & eGeomFlag_Moved); g = g->next) {
        if (g->flags & eGeomFlag_BoxBad) {
            g->computeAABB();
            g->flags &= ~eGeomFlag_BoxBad;
        }
        g->flags &= ~eGeomFlag_Moved;
        if (g->flags & eGeomFlag_CollidedWithSet) {
            g->flags &= ~eGeomFlag_CollidedWithSet;
            continue;
        }
        if (!set || !(g->flags & eGeomFlag_Enabled) || !(g->collideBits & set->categoryBits))
            continue;
        dxBody* b = g->body;
        if (!b || (b->flags & eBodyFlag_Disabled) || !bodyMovedOrUnsettled(b))
            continue;
        if (n < kSweepMaxSetGeoms)
            gSweepObjects->setCollideGeoms[n++] = g;
    }
    return n;
}

void dxSweepSpace::collide(void* data, NearCallback callback)
{
    lockCount++;
    sweepData = *(const SPhysicsContext*)data;
    sweepCallback = callback;
    geomPairCount = 0;
    gPhysics->clearContactLists();

    // Moving geoms meet the level first.
    if (gSweepSetCollisionHooks.tunnelCompositeBodies)
        gSweepSetCollisionHooks.tunnelCompositeBodies();
    int setCount = gatherSetGeoms();
    if (gSweepSetCollisionHooks.addSetContactsToNonMovingBodies)
        gSweepSetCollisionHooks.addSetContactsToNonMovingBodies(&sweepData);
    if (odeSetID) {
        if (odeSetID->classId == eGeomClass_Set) {
            if (gSweepSetCollisionHooks.collideGeomSet)
                gSweepSetCollisionHooks.collideGeomSet(setCount);
        } else {
            for (int i = 0; i < setCount; i++)
                callback(data, gSweepObjects->setCollideGeoms[i], odeSetID);
        }
    }

    sweepHeap.lock();
    dxGeom** fresh = takeList();
    dxGeom** moved = takeList();
    dxGeom** gone = takeList();
    int freshCount = 0, movedCount = 0, goneCount = 0;
    for (dxGeom* g = first; g && (g->flags & eGeomFlag_Dirty); g = g->next) {
        // Every dirty geom is cleared, or it would sit dirty behind clean
        // ones where no later pass reaches it.
        g->flags &= ~eGeomFlag_Dirty;
        if (sweepEligible(g)) {
            if (!holdsSlot(g))
                addFresh(fresh, &freshCount, g);
            else
                moved[movedCount++] = g;
        } else if (holdsSlot(g)) {
            gone[goneCount++] = g;
        }
    }
    for (int i = 0; i < goneCount; i++)
        gSweepObjects->removeObject(&gone[i]->sweepId);
    for (int i = 0; i < movedCount; i++)
        gSweepObjects->multiBody.updateObject(moved[i]->sweepId, moved[i]->aabb);
    sweepHeap.freeMemory(gone);
    sweepHeap.freeMemory(moved);
    gSweepObjects->addObjectsLocked(fresh, freshCount);
    sweepHeap.freeMemory(fresh);
    sweepHeap.unlock();

    gSweepObjects->islandStamp += 2;
    gSweepObjects->collideGeoms();
    lockCount--;
}

void dxSweepSpace::collide2(void*, dxGeom*, NearCallback)
{
    GTFO("dxSweepSpace::collide2 - Not necessary");
}
