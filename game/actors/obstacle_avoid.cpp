// The AI's local obstacle grid (see obstacle_avoid.h): set-up, the flood
// from the navigation mesh, the actors on the grid, the A* search and the
// string pulling.
#include "game/actors/obstacle_avoid.h"

#include <cmath>
#include <cstring>

#include "engine/entity/actor.h"
#include "engine/entity/entity_registry.h"
#include "engine/game/editortools.h"
#include "engine/game/editortools_prims.h"
#include "engine/game/heroes.h"
#include "engine/math/box3d.h"
#include "engine/math/mathutil.h"
#include "engine/math/xform.h"
#include "engine/render/display_list.h"
#include "engine/world/navmesh.h"
#include "engine/world/portal_set.h"
#include "game/actors/ai_controller.h"
#include "game/actors/character.h"

// Plans a short detour for an AI character on a 64 x 64 grid of square cells laid around the start
// of its navigation path. solve trims the path to what the grid can hold, setup places the grid,
// the flood or a saved layout marks the walkable cells, and actors are stamped on top as costly
// cells. search then runs A* to the trimmed goal, and getNextDestination pulls the route straight
// and answers one point to walk to. The queue, heap and sentinel are static and shared by all
// instances, so two solves must not overlap. The nodes hold the flood's visited marks first and
// the search state afterwards.
bool gShowOAPath = false;

int16_t CObstacleAvoid::sQueue[kCells];
int32_t CObstacleAvoid::sQueueStart = 0;
int32_t CObstacleAvoid::sQueueEnd = 0;
// The heap counts from 1, so that the parent of slot i is i / 2 and its children are 2i and 2i +
// 1; slot 0 stays unused, hence the extra element.
CObstacleAvoid::SSearchNode* CObstacleAvoid::sHeap[kCells + 1];
int32_t CObstacleAvoid::sHeapCount = 0;
// Stands for "no goal reached" in bestNode, which keeps that result apart from the null of a grid
// that has not been searched yet.
CObstacleAvoid::SSearchNode CObstacleAvoid::sSentinel = {};

