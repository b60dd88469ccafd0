// Local obstacle avoidance: the voxel grid laid in front of an agent
// (CVoxelGrid) and the module that steers agents round the actors in their
// way (CObstacleAvoidance, gObstacleAvoidance), with its per-agent cache.
//
// The grid is 32 x 32 cells of 1.0 in its own frame (x across, y up, z
// forward), placed and tilted to the ground for each request. Actors'
// footprints and wall triangles are drawn into it as blocked cells (a stamp
// per placement makes old blocking data stale without clearing), a grid A*
// finds a cell path, which is cut to a few hops and checked with swept
// spheres against the drawn actors and the world. The working arrays are
// statics shared by the grid and the module, so one request is solved at a
// time, on the main thread.
#pragma once

#include <cstdint>

#include "engine/core/qm_staticheap.h"
#include "engine/math/dirmat.h"
#include "engine/math/vector.h"

class CActor;
struct SCollisionTri;

// One avoidance request.
class CObsAvoidQuery {
public:
    CObsAvoidQuery() { reset(); }
    void reset();
    // Moves the start (keeping the previous one when it changes in x or z);
    // true, with 0x4000 in flags, when it lies beyond the tolerances of
    // startRef.
    bool setStart(const CVector& p, float hTol, float vTol);
    // Sets the goal; true, with flags cleared, when it lies beyond the
    // tolerances of goalRef.
    bool setGoal(const CVector& p, float hTol, float vTol);
    // Whether the agent has arrived at p (or passed it on its last move).
    bool haveReached(const CVector& p) const;
    // The request code: the low 16 bits of flags without 0x4000.
    int getPFResult() const { return flags & 0xFFFF & ~0x4000; }
    CVector getStart() const { return start; }
    CVector getGoal() const { return goal; }

    static constexpr int32_t kCodeAllowSubstitute = 0x20;
    static constexpr int32_t kStartMoved = 0x4000;
    static constexpr uint32_t kResultNotFree = 0x80000000u;
    static constexpr uint32_t kResultActors = 0x20000000u;
    static constexpr uint32_t kResultSubstitute = 0x40000000u;

    CActor* owner;
    float avoidDistance;
    CVector start, goal, target;
    CVector prevStart;
    CVector startRef, goalRef;
    int32_t flags;
    CActor* blocker;
};

// The working arrays of the grid and the module.
class COABase {
public:
    enum EVoxelNeighbour {
        eVoxel_N = 0,   // dz +1
        eVoxel_NE = 1,  // dz +1, dx +1
        eVoxel_E = 2,
        eVoxel_SE = 3,
        eVoxel_S = 4,
        eVoxel_SW = 5,
        eVoxel_W = 6,
        eVoxel_NW = 7,
    };
    static constexpr int kGridSize = 32;
    static constexpr int kCells = kGridSize * kGridSize;
    static constexpr int kMaxPath = 32;
    static constexpr int kMaxActors = 32;
    // The open heap holds every cell: a search never has more open.
    static constexpr int kHeapSize = kCells;

    // The direction from cell a to cell b, -1 when they are not adjacent.
    static int getNeighbouringRelation(int16_t a, int16_t b);
    static bool isValidVoxelRelation(int r) { return r >= 0 && r <= 7; }
    static void resetStatics();

    static class CVoxelGrid* sActiveInstance;
    static CObsAvoidQuery* sActiveOAQuery;
    static int16_t heapVoxels[kHeapSize];
    static int16_t numVoxelsOnHeap;
    static int16_t collPathVoxels[kMaxPath];
    static int16_t numVoxelsInPath;
    static CVector collPathHops[kMaxPath];
    static int16_t collHopIndexes[kMaxPath];
    static int16_t numHopsInPath;
    static CActor* collActors[kMaxActors];
    static int16_t numActors;
};

extern const CVector kAIDefCharacterCenter;

class CVoxelGrid : public COABase {
public:
    struct SVoxel {
        uint16_t occupancyStamp;
        uint16_t searchStamp;
        int16_t parent;
        int16_t heapIndex;
        float zCost;  // 1.0 blocked; read as 0 when the stamp is stale
        float total, costSoFar, estimate;
    };

    CVoxelGrid() { reset(); }
    void reset();
    void setup(const CVector& origin, const CEulerAngles& orient);
    // Places the grid without the ground probes (pitch, yaw and roll as
    // given, clamped); setup's last step.
    void place(const CVector& origin, float pitch, float yaw, float roll);

    CVector w2b(const CVector& w) const;
    CVector b2w(const CVector& g) const;
    CVector getVoxelPosInGridFrame(int16_t cell) const;
    CVector getVoxelPosInWorldFrame(int16_t cell) const;
    int16_t getVoxelForPoint(const CVector& w) const;
    CVector projectPointOnGrid(const CVector& w) const;
    static bool isValidIndexInGrid(int16_t cell) { return cell >= 0 && cell < kCells; }
    float getZCostOfVoxel(int16_t cell) const;
    // Blocks one cell (current stamp).
    void blockVoxel(int16_t cell);

    bool insert(const SCollisionTri& triangle);
    int computeConvexHull(CActor* actor, CVector* points, int maxPoints);
    bool solve(int16_t start, int16_t goal);
    int16_t findSafeVoxelAlongPath(int16_t cell, bool stopAtFirstWorse);
    unsigned int solve(CVector& waypoint);
    unsigned int mapActorToPFQueryResult(const CActor*) const { return 0xA0000000u; }

    // Frame: origin and R (rows as built from the angles).
    CVector origin;
    float rot[3][3];
    CEulerAngles orient;
    SVoxel cells[kCells];
    uint16_t setupStamp;
    uint16_t openStamp;
    uint16_t closedStamp;

private:
    // Heap of cell indices ordered by total, then index.
    bool heapLess(int16_t a, int16_t b) const;
    void heapPush(int16_t cell);
    int16_t heapPop();
    void heapMoveUp(int position);
    void heapSwap(int i, int j);
    // Sweeps a sphere of radius 1.5 from `from` to `to`: against the drawn
    // actors' boxes first when testActors (a hit sets *hitActor), then the
    // world, whose hit triangle is drawn into the grid. True on a hit.
    bool sweepWorld(const CVector& from, const CVector& to, bool testActors, bool* hitActor);
};

class CObstacleAvoidance {
public:
    struct SCachedQueryResult {
        CActor* owner;
        int32_t flags;
        CVector goal;
        CVector waypoint;
        CActor* blocker;
        float timeToLive;
    };
    static constexpr int kCacheSize = 32;

    CObstacleAvoidance();
    ~CObstacleAvoidance();

    CVector solve(CObsAvoidQuery& query);
    void process(float dt);
    void reset();
    static bool findActorsInVicinity_callback(CActor* actor);

    CVoxelGrid collInstances;
    StaticHeap<SCachedQueryResult, kCacheSize> collCache;

private:
    // Draws an actor's footprint into the grid; false when it lies off it.
    bool drawActor(CActor* actor);
};

extern CObstacleAvoidance* gObstacleAvoidance;
