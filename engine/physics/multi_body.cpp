// The multi-body: three sorted endpoint lists and the incremental pair
// updates as endpoints pass each other.
#include "engine/physics/sweep_objects.h"

#include "engine/physics/octree.h"
#include "engine/physics/quadtree.h"
#include "engine/physics/sweep_heap.h"
#include "engine/physics/sweep_key.h"

#include <cstdlib>

namespace {

// Links e ahead of at, which must already be in that axis list. If at has no predecessor it was
// the head, so e takes over listHead; linkAfter can never change the head and so needs no mb.
void linkBefore(CMultiBody& mb, SEndpoint* e, SEndpoint* at, int axis)
{
    SEndpoint* p = at->prev[axis];
    e->prev[axis] = p;
    e->next[axis] = at;
    if (p)
        p->next[axis] = e;
    else
        mb.listHead[axis] = e;
    at->prev[axis] = e;
}

void linkAfter(SEndpoint* e, SEndpoint* at, int axis)
{
    SEndpoint* n = at->next[axis];
    e->prev[axis] = at;
    e->next[axis] = n;
    if (n)
        n->prev[axis] = e;
    at->next[axis] = e;
}

// The head moves only if e really is the head: an endpoint that is not linked has no predecessor
// either, and without the second test its null next would empty the list.
void unlink(CMultiBody& mb, SEndpoint* e, int axis)
{
    SEndpoint* p = e->prev[axis];
    SEndpoint* n = e->next[axis];
    if (p)
        p->next[axis] = n;
    else if (mb.listHead[axis] == e)
        mb.listHead[axis] = n;
    if (n)
        n->prev[axis] = p;
    e->prev[axis] = nullptr;
    e->next[axis] = nullptr;
}

// Writes a box's keys from the six floats; an inverted axis collapses onto
// its maximum so that a box's own endpoints never pass each other.
void setBoxKeys(CSweepAABB* box, const float* aabb)
{
    // Minimum and maximum lie side by side in aabb, so axis 1 reads aabb[2] and aabb[3]. With 5
    // and 3 there, both ends get the key of 3.
    for (int axis = 0; axis < 3; axis++) {
        uint32_t lo = sweepBoxKey(aabb[2 * axis]);
        uint32_t hi = sweepBoxKey(aabb[2 * axis + 1]);
        if (lo > hi)
            lo = hi;
        box->minEnd.key[axis] = lo;
        box->maxEnd.key[axis] = hi;
    }
}

void initEndpoint(SEndpoint* e, CSweepAABB* owner, int8_t kind)
{
    for (int axis = 0; axis < 3; axis++) {
        e->prev[axis] = nullptr;
        e->next[axis] = nullptr;
    }
    e->owner = owner;
    e->kind = kind;
}

// A linked endpoint has at least the tail sentinel after it, so a null next on axis 0 means the
// box is in no list; initEndpoint and unlink both leave it null.
bool isLinked(const CSweepAABB* box) { return box->minEnd.next[0] != nullptr; }

void addIfCandidate(CMultiBody& mb, int a, int b)
{
    if (gSweepObjects->isPairCandidate(a, b))
        mb.addPair(a, b);
}

} // namespace

// qsort hands its comparison function no context, so addObjects sets the axis here before each
// sort.
int sortAxis = 0;

int cmpEndpoints(const void* a, const void* b)
{
    const SEndpoint* ea = *(const SEndpoint* const*)a;
    const SEndpoint* eb = *(const SEndpoint* const*)b;
    if (endpointBefore(ea, eb, sortAxis))
        return -1;
    if (endpointBefore(eb, ea, sortAxis))
        return 1;
    return 0;
}

