// Path solving on the navigation mesh: A* over the polygons (from the goal
// toward the start), the corridor's portals, string pulling in x-z and in
// height, the relaxation away from blocking edges, and the edge clearances.
#include "engine/world/navmesh.h"

#include <cmath>

namespace {

// The largest finite float. It stands for an unlimited slope in the height funnel and fills the
// marker for an unused destination slot.
constexpr float kHuge = 3.4028235e38f;
constexpr float kFineStep = 2.0f;
// Together with kFineStep this limits the relaxed part of a path: 20 samples 2 units apart, at 0,
// 2 and so on up to 38, cover the first 38 units.
constexpr int kMaxSamples = 20;
constexpr int kSpIterations = 10;
// Compared for exact equality with a component's stored destination, so an unused slot has to hold
// precisely this value.
const CVector kUnusedSlot(kHuge, kHuge, kHuge);

float lengthXZ(const CVector& a, const CVector& b)
{
    const float dx = b.x - a.x, dz = b.z - a.z;
    return sqrtfWii(dx * dx + dz * dz);
}

// The closest point in x-z of the segment a-b to p (the midpoint of a very
// short segment); returns the squared x-z distance.
float closestOnSegmentXZ(const CVector& a, const CVector& b, const CVector& p, CVector* closest)
{
    const float ex = b.x - a.x, ez = b.z - a.z;
    const float lenSq = ex * ex + ez * ez;
    // Too short a segment would make the division by lenSq below unstable, or a division by zero
    // when both ends coincide.
    if (lenSq < 0.00001f) {
        *closest = (a + b) * 0.5f;
    } else {
        float t = (ex * (p.x - a.x) + ez * (p.z - a.z)) / lenSq;
        // Clamping keeps the point on the segment: a projection of 1.3 becomes 1, which is the end
        // b.
        t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
        *closest = a + (b - a) * t;
    }
    const float dx = p.x - closest->x, dz = p.z - closest->z;
    return dx * dx + dz * dz;
}

// Height at (x, z) of the plane through `point` with normal n, or the
// point's height for a plane with no slope in y.
float planeHeight(const CVector& n, float d, float x, float z, float fallback)
{
    if (std::fabs(n.y) < 1.0e-6f)
        return fallback;
    return (d - n.x * x - n.z * z) / n.y;
}

// One entry per stage of the corridor: 0 is the start, i + 1 belongs to portal i, and N is the
// end. Entries still of kind 0 after all passes are left out of the path.
struct SPathEntry {
    CVector p;
    int kind;  // 0 none, 1 horizontal corner, 2 height corner or end
};

}  // namespace

// Mutable defaults. setDefaults copies them, so a change affects queries that are set up
// afterwards, not those already filled in.
float SNavMeshPathQuery::defaultDesiredRadius = 4.0f;
float SNavMeshPathQuery::defaultMinimumRadius = 2.0f;

void SNavMeshPathQuery::setDefaults()
{
    mode = 0;
    polysOnly = 0;
    start = goal = CVector(0, 0, 0);
    findInfo = SFindClosestPolyInfo();
    desiredRadius = defaultDesiredRadius;
    minimumRadius = defaultMinimumRadius;
    maxCorridorLength = kNavNoDistance;
    // No destination slot is chosen yet. A precomputed solve with -1 ends in
    // eSolveStatus_NoDestination.
    destSlot = -1;
    for (auto& pair : forbidden)
        pair[0] = pair[1] = 0;
    numForbidden = 0;
    status = eSolveStatus_NoPath;
    numPathPoints = 0;
    numCorridorPolys = 0;
    for (int i = 0; i < kNavMaxCorridor; ++i) {
        corridor[i] = nullptr;
        path[i] = portals[i][0] = portals[i][1] = CVector(0, 0, 0);
    }
    startSnap = goalSnap = CVector(0, 0, 0);
}

// Adds the full 3D lengths of the legs; a path of fewer than two points has length 0.
float SNavMeshPathQuery::computePathLength() const
{
    float length = 0.0f;
    for (int i = 1; i < numPathPoints; ++i)
        length += distance(path[i - 1], path[i]);
    return length;
}

// True means x is worse than y. The heap calls it with the parent as x and swaps on true, which
// brings the lowest total cost to index 1.
bool CNavMesh::compFuncAStar(SNavObject* x, SNavObject* y) { return x->totalCost > y->totalCost; }

// ---- Open heap (1-based).

void CNavMesh::heapSwap(int i, int j)
{
    SNavPoly* t = heap[i];
    heap[i] = heap[j];
    heap[j] = t;
    // heapIndex must follow every move, because the search passes it to heapMoveUp when it finds a
    // cheaper way to a polygon already in the heap.
    heap[i]->heapIndex = i;
    heap[j]->heapIndex = j;
}

void CNavMesh::heapMoveUp(int index)
{
    while (index > 1) {
        const int parent = index / 2;
        if (!heapCompare(heap[parent], heap[index]))
            break;
        heapSwap(parent, index);
        index = parent;
    }
}

