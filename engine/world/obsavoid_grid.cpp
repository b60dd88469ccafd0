// The obstacle voxel grid: placement, cells, actor hulls, walls, the grid
// A* and the local plan.
#include "engine/world/obsavoid.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "engine/collide/collision_info.h"
#include "engine/core/scratch.h"
#include "engine/entity/actor.h"
#include "engine/math/box3d.h"
#include "engine/math/mathutil.h"
#include "engine/platform/gtfo.h"
#include "engine/world/portal_set.h"
#include "engine/world/world_collision.h"

namespace {

// Plans a way round drawn obstacles on a tilted 32 x 32 cell map and hands back the next hop.
// setup makes old drawings stale, places the frame and rolls it to fit two ground probes, so it
// must run before actor hulls are drawn. solve(CVector&) reads the request and the drawn actors
// from the COABase statics, picks a target cell, runs the A* in solve(int16_t, int16_t), reduces
// the cells to hops and sweeps a sphere along them. A wall met by a sweep is drawn by insert, and
// the next pass searches again with it in place.
constexpr float kQuarterPi = 0.78539816f;
constexpr float kNoTotal = 2147483648.0f;
constexpr float kSweepRadius = 1.5f;
constexpr float kSweepBackOff = 0.25f;
constexpr int kMaxPasses = 5;
constexpr int kMaxWorldSweeps = 16;

// Steps of each direction: (dx, dz).
const int kStepX[8] = {0, 1, 1, 1, 0, -1, -1, -1};
// Odd directions are diagonals and (k + 4) % 8 is the opposite of k; the A* relies on both, for
// its step costs and for not turning back.
const int kStepZ[8] = {1, 1, 0, -1, -1, -1, 0, 1};

float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

int cellX(int16_t cell) { return cell & 31; }
int cellZ(int16_t cell) { return cell >> 5; }

}  // namespace

const CVector kAIDefCharacterCenter(0.0f, 3.0f, 0.0f);

CVoxelGrid* COABase::sActiveInstance = nullptr;
CObsAvoidQuery* COABase::sActiveOAQuery = nullptr;
int16_t COABase::heapVoxels[COABase::kHeapSize];
int16_t COABase::numVoxelsOnHeap = 0;
int16_t COABase::collPathVoxels[COABase::kMaxPath];
int16_t COABase::numVoxelsInPath = 0;
CVector COABase::collPathHops[COABase::kMaxPath];
int16_t COABase::collHopIndexes[COABase::kMaxPath];
int16_t COABase::numHopsInPath = 0;
CActor* COABase::collActors[COABase::kMaxActors];
int16_t COABase::numActors = 0;

// Compares x and z apart, so cells 31 and 32, neighbours by number but on opposite edges, give -1,
// as does a cell with itself. From 272 (x 16, z 8) to 305 (x 17, z 9) the step is (1, 1), so the
// result is 1.
int COABase::getNeighbouringRelation(int16_t a, int16_t b)
{
    if (a < 0 || a >= kCells || b < 0 || b >= kCells)
        return -1;
    const int dx = cellX(b) - cellX(a), dz = cellZ(b) - cellZ(a);
    for (int r = 0; r < 8; ++r)
        if (kStepX[r] == dx && kStepZ[r] == dz)
            return r;
    return -1;
}

void COABase::resetStatics()
{
    std::memset(heapVoxels, 0xFF, sizeof heapVoxels);
    numVoxelsOnHeap = 0;
    std::memset(collPathVoxels, 0, sizeof collPathVoxels);
    numVoxelsInPath = 0;
    for (CVector& hop : collPathHops)
        hop = CVector(0, 0, 0);
    std::memset(collHopIndexes, 0, sizeof collHopIndexes);
    numHopsInPath = 0;
    std::memset(collActors, 0, sizeof collActors);
    numActors = 0;
    sActiveInstance = nullptr;
    sActiveOAQuery = nullptr;
}

// ---- Placement and coordinates.