namespace {

// Path points farther above or below than this end the grid's part of it.
constexpr float kMaxPathStep = 8.0f;
// A moved grid of this height difference floods again.
constexpr float kRebuildHeight = 8.0f;
// Neighbouring cells farther apart in height than this are not joined.
constexpr float kMaxClimb = 2.0f;
// Polygon lookups: vertical tolerances and the cache's matching distances.
constexpr float kLookupVTol = 5.0f;
// A cached lookup is reused within 0.1 horizontally but within 5 vertically, since the height a
// cell is asked at depends on the neighbour the flood came from.
constexpr float kLookupCacheH = 0.1f;
constexpr float kLookupCacheV = 5.0f;
// How far the grid box reaches below and above its floors for actors.
constexpr float kBoxBelow = 1.0f;
constexpr float kBoxAbove = 6.0f;
// The fast search list reaches this far above and below the grid box.
constexpr float kFastListVSlack = 32.0f;
// Height of the ray that tests whether an actor stands over a cell.
constexpr float kActorRayHeight = 6.0f;
// Obstacles farther than this from the owner are not checked for moves.
constexpr float kObstacleCheckDist = 16.0f;
constexpr float kObstacleMoveTol = 1.0f;
// In radians, about 5 degrees, tested separately on pitch, heading and bank.
constexpr float kObstacleTurnTol = 0.0872665f;
constexpr float kPathSphereRadius = 0.5f;
constexpr const char* kObstacleClasses = "CCharacter|CPhysicsObject|CBoneSimActor";
// Cells stepped at most along one string-pulling line (a line across the
// grid crosses fewer than 2 x 64).
constexpr int kMaxLineSteps = 2 * CObstacleAvoid::kGridSize + 2;

// The navigation component and layer the owner's AI searches on: the
// component under the owner (-1 any), the controller's layer.
void ownerComponentAndLayer(CCharacter* owner, int* component, int* layer)
{
    *component = -1;
    *layer = kNavTerrainLand;
    // An owner without an AI controller keeps the defaults: any component, on the land layer.
    if (CAiControllerBase* ai = owner->getAiController()) {
        *component = ai->getComponent(false);
        *layer = ai->getNavigationLayer();
    }
}

bool isFiniteVector(const CVector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// floor(v) as an int, or INT32_MIN when it lies outside the int range.
int32_t floorToInt(float v)
{
    const float f = std::floor(v);
    // The limits are the largest float magnitude below 2^31, so the cast cannot overflow. Written
    // as a negated range test because NaN fails both comparisons and so returns INT32_MIN too.
    if (!(f >= -2147483520.0f && f <= 2147483520.0f))
        return INT32_MIN;
    return static_cast<int32_t>(f);
}

// The mask gives 0 to 63 for negative cells as well, where % would give a negative index: -1
// becomes 63.
int positiveMod64(int32_t v) { return static_cast<int>(v & 63); }

}  // namespace

CObstacleAvoid::CObstacleAvoid()
    : gridHeight(0.0f), gridSize(0.0f, 0.0f, 0.0f), gridMin(0.0f, 0.0f, 0.0f), gridMax(0.0f, 0.0f, 0.0f),
      obstacleCount(0), owner(nullptr), radius(0.0f), cellHalfSize(0.0f), bestNode(nullptr),
      targetPoint(0.0f, 0.0f, 0.0f), gridGoal(0.0f, 0.0f, 0.0f), lastCentreHeight(0.0f), callbackRegistered(false),
      polySearches(0), aheadPoint(0.0f, 0.0f, 0.0f), registeredMesh(nullptr)
{
    std::memset(grid, kCellUnexamined, sizeof grid);
    std::memset(walkableLayout, kCellUnexamined, sizeof walkableLayout);
    for (int i = 0; i < kCells; ++i) {
        cellHeight[i] = 0.0f;
        cellCost[i] = kPlainCost;
        nodes[i] = SSearchNode{};
        nodes[i].cell = static_cast<int16_t>(i);
        // An empty slot is marked by a position far from any ordinary cell centre, so the distance
        // test in the flood misses and the mesh is asked.
        lookupCache[i].position = kMaxVector;
        lookupCache[i].found = false;
        lookupCache[i].height = 0.0f;
    }
    goalCell[0] = goalCell[1] = 0;
    // No layout has been built yet, so the first solve floods instead of restoring one.
    builtOrigin[0] = builtOrigin[1] = kNoOrigin;
    currentOrigin[0] = currentOrigin[1] = 0;
    if (gNavMesh && gNavMesh->addRuntimeDataChangedCallback(&CObstacleAvoid::navMeshChangedCallback, this)) {
        callbackRegistered = true;
        // The mesh is remembered because gNavMesh may name another one by the time of destruction,
        // and the callback must be removed from the mesh that holds it.
        registeredMesh = gNavMesh;
    }
}

CObstacleAvoid::~CObstacleAvoid()
{
    // A mesh destroyed before the grid has cleared gNavMesh.
    if (callbackRegistered && gNavMesh == registeredMesh)
        gNavMesh->removeRuntimeDataChangedCallback(&CObstacleAvoid::navMeshChangedCallback, this);
}

// Empties the queue and heap through their counters alone; the old entries stay in the arrays but
// are not read, since each reader stops at its counter.
void CObstacleAvoid::resetSharedWorkAreas()
{
    sQueueStart = sQueueEnd = 0;
    sHeapCount = 0;
    sSentinel = SSearchNode{};
}

void CObstacleAvoid::navMeshChangedCallback(void* argument)
{
    CObstacleAvoid* self = static_cast<CObstacleAvoid*>(argument);
    // Only the polygon answers are dropped here, so the next flood asks the changed mesh again.
    for (SPolyLookup& slot : self->lookupCache)
        slot.position = kMaxVector;
}

// The caller must pass x and z within the grid, as the index is not checked.
CActor* CObstacleAvoid::cellActorAt(int x, int z) const { return cellActor[x + kGridSize * z].ptr(); }

// Maps a world point to its cell by x and z; the height plays no part. With a cell side of 1 and
// gridMin.x = -24, x = 13.2 lies 37.2 into the grid and gives cell 37. Each axis fails on its own,
// so one may be -1 while the other is valid.
void CObstacleAvoid::cellOf(const CVector& p, int* x, int* z) const
{
    *x = *z = -1;
    // A grid with no extent, or with a NaN one, has no cells; this also keeps the divisions below
    // defined.
    if (!(gridSize.x > 0.0f) || !(gridSize.z > 0.0f))
        return;
    const int32_t cx = floorToInt(64.0f * (p.x - gridMin.x) / gridSize.x);
    const int32_t cz = floorToInt(64.0f * (p.z - gridMin.z) / gridSize.z);
    // Anything off the grid reads as -1, which no test accepts.
    *x = (cx >= 0 && cx < kGridSize) ? cx : -1;
    *z = (cz >= 0 && cz < kGridSize) ? cz : -1;
}

// The height is the grid's own, not the floor's; callers that need the floor overwrite y with
// cellHeight.
CVector CObstacleAvoid::cellCentre(int x, int z) const
{
    return CVector(gridMin.x + gridSize.x * (float(x) / 64.0f) + cellHalfSize, gridHeight,
                   gridMin.z + gridSize.z * (float(z) / 64.0f) + cellHalfSize);
}

// ---- Solve ------------------------------------------------------------------

void CObstacleAvoid::solve(SObstacleAvoidInput& input, SObstacleAvoidOutput& output)
{
    output.reset();
    // Set before any test, so that each early return below already reports failure.
    output.status = eStatus_NoWay;
    SNavMeshPathQuery* query = input.pathQuery;
    owner = input.owner;
    radius = input.radius;
    // A cell is two thirds of the radius wide: a radius of 1.5 gives a half size of 0.5, cells of
    // 1 and a grid 64 across.
    cellHalfSize = radius * 0.33333334f;
    // A grid needs a path, an owner and a cell size.
    if (!query || !owner || !(cellHalfSize > 0.0f) || !std::isfinite(cellHalfSize))
        return;
    // The count is clamped to the path array's size before any point is read.
    const int count = query->numPathPoints < kNavMaxPathPoints ? query->numPathPoints : kNavMaxPathPoints;
    if (count < 1)
        return;
    for (int i = 0; i < count; ++i)
        if (!isFiniteVector(query->path[i]))
            return;
    const CVector start = query->path[0];
    int goalIndex = count - 1;
    // Cuts the path at its first point too far above or below the start. With heights 0, 2, 5, 9,
    // 3 the fourth point is 9 away, so goalIndex is 2, and the last point is dropped although it
    // is near the start's height again.
    for (int i = 1; i < count; ++i)
        if (std::fabs(query->path[i].y - start.y) > kMaxPathStep) {
            goalIndex = i - 1;
            break;
        }
    gridGoal = query->path[goalIndex];
    aheadPoint = count > 1 ? query->path[1] : start;

    // Must come before cellOf, which reads the gridMin and gridSize set here.
    setup(start);
    int sx, sz;
    cellOf(start, &sx, &sz);
    if (!isInner(sx, sz))
        return;
    putObstaclesOnGrid(sx, sz);

    // A second trim, possible only now that the cells have heights: the goal falls back to the
    // last point before the path leaves the inner grid or strays more than kMaxPathStep from the
    // floor of its cell.
    for (int i = 1; i <= goalIndex; ++i) {
        int px, pz;
        cellOf(query->path[i], &px, &pz);
        if (!isInner(px, pz) || std::fabs(query->path[i].y - cellHeight[px + kGridSize * pz]) > kMaxPathStep) {
            gridGoal = query->path[i - 1];
            break;
        }
    }
    int gx, gz;
    cellOf(gridGoal, &gx, &gz);
    if (!isInner(gx, gz))
        return;
    // The search must be able to end on the goal.
    if (grid[gx + kGridSize * gz] == kCellBlocked)
        grid[gx + kGridSize * gz] = kCellWalkable;
    // Start and goal share a cell, so there is nothing to search; the next path point is handed
    // out, even if it lies beyond the grid.
    if (gx == sx && gz == sz) {
        output.status = eStatus_Free;
        output.point = count > 1 ? query->path[1] : query->path[0];
        return;
    }
    goalCell[0] = gx;
    goalCell[1] = gz;
    search(sx, sz, gx, gz, input, output);
}

// Places the grid in whole world cells, with its origin rounded down to a multiple of 8, so that
// the layout can be reused while the centre stays in the same block of 8. With c = 0.5 and
// centre.x = 13.2, the cell is 13, the origin 8 and gridMin.x 8 - 32 = -24. The centre therefore
// falls in grid cells 31 to 39, near the middle.
void CObstacleAvoid::setup(const CVector& centre)
{
    gridHeight = centre.y;
    const float c = cellHalfSize;
    // Masking with ~7 rounds towards minus infinity, so blocks keep their size across zero: -3
    // becomes -8.
    const int32_t ix = floorToInt((centre.x + c) / (2.0f * c)) & ~7;
    const int32_t iz = floorToInt((centre.z + c) / (2.0f * c)) & ~7;
    currentOrigin[0] = ix;
    currentOrigin[1] = iz;
    // In 64 bits: an origin of INT32_MIN (a centre past the int range) has
    // no cell in it, and must not overflow on the way.
    gridMin = CVector(2.0f * c * float(int64_t(ix) - 32), centre.y, 2.0f * c * float(int64_t(iz) - 32));
    gridSize = CVector(128.0f * c, 0.0f, 128.0f * c);
    gridMax = gridMin + gridSize;
    // The origin describes x and z only. A large height change, such as to another storey, must
    // discard the layout even when the origin is the same.
    if (std::fabs(centre.y - lastCentreHeight) > kRebuildHeight)
        builtOrigin[0] = builtOrigin[1] = kNoOrigin;
    lastCentreHeight = centre.y;
    if (currentOrigin[0] != builtOrigin[0] || currentOrigin[1] != builtOrigin[1])
        std::memset(grid, kCellUnexamined, sizeof grid);
}

void CObstacleAvoid::putObstaclesOnGrid(int sx, int sz)
{
    int component, layer;
    ownerComponentAndLayer(owner, &component, &layer);
    for (int i = 0; i < kCells; ++i) {
        // The costs and actors of the previous solve have to go before either branch below, since
        // both write only the cells that differ from plain.
        cellCost[i] = kPlainCost;
        cellActor[i] = CEntityHandle<CActor>();
    }
    const int startCell = sx + kGridSize * sz;
    // Seeds the flood: the start cell is looked up at the owner's height, and its neighbours
    // inherit the floor found there.
    cellHeight[startCell] = asActorBase(owner)->pos.y;

    if (currentOrigin[0] != builtOrigin[0] || currentOrigin[1] != builtOrigin[1])
        floodWalkableLayout(sx, sz, component, layer);
    else
        restoreWalkableLayout();

    // The owner may stand where a grown wall has blocked the cell; its own cell is opened so that
    // it can still leave.
    grid[startCell] = kCellWalkable;
    // Widened only after the flood, which stretches gridMin.y and gridMax.y to the floors it
    // finds.
    gridMin.y -= kBoxBelow;
    gridMax.y += kBoxAbove;
    builtOrigin[0] = currentOrigin[0];
    builtOrigin[1] = currentOrigin[1];
    // Last, because actors are stamped only on cells already known to be walkable or costly.
    putActorsOnGrid();
}

// The saved layout was taken before actors were stamped, so its costly cells are those beside
// walls. Only the cell kinds are saved, so their cost is set again from the kind.
void CObstacleAvoid::restoreWalkableLayout()
{
    std::memcpy(grid, walkableLayout, sizeof grid);
    for (int i = 0; i < kCells; ++i)
        if (grid[i] == kCellCostly)
            cellCost[i] = kWallCost;
}

// Spreads breadth first from the start cell, asking the mesh for a floor at each cell centre. The
// height found is handed to the neighbours as their search height, so the flood can follow slopes
// and stairs far from the starting height.
void CObstacleAvoid::floodWalkableLayout(int sx, int sz, int component, int layer)
{
    const float c = cellHalfSize;
    CBoundingBox3D box(gridMin, gridMax);
    box.min -= CVector(c, kFastListVSlack + c, c);
    box.max += CVector(c, kFastListVSlack + c, c);
    // Owned by this function and deleted at its end; it narrows the polygon lookups to the grid
    // box. It is null without a mesh.
    CNavMesh::SFastSearchPolyList* fast = gNavMesh ? gNavMesh->buildFastSearchPolyList(&box) : nullptr;

    // Visited marks in the search nodes: the outer two rings are excluded.
    for (int z = 0; z < kGridSize; ++z)
        for (int x = 0; x < kGridSize; ++x)
            nodes[x + kGridSize * z].state = (x >= 2 && x <= 61 && z >= 2 && z <= 61) ? 0 : 3;
    const int startCell = sx + kGridSize * sz;
    // Cells are marked when they are queued, not when they are taken out, so none enters twice.
    // That is why the queue can run straight through an array of kCells without wrapping.
    nodes[startCell].state = 1;
    sQueueStart = sQueueEnd = 0;
    sQueue[sQueueEnd++] = static_cast<int16_t>(startCell);

    while (sQueueStart < sQueueEnd) {
        const int cell = sQueue[sQueueStart++];
        const int x = cell % kGridSize, z = cell / kGridSize;
        const CVector centre(gridMin.x + gridSize.x * (float(x) / 64.0f) + c, cellHeight[cell],
                             gridMin.z + gridSize.z * (float(z) / 64.0f) + c);
        // The slot comes from the world cell modulo 64, not the grid cell, so answers survive a
        // grid move of 8 cells. With c = 0.5, x = 13.5 and x = 77.5 share column 13; the position
        // test below tells them apart.
        const int slotIndex = positiveMod64(floorToInt(centre.x / (2.0f * c))) +
                              kGridSize * positiveMod64(floorToInt(centre.z / (2.0f * c)));
        SPolyLookup& slot = lookupCache[slotIndex];
        if (!(std::fabs(slot.position.x - centre.x) <= kLookupCacheH &&
              std::fabs(slot.position.z - centre.z) <= kLookupCacheH &&
              std::fabs(slot.position.y - centre.y) <= kLookupCacheV)) {
            // Counts cache misses, that is, lookups not answered from a slot.
            ++polySearches;
            SFindClosestPolyInfo info;
            info.point = centre;
            info.component = component;
            info.terrain = layer;
            info.hDistTol = 0.0f;
            info.vDistBelowPolyTol = kLookupVTol;
            info.vDistAbovePolyTol = kLookupVTol;
            bool found = false;
            // Without a fast list the whole mesh is asked; without a mesh nothing is found and the
            // cell counts as blocked.
            if (gNavMesh)
                found = fast ? gNavMesh->findClosestPoly(info, fast) : gNavMesh->findClosestPoly(info);
            slot.position = centre;
            slot.found = found;
            slot.height = found ? info.closestPoint.y : 0.0f;
        }
        // A cell without a floor queues no neighbours, so the flood stops at the mesh's edge and
        // ground it cannot get round to stays unexamined. A miss is cached like a hit.
        if (!slot.found) {
            grid[cell] = kCellBlocked;
            grid[cell + 1] = kCellBlocked;
            continue;
        }
        grid[cell] = kCellWalkable;
        cellHeight[cell] = slot.height;
        // The box follows the floors, so that actors standing on a slope's far end still fall
        // within it.
        if (slot.height < gridMin.y)
            gridMin.y = slot.height;
        if (slot.height > gridMax.y)
            gridMax.y = slot.height;
        static const int kSteps[4] = {1, -1, kGridSize, -kGridSize};
        for (int step : kSteps) {
            const int n = cell + step;
            // The two excluded rings carry state 3, which keeps every step inside the arrays
            // without a bounds test.
            if (nodes[n].state != 0)
                continue;
            nodes[n].state = 1;
            cellHeight[n] = slot.height;
            if (sQueueEnd < kCells)
                sQueue[sQueueEnd++] = static_cast<int16_t>(n);
        }
    }

    // Walls grow by one cell, and the walkable cells beside them cost more.
    std::memcpy(walkableLayout, grid, sizeof grid);
    for (int z = 2; z <= 61; ++z)
        for (int x = 2; x <= 61; ++x)
            if (walkableLayout[x + kGridSize * z] == kCellBlocked)
                for (int dz = -1; dz <= 1; ++dz)
                    for (int dx = -1; dx <= 1; ++dx)
                        grid[(x + dx) + kGridSize * (z + dz)] = kCellBlocked;
    // Copied again so that the costly band lies around the grown walls. A single blocked cell at x
    // = 20 blocks 19 to 21 along its row and makes 18 and 22 costly where they are walkable.
    std::memcpy(walkableLayout, grid, sizeof grid);
    for (int z = 2; z <= 61; ++z)
        for (int x = 2; x <= 61; ++x)
            if (walkableLayout[x + kGridSize * z] == kCellBlocked)
                for (int dz = -1; dz <= 1; ++dz)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int n = (x + dx) + kGridSize * (z + dz);
                        if (walkableLayout[n] == kCellWalkable) {
                            grid[n] = kCellCostly;
                            cellCost[n] = kWallCost;
                        }
                    }
    // The final state without actors, kept for restoreWalkableLayout.
    std::memcpy(walkableLayout, grid, sizeof grid);
    delete fast;
}