void CNavMesh::heapPush(SNavPoly* poly)
{
    // Index 0 is unused, so the heap holds at most heapCapacity - 1 polygons: 100 polygons need a
    // capacity of 101.
    if (heapSize + 1 >= heapCapacity)
        return;  // every polygon enters at most once; cannot happen
    heap[++heapSize] = poly;
    poly->heapIndex = heapSize;
    heapMoveUp(heapSize);
}

SNavPoly* CNavMesh::heapPop()
{
    if (heapSize < 1)
        return nullptr;
    SNavPoly* top = heap[1];
    // The last entry fills the hole at the root and then sinks. When the heap holds one polygon,
    // this is top itself, which is why its heapIndex is set to -1 only at the end.
    heap[1] = heap[heapSize];
    heap[1]->heapIndex = 1;
    --heapSize;
    int index = 1;
    for (;;) {
        int child = index * 2;
        if (child > heapSize)
            break;
        // Picks the cheaper of two children. Swapping with the dearer one would put it above its
        // cheaper sibling and break the heap order.
        if (child + 1 <= heapSize && heapCompare(heap[child], heap[child + 1]))
            ++child;
        if (!heapCompare(heap[index], heap[child]))
            break;
        heapSwap(index, child);
        index = child;
    }
    top->heapIndex = -1;
    return top;
}

// ---- Solving.

void CNavMesh::solve(SNavMeshPathQuery* query)
{
    // The search compares edge clearances with the agent's radius, so they have to be brought up
    // to date before either solver runs.
    if (runtimeDataChanged)
        recalculateClearances();
    if (query->mode == 0)
        solvePolys(query);
    else if (query->mode == 1)
        solvePolysPrecomputed(query);
    else
        query->status = eSolveStatus_NoPath;
}

namespace {

// Finds the polygon of one end of a query; the snap point and the end's
// horizontal distance from the mesh come back with it.
SNavPoly* findEnd(CNavMesh& mesh, SNavMeshPathQuery* q, const CVector& end, CVector* snap, float* hDist)
{
    // Both ends of a query share findInfo, so the results of the previous lookup are cleared
    // first. The last call's polygon stays there, and corridorReachesGoal depends on that being
    // the goal's.
    q->findInfo.resetResults();
    q->findInfo.point = end;
    if (!mesh.fastList || !mesh.findClosestPolyFast(q->findInfo, mesh.fastList))
        return nullptr;
    *snap = q->findInfo.closestPoint;
    *hDist = q->findInfo.hDist;
    return q->findInfo.poly;
}

}  // namespace

void CNavMesh::solvePolys(SNavMeshPathQuery* q)
{
    float startH = 0.0f, goalH = 0.0f;
    // Start before goal: after these two lines findInfo.poly is the goal's polygon. In the reverse
    // order the path builder would compare the corridor's end with the start's polygon.
    SNavPoly* start = findEnd(*this, q, q->start, &q->startSnap, &startH);
    SNavPoly* goal = findEnd(*this, q, q->goal, &q->goalSnap, &goalH);
    q->numPathPoints = 0;
    q->numCorridorPolys = start ? 1 : 0;
    q->corridor[0] = start;
    if (!start && !goal) {
        q->status = eSolveStatus_NoStartOrGoalPoly;
        return;
    }
    if (!start) {
        q->status = eSolveStatus_NoStartPoly;
        return;
    }
    if (!goal) {
        q->status = eSolveStatus_NoGoalPoly;
        return;
    }
    const bool startOff = startH > 0.0f, goalOff = goalH > 0.0f;
    // With both ends off the mesh and close together, going by way of the mesh would be a detour.
    // If the goal is 3 units off and the ends are 5 apart, 5 < 6 gives the direct two-point path.
    if (startOff && goalOff && lengthXZ(q->start, q->goal) < 2.0f * goalH) {
        q->path[0] = q->start;
        q->path[1] = q->goal;
        q->numPathPoints = 2;
        q->status = eSolveStatus_Solved;
        return;
    }
    // No portal lies between the ends and no radius has to be kept, so the snap points are enough.
    // With both ends off the mesh the path has four points: start, startSnap, goalSnap, goal. A
    // nonzero radius goes on to the general path, which is relaxed.
    if (q->desiredRadius == 0.0f && start == goal) {
        int n = 0;
        q->path[n++] = q->start;
        if (startOff)
            q->path[n++] = q->startSnap;
        if (goalOff)
            q->path[n++] = q->goalSnap;
        q->path[n++] = q->goal;
        q->numPathPoints = n;
        q->status = eSolveStatus_Solved;
        return;
    }
    // Rejects the pair before the search state is reset, so this failure costs no search.
    if (start->component != goal->component) {
        q->status = eSolveStatus_DifferentComponents;
        return;
    }
    // The search state lives in the polygons themselves, so a former solve must be wiped out. The
    // states are 0 for untouched, 1 for in the heap and 2 for finished.
    for (int i = 0; i < numPolys; ++i) {
        polys[i].searchState = 0;
        polys[i].heapIndex = -1;
    }
    heapSize = 0;
    heapCompare = compFuncAStar;
    // The search is seeded at the goal with cost 0, so costSoFar is the cost from a polygon to the
    // goal and estimate is the straight distance left to the start.
    goal->costSoFar = 0.0f;
    goal->estimate = distance(q->start, q->goal);
    goal->totalCost = goal->estimate;
    goal->parent = nullptr;
    goal->searchState = 1;
    heapPush(goal);
    solvePolysMainLoopWithForbiddenTransition(q, start, goal);
    // With polysOnly the status is the answer: no points are built, and the corridor still holds
    // just the start's polygon.
    if (q->status != eSolveStatus_Solved || q->polysOnly)
        return;
    int n = 0;
    // Parents point toward the goal because the search ran from there, so this walk gives the
    // corridor in walking order without a reversal. A longer chain is cut at kNavMaxCorridor, and
    // the path then ends inside the last polygon kept.
    for (SNavPoly* p = start; p && n < kNavMaxCorridor; p = static_cast<SNavPoly*>(p->parent))
        q->corridor[n++] = p;
    q->numCorridorPolys = n;
    buildShortestPathIterative(q);
}

