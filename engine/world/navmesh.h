// The level's navigation mesh (gNavMesh) and path solving over it.
//
// Convex polygons (at most 12 corners) over the walkable, flyable and
// swimmable space, joined along shared edges and grouped into named parts
// that scripts switch off or give another terrain. The mesh is read from the
// level set's navigation block; it answers which polygon lies closest to a
// point (through a compact list of polygon records and a most-recently-used
// cache of found polygons) and solves paths: A* over the polygon graph, a
// string-pulled path that keeps an agent's radius from the corridor's sides,
// and a relaxation away from blocking edges.
//
// Terrain masks: bit 1 land, 2 air, 4 sea; higher bits of a part's terrain
// must be shared by a query's. Searches and solves keep their working state
// in the polygons and the mesh, so they run on the main thread, one at a
// time.
#pragma once

#include <cstdint>

#include "engine/core/qm_staticheap.h"
#include "engine/core/qmarray.h"
#include "engine/math/box3d.h"
#include "engine/math/vector.h"

class CInStream;

constexpr int kNavTerrainLand = 1;
constexpr int kNavTerrainAir = 2;
constexpr int kNavTerrainSea = 4;
constexpr int kNavTerrainLowBits = 7;
constexpr int kNavDestSlots = 16;
constexpr int kNavMaxPolyVerts = 12;
constexpr int kNavMaxPartLinks = 4;
constexpr int kNavMaxPathPoints = 64;
constexpr int kNavMaxCorridor = 64;
constexpr int kNavMaxForbidden = 16;
constexpr float kNavNoDistance = 2147483648.0f;
constexpr float kNavMaxClearance = 10.0f;

// Whether a part terrain serves a query terrain: a shared low bit, and a
// shared high bit when the part has any.
inline bool navTerrainEligible(int32_t partTerrain, int32_t queryTerrain)
{
    if (((partTerrain & queryTerrain) & kNavTerrainLowBits) == 0)
        return false;
    const int32_t high = partTerrain & ~kNavTerrainLowBits;
    return high == 0 || (high & queryTerrain) != 0;
}

// The search record at the start of every polygon.
struct SNavObject {
    float totalCost = 0.0f;
    float costSoFar = 0.0f;
    float estimate = 0.0f;
    int32_t searchState = 0;  // 0 untouched, 1 open, 2 closed
    SNavObject* parent = nullptr;
};

struct SNavPoly : SNavObject {
    SNavPoly() { setDefaults(); }
    void setDefaults();

    float destDistance[kNavDestSlots];
    SNavPoly* destNext[kNavDestSlots];
    int32_t heapIndex;
    int32_t numVerts;
    int32_t verts[kNavMaxPolyVerts + 1];  // entry numVerts repeats entry 0
    SNavPoly* neighbours[kNavMaxPolyVerts];
    int32_t edges[kNavMaxPolyVerts];
    int32_t component;
    CVector center;
    CVector normal;
    float minX, maxX, minZ, maxZ, minY, maxY;
    float altMin, altMax;
    CVector lowerNormal, upperNormal;
    float lowerPlaneD, upperPlaneD;
    int32_t part;
    HeapNode<SNavPoly*>* cacheNode;
};

// One shared edge: the largest agent radius of each terrain mask 1..7 that
// crosses it.
struct SNavEdge {
    float defaultClearance[7];
    float clearance[7];
};

struct SNavPartInfo {
    SNavPartInfo();

    int32_t nameHash;
    uint8_t enabled;
    CBoundingBox3D bounds;
    int32_t defaultTerrain, terrain;
    float costFactor, defaultCostFactor;
    int32_t numLinks;
    // Words 0..3 from the file, 4..6 runtime copies of 1..3, 7 cleared by
    // reset; kept as read.
    int32_t links[kNavMaxPartLinks][8];
};

struct SNavComponent {
    CVector destinations[kNavDestSlots];
};

// The closest-polygon query: inputs, then results.
struct SFindClosestPolyInfo {
    SFindClosestPolyInfo();
    void resetResults();

    static float defaultHDistTol;
    static float defaultVDistBelowPolyTol;
    static float defaultVDistAbovePolyTol;
    static float defaultVDistAboveAltBoundsTol;
    static float defaultVDistBelowAltBoundsTol;

