// CSweepObjects: the one sweep-and-prune structure of the main physics world
// (ourSweepObjects, reached through gSweepObjects).
//
// Every eligible geom of the sweep space owns a slot (at most 1024). Its box
// is held as two endpoints, each linked into three sorted endpoint lists
// (one per axis) at once; the lists run between a head and a tail sentinel
// and hold the anchors of the embedded octree. The multi-body keeps them
// sorted by (key, rank): equal keys order a minimum before an anchor before
// a maximum, so that list order agrees with the inclusive overlap test
// (touching boxes overlap). The pair manager holds exactly the overlapping
// pairs that pass the pair candidacy rules, updated incrementally as
// endpoints pass each other; new boxes find their first pairs through the
// quadtree. Box coordinates become sortable keys (sweep_key.h).
//
// Temporary lists come from the sweep heap under its lock. Everything else
// is preallocated. Main thread only.
#pragma once

#include "engine/physics/contact_material.h"
#include "engine/physics/pair_manager.h"
#include "engine/physics/space.h"

#include <cstdint>

class CBoundingBox3D;
struct CSweepAABB;

const int kSweepMaxGeomPairs = 4000;
const int kSweepMaxSetGeoms = 1024;
const uint16_t kSweepFreeBoxId = 0xFFFF;
const int kSweepIslandStampStart = 3;

enum EEndpointKind {
    eEndpoint_Min = 0,
    eEndpoint_Max = 1,
    eEndpoint_Anchor = 2,
    eEndpoint_Sentinel = 3,
};

// One end of a box on all three axes at once.
struct SEndpoint {
    uint32_t key[3];
    SEndpoint* prev[3];
    SEndpoint* next[3];
    CSweepAABB* owner;  // null for anchors and sentinels
    int8_t kind;        // EEndpointKind
};

// Order of endpoints with equal keys: minimum, anchor or sentinel, maximum.
inline int endpointRank(const SEndpoint* e) { return e->kind == eEndpoint_Min ? 0 : (e->kind == eEndpoint_Max ? 2 : 1); }

// Whether a sorts before b on the axis.
inline bool endpointBefore(const SEndpoint* a, const SEndpoint* b, int axis)
{
    return a->key[axis] < b->key[axis] || (a->key[axis] == b->key[axis] && endpointRank(a) < endpointRank(b));
}

struct CSweepAABB {
    SEndpoint minEnd;
    SEndpoint maxEnd;
    CSweepAABB* nodeNext;  // object list of the quadtree node that holds the box
    CSweepAABB* nodePrev;
    int16_t node;          // that node, -1 when in none
    uint16_t id;           // slot id, kSweepFreeBoxId while free

    // Unlinks the box from its quadtree node.
    void removeFromQuadtree();
};

// Inclusive three-axis key overlap (touching counts).
inline bool sweepKeysOverlap(const uint32_t* minA, const uint32_t* maxA, const CSweepAABB* b)
{
    for (int i = 0; i < 3; i++)
        if (minA[i] > b->maxEnd.key[i] || b->minEnd.key[i] > maxA[i])
            return false;
    return true;
}

class CMultiBody : public CPairManager {
public:
    SEndpoint* listHead[3];
    SEndpoint headSentinel;
    SEndpoint tailSentinel;
    CSweepAABB* aabbs;

    // Empties the three lists to the two sentinels.
    void installSentinels();
    // Adds the boxes of n geoms whose slots are already taken.
    void addObjects(dxGeom** geoms, int n);
    // The box of slot id moved to aabb (min x, max x, min y, max y, min z, max z).
    void updateObject(int id, const float* aabb);
    void removeObject(int id);
    // Single sorted insertion from the list head.
    void insertEndpoint(SEndpoint* e, int axis);

private:
    void findFirstPairs(CSweepAABB* box, dxGeom** batch, int batchCount);
};

struct SSweepSlot {
    dxGeom* geom;
    uint8_t inUse;
};

class CSweepObjects {
public:
    dxGeom* geomPairs[kSweepMaxGeomPairs][2];
    dxGeom* setCollideGeoms[kSweepMaxSetGeoms];
    void* setTriListList;
    void* setGeomTriList;
    int32_t objectCount;
    int32_t freeSlot;
    int32_t slotLink[kSweepMaxObjects];  // next free slot, -1 at the end, -2 in use
    SSweepSlot slots[kSweepMaxObjects];
    CMultiBody multiBody;
    int32_t islandStamp;
    CSweepAABB boxes[kSweepMaxObjects];

    CSweepObjects();

    // Gives the sweep heap its buffer (game start).
    void init();
    // Empties the sweep (level unload).
    void reset();
    // Adds one geom; returns 1.
    int addObject(dxGeom* g);
    // Takes slots for up to n geoms (fewer when the sweep is nearly full)
    // and adds their boxes; the caller holds the sweep heap lock.
    void addObjectsLocked(dxGeom** geoms, int n);
    // 1 and *slotId = -1 when it named a slot in use, else -2.
    int removeObject(int* slotId);
    void collidePair(int a, int b);
    int collideGeoms();
    // While collideGeoms hands out its pairs: the pairs not yet handed out
    // that hold g are dropped (g is leaving the space).
    void dropPendingPairs(const dxGeom* g);
    // The level-set collisions and island walk (set_sweep.cpp).
    // Collides the first n gathered geoms with the set geom; returns 1.
    int collideGeomSet(int n);
    // Visits one geom of an island walk: 1 when the walk goes on through it.
    int processIslandGeom(int id, bool collideWithSet);
    // Wakes everything connected to the geom in slot id through pairs.
    void activateIslandRecursive(int id, bool collideWithSet);
    // Builds the quadtree over the level's bounding box and the embedded
    // octree, which seeds the endpoint lists with sentinels and anchors.
    void initQuadtree(const CBoundingBox3D& levelBox);
    void freeQuadtree();

    bool slotInUse(int id) const { return id >= 0 && id < kSweepMaxObjects && slots[id].inUse && slots[id].geom; }
    // The geoms that the pair list holds as overlapping g (the partners of
    // its slot), at most maxCount, written to out; 0 while g has no slot.
    int findOverlappingGeoms(const dxGeom* g, dxGeom** out, int maxCount) const;
    // Both slots hold geoms whose category and collide bits match both ways
    // and whose bodies differ.
    bool isPairCandidate(int a, int b) const;

private:
    void resetSlotsAndPairs();
};

extern CSweepObjects* gSweepObjects;
extern int geomPairCount;
extern NearCallback sweepCallback;
extern SPhysicsContext sweepData;
extern int sortAxis;

// The pair rules of a collide: at least one awake body, different bodies,
// both enabled, category and collide bits both ways, both filters agree.
// A conveyor-material first geom is swapped to second. False to skip.
bool sweepPairPasses(dxGeom*& g1, dxGeom*& g2);

// Sort order of two endpoint pointers on sortAxis: -1, 0 or 1.
int cmpEndpoints(const void* a, const void* b);