void CVoxelGrid::reset()
{
    origin = CVector(0, 0, 0);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            rot[i][j] = i == j ? 1.0f : 0.0f;
    orient = CEulerAngles(0, 0, 0);
    std::memset(cells, 0, sizeof cells);
    setupStamp = 0;
    // The last value of its cycle, so the next search takes the restart branch and begins at 1.
    openStamp = 0x7FFF;
    closedStamp = 0xFFFF;
    resetStatics();
}

void CVoxelGrid::place(const CVector& o, float pitch, float yaw, float roll)
{
    // Held to 45 degrees, pitch and roll keep the y of the up axis, cp * cb, at 0.5 or more, and
    // computeConvexHull divides by it.
    pitch = clampf(pitch, -kQuarterPi, kQuarterPi);
    roll = clampf(roll, -kQuarterPi, kQuarterPi);
    const float sp = std::sin(pitch), cp = std::cos(pitch);
    const float sh = std::sin(yaw), ch = std::cos(yaw);
    const float sb = std::sin(roll), cb = std::cos(roll);
    // The columns are the grid's across, up and forward axes in the world. A positive pitch gives
    // forward a negative y, and zero angles give the identity.
    const float r[3][3] = {{ch * cb + sh * sp * sb, -ch * sb + sh * sp * cb, sh * cp},
                           {cp * sb, cp * cb, -sp},
                           {-sh * cb + ch * sp * sb, sh * sb + ch * sp * cb, ch * cp}};
    std::memcpy(rot, r, sizeof rot);
    origin = o;
    orient = CEulerAngles(pitch, yaw, roll);
}

void CVoxelGrid::setup(const CVector& o, const CEulerAngles& angles)
{
    ++setupStamp;
    const float pitch = clampf(wrapPi(angles.pitch), -kQuarterPi, kQuarterPi);
    const float yaw = wrapPi(angles.heading);
    // The probes need a frame for b2w, so the grid is placed once without roll and again at the
    // end with it.
    place(o, pitch, yaw, 0.0f);
    // Two ground probes under cells (14, 8) and (18, 8) give the roll.
    CVector probes[2] = {b2w(CVector(-1.5f, 0, -7.5f)), b2w(CVector(2.5f, 0, -7.5f))};
    if (gPortalSet) {
        for (CVector& probe : probes) {
            SScratchQuery scratch;
            CCollisionInfo& q = *scratch.query;
            // From 5 above the plane to 20 below it; a ray that finds nothing leaves the probe on
            // the unrolled plane.
            q.setupRay(probe + kUnitVectorY * 5.0f, probe - kUnitVectorY * 20.0f);
            q.purpose = eCollisionPurpose_Placement;
            q.ignoreActorType("CActorBase");
            q.stopAtFirstHit = false;
            if (gPortalSet->collisionDetection(q) && q.results && q.resultCount > 0)
                probe = q.results[q.resultCount - 1].point;
        }
    }
    // Probes at equal height give no roll; otherwise the slope between the two, placed 4 apart,
    // tilts the grid sideways.
    const float roll = delta2Orient(probes[0] - probes[1]).pitch;
    place(o, pitch, yaw, roll);
}

CVector CVoxelGrid::w2b(const CVector& w) const
{
    const CVector d = w - origin;
    return CVector(d.x * rot[0][0] + d.y * rot[1][0] + d.z * rot[2][0],
                   d.x * rot[0][1] + d.y * rot[1][1] + d.z * rot[2][1],
                   d.x * rot[0][2] + d.y * rot[1][2] + d.z * rot[2][2]);
}

CVector CVoxelGrid::b2w(const CVector& g) const
{
    return CVector(g.x * rot[0][0] + g.y * rot[0][1] + g.z * rot[0][2] + origin.x,
                   g.x * rot[1][0] + g.y * rot[1][1] + g.z * rot[1][2] + origin.y,
                   g.x * rot[2][0] + g.y * rot[2][1] + g.z * rot[2][2] + origin.z);
}

CVector CVoxelGrid::getVoxelPosInGridFrame(int16_t cell) const
{
    return CVector(cellX(cell) - 15.5f, 0.0f, cellZ(cell) - 15.5f);
}