void CNavMesh::solvePolysMainLoopWithForbiddenTransition(SNavMeshPathQuery* q, SNavPoly* start, SNavPoly* goal)
{
    const int32_t terrain = q->findInfo.terrain;
    // The low terrain bits select the clearance slot: a mask of 5 reads clearance[4]. Without low
    // bits the slot is -1, no polygon is expanded, and the search succeeds only if start and goal
    // share a polygon.
    const int slot = (terrain & kNavTerrainLowBits) - 1;
    const bool forbidding = q->numForbidden > 0;
    const int numForbidden = q->numForbidden < kNavMaxForbidden ? q->numForbidden : kNavMaxForbidden;
    for (;;) {
        SNavPoly* current = heapPop();
        if (!current) {
            q->status = eSolveStatus_NoPath;
            return;
        }
        // Tested when the start is popped, not when it is first reached, so a cheaper route found
        // in between still replaces its parent.
        if (current == start) {
            q->status = eSolveStatus_Solved;
            return;
        }
        current->searchState = 2;
        if (slot < 0)
            continue;
        // The ends are measured from their snap points and other polygons from their centers, so a
        // large first or last polygon doesn't distort the cost.
        const CVector& here = current == goal ? q->goalSnap : current->center;
        const SNavPartInfo& herePart = parts[current->part];
        for (int k = 0; k < current->numVerts; ++k) {
            SNavPoly* n = current->neighbours[k];
            if (!n || n->searchState == 2)
                continue;
            const SNavPartInfo& nPart = parts[n->part];
            if (!nPart.enabled || (nPart.terrain & terrain) == 0)
                continue;
            // The hard limit is minimumRadius. desiredRadius isn't tested here; it shapes the path
            // later.
            if (edges[current->edges[k]].clearance[slot] < q->minimumRadius)
                continue;
            if (forbidding) {
                bool blocked = false;
                // The search runs against the walking direction, so the walker goes from n into
                // current. A pair {3, 7} therefore bars walking from part 3 into part 7 and leaves
                // 7 to 3 open.
                for (int f = 0; f < numForbidden && !blocked; ++f)
                    blocked = q->forbidden[f][1] == current->part && q->forbidden[f][0] == n->part;
                if (blocked)
                    continue;
            }
            const CVector& there = n == start ? q->startSnap : n->center;
            // Normally a step is charged the mean of both parts' factors: factors 1 and 3 over 10
            // units cost 20. With forbidden transitions the factor is that of n's part alone, so
            // entering the part with 3 costs 30.
            const float factor =
                forbidding ? nPart.costFactor : 0.5f * (herePart.costFactor + nPart.costFactor);
            const float cost = current->costSoFar + factor * distance(here, there);
            if (n->searchState == 0) {
                n->costSoFar = cost;
                n->estimate = distance(there, q->start);
                n->totalCost = cost + n->estimate;
                n->parent = current;
                n->searchState = 1;
                heapPush(n);
            } else if (cost < n->costSoFar) {
                // The estimate depends only on the polygon and stays as it was. The total can only
                // have dropped, so moving the entry up is enough to restore the heap.
                n->costSoFar = cost;
                n->totalCost = cost + n->estimate;
                n->parent = current;
                heapMoveUp(n->heapIndex);
            }
        }
    }
}