void CMultiBody::installSentinels()
{
    const uint32_t lo = sweepKey(-kSweepSentinelValue);
    const uint32_t hi = sweepKey(kSweepSentinelValue);
    initEndpoint(&headSentinel, nullptr, eEndpoint_Sentinel);
    initEndpoint(&tailSentinel, nullptr, eEndpoint_Sentinel);
    for (int axis = 0; axis < 3; axis++) {
        headSentinel.key[axis] = lo;
        tailSentinel.key[axis] = hi;
        headSentinel.next[axis] = &tailSentinel;
        tailSentinel.prev[axis] = &headSentinel;
        listHead[axis] = &headSentinel;
    }
}

void CMultiBody::insertEndpoint(SEndpoint* e, int axis)
{
    SEndpoint* cur = listHead[axis];
    if (!cur) {
        e->prev[axis] = nullptr;
        e->next[axis] = nullptr;
        listHead[axis] = e;
        return;
    }
    // The walk stops at the last element at the latest, so the test after it still has to choose
    // the side.
    while (cur->next[axis] && endpointBefore(cur, e, axis))
        cur = cur->next[axis];
    if (endpointBefore(cur, e, axis))
        linkAfter(e, cur, axis);
    else
        linkBefore(*this, e, cur, axis);
}

// First pairs of a new box: through the quadtree, or, before a level has
// built it, against every box already in the lists and the earlier boxes of
// the batch.
void CMultiBody::findFirstPairs(CSweepAABB* box, dxGeom** batch, int batchCount)
{
    if (quadtree.isBuilt()) {
        quadtree.intersectObject(box);
        quadtree.addObject(box, false);
        return;
    }
    for (int i = 0; i < kSweepMaxObjects; i++) {
        CSweepAABB* other = &aabbs[i];
        // Earlier boxes of the batch fail isLinked, since addObjects links endpoints only after
        // all first pairs are found; the loop below covers them.
        if (other != box && other->id == i && isLinked(other) &&
            sweepKeysOverlap(box->minEnd.key, box->maxEnd.key, other))
            addIfCandidate(*this, box->id, i);
    }
    for (int i = 0; i < batchCount; i++) {
        CSweepAABB* other = &aabbs[batch[i]->sweepId];
        if (sweepKeysOverlap(box->minEnd.key, box->maxEnd.key, other))
            addIfCandidate(*this, box->id, other->id);
    }
}

// Works in two stages: keys and first pairs box by box, then one sorted merge of all 2n endpoints
// per axis. A box must not be linked on entry, because initEndpoint clears its links without
// updating its neighbours.
void CMultiBody::addObjects(dxGeom** geoms, int n)
{
    if (n <= 0)
        return;
    const int total = 2 * n;
    SEndpoint** sorted = (SEndpoint**)sweepHeap.allocMemory((total + 1) * (int)sizeof(SEndpoint*));
    for (int i = 0; i < n; i++) {
        dxGeom* g = geoms[i];
        CSweepAABB* box = &aabbs[g->sweepId];
        box->id = (uint16_t)g->sweepId;
        setBoxKeys(box, g->aabb);
        initEndpoint(&box->minEnd, box, eEndpoint_Min);
        initEndpoint(&box->maxEnd, box, eEndpoint_Max);
        sorted[2 * i] = &box->minEnd;
        sorted[2 * i + 1] = &box->maxEnd;
        findFirstPairs(box, geoms, i);
    }
    sorted[total] = nullptr;

    for (int axis = 0; axis < 3; axis++) {
        sortAxis = axis;
        qsort(sorted, total, sizeof(SEndpoint*), cmpEndpoints);
        // The start is an anchor below the smallest new key, or else the head. The remaining
        // endpoints are in ascending order, so cur never has to step back.
        SEndpoint* cur = embeddedOctree.findStart(axis, sorted[0]->key[axis]);
        if (!cur)
            cur = listHead[axis];
        // The tail sentinel sorts after every box endpoint, so the walks end.
        for (int i = 0; i < total; i++) {
            SEndpoint* e = sorted[i];
            while (endpointBefore(cur, e, axis))
                cur = cur->next[axis];
            linkBefore(*this, e, cur, axis);
        }
    }
    sweepHeap.freeMemory(sorted);
}

