// The sweep objects: slots, pair candidacy, gathering the pairs of a
// collide, and the broad phase's life with the level.
#include "engine/physics/sweep_objects.h"

#include "engine/physics/body.h"
#include "engine/physics/octree.h"
#include "engine/physics/quadtree.h"
#include "engine/physics/sweep_heap.h"
#include "engine/platform/gtfo.h"

// Gives geoms slots in fixed arrays and turns the overlaps that the multi-body remembers into
// callback calls. Free slots form a linked list through slotLink, and a slot id also names the
// geom's box and its chain in the pair manager. A collide has two passes: collideGeoms first
// filters the remembered pairs into geomPairs, then hands them to sweepCallback with sweepData,
// both of which dxSweepSpace::collide sets beforehand. init must give the sweep heap its buffer
// before geoms are added.
static CSweepObjects ourSweepObjects;
CSweepObjects* gSweepObjects = &ourSweepObjects;
int geomPairCount = 0;
// Index of the next gathered pair that collideGeoms hands to the callback,
// -1 while it hands out none.
static int pairDispatchNext = -1;
NearCallback sweepCallback = nullptr;
SPhysicsContext sweepData = {nullptr, nullptr, nullptr};

namespace {

int removeFromSweep(int32_t* sweepId) { return gSweepObjects->removeObject(sweepId); }

bool bitsMatch(const dxGeom* a, const dxGeom* b)
{
    // Both directions must agree: if a has category 2 and collides with 4, b needs category bit 4
    // and collide bit 2.
    return (a->categoryBits & b->collideBits) && (b->categoryBits & a->collideBits);
}

bool liveBody(const dxGeom* g) { return g->body && !(g->body->flags & eBodyFlag_Disabled); }

} // namespace

CSweepObjects::CSweepObjects()
{
    setTriListList = nullptr;
    setGeomTriList = nullptr;
    for (SSweepSlot& s : slots) {
        s.geom = nullptr;
        s.inUse = 0;
    }
    multiBody.aabbs = boxes;
    multiBody.installSentinels();
    resetSlotsAndPairs();
    // Geoms leave the sweep through this seam when their body or bits change.
    gGeomBroadPhaseHooks.removeObject = removeFromSweep;
}

void CSweepObjects::resetSlotsAndPairs()
{
    objectCount = 0;
    freeSlot = 0;
    for (int i = 0; i < kSweepMaxObjects; i++) {
        slotLink[i] = (i + 1 < kSweepMaxObjects) ? i + 1 : -1;
        // Clearing inUse is what empties the slot. The geoms keep their old sweepId, and
        // dxSweepSpace drops such a stale id when it next handles the geom as dirty.
        slots[i].inUse = 0;
        CSweepAABB& b = boxes[i];
        b.nodeNext = nullptr;
        b.nodePrev = nullptr;
        b.node = -1;
        b.id = kSweepFreeBoxId;
        for (int axis = 0; axis < 3; axis++) {
            b.minEnd.prev[axis] = b.minEnd.next[axis] = nullptr;
            b.maxEnd.prev[axis] = b.maxEnd.next[axis] = nullptr;
        }
    }
    multiBody.reset();
    islandStamp = kSweepIslandStampStart;
    geomPairCount = 0;
}

void CSweepObjects::init()
{
    sweepHeap.init();
    gGeomBroadPhaseHooks.removeObject = removeFromSweep;
}

void CSweepObjects::reset()
{
    resetSlotsAndPairs();
    quadtree.emptyObjectLists();
    // Boxes still linked would otherwise stay in the lists; the lists go back
    // to their sentinels and anchors.
    embeddedOctree.relink(multiBody);
}

void CSweepObjects::addObjectsLocked(dxGeom** geoms, int n)
{
    // Geoms beyond the free slots are cut from the end of the array and keep their sweepId: with
    // 1020 slots taken and n = 10, only the first 4 enter.
    if (n > kSweepMaxObjects - objectCount)
        n = kSweepMaxObjects - objectCount;
    for (int i = 0; i < n; i++) {
        if (freeSlot == -1)
            GTFO("CSweepObjects::addObject - Too many objects (currently %d slots)", kSweepMaxObjects);
        int slot = freeSlot;
        freeSlot = slotLink[slot];
        slotLink[slot] = -2;
        objectCount++;
        geoms[i]->sweepId = slot;
        slots[slot].geom = geoms[i];
        slots[slot].inUse = 1;
    }
    multiBody.addObjects(geoms, n);
}

int CSweepObjects::addObject(dxGeom* g)
{
    sweepHeap.lock();
    addObjectsLocked(&g, 1);
    sweepHeap.unlock();
    return 1;
}

int CSweepObjects::removeObject(int* slotId)
{
    int id = *slotId;
    if (id < 0 || id >= kSweepMaxObjects || !slots[id].inUse)
        return -2;
    multiBody.removeObject(id);
    boxes[id].id = kSweepFreeBoxId;
    // The freed slot goes to the front of the list and is the next one given out.
    slotLink[id] = freeSlot;
    freeSlot = id;
    objectCount--;
    slots[id].geom = nullptr;
    slots[id].inUse = 0;
    *slotId = -1;
    return 1;
}

