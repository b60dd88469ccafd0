// CObstacleAvoid: an AI character's local obstacle grid.
//
// Around the character lies a square grid of 64 x 64 cells, each 2c wide
// (c = collision radius / 3). The grid is flooded from the navigation mesh
// (walkable cells with their floor height, blocked cells where no polygon
// lies under them, costly cells next to walls), the characters and physics
// objects nearby are put on it as costly cells, an A* search finds the
// cheapest 4-connected way to the point where the navigation path leaves
// the grid, and string pulling picks the farthest cell of that way the
// character can walk to in a straight line.
//
// Cell codes: 0xFF not examined, 0xEE walkable, 0x88 blocked, 0xCC costly.
// Cells with x or z outside 4..59 are never searched nor returned.
//
// The walkable layout is kept while the grid stays put (same origin,
// height within 8 feet); actors are put on at every solve. Actors are held
// by entity handle, so a grid never touches an actor that has been freed
// since the solve.
//
// The flood queue, the open heap and the sentinel node are statics shared
// by every grid: one solve runs at a time, on the main thread. One grid is
// embedded in each AI controller; a solve allocates nothing but the
// navigation mesh's fast search list.
#pragma once

#include <cstdint>

#include "engine/entity/entity_handle.h"
#include "engine/math/euler_angles.h"
#include "engine/math/vector.h"

class CActor;
class CCharacter;
class CDisplayList;
class CNavMesh;
struct SNavMeshPathQuery;

// The developer variable "Show OA path" (group "Base AI", registered by the
// game's start-up): the grid marks its way with spheres while it is on.
extern bool gShowOAPath;

class CObstacleAvoid {
public:
    static constexpr int kGridSize = 64;
    static constexpr int kCells = kGridSize * kGridSize;
    // The inner area: cells with x and z in kInnerMin..kInnerMax.
    static constexpr int kInnerMin = 4;
    static constexpr int kInnerMax = 59;
    static constexpr int kMaxObstacles = 200;

    static constexpr uint8_t kCellUnexamined = 0xFF;
    static constexpr uint8_t kCellWalkable = 0xEE;
    static constexpr uint8_t kCellBlocked = 0x88;
    static constexpr uint8_t kCellCostly = 0xCC;

    // Step costs: a plain cell, a cell next to a wall, the range under an
    // obstacle actor (highest at its centre).
    static constexpr float kPlainCost = 1.0f;
    static constexpr float kWallCost = 1000.0f;
    static constexpr float kActorMaxCost = 4000.0f;
    // A built origin that matches no grid: the next solve floods again.
    static constexpr int32_t kNoOrigin = INT32_MIN;

    struct SObstacleAvoidInput {
        SObstacleAvoidInput() { reset(); }
        void reset()
        {
            pathQuery = nullptr;
            owner = nullptr;
            radius = 1.5f;
            tolerance = 0.0f;
        }
        // The navigation path the grid follows: point 0 is the start.
        SNavMeshPathQuery* pathQuery;
        CCharacter* owner;
        float radius;
        // Cells within this horizontal distance of the target count as
        // reaching it (0: only the goal cell).
        float tolerance;
    };

    enum EStatus {
        eStatus_Free = 0,      // the way is free
        eStatus_Obstacle = 1,  // the way crosses costly cells: actor and distance say what and where
        eStatus_NoWay = 2,
    };

    struct SObstacleAvoidOutput {
        SObstacleAvoidOutput() { reset(); }
        void reset()
        {
            status = eStatus_Free;
            actor = nullptr;
            distance = 0.0f;
            point = CVector(0.0f, 0.0f, 0.0f);
        }
        int32_t status;
        // The actor in the way (null for a wall); valid until the next frame.
        CActor* actor;
        float distance;
        CVector point;
    };

    struct SSearchNode {
        int16_t cell;
        int16_t heapIndex;
        uint8_t state;     // 0 unvisited, 1 open, 2 closed, 3 excluded
        uint8_t goalFlag;  // 0, 1 within the goal tolerance, 2 the goal cell
        float f, g, h;
        SSearchNode* parent;
    };

    struct SObstacleRecord {
        CEntityHandle<CActor> actor;
        CVector position;
        CEulerAngles orientation;
    };

    struct SPolyLookup {
        CVector position;
        bool found;
        float height;
    };