CVector CVoxelGrid::getVoxelPosInWorldFrame(int16_t cell) const { return b2w(getVoxelPosInGridFrame(cell)); }

int16_t CVoxelGrid::getVoxelForPoint(const CVector& w) const
{
    const CVector g = w2b(w);
    // Written as a negated range test so that a value that is not a number is refused before the
    // casts. Height plays no part.
    if (!(g.x >= -16.0f && g.x < 16.0f && g.z >= -16.0f && g.z < 16.0f))
        return -1;
    int x = (int)(g.x + 16.0f), z = (int)(g.z + 16.0f);
    // A value a hair below 16 can round up to 32 when 16 is added.
    x = x > 31 ? 31 : x;
    z = z > 31 ? 31 : z;
    return (int16_t)((z << 5) | x);
}

CVector CVoxelGrid::projectPointOnGrid(const CVector& w) const
{
    CVector g = w2b(w);
    // Slightly short of 16, so the trip through the world frame and back stays on the grid despite
    // rounding. A goal at z 40 ends at 15.95, in row 31.
    g.x = clampf(g.x, -15.95f, 15.95f);
    g.z = clampf(g.z, -15.95f, 15.95f);
    return b2w(g);
}

float CVoxelGrid::getZCostOfVoxel(int16_t cell) const
{
    // A bad index reads as free, so callers have to test the cell themselves.
    if (!isValidIndexInGrid(cell))
        return 0.0f;
    const SVoxel& v = cells[cell];
    return v.occupancyStamp == setupStamp ? v.zCost : 0.0f;
}

void CVoxelGrid::blockVoxel(int16_t cell)
{
    if (!isValidIndexInGrid(cell))
        return;
    cells[cell].zCost = 1.0f;
    cells[cell].occupancyStamp = setupStamp;
}

// ---- Walls.

bool CVoxelGrid::insert(const SCollisionTri& tri)
{
    // With a unit normal, this keeps faces within about 6 degrees of vertical; floors and slopes
    // are refused and draw nothing.
    if (std::fabs(tri.ny) > 0.1f)
        return false;
    const CVector v[3] = {tri.vertex(0), tri.vertex(1), tri.vertex(2)};
    const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    int best = 0;
    float bestLen = -1.0f;
    for (int e = 0; e < 3; ++e) {
        const CVector d = v[pairs[e][1]] - v[pairs[e][0]];
        // Measured without height, so a vertical edge counts 0 and the edge that spans the wall
        // seen from above wins.
        const float lenSq = d.x * d.x + d.z * d.z;
        if (lenSq > bestLen) {
            bestLen = lenSq;
            best = e;
        }
    }
    const CVector a = v[pairs[best][0]], b = v[pairs[best][1]];
    const float length = distance(a, b);
    CVector u = b - a;
    u.normalize();
    // Points past the grid's diagonal draw nothing: no more are walked.
    const int steps = length < 64.0f ? (int)(length + 2.5f) : 66;
    // One-unit steps from one before a to about b: a length of 4 gives 6 steps, at -1, 0, 1, 2, 3
    // and 4.
    for (int k = 0; k < steps; ++k) {
        const int16_t cell = getVoxelForPoint(a - u + u * (float)k);
        if (cell < 0)
            continue;
        const int cx = cellX(cell), cz = cellZ(cell);
        // The 3 x 3 block reaches 1.5 to each side of the cell's center, as far as the sweep
        // radius.
        for (int dz = -1; dz <= 1; ++dz)
            for (int dx = -1; dx <= 1; ++dx) {
                const int x = cx + dx, z = cz + dz;
                if (x >= 0 && x < kGridSize && z >= 0 && z < kGridSize)
                    blockVoxel((int16_t)((z << 5) | x));
            }
    }
    return true;
}

// ---- Actor hulls.