    CVector point;
    float hDistTol;
    float vDistBelowPolyTol, vDistAbovePolyTol;
    float vDistAboveAltBoundsTol, vDistBelowAltBoundsTol;
    int32_t component;
    int32_t terrain;
    uint8_t useAltBounds;

    CVector closestPoint;
    float hDist;
    float vOffset;
    float distSq;
    SNavPoly* poly;
    CVector edgeStart, edgeEnd;
};

// The language's terrain switches ("STerrainTypeInfo"): 32-bit booleans.
struct STerrainTypeInfo {
    int32_t land;
    int32_t air;
    int32_t sea;
    static void initClass();
};
static_assert(sizeof(STerrainTypeInfo) == 12, "script layout");

enum ESolveStatus {
    eSolveStatus_Solved = 0,
    eSolveStatus_NoPath = 1,
    eSolveStatus_NoStartPoly = 2,
    eSolveStatus_NoGoalPoly = 3,
    eSolveStatus_NoStartOrGoalPoly = 4,
    eSolveStatus_DifferentComponents = 5,
    eSolveStatus_NoDestination = 6,
};

struct SNavMeshPathQuery {
    SNavMeshPathQuery() { setDefaults(); }
    void setDefaults();
    // Sum of the 3D lengths of the path's segments.
    float computePathLength() const;

    static float defaultDesiredRadius;
    static float defaultMinimumRadius;

    int32_t mode;  // 0 search, 1 follow precomputed destinations
    uint8_t polysOnly;
    CVector start, goal;
    SFindClosestPolyInfo findInfo;
    float desiredRadius;
    float minimumRadius;
    float maxCorridorLength;
    int32_t destSlot;
    int32_t forbidden[kNavMaxForbidden][2];  // fromPart, toPart
    int32_t numForbidden;
    int32_t status;
    CVector path[kNavMaxPathPoints];
    int32_t numPathPoints;
    SNavPoly* corridor[kNavMaxCorridor];
    int32_t numCorridorPolys;
    CVector portals[kNavMaxCorridor][2];
    CVector startSnap, goalSnap;
};

struct STerminalEdge {
    CVector a, b;
    CVector closestPoint;
    float distSq;
};

struct STerminalEdgeQuery {
    STerminalEdgeQuery() : results(0, 2147483647) {}
    CVector position;
    CBoundingBox3D box;
    float maxDist = 0.0f;
    int32_t terrain = 0;
    uint8_t flag = 0;
    Array<STerminalEdge> results;
};

class CNavMesh {
public:
    struct SFastSearchPolyList {
        int32_t count = 0;
        uint8_t* data = nullptr;  // ourMalloc2 block of records
        int32_t bytes = 0;
        ~SFastSearchPolyList();
    };

    static constexpr int kMaxCallbacks = 24;
    static constexpr int kMaxQueuedParts = 16;
    static constexpr int kPolyCacheSize = 1024;

    CNavMesh();
    ~CNavMesh();

    // Reads the mesh (after the block's version), computes its runtime data
    // and resets. False, with the mesh empty and a warning, when memory ran
    // out, when a count or an index is out of range, or when the block ends
    // early (then *truncated, when given, is set: the file is bad).
    bool loadBinary(CInStream& in, bool* truncated = nullptr);
    bool initializeMemory(int verts, int polys, int components);
    void freeMemory();
    void empty();
    void reset();
    int getMemoryUsage() const;

    SFastSearchPolyList* buildFastSearchPolyList(const CBoundingBox3D* box);
    // -1 not eligible, -2 too far or not better, 1 accepted, 2 accepted with
    // the point inside.
    int getClosestPointOnPoly(const SNavPoly* poly, SFindClosestPolyInfo& info);
    bool findClosestPoly(SFindClosestPolyInfo& info, SFastSearchPolyList* list);
    bool findClosestPolyFast(SFindClosestPolyInfo& info, SFastSearchPolyList* list);
    bool findClosestPoly(SFindClosestPolyInfo& info);
    bool findClosestPoly(const CVector& point, float hDistTol, int component, SNavPoly** poly, CVector* closestPoint,
                         int terrain, bool useAltBounds, CVector* edgeStart, CVector* edgeEnd, float unused);
    CVector embedPointInPoly(const CVector& point, SNavPoly* poly, float margin, bool useAltBounds);