bool CSweepObjects::isPairCandidate(int a, int b) const
{
    if (a == b || !slotInUse(a) || !slotInUse(b))
        return false;
    const dxGeom* g1 = slots[a].geom;
    const dxGeom* g2 = slots[b].geom;
    return bitsMatch(g1, g2) && g1->body != g2->body;
}

bool sweepPairPasses(dxGeom*& g1, dxGeom*& g2)
{
    if (!liveBody(g1) && !liveBody(g2))
        return false;
    if (g1->body == g2->body)
        return false;
    if (!(g1->flags & eGeomFlag_Enabled) || !(g2->flags & eGeomFlag_Enabled))
        return false;
    if (!bitsMatch(g1, g2))
        return false;
    if (g1->collideFilter && !g1->collideFilter(g1->notifyContext, g1, g2))
        return false;
    if (g2->collideFilter && !g2->collideFilter(g2->notifyContext, g2, g1))
        return false;
    // The swap comes last, so the filters above still see the geoms in the caller's order. Two
    // conveyor geoms are swapped as well, since only the first is looked at.
    if (g1->material == eGeomMaterial_Conveyor) {
        dxGeom* t = g1;
        g1 = g2;
        g2 = t;
    }
    return true;
}

void CSweepObjects::collidePair(int a, int b)
{
    // The geom in the lower slot comes first, so (7, 3) and (3, 7) give the same pair.
    dxGeom* g1 = slots[a < b ? a : b].geom;
    dxGeom* g2 = slots[a < b ? b : a].geom;
    if (!sweepPairPasses(g1, g2))
        return;
    // A pair past the limit is skipped for this collide only; the pair manager still holds it for
    // the next one.
    if (geomPairCount >= kSweepMaxGeomPairs)
        return;
    geomPairs[geomPairCount][0] = g1;
    geomPairs[geomPairCount][1] = g2;
    geomPairCount++;
}

int CSweepObjects::collideGeoms()
{
    geomPairCount = 0;
    const CPairManager& pm = multiBody;
    for (int id = 0; id < pm.numIds; id++) {
        if (!slots[id].inUse)
            continue;
        // Index 0 ends a chain. The walk also stops at the first item in which id is not the
        // higher slot, so a pair is gathered from its higher slot alone: slots 3 and 7 meet at id
        // 7, not at id 3.
        for (uint16_t it = pm.chainHeads[id]; it && pm.items[it].highId == id; it = pm.items[it].nextHigh) {
            int low = pm.items[it].lowId;
            if (slotInUse(low) && slotInUse(id))
                collidePair(id, low);
        }
    }
    // The callback may destroy or remove geoms: dropPendingPairs clears
    // the pairs still to come that hold them.
    for (pairDispatchNext = 0; pairDispatchNext < geomPairCount;) {
        // The index moves on before the callback runs, so dropPendingPairs starts at the next pair
        // and leaves the one in progress alone.
        const int i = pairDispatchNext++;
        if (geomPairs[i][0] && geomPairs[i][1])
            sweepCallback(&sweepData, geomPairs[i][0], geomPairs[i][1]);
    }
    pairDispatchNext = -1;
    return 1;
}

void CSweepObjects::dropPendingPairs(const dxGeom* g)
{
    if (pairDispatchNext < 0)
        return;
    for (int i = pairDispatchNext; i < geomPairCount; i++)
        if (geomPairs[i][0] == g || geomPairs[i][1] == g)
            geomPairs[i][0] = geomPairs[i][1] = nullptr;
}

int CSweepObjects::findOverlappingGeoms(const dxGeom* g, dxGeom** out, int maxCount) const
{
    if (!g || !slotInUse(g->sweepId) || slots[g->sweepId].geom != g)
        return 0;
    const uint16_t id = uint16_t(g->sweepId);
    const CPairManager& pm = multiBody;
    if (id >= pm.numIds)
        return 0;
    int count = 0;
    // Unlike collideGeoms, this follows the chain through pairs where id is the lower slot too, so
    // partners on both sides are found.
    for (uint16_t it = pm.chainHeads[id]; it && count < maxCount; it = pm.nextInChain(id, it)) {
        const int partner = pm.partnerOf(id, it);
        if (slotInUse(partner))
            out[count++] = slots[partner].geom;
    }
    return count;
}

void CSweepObjects::initQuadtree(const CBoundingBox3D& levelBox)
{
    quadtree.init(levelBox);
    embeddedOctree.init(quadtree.rootBox(), multiBody);
    // Boxes already in the sweep keep their pairs and go back into the new
    // lists and tree.
    for (int id = 0; id < kSweepMaxObjects; id++) {
        if (!slots[id].inUse)
            continue;
        CSweepAABB* box = &boxes[id];
        for (int axis = 0; axis < 3; axis++) {
            multiBody.insertEndpoint(&box->minEnd, axis);
            multiBody.insertEndpoint(&box->maxEnd, axis);
        }
        quadtree.addObject(box, false);
    }
}

void CSweepObjects::freeQuadtree() { quadtree.kill(); }