// On each axis the outward moves come before the inward ones. When a box goes from 0..1 to 5..6,
// its maximum moves to 6 first and its minimum then follows to 5. In the other order the minimum
// would stop at its own maximum, which already carries the new key but still sits at the old
// place, and the list could be left unsorted.
void CMultiBody::updateObject(int id, const float* aabb)
{
    CSweepAABB* box = &aabbs[id];
    // setBoxKeys overwrites the keys, so the old ones are kept for the removals: those ask whether
    // the boxes overlapped before the move, the additions whether they overlap now.
    uint32_t oldMin[3], oldMax[3];
    for (int axis = 0; axis < 3; axis++) {
        oldMin[axis] = box->minEnd.key[axis];
        oldMax[axis] = box->maxEnd.key[axis];
    }
    setBoxKeys(box, aabb);
    const uint32_t* newMin = box->minEnd.key;
    const uint32_t* newMax = box->maxEnd.key;
    SEndpoint* mn = &box->minEnd;
    SEndpoint* mx = &box->maxEnd;

    for (int axis = 0; axis < 3; axis++) {
        // Minimum moving down: passes maxima of boxes it may now overlap.
        SEndpoint* cur = mn->prev[axis];
        while (endpointBefore(mn, cur, axis)) {
            // The kind test has to come first, because sentinels and anchors share these lists and
            // have no owner. A pair met again on another axis does no harm, as addPair ignores one
            // already recorded.
            if (cur->kind == eEndpoint_Max && sweepKeysOverlap(newMin, newMax, cur->owner))
                addIfCandidate(*this, id, cur->owner->id);
            cur = cur->prev[axis];
        }
        if (cur != mn->prev[axis]) {
            unlink(*this, mn, axis);
            linkAfter(mn, cur, axis);
        }

        // Maximum moving up: passes minima of boxes it may now overlap.
        cur = mx->next[axis];
        while (endpointBefore(cur, mx, axis)) {
            if (cur->kind == eEndpoint_Min && sweepKeysOverlap(newMin, newMax, cur->owner))
                addIfCandidate(*this, id, cur->owner->id);
            cur = cur->next[axis];
        }
        if (cur != mx->next[axis]) {
            unlink(*this, mx, axis);
            linkBefore(*this, mx, cur, axis);
        }

        // Minimum moving up: passes maxima of boxes it no longer overlaps.
        cur = mn->next[axis];
        while (endpointBefore(cur, mn, axis)) {
            if (cur->kind == eEndpoint_Max && sweepKeysOverlap(oldMin, oldMax, cur->owner))
                removePair(id, cur->owner->id);
            cur = cur->next[axis];
        }
        if (cur != mn->next[axis]) {
            unlink(*this, mn, axis);
            linkBefore(*this, mn, cur, axis);
        }

        // Maximum moving down: passes minima of boxes it no longer overlaps.
        cur = mx->prev[axis];
        while (endpointBefore(mx, cur, axis)) {
            if (cur->kind == eEndpoint_Min && sweepKeysOverlap(oldMin, oldMax, cur->owner))
                removePair(id, cur->owner->id);
            cur = cur->prev[axis];
        }
        if (cur != mx->prev[axis]) {
            unlink(*this, mx, axis);
            linkAfter(mx, cur, axis);
        }
    }
    quadtree.addObject(box, true);
}

// Unlinking nulls the endpoints' links, so isLinked is false for the box until it is added again.
void CMultiBody::removeObject(int id)
{
    CSweepAABB* box = &aabbs[id];
    for (int axis = 0; axis < 3; axis++) {
        unlink(*this, &box->minEnd, axis);
        unlink(*this, &box->maxEnd, axis);
    }
    box->removeFromQuadtree();
    removePairsContainingId(id);
}