void CNavMesh::solvePolysPrecomputed(SNavMeshPathQuery* q)
{
    float startH = 0.0f, goalH = 0.0f;
    q->numPathPoints = 0;
    q->numCorridorPolys = 0;
    SNavPoly* start = findEnd(*this, q, q->start, &q->startSnap, &startH);
    if (!start) {
        q->status = eSolveStatus_NoStartPoly;
        return;
    }
    const int slot = q->destSlot;
    // The order matters: slot and component are range checked before they index anything. The last
    // two tests catch a slot with no destination and a start polygon from which it can't be
    // reached.
    if (slot < 0 || slot >= kNavDestSlots || start->component < 0 || start->component >= numComponents ||
        components[start->component].destinations[slot] == kUnusedSlot ||
        start->destDistance[slot] == kNavNoDistance) {
        q->status = eSolveStatus_NoDestination;
        return;
    }
    // The caller's goal is overwritten by the stored destination. The lookup that follows supplies
    // goalSnap and leaves the goal's polygon in findInfo.
    q->goal = components[start->component].destinations[slot];
    if (!findEnd(*this, q, q->goal, &q->goalSnap, &goalH)) {
        q->status = eSolveStatus_NoGoalPoly;
        return;
    }
    q->corridor[0] = start;
    q->numCorridorPolys = 1;
    // A start polygon without a next link has no further polygon to cross, so the path runs
    // straight to the destination.
    if (!start->destNext[slot]) {
        q->path[0] = q->start;
        q->path[1] = q->goal;
        q->numPathPoints = 2;
        q->status = eSolveStatus_Solved;
        return;
    }
    SNavPoly* next = nullptr;
    float best = kNavNoDistance;
    // The stored link is the same for the whole polygon, so the first step is chosen anew from the
    // actual start point. A neighbour 3 away with 20 to go totals 23 and loses to one 6 away with
    // 15 to go, which totals 21.
    for (int k = 0; k < start->numVerts; ++k) {
        SNavPoly* n = start->neighbours[k];
        if (!n)
            continue;
        const float d = distance(q->start, n->center) + n->destDistance[slot];
        if (d < best) {
            best = d;
            next = n;
        }
    }
    if (!next)
        next = start->destNext[slot];
    // Stops once the corridor has come more than maxCorridorLength closer to the destination,
    // keeping the polygon that passes the limit. From distance 100 with a limit of 30, a polygon
    // at 72 continues and one at 65 is the last.
    for (SNavPoly* p = next; p && q->numCorridorPolys < kNavMaxCorridor; p = p->destNext[slot]) {
        q->corridor[q->numCorridorPolys++] = p;
        if (start->destDistance[slot] - p->destDistance[slot] > q->maxCorridorLength)
            break;
    }
    // Set before building, because the builder changes the status only when it fails.
    q->status = eSolveStatus_Solved;
    buildShortestPathIterative(q);
}

bool CNavMesh::extractEdges(SNavMeshPathQuery* q)
{
    // A corridor of N polygons has N - 1 portals, portal i being the edge between polygons i and i
    // + 1.
    for (int i = 0; i + 1 < q->numCorridorPolys; ++i) {
        const SNavPoly* poly = q->corridor[i];
        int edge = -1;
        for (int k = 0; k < poly->numVerts && edge < 0; ++k)
            if (poly->neighbours[k] == q->corridor[i + 1])
                edge = k;
        // Two successive corridor polygons that aren't neighbours share no portal. The caller
        // turns this into eSolveStatus_NoPath.
        if (edge < 0)
            return false;
        q->portals[i][0] = vertex(*poly, edge);
        // For a polygon's last edge this index equals numVerts, so vertex has to accept it.
        q->portals[i][1] = vertex(*poly, edge + 1);
    }
    return true;
}

// The two variants differ in where the height funnel gets its limits: here from the polygons' own
// planes, in the 3D one from their lower and upper bounding planes.
bool CNavMesh::buildShortestPath(SNavMeshPathQuery* q) { return buildShortestPathCommon(q, false); }

bool CNavMesh::buildShortestPath3D(SNavMeshPathQuery* q) { return buildShortestPathCommon(q, true); }

// Where the path ends: the goal's snap point, or, for a corridor that stops
// short of the goal's polygon (cut at 64 polygons), the center of its last
// polygon, so that the path never leaves the corridor.
static bool corridorReachesGoal(const SNavMeshPathQuery* q)
{
    return q->numCorridorPolys > 0 && q->corridor[q->numCorridorPolys - 1] == q->findInfo.poly;
}