void CObstacleAvoid::putActorsOnGrid()
{
    // Reset before the early return, so getNextDestination does not compare against the obstacles
    // of an earlier solve.
    obstacleCount = 0;
    if (!gPortalSet)
        return;
    const float c = cellHalfSize;
    const CVector boxCentre = (gridMin + gridMax) * 0.5f;
    // Half the box's diagonal covers its corners; one cell more allows for actors just outside.
    const float reach = 2.0f * c + (gridMax - gridMin).length() * 0.5f;
    CActor* found[kMaxObstacles];
    const int count = gPortalSet->findActorsInVicinity(boxCentre, reach, found, kMaxObstacles, kObstacleClasses,
                                                       0xFFFFFFFFu);
    CActorBase* const ownerBase = asActorBase(owner);
    const CActor* hero = gHeroCount > 0 ? gHeroList[0] : nullptr;
    const int32_t boneSimHash = CEntityClassTypeRegistry::computeHash("CBoneSimActor");
    for (int i = 0; i < count; ++i) {
        CActor* actor = found[i];
        // The owner is not its own obstacle, and each actor decides by isAIObstacle whether it
        // counts for this owner.
        if (!actor || actor == static_cast<CActor*>(owner) || !actor->isAIObstacle(owner))
            continue;
        CActorBase* base = asActorBase(actor);
        CBoundingBox3D local = base->getBoundingBox();
        // Boxes are widened by the owner's radius and half a cell so that the owner can be planned
        // for as a point. Bone-simulated actors keep their own box.
        bool widen = !base->isOfTypeHash(boneSimHash);
        if (widen && actor == hero) {
            CVector toAhead = aheadPoint - ownerBase->pos;
            CVector toHero = base->pos - ownerBase->pos;
            const float la = toAhead.length(), lh = toHero.length();
            // The first hero is widened only if it lies within 90 degrees of the direction to the
            // next path point, which a positive dot product of the unit vectors shows. Zero
            // lengths are ruled out first, as they have no direction.
            widen = la > 0.0f && lh > 0.0f && (toAhead * (1.0f / la)) * (toHero * (1.0f / lh)) > 0.0f;
        }
        if (widen)
            local.expand(radius + c);
        CXForm xform;
        xform.setupLocalToParent(base->pos, base->orient);
        CBoundingBox3D world;
        world.setToTransformedBox(local, xform);
        if (world.max.x < gridMin.x || world.min.x > gridMax.x || world.max.y < gridMin.y ||
            world.min.y > gridMax.y || world.max.z < gridMin.z || world.min.z > gridMax.z)
            continue;
        // Recorded before the cell tests, so an actor touching the box is watched for movement
        // even if it ends up covering no cell.
        if (obstacleCount < kMaxObstacles) {
            SObstacleRecord& record = obstacles[obstacleCount++];
            record.actor = CEntityHandle<CActor>(actor);
            record.position = base->pos;
            record.orientation = base->orient;
        }
        int x0, z0, x1, z1;
        x0 = floorToInt(64.0f * (world.min.x - gridMin.x) / gridSize.x);
        z0 = floorToInt(64.0f * (world.min.z - gridMin.z) / gridSize.z);
        x1 = floorToInt(64.0f * (world.max.x - gridMin.x) / gridSize.x);
        z1 = floorToInt(64.0f * (world.max.z - gridMin.z) / gridSize.z);
        // A bound past the int range cannot be clipped meaningfully, so the actor is left off the
        // grid.
        if (x0 == INT32_MIN || z0 == INT32_MIN || x1 == INT32_MIN || z1 == INT32_MIN)
            continue;
        // Tested before clipping: a box wholly outside the inner area would otherwise be clamped
        // onto its edge cells.
        if (x1 < kInnerMin || z1 < kInnerMin || x0 > kInnerMax || z0 > kInnerMax)
            continue;
        x0 = x0 < kInnerMin ? kInnerMin : x0;
        z0 = z0 < kInnerMin ? kInnerMin : z0;
        x1 = x1 > kInnerMax ? kInnerMax : x1;
        z1 = z1 > kInnerMax ? kInnerMax : z1;
        const CVector worldCentre = world.center();
        const float ldx = local.max.x - local.min.x, ldz = local.max.z - local.min.z;
        const float diagonal = std::sqrt(ldx * ldx + ldz * ldz);
        const CVector up(0.0f, kActorRayHeight, 0.0f);
        for (int z = z0; z <= z1; ++z)
            for (int x = x0; x <= x1; ++x) {
                const int cell = x + kGridSize * z;
                if (grid[cell] != kCellWalkable && grid[cell] != kCellCostly)
                    continue;
                CVector centre = cellCentre(x, z);
                centre.y = cellHeight[cell];
                const float hx = centre.x - worldCentre.x, hz = centre.z - worldCentre.z;
                const float d = std::sqrt(hx * hx + hz * hz);
                // The cost is highest at the box centre and falls by 3000 at half a footprint
                // diagonal, which draws routes towards an actor's edges. With a diagonal of 4, a
                // cell 1 away from the centre costs 1500 less. The clamp keeps it from dropping
                // below a wall-side cell.
                float cost = diagonal > 0.0f ? kActorMaxCost - 3000.0f * d * 2.0f / diagonal : kActorMaxCost;
                cost = cost < kWallCost ? kWallCost : (cost > kActorMaxCost ? kActorMaxCost : cost);
                // Where actors overlap, the dearer one keeps the cell and is the one reported
                // later; on a tie the earlier one stays. The test also spares the ray for cells it
                // could not change.
                if (!(cellCost[cell] < cost))
                    continue;
                // The ray up the actor's axis, in the actor's own frame.
                const CVector origin = base->rotation.xformI2B(centre - base->pos);
                if (local.rayIntersect(origin, up, nullptr) <= 1.0f) {
                    // Costly rather than blocked: a route may still lead through an actor when
                    // every way round is dearer, and is then reported as an obstacle.
                    grid[cell] = kCellCostly;
                    cellActor[cell] = CEntityHandle<CActor>(actor);
                    cellCost[cell] = cost;
                }
            }
    }
}