    void calculateRuntimePolyData();
    void recalculateClearances();
    bool addRuntimeDataChangedCallback(void (*callback)(void*), void* argument);
    bool removeRuntimeDataChangedCallback(void (*callback)(void*), void* argument);
    void setPartTerrainTypeByName(const char* name, STerrainTypeInfo* info);
    void enablePartByName(const char* name, bool enable);
    bool getPartEnabledByName(const char* name) const;
    SNavPartInfo* findPartByName(const char* name) const;

    // Path solving.
    void solve(SNavMeshPathQuery* query);
    void solvePolys(SNavMeshPathQuery* query);
    void solvePolysMainLoopWithForbiddenTransition(SNavMeshPathQuery* query, SNavPoly* start, SNavPoly* goal);
    void solvePolysPrecomputed(SNavMeshPathQuery* query);
    bool extractEdges(SNavMeshPathQuery* query);
    bool buildShortestPath(SNavMeshPathQuery* query);
    bool buildShortestPath3D(SNavMeshPathQuery* query);
    bool buildShortestPathIterative(SNavMeshPathQuery* query);
    bool findTerminalEdgesInBox(STerminalEdgeQuery* query) const;
    bool findClosestTerminalEdge(STerminalEdgeQuery* query) const;
    void calculateEdgeClearance(const SNavPoly& a, const SNavPoly& b, const CVector& e0, const CVector& e1,
                                SNavEdge* edge);
    static bool compFuncAStar(SNavObject* x, SNavObject* y);

    static void initClass();

    const CVector& vertex(const SNavPoly& poly, int entry) const { return verts[poly.verts[entry]]; }
    int polyIndex(const SNavPoly* poly) const { return static_cast<int>(poly - polys); }

    CVector* verts = nullptr;
    int vertCapacity = 0, numVerts = 0;
    SNavPoly* polys = nullptr;
    int polyCapacity = 0, numPolys = 0;
    SNavComponent* components = nullptr;
    int componentCapacity = 0, numComponents = 0;
    SNavPartInfo* parts = nullptr;
    int numParts = 0;
    SNavEdge* edges = nullptr;
    int edgeCapacity = 0, numEdges = 0;

    struct SCallback {
        void (*function)(void*);
        void* argument;
    };
    SCallback callbacks[kMaxCallbacks];
    int numCallbacks = 0;

    uint8_t runtimeDataChanged = 0;
    SNavPartInfo* changedParts[kMaxQueuedParts];
    int numChangedParts = 0;

    int heapCapacity = 0, heapSize = 0;
    SNavPoly** heap = nullptr;  // 1-based
    bool (*heapCompare)(SNavObject*, SNavObject*) = compFuncAStar;

    SFastSearchPolyList* fastList = nullptr;
    StaticHeap<SNavPoly*, kPolyCacheSize> polyCache;

private:
    enum { kLoaded, kTruncated, kBadData, kOutOfMemory };
    int readBlock(CInStream& in);
    void partChanged(SNavPartInfo* part);
    void rebuildFastList();
    void cacheFoundPoly(SNavPoly* poly);
    // A* open heap over polys (1-based).
    void heapPush(SNavPoly* poly);
    SNavPoly* heapPop();
    void heapMoveUp(int index);
    void heapSwap(int i, int j);
    bool buildShortestPathCommon(SNavMeshPathQuery* query, bool altitude);

    CNavMesh(const CNavMesh&) = delete;
    CNavMesh& operator=(const CNavMesh&) = delete;
};

// Whether the segments a0-a1 and b0-b1 cross in the x-z plane (touching ends
// and parallel segments do not); hit and t (the parameter on a) may be null.
bool lineSegIntersectXZ(const CVector& a0, const CVector& a1, const CVector& b0, const CVector& b1, CVector* hit,
                        float* t);

extern CNavMesh* gNavMesh;

// Fills the game loop's AI entries and the level preparation's navigation
// entry (gNavMesh, gObstacleAvoidance). Called by the program's start-up.
void installWorldNavigationServices();
void uninstallWorldNavigationServices();