bool CNavMesh::buildShortestPathCommon(SNavMeshPathQuery* q, bool altitude)
{
    const int N = q->numCorridorPolys;
    q->numPathPoints = 0;
    if (N < 1 || !extractEdges(q)) {
        q->status = eSolveStatus_NoPath;
        return false;
    }
    const CVector end = corridorReachesGoal(q) ? q->goalSnap : q->corridor[N - 1]->center;
    const float r = q->desiredRadius;
    SPathEntry e[kNavMaxCorridor + 1];
    e[0] = {q->startSnap, 2};

    // Pass 1: the horizontal funnel.
    CVector apex = q->startSnap;
    // The apex is captured by reference, so moving it at a corner changes the later side tests at
    // once.
    auto cross = [&apex](const CVector& P, const CVector& Q) {
        return (P.x - apex.x) * (Q.z - apex.z) - (P.z - apex.z) * (Q.x - apex.x);
    };
    bool open = false;
    CVector side1, side2;
    int portal1 = 0, portal2 = 0;
    // The final round treats the end as a portal of zero width, which makes the funnel settle any
    // corner still due before it.
    for (int i = 0; i < N; ++i) {
        e[i + 1].kind = 0;
        CVector p1 = i < N - 1 ? q->portals[i][0] : end;
        CVector p2 = i < N - 1 ? q->portals[i][1] : end;
        e[i + 1].p = (p1 + p2) * 0.5f;
        if (r != 0.0f) {
            const float len = distance(p1, p2);
            // Each side of the portal is moved in by the radius: with r = 4 a portal 10 wide keeps
            // its middle 2 units, and one 6 wide shrinks to its midpoint. A portal of zero length
            // also lands here and avoids the division.
            if (len < 2.0f * r) {
                p1 = p2 = (p1 + p2) * 0.5f;
            } else {
                const CVector step = (p2 - p1) * (r / len);
                p1 = p1 + step;
                p2 = p2 - step;
            }
        }
        // Sorts the ends by their side as seen from the apex, so that side1 and side2 mean the
        // same side at each portal whatever the order of the polygon's vertices.
        if (cross(p1, p2) > 0.0f) {
            const CVector t = p1;
            p1 = p2;
            p2 = t;
        }
        if (!open) {
            open = true;
            side1 = p1;
            side2 = p2;
            portal1 = portal2 = i;
            continue;
        }
        bool corner = false;
        if (cross(side1, p1) < 0.0f) {
            // Side 1 may narrow the funnel until it crosses side 2; then side 2 is a corner. With
            // the apex at (0, 0) and sides (-2, 10) and (2, 10) in x-z, a next portal from (5, 20)
            // to (9, 20) lies wholly beyond side 2, so the path turns at (2, 10).
            if (cross(side2, p1) > 0.0f) {
                side1 = p1;
                portal1 = i;
            } else {
                e[portal2 + 1] = {side2, 1};
                apex = side2;
                open = false;
                // The loop's increment resumes at the portal after the corner, with a new funnel.
                // The corner's own entry isn't visited again, so its kind survives.
                i = portal2;
                corner = true;
            }
        }
        if (!corner && cross(side2, p2) > 0.0f) {
            if (cross(side1, p2) < 0.0f) {
                side2 = p2;
                portal2 = i;
            } else {
                e[portal1 + 1] = {side1, 1};
                apex = side1;
                open = false;
                i = portal1;
            }
        }
    }
    e[N] = {end, 2};

    // Pass 2: the points where the straight legs cross the other portals.
    for (int j = 1; j < N; ++j) {
        // Corners are already placed. The others need their true crossing points, because pass 3
        // measures distances and plane heights there. Their kind stays 0, so they don't become
        // path points by this.
        if (e[j].kind != 0)
            continue;
        int before = j - 1;
        while (e[before].kind == 0)
            --before;
        int after = j + 1;
        while (after <= N && e[after].kind == 0)
            ++after;
        CVector hit;
        if (after > N || !lineSegIntersectXZ(e[before].p, e[after].p, q->portals[j - 1][0], q->portals[j - 1][1],
                                             &hit, nullptr)) {
            q->status = eSolveStatus_NoPath;
            return false;
        }
        e[j].p = hit;
    }

    // Pass 3: the height funnel along the horizontal distance.
    {
        int apexEntry = 0;
        float d = 0.0f;
        bool hOpen = false;
        float s1 = 0, s2 = 0, low1 = 0, high2 = 0;
        int entry1 = 0, entry2 = 0;
        for (int j = 0; j < N; ++j) {
            // The funnel runs over distance walked since the apex and height. L and U are the
            // lowest and highest slopes from the apex that pass this portal.
            const int at = j + 1;
            const CVector& p = e[at].p;
            d += lengthXZ(e[at - 1].p, p);
            float low, high;
            if (at == N) {
                low = high = end.y;
            } else if (!altitude) {
                // Where both planes give the same height, the funnel has no width and any change
                // of slope makes a height corner, so the path follows the ground. Height 0 at 10
                // units and 5 at 20 gives slopes 0 and 0.25 and a corner at the first.
                const SNavPoly& A = *q->corridor[j];
                const SNavPoly& B = *q->corridor[j + 1];
                const float hA = planeHeight(A.normal, A.normal * A.center, p.x, p.z, p.y);
                const float hB = planeHeight(B.normal, B.normal * B.center, p.x, p.z, p.y);
                low = hA > hB ? hA : hB;
                high = hA > hB ? hB : hA;
            } else {
                const SNavPoly& A = *q->corridor[j];
                const SNavPoly& B = *q->corridor[j + 1];
                const float lA = planeHeight(A.lowerNormal, A.lowerPlaneD, p.x, p.z, A.altMin);
                const float lB = planeHeight(B.lowerNormal, B.lowerPlaneD, p.x, p.z, B.altMin);
                const float uA = planeHeight(A.upperNormal, A.upperPlaneD, p.x, p.z, A.altMax);
                const float uB = planeHeight(B.upperNormal, B.upperPlaneD, p.x, p.z, B.altMax);
                // The passable heights at the portal are those common to both polygons: from the
                // higher floor to the lower ceiling. If the ceiling comes out below the floor, the
                // corridor is closed.
                low = lA > lB ? lA : lB;
                high = uA < uB ? uA : uB;
                if (high < low) {
                    q->status = eSolveStatus_NoPath;
                    return false;
                }
                if (r != 0.0f) {
                    // The vertical counterpart of the portal shrinking: with r = 2 a range of 0 to
                    // 10 becomes 2 to 8, and one of 0 to 3 becomes 1.5.
                    if (high - low < 2.0f * r)
                        low = high = 0.5f * (low + high);
                    else {
                        low += r;
                        high -= r;
                    }
                }
            }
            const float apexH = e[apexEntry].p.y;
            // No distance walked means no slope, so such a portal gets unlimited slopes and
            // doesn't narrow the funnel.
            const float L = d == 0.0f ? -kHuge : (low - apexH) / d;
            const float U = d == 0.0f ? kHuge : (high - apexH) / d;
            if (!hOpen) {
                hOpen = true;
                s1 = L;
                entry1 = at;
                low1 = low;
                s2 = U;
                entry2 = at;
                high2 = high;
                continue;
            }
            int cornerAt = -1;
            float cornerH = 0.0f;
            if (L > s1) {
                if (L < s2) {
                    s1 = L;
                    entry1 = at;
                    low1 = low;
                } else {
                    // The floor here rises above the line through the lowest ceiling so far, so
                    // the path bends at that ceiling. From height 0, a ceiling of 2 at 10 units
                    // gives 0.2; a floor of 6 at 20 gives 0.3, so the corner is at the first
                    // portal, height 2.
                    cornerAt = entry2;
                    cornerH = high2;
                }
            }
            if (cornerAt < 0 && U < s2) {
                if (U > s1) {
                    s2 = U;
                    entry2 = at;
                    high2 = high;
                } else {
                    // The mirrored case: the ceiling drops below the line over the highest floor
                    // so far, so the path bends on that floor.
                    cornerAt = entry1;
                    cornerH = low1;
                }
            }
            if (cornerAt >= 0) {
                e[cornerAt].p.y = cornerH;
                e[cornerAt].kind = 2;
                apexEntry = cornerAt;
                d = 0.0f;
                hOpen = false;
                j = cornerAt - 1;  // resume after the corner
            }
        }
    }

    // Pass 4: heights of the horizontal corners between height corners.
    for (int j = 1; j <= N; ++j) {
        // Corners that pass 3 also turned into height corners have kind 2 and keep the height set
        // there.
        if (e[j].kind != 1)
            continue;
        int before = j - 1;
        while (e[before].kind != 2)
            --before;
        int after = j + 1;
        while (after <= N && e[after].kind != 2)
            ++after;
        if (after > N) {
            q->status = eSolveStatus_NoPath;
            return false;
        }
        float toHere = 0.0f, span = 0.0f;
        int last = before;
        for (int k = before + 1; k <= after; ++k) {
            // Crossing points lie on the straight legs between corners, so leaving them out
            // doesn't change the distance.
            if (e[k].kind == 0)
                continue;
            span += lengthXZ(e[last].p, e[k].p);
            if (k == j)
                toHere = span;
            last = k;
        }
        const float y0 = e[before].p.y, y1 = e[after].p.y;
        // Interpolates by horizontal distance: between heights 2 and 6, a corner 5 units into a
        // span of 20 gets 3. A span of zero takes the mean instead of dividing by zero.
        e[j].p.y = span == 0.0f ? 0.5f * (y0 + y1) : y0 + (y1 - y0) * (toHere / span);
    }

    int n = 0;
    for (int j = 0; j <= N && n < kNavMaxPathPoints; ++j)
        if (e[j].kind != 0)
            q->path[n++] = e[j].p;
    q->numPathPoints = n;
    return true;
}