// ---- Search -----------------------------------------------------------------

void CObstacleAvoid::moveUpHeap(int index)
{
    SSearchNode* node = sHeap[index];
    while (index > 1 && sHeap[index / 2]->f > node->f) {
        sHeap[index] = sHeap[index / 2];
        sHeap[index]->heapIndex = static_cast<int16_t>(index);
        index /= 2;
    }
    sHeap[index] = node;
    node->heapIndex = static_cast<int16_t>(index);
}

void CObstacleAvoid::pushHeap(SSearchNode* node)
{
    // A node is pushed only when it is first opened, so one slot per cell is enough.
    if (sHeapCount >= kCells)
        return;
    sHeap[++sHeapCount] = node;
    moveUpHeap(sHeapCount);
}

// Takes out the node with the smallest f, then sinks the last node from the root by moving the
// smaller child up each time. Null when the heap is empty.
CObstacleAvoid::SSearchNode* CObstacleAvoid::popHeap()
{
    if (sHeapCount <= 0)
        return nullptr;
    SSearchNode* top = sHeap[1];
    SSearchNode* last = sHeap[sHeapCount--];
    int index = 1;
    for (;;) {
        int child = 2 * index;
        if (child > sHeapCount)
            break;
        if (child + 1 <= sHeapCount && sHeap[child + 1]->f < sHeap[child]->f)
            ++child;
        if (!(sHeap[child]->f < last->f))
            break;
        sHeap[index] = sHeap[child];
        sHeap[index]->heapIndex = static_cast<int16_t>(index);
        index = child;
    }
    // When the only node was taken, top and last are the same and must not be put back.
    if (sHeapCount > 0) {
        sHeap[index] = last;
        last->heapIndex = static_cast<int16_t>(index);
    }
    top->heapIndex = 0;
    return top;
}