int CVoxelGrid::computeConvexHull(CActor* actor, CVector* points, int maxPoints)
{
    CBoundingBox3D box = actor->getBoundingBox();
    box.expand(1.25f);
    CVector velocity = actor->getInertialVelocity();
    velocity.y = 0.0f;
    float speed = velocity.length();
    if (speed >= 1.0f) {
        speed = speed > 5.0f ? 5.0f : speed;
        CVector d = actor->rotation.xformI2B(velocity);  // into the actor's frame
        d.normalize();
        // Shifts the box along the motion: at speed 5 along the actor's z axis, min.z gains 2 and
        // max.z gains 3, so it also grows by 1. Higher speeds count as 5.
        box.min += d * (0.4f * speed);
        box.max += d * (0.6f * speed);
    }
    // The grid's up axis in the world and its base plane through the origin.
    const CVector up(rot[0][1], rot[1][1], rot[2][1]);
    struct SPoint {
        CVector p;
        int corner;
        bool dropped;
    } pts[8];
    for (int n = 0; n < 8; ++n) {
        CVector w = actor->rotation.xformB2I(box.corner(n)) + actor->pos;
        // Snapping to quarters (1.30 becomes 1.25) removes small rounding differences between
        // corners that should coincide.
        w.x = std::trunc(w.x * 4.0f) * 0.25f;
        w.y = std::trunc(w.y * 4.0f) * 0.25f + 20.0f;
        w.z = std::trunc(w.z * 4.0f) * 0.25f;
        // Moves the corner vertically onto the base plane, where up * (w - origin) is 0, leaving x
        // and z alone. An upright box's top and bottom corners thus land on the same four points.
        if (up.y != 0.0f)
            w.y -= (up * (w - origin)) / up.y;
        pts[n] = {w, n, false};
    }
    int pivot = 0;
    // The point with the lowest z, then the greatest x, is sure to be a hull corner, so the others
    // lie within a half turn around it.
    for (int n = 1; n < 8; ++n)
        if (pts[n].p.z < pts[pivot].p.z || (pts[n].p.z == pts[pivot].p.z && pts[n].p.x > pts[pivot].p.x))
            pivot = n;
    std::swap(pts[0], pts[pivot]);
    const CVector piv = pts[0].p;
    auto cross = [&piv](const CVector& a, const CVector& b) {
        const float c = (a.x - piv.x) * (b.z - piv.z) - (b.x - piv.x) * (a.z - piv.z);
        return std::fabs(c) < 0.0001f ? 0.0f : c;
    };
    // Exchange sort by angle round the pivot, counterclockwise with x right and z up. Of two
    // points in line with the pivot the farther one is kept; for equal points the corner number
    // decides, so just one of the pair goes.
    for (int i = 1; i < 7; ++i)
        for (int j = i + 1; j < 8; ++j) {
            const float c = cross(pts[i].p, pts[j].p);
            if (c < 0.0f) {
                std::swap(pts[i], pts[j]);
            } else if (c == 0.0f) {
                const float ax = std::fabs(pts[i].p.x - piv.x), bx = std::fabs(pts[j].p.x - piv.x);
                const float az = std::fabs(pts[i].p.z - piv.z), bz = std::fabs(pts[j].p.z - piv.z);
                bool dropA;
                if (ax != bx)
                    dropA = ax < bx;
                else if (az != bz)
                    dropA = az < bz;
                else
                    dropA = pts[i].corner < pts[j].corner;
                if (dropA) {
                    pts[i].dropped = true;
                } else {
                    pts[j].dropped = true;
                    std::swap(pts[i], pts[j]);
                }
            }
        }
    CVector stack[8];
    int top = 0;
    stack[top++] = piv;
    for (int i = 1; i < 8; ++i) {
        if (pts[i].dropped)
            continue;
        const CVector c = pts[i].p;
        if (top < 2) {
            stack[top++] = c;
            continue;
        }
        // Pops points until the last two and c turn left or run straight; a popped point lies
        // inside the hull.
        for (;;) {
            if (top < 2)
                GTFO("Hell! Froze");
            const CVector& a = stack[top - 2];
            const CVector& b = stack[top - 1];
            if ((a.x - c.x) * (b.z - c.z) - (b.x - c.x) * (a.z - c.z) >= 0.0f) {
                stack[top++] = c;
                break;
            }
            --top;
        }
    }
    int count = 0;
    // Read from the top, the order turns clockwise, which drawActor's outside test requires.
    for (int i = top - 1; i >= 0 && count < maxPoints; --i)
        points[count++] = stack[i];
    // The closing point needs a slot beyond maxPoints. An upright box gives four points and a
    // return of 5.
    if (count > 0)
        points[count] = points[0];
    return count + 1;
}