bool CNavMesh::buildShortestPathIterative(SNavMeshPathQuery* q)
{
    const bool built = q->findInfo.useAltBounds ? buildShortestPath3D(q) : buildShortestPath(q);
    if (!built)
        return false;
    // A path that stops short of the goal's polygon ends there.
    const bool toGoal = corridorReachesGoal(q) && q->goal != q->goalSnap;
    // A start lying on its snap point would otherwise appear twice at the head of the path.
    const bool fromStart = q->start != q->startSnap;
    if (q->desiredRadius == 0.0f) {
        if (fromStart) {
            // When the path is full its last point is given up to make room for the start. The
            // shift runs from the back so that no point is overwritten before it is copied.
            const int keep = q->numPathPoints < kNavMaxPathPoints ? q->numPathPoints : kNavMaxPathPoints - 1;
            for (int i = keep; i > 0; --i)
                q->path[i] = q->path[i - 1];
            q->path[0] = q->start;
            q->numPathPoints = keep + 1;
        }
        if (toGoal && q->numPathPoints < kNavMaxPathPoints)
            q->path[q->numPathPoints++] = q->goal;
        return true;
    }

    // Resample the start of the path every fine step.
    CVector work[kNavMaxPathPoints + kMaxSamples];
    int numSamples = 0, lastSegment = 0;
    {
        float walked = 0.0f, next = 0.0f;
        for (int s = 0; s + 1 < q->numPathPoints && numSamples < kMaxSamples; ++s) {
            const CVector& a = q->path[s];
            const CVector& b = q->path[s + 1];
            const float len = distance(a, b);
            // The strict comparison skips segments of zero length, so the division by len is never
            // by zero. Segments of 3 and 4 units give samples at 0 and 2 on the first and at 4 and
            // 6 on the second.
            while (next < walked + len && numSamples < kMaxSamples) {
                work[numSamples++] = a + (b - a) * ((next - walked) / len);
                lastSegment = s;
                next += kFineStep;
            }
            walked += len;
        }
        // A single point or a path of zero length yields no sample, but work[0] is needed below as
        // the query's position.
        if (numSamples == 0)
            work[numSamples++] = q->path[0];
    }
    int count = numSamples;
    // The rest of the path follows unsampled, beginning with the end point of the segment that
    // took the last sample.
    for (int i = lastSegment + 1; i < q->numPathPoints && count < kNavMaxPathPoints; ++i)
        work[count++] = q->path[i];

    CBoundingBox3D box;
    box.empty();
    for (int i = 0; i < numSamples; ++i)
        box.add(work[i]);
    // The edges are gathered once for all iterations, so the box must allow for drift. A sample
    // moves at most 0.1 by smoothing and 0.2 by the push in each round, which makes 3 units over
    // ten rounds.
    box.expand(q->desiredRadius + 0.3f * kSpIterations);
    STerminalEdgeQuery edgesQuery;
    edgesQuery.results.allocate(64);
    edgesQuery.box = box;
    edgesQuery.position = work[0];
    edgesQuery.terrain = q->findInfo.terrain;
    findTerminalEdgesInBox(&edgesQuery);
    const float reachSq = q->desiredRadius * q->desiredRadius;

    for (int it = 0; it < kSpIterations; ++it) {
        // Smoothing pulls a sample toward the middle of its neighbours, by 0.1 at most. The first
        // and last samples stay put, which keeps the ends of the sampled stretch from being pulled
        // inward.
        for (int i = 1; i + 1 < numSamples; ++i) {
            CVector move = (work[i - 1] + work[i + 1]) * 0.5f - work[i];
            const float len = move.length();
            if (len > 0.1f)
                move = move * (0.1f / len);
            work[i] += move;
        }
        for (int i = 1; i + 1 < count; ++i) {
            bool found = false;
            float bestSq = 0.0f;
            CVector best(0, 0, 0);
            for (int k = 0; k < edgesQuery.results.n(); ++k) {
                CVector c;
                const float dSq = closestOnSegmentXZ(edgesQuery.results[k].a, edgesQuery.results[k].b, work[i], &c);
                if (dSq <= reachSq && (!found || dSq <= bestSq)) {
                    found = true;
                    bestSq = dSq;
                    best = c;
                }
            }
            // A point exactly on an edge has no direction to be pushed in, and dividing by its
            // distance would be a division by zero.
            if (found && bestSq > 0.0f) {
                const float d = sqrtfWii(bestSq);
                // Pushes by a fixed 0.2 in x-z whatever the distance: a point 3 units from the
                // edge ends up at 3.2. Heights are left to the smoothing.
                work[i].x += (work[i].x - best.x) / d * 0.2f;
                work[i].z += (work[i].z - best.z) / d * 0.2f;
            }
        }
    }

    int n = 0;
    if (fromStart)
        q->path[n++] = q->start;
    for (int i = 0; i < count && n < kNavMaxPathPoints; ++i)
        q->path[n++] = work[i];
    // The worked points come first when space is short: in a full path the goal itself is left
    // out.
    if (toGoal && n < kNavMaxPathPoints)
        q->path[n++] = q->goal;
    q->numPathPoints = n;
    return true;
}