// A* over four neighbours. Node states are 0 unseen, 1 open, 2 closed and 3 excluded; goalFlag is
// 1 for cells within the tolerance and 2 for the goal cell itself. Needs the grid, heights and
// costs of putObstaclesOnGrid.
void CObstacleAvoid::search(int sx, int sz, int gx, int gz, SObstacleAvoidInput& input, SObstacleAvoidOutput& output)
{
    targetPoint = gridGoal;
    sHeapCount = 0;
    const float tolSq = input.tolerance * input.tolerance;
    // Every node is reset, since the flood and the previous search left their states and parents
    // behind.
    for (int z = 0; z < kGridSize; ++z)
        for (int x = 0; x < kGridSize; ++x) {
            const int cell = x + kGridSize * z;
            SSearchNode& node = nodes[cell];
            node.cell = static_cast<int16_t>(cell);
            node.heapIndex = 0;
            node.state = 3;
            node.goalFlag = 0;
            node.parent = nullptr;
            if (!isInner(x, z))
                continue;
            // Ground the flood did not reach is excluded outright; blocked cells stay at 0 and are
            // turned away when a step tries to enter them.
            node.state = grid[cell] == kCellUnexamined ? 3 : 0;
            if (input.tolerance > 0.0f) {
                const CVector centre = cellCentre(x, z);
                const float dx = centre.x - targetPoint.x, dz = centre.z - targetPoint.z;
                if (dx * dx + dz * dz < tolSq)
                    node.goalFlag = 1;
            }
        }
    // Set after the loop so that it overrides a tolerance flag on the same cell.
    nodes[gx + kGridSize * gz].goalFlag = 2;

    SSearchNode* start = &nodes[sx + kGridSize * sz];
    start->g = 0.0f;
    // Steps along x and z, plus a small term that orders cells of equal distance. For goal (40,
    // 30) and cell (37, 32) it is 3 + 2 + 0.37 + 0.0032 = 5.3732. The extra stays below 1, so a
    // whole step outweighs it.
    start->h = float(std::abs(gz - sz) + std::abs(gx - sx)) + 0.01f * float(sx) + 0.0001f * float(sz);
    start->f = start->g + start->h;
    start->state = 1;
    start->parent = nullptr;
    pushHeap(start);
    bestNode = &sSentinel;

    while (SSearchNode* node = popHeap()) {
        // The goal cell ends the search at once and wins over any tolerance cell found before.
        if (node->goalFlag == 2) {
            bestNode = node;
            break;
        }
        // A fallback: the search goes on, and if the heap runs empty without the goal, the
        // tolerance cell with the smallest estimate is used.
        if (node->goalFlag == 1 && (bestNode == &sSentinel || node->h < bestNode->h))
            bestNode = node;
        node->state = 2;
        const int cell = node->cell;
        static const int kSteps[4] = {1, -1, kGridSize, -kGridSize};
        for (int step : kSteps) {
            const int n = cell + step;
            SSearchNode& next = nodes[n];
            if (next.state == 3 || next.state == 2 || grid[n] == kCellBlocked ||
                std::fabs(cellHeight[n] - cellHeight[cell]) > kMaxClimb)
                continue;
            // A step pays for the cell it enters, so the cost of the start cell is not counted.
            const float g = node->g + cellCost[n];
            if (next.state == 0) {
                const int x = n % kGridSize, z = n / kGridSize;
                next.g = g;
                next.h = float(std::abs(gz - z) + std::abs(gx - x)) + 0.01f * float(x) + 0.0001f * float(z);
                next.f = g + next.h;
                next.parent = node;
                next.state = 1;
                pushHeap(&next);
            } else if (g < next.g) {
                next.g = g;
                next.f = g + next.h;
                next.parent = node;
                // h is unchanged and f has only dropped, so the node can only move up; heapIndex
                // says where it sits now.
                moveUpHeap(next.heapIndex);
            }
        }
    }
    if (bestNode == &sSentinel) {
        output.status = eStatus_NoWay;
        return;
    }
    // A false return becomes NoWay here, whatever status was set inside.
    if (!getNextDestination(output))
        output.status = eStatus_NoWay;
}