// ---- Grid A*.

bool CVoxelGrid::heapLess(int16_t a, int16_t b) const
{
    return cells[a].total < cells[b].total || (cells[a].total == cells[b].total && a < b);
}

void CVoxelGrid::heapSwap(int i, int j)
{
    std::swap(heapVoxels[i], heapVoxels[j]);
    // heapIndex has to follow every exchange, because the A* uses it to find an open cell whose
    // total drops.
    cells[heapVoxels[i]].heapIndex = (int16_t)i;
    cells[heapVoxels[j]].heapIndex = (int16_t)j;
}

void CVoxelGrid::heapMoveUp(int position)
{
    while (position > 0) {
        const int parent = (position - 1) / 2;
        if (!heapLess(heapVoxels[position], heapVoxels[parent]))
            break;
        heapSwap(position, parent);
        position = parent;
    }
}

void CVoxelGrid::heapPush(int16_t cell)
{
    if (numVoxelsOnHeap >= kHeapSize)
        return;  // every cell enters once per search
    heapVoxels[numVoxelsOnHeap] = cell;
    cells[cell].heapIndex = numVoxelsOnHeap;
    heapMoveUp(numVoxelsOnHeap++);
}

int16_t CVoxelGrid::heapPop()
{
    const int16_t top = heapVoxels[0];
    heapVoxels[0] = heapVoxels[--numVoxelsOnHeap];
    cells[heapVoxels[0]].heapIndex = 0;
    int position = 0;
    for (;;) {
        const int left = 2 * position + 1, right = left + 1;
        int smallest = position;
        if (left < numVoxelsOnHeap && heapLess(heapVoxels[left], heapVoxels[smallest]))
            smallest = left;
        if (right < numVoxelsOnHeap && heapLess(heapVoxels[right], heapVoxels[smallest]))
            smallest = right;
        if (smallest == position)
            break;
        heapSwap(position, smallest);
        position = smallest;
    }
    // Comes last: when the heap held one cell, the line that sets the root's index wrote 0 to that
    // same cell.
    cells[top].heapIndex = -1;
    return top;
}