    // Registers the grid with the navigation mesh's data-changed callbacks
    // (when there is a mesh and it has room).
    CObstacleAvoid();
    ~CObstacleAvoid();

    // Builds or updates the grid around the path's start and searches it.
    void solve(SObstacleAvoidInput& input, SObstacleAvoidOutput& output);
    // The next point along the last search's way from the owner's current
    // position; false when the grid must be solved again.
    bool getNextDestination(SObstacleAvoidOutput& output);

    // Steps of solve.
    void setup(const CVector& centre);
    void putObstaclesOnGrid(int sx, int sz);
    void search(int sx, int sz, int gx, int gz, SObstacleAvoidInput& input, SObstacleAvoidOutput& output);
    // One step of a walk along the segment from..to through the cells:
    // false (with *outPoint = to) when `to` lies in cell (x, z); else the
    // next cell and the crossing point.
    bool nextVoxelOnLineSeg(int x, int z, const CVector& from, const CVector& to, int* outX, int* outZ,
                            CVector* outPoint) const;

    void addDebugToDisplayList(CDisplayList& list);
    // The navigation mesh's data-changed callback: every polygon lookup is
    // made again.
    static void navMeshChangedCallback(void* grid);

    // Empties the shared queue and heap (tests run solves back to back).
    static void resetSharedWorkAreas();

    // Readers for the AI's debug output and the tests.
    uint8_t cellCode(int x, int z) const { return grid[x + kGridSize * z]; }
    float cellCostAt(int x, int z) const { return cellCost[x + kGridSize * z]; }
    CActor* cellActorAt(int x, int z) const;
    // The cell of a world point: floor(64 x (p - minimum) / size).
    void cellOf(const CVector& p, int* x, int* z) const;
    CVector cellCentre(int x, int z) const;
    static bool isInner(int x, int z) { return x >= kInnerMin && x <= kInnerMax && z >= kInnerMin && z <= kInnerMax; }
    const SSearchNode* getBestNode() const { return bestNode; }
    bool hasSentinelBest() const { return bestNode == &sSentinel; }
    int getObstacleCount() const { return obstacleCount; }
    int getBuiltOriginX() const { return builtOrigin[0]; }
    const CVector& getGridMin() const { return gridMin; }
    const CVector& getGridMax() const { return gridMax; }
    float getCellHalfSize() const { return cellHalfSize; }
    const CVector& getTargetPoint() const { return targetPoint; }
    const CVector& getGridGoal() const { return gridGoal; }
    // How many polygon searches the flood made (the rest came from the
    // lookup cache).
    int getPolySearchCount() const { return polySearches; }

private:
    void pushHeap(SSearchNode* node);
    SSearchNode* popHeap();
    void moveUpHeap(int index);
    void restoreWalkableLayout();
    void floodWalkableLayout(int sx, int sz, int component, int layer);
    void putActorsOnGrid();

    uint8_t grid[kCells];
    CEntityHandle<CActor> cellActor[kCells];
    float cellHeight[kCells];
    float cellCost[kCells];
    SSearchNode nodes[kCells];
    float gridHeight;
    CVector gridSize;
    CVector gridMin, gridMax;
    SObstacleRecord obstacles[kMaxObstacles];
    int32_t obstacleCount;
    CCharacter* owner;
    float radius;
    float cellHalfSize;
    SSearchNode* bestNode;
    CVector targetPoint;
    CVector gridGoal;
    int32_t goalCell[2];
    SPolyLookup lookupCache[kCells];
    int32_t builtOrigin[2];
    int32_t currentOrigin[2];
    uint8_t walkableLayout[kCells];
    float lastCentreHeight;
    bool callbackRegistered;
    int32_t polySearches;
    // Path point 1 of the last solve: the hero is widened only ahead of it.
    CVector aheadPoint;
    // The mesh the callback was registered with.
    CNavMesh* registeredMesh;

    // Shared by every grid.
    static int16_t sQueue[kCells];
    static int32_t sQueueStart, sQueueEnd;
    static SSearchNode* sHeap[kCells + 1];  // 1-based
    static int32_t sHeapCount;
    static SSearchNode sSentinel;

    CObstacleAvoid(const CObstacleAvoid&) = delete;
    CObstacleAvoid& operator=(const CObstacleAvoid&) = delete;
};