// Moves from cell (x, z) into the next cell on the way to the end point, through whichever border
// is crossed first. With cells of 1, a start 0.25 and 0.5 into the cell and d = (2, 1), the x
// border is met at 0.375 and the z border at 0.5, so x steps. False means the end cell is reached.
bool CObstacleAvoid::nextVoxelOnLineSeg(int x, int z, const CVector& from, const CVector& to, int* outX, int* outZ,
                                        CVector* outPoint) const
{
    int tx, tz;
    cellOf(to, &tx, &tz);
    if (tx == x && tz == z) {
        *outX = x;
        *outZ = z;
        *outPoint = to;
        return false;
    }
    const float side = 2.0f * cellHalfSize;
    const float minX = gridMin.x + side * float(x), minZ = gridMin.z + side * float(z);
    const CVector d = to - from;
    // An axis without movement keeps a fraction too large to be chosen.
    float tX = 1e30f, tZ = 1e30f;
    int stepX = 0, stepZ = 0;
    if (d.x > 0.0f) {
        tX = (minX + side - from.x) / d.x;
        stepX = 1;
    } else if (d.x < 0.0f) {
        tX = (minX - from.x) / d.x;
        stepX = -1;
    }
    if (d.z > 0.0f) {
        tZ = (minZ + side - from.z) / d.z;
        stepZ = 1;
    } else if (d.z < 0.0f) {
        tZ = (minZ - from.z) / d.z;
        stepZ = -1;
    }
    *outX = x;
    *outZ = z;
    // On an exact corner hit z steps first, so the line passes through a side neighbour rather
    // than slipping diagonally between two cells.
    if (stepX != 0 && (stepZ == 0 || tX < tZ)) {
        *outX = x + stepX;
        *outPoint = from + d * tX;
    } else {
        *outZ = z + stepZ;
        *outPoint = from + d * tZ;
    }
    return true;
}