bool CVoxelGrid::solve(int16_t start, int16_t goal)
{
    if (openStamp >= 0x7FFF) {
        // The stamps start a new cycle: no cell may keep an old search's
        // stamp that would read as open or closed in this one.
        openStamp = 1;
        for (SVoxel& v : cells)
            v.searchStamp = 0;
    } else {
        ++openStamp;
    }
    // Open stamps run from 1 to 0x7FFF and closed ones from 0x8000 to 0xFFFF, so one field tells
    // open, closed and untouched apart.
    closedStamp = closedStamp == 0xFFFF ? 0x8000 : closedStamp + 1;
    numVoxelsInPath = 0;
    numVoxelsOnHeap = 0;
    if (!isValidIndexInGrid(start) || !isValidIndexInGrid(goal))
        return false;
    const CVector goalCenter = getVoxelPosInGridFrame(goal);
    SVoxel& s = cells[start];
    s.parent = -1;
    // The start may itself be blocked; the test applies to entering a cell, so an agent inside a
    // footprint can still leave through a free neighbour.
    s.costSoFar = getZCostOfVoxel(start);
    s.estimate = distance(getVoxelPosInGridFrame(start), goalCenter);
    s.total = s.costSoFar + s.estimate;
    s.searchStamp = openStamp;
    heapPush(start);
    float bestGoal = kNoTotal;
    bool reached = false;
    while (numVoxelsOnHeap > 0) {
        const int16_t cell = heapPop();
        SVoxel& v = cells[cell];
        v.searchStamp = closedStamp;
        // Accepted when popped, not when first seen, because a cheaper way may still lower its
        // total.
        if (cell == goal) {
            reached = true;
            break;
        }
        const int back = v.parent >= 0 ? getNeighbouringRelation(v.parent, cell) : -1;
        for (int k = 0; k < 8; ++k) {
            // Skips the way back to the parent and the directions beside it: a cell entered going
            // north (0) does not try 3, 4 or 5.
            if (back >= 0 && (k == (back + 3) % 8 || k == (back + 4) % 8 || k == (back + 5) % 8))
                continue;
            const int x = cellX(cell) + kStepX[k], z = cellZ(cell) + kStepZ[k];
            if (x < 0 || x >= kGridSize || z < 0 || z >= kGridSize)
                continue;
            const int16_t n = (int16_t)((z << 5) | x);
            SVoxel& nv = cells[n];
            if (nv.searchStamp == closedStamp)
                continue;
            const float zCost = getZCostOfVoxel(n);
            // A blocked cell costs 1.0, so it is never entered, not even as the goal.
            if (zCost > 0.95f)
                continue;
            const float g = v.costSoFar + zCost + ((k & 1) ? 1.25f : 1.0f);
            const float h = distance(getVoxelPosInGridFrame(n), goalCenter);
            const float f = g + h;
            if (f > bestGoal)
                continue;
            if (nv.searchStamp == openStamp) {
                if (!(f < nv.total))
                    continue;
                nv.parent = cell;
                nv.costSoFar = g;
                nv.estimate = h;
                nv.total = f;
                heapMoveUp(nv.heapIndex);
            } else {
                nv.parent = cell;
                nv.costSoFar = g;
                nv.estimate = h;
                nv.total = f;
                nv.searchStamp = openStamp;
                heapPush(n);
            }
            if (n == goal)
                bestGoal = f;
        }
    }
    if (!reached)
        return false;
    int16_t chain[kCells];
    int length = 0;
    for (int16_t c = goal; c >= 0 && length < kCells; c = cells[c].parent) {
        chain[length++] = c;
        cells[c].searchStamp = 0;
    }
    // Reversed to run from the start. A path of 40 cells keeps its first 32, so its last stored
    // cell lies short of the goal.
    for (int i = 0; i < length && i < kMaxPath; ++i)
        collPathVoxels[i] = chain[length - 1 - i];
    numVoxelsInPath = (int16_t)(length < kMaxPath ? length : kMaxPath);
    return true;
}

int16_t CVoxelGrid::findSafeVoxelAlongPath(int16_t cell, bool stopAtFirstWorse)
{
    if (cell != -1 && getZCostOfVoxel(cell) < 1.0e-30f)
        return cell;
    const CObsAvoidQuery* q = sActiveOAQuery;
    // Only a request with this code may get another cell than the one asked for.
    if (!q || (q->flags & 0xFFFF & ~CObsAvoidQuery::kStartMoved) != CObsAvoidQuery::kCodeAllowSubstitute)
        return -1;
    const CVector d = q->goal - q->start;
    const float length = d.length();
    CVector dir = d;
    dir.normalize();
    // One sample per unit, from 1 to 24: a length of 10.4 gives 10, at 0 to 9.
    int samples = length < 24.0f ? (int)(length + 0.5f) : 24;
    samples = samples < 1 ? 1 : samples;
    int16_t best = -1;
    float bestCost = 0.0f;
    for (int k = 0; k < samples && k < 24; ++k) {
        const int16_t c = getVoxelForPoint(q->start + dir * (float)k);
        if (c < 0)
            continue;
        const float cost = getZCostOfVoxel(c);
        if (best >= 0 && stopAtFirstWorse && cost > bestCost)
            break;
        // Taking equal costs lets a later sample win, so the farthest of the cheapest cells is
        // chosen.
        if (best < 0 || cost <= bestCost) {
            best = c;
            bestCost = cost;
        }
    }
    return best >= 0 ? best : cell;
}