// ---- Blocking edges.

namespace {

// Whether edge k of a usable polygon blocks: no neighbour, or one in a
// disabled or ineligible part.
bool edgeBlocks(const CNavMesh& mesh, const SNavPoly& poly, int k, int32_t terrain)
{
    const SNavPoly* n = poly.neighbours[k];
    if (!n)
        return true;
    const SNavPartInfo& part = mesh.parts[n->part];
    // An edge between two parts can thus start or stop blocking when a part is switched, without
    // any change to the polygons.
    return !part.enabled || !navTerrainEligible(part.terrain, terrain);
}

bool polyUsable(const CNavMesh& mesh, const SNavPoly& poly, int32_t terrain)
{
    const SNavPartInfo& part = mesh.parts[poly.part];
    return part.enabled && navTerrainEligible(part.terrain, terrain);
}

// The parameter at which a-b enters [lo, hi] along one axis; false when it
// never does.
bool entryParameter(float a, float b, float lo, float hi, float* t)
{
    if (a >= lo && a <= hi) {
        *t = 0.0f;
        return true;
    }
    // Here a is below lo and b has reached it, so b - a is positive and the division is defined.
    // From -2 to 6 with lo = 0 the entry is at 0.25.
    if (a < lo) {
        if (b < lo)
            return false;
        *t = (lo - a) / (b - a);
        return true;
    }
    if (b > hi)
        return false;
    *t = (hi - a) / (b - a);
    return true;
}

bool edgeTouchesBox(const CVector& a, const CVector& b, const CBoundingBox3D& box)
{
    // A first end within the box in x-z is accepted at once, without looking at its height.
    if (a.x >= box.min.x && a.x <= box.max.x && a.z >= box.min.z && a.z <= box.max.z)
        return true;
    float tx, tz;
    if (!entryParameter(a.x, b.x, box.min.x, box.max.x, &tx) || !entryParameter(a.z, b.z, box.min.z, box.max.z, &tz))
        return false;
    // The edge can be inside on both axes only from the later of the two entries. With tx = 0.25
    // and tz = 0.5 the point at 0.5 is taken, and x is tested again because the edge may have left
    // that range by then.
    const CVector p = a + (b - a) * (tx > tz ? tx : tz);
    const bool inY = p.y >= box.min.y && p.y <= box.max.y;
    if (tx > tz)
        return inY && p.z >= box.min.z && p.z <= box.max.z;
    return inY && p.x >= box.min.x && p.x <= box.max.x;
}

}  // namespace