// ---- Next destination ----------------------------------------------------------

bool CObstacleAvoid::getNextDestination(SObstacleAvoidOutput& output)
{
    output.status = eStatus_NoWay;
    if (!bestNode || !owner)
        return false;
    // True with NoWay: the search did finish, and its answer is that there is no route.
    if (bestNode == &sSentinel)
        return true;
    const float c = cellHalfSize;
    if (gShowOAPath && gEd)
        for (const SSearchNode* n = bestNode; n; n = n->parent) {
            CVector centre = cellCentre(n->cell % kGridSize, n->cell / kGridSize);
            centre.y = cellHeight[n->cell];
            gEd->queueSphere(centre, kPathSphereRadius, 0, 0xFF00FFFFu, 1, "");
        }

    CActorBase* const ownerBase = asActorBase(owner);
    const CVector ownerPos = ownerBase->pos;
    // An obstacle near the owner that has moved or turned since it was recorded makes the grid
    // outdated. Deleted actors and distant ones are passed over.
    for (int i = 0; i < obstacleCount; ++i) {
        const SObstacleRecord& record = obstacles[i];
        CActor* actor = record.actor.ptr();
        if (!actor)
            continue;
        CActorBase* base = asActorBase(actor);
        if ((base->pos - ownerPos).length() > kObstacleCheckDist)
            continue;
        if (!isWithinTolerance(base->pos, record.position, kObstacleMoveTol))
            return false;
        // Turning counts only for actors that are not characters. wrapPi keeps a heading going
        // from 3.13 to -3.13 a turn of about 0.02 rather than 6.26.
        if (!asCharacter(actor)) {
            const float dp = wrapPi(base->orient.pitch - record.orientation.pitch);
            const float dh = wrapPi(base->orient.heading - record.orientation.heading);
            const float db = wrapPi(base->orient.bank - record.orientation.bank);
            if (std::fabs(dp) > kObstacleTurnTol || std::fabs(dh) > kObstacleTurnTol || std::fabs(db) > kObstacleTurnTol)
                return false;
        }
    }

    int ox, oz;
    cellOf(ownerPos, &ox, &oz);
    if (!isInner(ox, oz))
        return false;
    int tx, tz;
    cellOf(targetPoint, &tx, &tz);
    // The owner already stands in the target's cell: the point is given, but false says that no
    // step of the route remains.
    if (ox == tx && oz == tz) {
        output.status = eStatus_Free;
        output.point = targetPoint;
        return false;
    }
    const SSearchNode* ownerNode = &nodes[ox + kGridSize * oz];
    // The owner has reached the end of the route, which can be a tolerance cell short of the
    // target.
    if (ownerNode == bestNode)
        return false;

    // String pulling: the cell nearest the goal that a straight walk from
    // the owner reaches over plain cells.
    const SSearchNode* chosen = nullptr;
    bool fromOwnerNode = false;
    const SSearchNode* previous = nullptr;
    // Walks from the goal back towards the start, so the first cell with a clear line is the
    // farthest one along the route. If the owner's own cell comes up first, the cell after it is
    // taken, which may be a costly one.
    for (const SSearchNode* n = bestNode; n; previous = n, n = n->parent) {
        if (n == ownerNode) {
            chosen = previous;
            fromOwnerNode = true;
            break;
        }
        const int nx = n->cell % kGridSize, nz = n->cell / kGridSize;
        if (!isInner(nx, nz))
            continue;
        const CVector to = cellCentre(nx, nz);
        CVector from = ownerPos;
        int cx = ox, cz = oz;
        bool clear = true;
        for (int steps = 0;; ++steps) {
            int qx, qz;
            CVector point;
            if (!nextVoxelOnLineSeg(cx, cz, from, to, &qx, &qz, &point))
                break;
            // The range is tested before the grid is read. The step limit ends a line that
            // rounding keeps from arriving at its end cell. Costly cells break the line too, so a
            // shortcut does not cut through an actor or along a wall.
            if (steps >= kMaxLineSteps || qx < 0 || qx >= kGridSize || qz < 0 || qz >= kGridSize ||
                grid[qx + kGridSize * qz] != kCellWalkable) {
                clear = false;
                break;
            }
            cx = qx;
            cz = qz;
            from = point;
        }
        if (clear) {
            chosen = n;
            break;
        }
    }
    // The owner has left the route and sees no part of it in a straight line.
    if (!chosen)
        return false;

    const int cx = chosen->cell % kGridSize, cz = chosen->cell / kGridSize;
    if (cx == tx && cz == tz)
        output.point = targetPoint;
    else if (cx == goalCell[0] && cz == goalCell[1])
        output.point = gridGoal;
    else
        output.point = cellCentre(cx, cz);

    // A route cheaper than one wall-side cell cannot contain a costly one, so the walk below is
    // skipped for it.
    if (bestNode->g >= kWallCost) {
        output.status = eStatus_Obstacle;
        output.actor = nullptr;
        output.distance = 0.0f;
        bool met = false;
        for (const SSearchNode* n = bestNode; n; n = n->parent) {
            // Each costly cell restarts the distance and replaces the actor, so what remains is
            // the one nearest the owner. Beside a wall the actor is null.
            if (grid[n->cell] == kCellCostly) {
                met = true;
                output.actor = cellActor[n->cell].ptr();
                output.distance = 0.0f;
            } else {
                output.distance += c;
            }
            if (n == chosen)
                break;
        }
        if (met) {
            // Half a cell was added per plain cell, so doubling gives whole sides, less one for
            // the first. With c = 0.5 and three plain cells, 2 x (1.5 - 0.5) = 2.
            float distance = 2.0f * (output.distance - c);
            // When the owner sees the chosen cell directly, the straight stretch up to it is
            // added; otherwise the chosen cell is the next one.
            if (!fromOwnerNode) {
                const float dx = output.point.x - ownerPos.x, dz = output.point.z - ownerPos.z;
                distance += std::sqrt(dx * dx + dz * dz);
            }
            // If the chosen cell is itself costly the sum is negative, and the obstacle counts as
            // reached.
            output.distance = distance < 0.0f ? 0.0f : distance;
        }
    } else {
        output.status = eStatus_Free;
    }
    return true;
}