// ---- The local plan.

bool CVoxelGrid::sweepWorld(const CVector& from, const CVector& to, bool testActors, bool* hitActor)
{
    *hitActor = false;
    SScratchQuery scratch;
    CCollisionInfo& q = *scratch.query;
    q.setDefaults();
    q.setupMovingSphere(from, kSweepRadius, to - from);
    q.ignoreActorType("CActorBase");
    q.purpose = eCollisionPurpose_NavigationGrid;
    q.stopAtFirstHit = true;
    // Actors come first, and a hit returns before the world is tested, so it draws no wall.
    if (testActors)
        for (int i = 0; i < numActors; ++i)
            if (collActors[i] && collActors[i]->collideWithMyBoundingBox(q)) {
                *hitActor = true;
                return true;
            }
    if (!gPortalSet || !gPortalSet->collisionDetection(q))
        return false;
    // The drawn wall is what makes the next A* take another way; insert refuses sloping faces, yet
    // the sweep still reports the hit.
    if (q.results && q.resultCount > 0 && q.results[q.resultCount - 1].hitTriangle)
        insert(*q.results[q.resultCount - 1].hitTriangle);
    return true;
}

unsigned int CVoxelGrid::solve(CVector& waypoint)
{
    const CObsAvoidQuery* q = sActiveOAQuery;
    if (!q)
        return 0;
    const int code = q->flags & 0xFFFF & ~CObsAvoidQuery::kStartMoved;
    const int16_t startCell = getVoxelForPoint(q->start);
    // Projecting brings a goal beyond the grid to a border cell, so the plan still heads towards
    // it.
    const int16_t goalCell = getVoxelForPoint(projectPointOnGrid(q->goal));
    int16_t target = -1;
    if (code == CObsAvoidQuery::kCodeAllowSubstitute) {
        if (goalCell >= 0 && getZCostOfVoxel(goalCell) <= 0.0f)
            target = goalCell;
        else {
            target = findSafeVoxelAlongPath(goalCell, false);
            if (target == goalCell)
                target = -1;
        }
    } else {
        // With another code this gives -1, so the loop is skipped and the answer is the start.
        target = findSafeVoxelAlongPath(-1, false);
    }
    bool free = false;
    int passes = 0, worldSweeps = 0;
    numHopsInPath = 0;
    while (target >= 0 && startCell >= 0) {
        ++passes;
        bool passFree = false;
        if (startCell == target || getNeighbouringRelation(startCell, target) >= 0) {
            collPathHops[0] = target == goalCell ? q->goal : getVoxelPosInWorldFrame(target);
            collHopIndexes[0] = 0;
            numHopsInPath = 1;
            free = true;
            break;
        }
        if (!solve(startCell, target)) {
            collPathHops[0] = q->start;
            collHopIndexes[0] = 0;
            numHopsInPath = 1;
            break;
        }
        // Hops: the first cell, each turn but one at the last step, the last.
        numHopsInPath = 0;
        collPathHops[numHopsInPath] = getVoxelPosInWorldFrame(collPathVoxels[0]);
        collHopIndexes[numHopsInPath++] = 0;
        for (int i = 1; i + 1 < numVoxelsInPath; ++i) {
            const int before = getNeighbouringRelation(collPathVoxels[i - 1], collPathVoxels[i]);
            const int after = getNeighbouringRelation(collPathVoxels[i], collPathVoxels[i + 1]);
            // Six cells stepping N, N, NE, NE, NE turn at index 2, giving hops at 0, 2 and 5. The
            // kMaxPath - 1 bound keeps a slot for the last cell.
            if (before != after && i + 1 < numVoxelsInPath - 1 && numHopsInPath < kMaxPath - 1) {
                collPathHops[numHopsInPath] = getVoxelPosInWorldFrame(collPathVoxels[i]);
                collHopIndexes[numHopsInPath++] = (int16_t)i;
            }
        }
        if (numVoxelsInPath > 1) {
            collPathHops[numHopsInPath] = getVoxelPosInWorldFrame(collPathVoxels[numVoxelsInPath - 1]);
            collHopIndexes[numHopsInPath++] = (int16_t)(numVoxelsInPath - 1);
        }
        // Shortcut from the farther of the leftmost and rightmost hops down.
        if (numHopsInPath > 1) {
            int lowest = 1, highest = 1;
            for (int h = 2; h < numHopsInPath; ++h) {
                const float x = w2b(collPathHops[h]).x;
                if (x < w2b(collPathHops[lowest]).x)
                    lowest = h;
                if (x > w2b(collPathHops[highest]).x)
                    highest = h;
            }
            const float lowX = std::fabs(w2b(collPathHops[lowest]).x);
            const float highX = std::fabs(w2b(collPathHops[highest]).x);
            const int farthest = lowX > highX ? lowest : highest;
            CVector from = q->start + kAIDefCharacterCenter;
            // Tries to go straight from the agent to this hop, then to earlier ones; an actor hit
            // just moves on, a wall hit also offers the wall to the grid.
            for (int h = farthest; h >= 1; --h) {
                const CVector to = collPathHops[h] + kAIDefCharacterCenter;
                CVector dir = to - from;
                dir.normalize();
                from -= dir * kSweepBackOff;
                bool hitActor = false;
                const bool hit = sweepWorld(from, to, true, &hitActor);
                if (hitActor)
                    continue;
                ++worldSweeps;
                if (!hit) {
                    // The free hop becomes hop 1 and the ones between go. With 5 hops and h = 3,
                    // hops 3 and 4 move to 1 and 2, and 3 remain.
                    collPathHops[1] = collPathHops[h];
                    collHopIndexes[1] = collHopIndexes[h];
                    for (int k = h + 1; k < numHopsInPath; ++k) {
                        collPathHops[k - h + 1] = collPathHops[k];
                        collHopIndexes[k - h + 1] = collHopIndexes[k];
                    }
                    numHopsInPath = (int16_t)(numHopsInPath - h + 1);
                    break;
                }
            }
        }
        // Check the legs against the world.
        passFree = true;
        // Actors are left out here: the A* does not enter their blocked cells, and a shortcut was
        // swept against them.
        for (int k = 1; k < numHopsInPath; ++k) {
            const CVector a = collPathHops[k - 1] + kAIDefCharacterCenter;
            const CVector b = collPathHops[k] + kAIDefCharacterCenter;
            if (distance(a, b) <= 1.25f)
                continue;
            CVector dir = b - a;
            dir.normalize();
            bool hitActor = false;
            ++worldSweeps;
            if (sweepWorld(a - dir * kSweepBackOff, b, false, &hitActor)) {
                passFree = false;
                break;
            }
        }
        if (passFree) {
            free = true;
            break;
        }
        if (passes >= kMaxPasses || worldSweeps > kMaxWorldSweeps)
            break;
        // A wall drawn in this pass may have covered the target, so a new one is looked for before
        // the next search.
        if (getZCostOfVoxel(target) > 0.0f) {
            target = findSafeVoxelAlongPath(target, false);
            if (target < 0)
                break;
        }
    }
    if (!free) {
        // Staying put is the answer when no way was found; each drawn actor adds 0xA0000000, which
        // is kResultNotFree with kResultActors.
        waypoint = q->start;
        unsigned int result = 0;
        for (int i = 0; i < numActors; ++i)
            result |= mapActorToPFQueryResult(collActors[i]);
        return result;
    }
    waypoint = collPathHops[0];
    // Skips hops the agent is already at or has just passed; if that is all of them, hop 0
    // remains.
    for (int h = 1; h < numHopsInPath; ++h)
        if (!q->haveReached(collPathHops[h])) {
            waypoint = collPathHops[h];
            break;
        }
    // kResultNotFree with kResultSubstitute: the waypoint leads to another cell than the goal's,
    // and the module caches it like a blocked answer.
    return (code == CObsAvoidQuery::kCodeAllowSubstitute && target != goalCell) ? 0xC0000000u : 0u;
}