bool CNavMesh::findTerminalEdgesInBox(STerminalEdgeQuery* query) const
{
    query->results.n(0);
    const CBoundingBox3D& box = query->box;
    for (int i = 0; i < numPolys; ++i) {
        const SNavPoly& poly = polys[i];
        // A cheap rejection by the polygon's bounds, with 4 units of slack in height, before its
        // edges are examined.
        if (box.min.x > poly.maxX || box.max.x < poly.minX || box.min.z > poly.maxZ || box.max.z < poly.minZ ||
            box.min.y > poly.maxY + 4.0f || box.max.y < poly.minY - 4.0f)
            continue;
        if (!polyUsable(*this, poly, query->terrain))
            continue;
        for (int k = 0; k < poly.numVerts; ++k) {
            if (!edgeBlocks(*this, poly, k, query->terrain))
                continue;
            const CVector& a = vertex(poly, k);
            const CVector& b = vertex(poly, k + 1);
            if (!edgeTouchesBox(a, b, box))
                continue;
            // No distance is measured in this query; the path relaxation works out its own from a
            // and b.
            STerminalEdge* edge = query->results.add();
            edge->a = a;
            edge->b = b;
            edge->closestPoint = a;
            edge->distSq = 0.0f;
        }
    }
    return query->results.n() > 0;
}

// Leaves one result or none. Distances are in x-z, and height counts only through the 4 units of
// slack in the bounds test.
bool CNavMesh::findClosestTerminalEdge(STerminalEdgeQuery* query) const
{
    query->results.n(0);
    const CVector& p = query->position;
    const float reach = query->maxDist;
    bool found = false;
    STerminalEdge best;
    best.distSq = reach * reach;
    for (int i = 0; i < numPolys; ++i) {
        const SNavPoly& poly = polys[i];
        if (p.x < poly.minX - reach || p.x > poly.maxX + reach || p.z < poly.minZ - reach || p.z > poly.maxZ + reach ||
            p.y < poly.minY - 4.0f || p.y > poly.maxY + 4.0f)
            continue;
        if (!polyUsable(*this, poly, query->terrain))
            continue;
        for (int k = 0; k < poly.numVerts; ++k) {
            if (!edgeBlocks(*this, poly, k, query->terrain))
                continue;
            CVector c;
            const float dSq = closestOnSegmentXZ(vertex(poly, k), vertex(poly, k + 1), p, &c);
            // An edge at exactly maxDist still counts. Of equally distant edges the first one
            // found is kept.
            if (dSq > reach * reach || (found && dSq >= best.distSq))
                continue;
            found = true;
            best.a = vertex(poly, k);
            best.b = vertex(poly, k + 1);
            best.closestPoint = c;
            best.distSq = dSq;
        }
    }
    if (found)
        *query->results.add() = best;
    return found;
}

void CNavMesh::calculateEdgeClearance(const SNavPoly& a, const SNavPoly& b, const CVector& e0, const CVector& e1,
                                      SNavEdge* edge)
{
    // Samples lie at most 0.5 apart, and their number is odd so that one falls on the middle,
    // where a doorway is widest. A portal of length 4 gives 9 samples with the fifth at 2.0; one
    // of 4.2 gives 10, raised to 11.
    int n = static_cast<int>(std::ceil(distance(e0, e1) / 0.5f)) + 1;
    if (n % 2 == 0)
        ++n;
    STerminalEdgeQuery query;
    query.results.allocate(64);
    query.maxDist = kNavMaxClearance;
    // One clearance for each combination of the three low terrain bits. Slot m - 1 is the one the
    // search reads for a query with those bits.
    for (int m = 1; m <= 7; ++m) {
        // A side that has none of these terrain bits closes the edge: clearance 0 fails the
        // search's test for any minimumRadius above 0.
        if ((parts[a.part].terrain & m) == 0 || (parts[b.part].terrain & m) == 0) {
            edge->clearance[m - 1] = 0.0f;
            continue;
        }
        query.terrain = m | ~kNavTerrainLowBits;
        float largest = 0.0f;
        bool open = false;
        for (int i = 0; i < n && !open; ++i) {
            query.position = e0 + (e1 - e0) * (static_cast<float>(i) / static_cast<float>(n - 1));
            // No blocking edge within kNavMaxClearance is already the best possible result, so the
            // remaining samples are skipped.
            if (!findClosestTerminalEdge(&query))
                open = true;
            else if (query.results[0].distSq > largest)
                largest = query.results[0].distSq;
        }
        // Exact: a clearance is compared with agent radii (a 4.0 wide
        // doorway must admit a radius of 2.0).
        edge->clearance[m - 1] = open ? kNavMaxClearance : std::sqrt(largest);
    }
}