// ---- Debug drawing ---------------------------------------------------------------

void CObstacleAvoid::addDebugToDisplayList(CDisplayList& list)
{
    const float c = cellHalfSize;
    for (int z = kInnerMin; z <= kInnerMax; ++z)
        for (int x = kInnerMin; x <= kInnerMax; ++x) {
            const int cell = x + kGridSize * z;
            uint32_t colour;
            switch (grid[cell]) {
            case kCellUnexamined: colour = 0x80808080u; break;
            case kCellWalkable: colour = 0x8000FF00u; break;
            case kCellBlocked: colour = 0x80FF0000u; break;
            case kCellCostly: {
                // Fades from yellow to red with the cost: 1000 gives green 255, 2500 gives 127 and
                // 4000 gives 0, which looks the same as a blocked cell.
                float green = 255.0f - 255.0f * (cellCost[cell] - 1000.0f) / 3000.0f;
                green = green < 0.0f ? 0.0f : (green > 255.0f ? 255.0f : green);
                colour = 0x80FF0000u | (uint32_t(green) << 8);
                break;
            }
            default: colour = 0x80FF00FFu; break;
            }
            CDisplayListPrim_BoxSolid3D box;
            box.setDefaults();
            CVector centre = cellCentre(x, z);
            centre.y = cellHeight[cell];
            box.box = CBoundingBox3D(centre - CVector(c, 0.0f, c), centre + CVector(c, 0.1f, c));
            box.colour = colour;
            list.addPrim(box);
            if (nodes[cell].goalFlag != 0) {
                CDisplayListPrim_Sphere sphere;
                sphere.setDefaults();
                sphere.centre = centre;
                sphere.radius = c;
                // Tolerance cells are blue and the goal cell is cyan.
                sphere.colour = nodes[cell].goalFlag == 1 ? 0x800000FFu : 0x8000FFFFu;
                list.addPrim(sphere);
            }
        }
}
