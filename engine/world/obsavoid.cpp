// Obstacle avoidance: the request, the module's solve with its probe box and
// actor drawing, and the per-agent answer cache.
#include "engine/world/obsavoid.h"

#include <cmath>

#include "engine/entity/actor.h"
#include "engine/math/box3d.h"
#include "engine/math/mathutil.h"
#include "engine/math/random.h"
#include "engine/world/portal_set.h"

namespace {

// Answers an agent's request with the point to walk to next. CObstacleAvoidance::solve first looks
// for a cached answer for the same owner, then gathers nearby actors and returns the target
// unchanged unless one of them meets a probe box along the way. Otherwise it places the grid,
// draws the actors' hulls, lets the grid plan, and caches the result with a lifetime that process
// counts down. COABase::sActiveOAQuery carries the request to the static callback and to the grid,
// so it must be set before either runs and is cleared on the way out.
CObstacleAvoidance gTheOnlyObstacleAvoidance;

constexpr float kProbeHalfWidth = 2.0f;
constexpr float kProbeHeight = 6.0f;
constexpr float kMaxSearchRadius = 24.0f;
constexpr int kMaxHullPoints = 9;

}  // namespace

CObstacleAvoidance* gObstacleAvoidance = &gTheOnlyObstacleAvoidance;

// ---- The request.

void CObsAvoidQuery::reset()
{
    owner = nullptr;
    avoidDistance = 1.5f;
    start = goal = target = prevStart = startRef = goalRef = kMaxVector;
    flags = 0;
    blocker = nullptr;
}

bool CObsAvoidQuery::setStart(const CVector& p, float hTol, float vTol)
{
    // prevStart changes only with a move in x or z, so start minus prevStart gives the last step's
    // direction, which haveReached needs.
    if (p.x != start.x || p.z != start.z) {
        prevStart = start;
        start = p;
    }
    // The distance is taken from startRef, which is not updated here, so small steps add up: with
    // hTol 0.5, moves of 0.2 report on the third, at 0.6.
    if (std::fabs(p.x - startRef.x) > hTol || std::fabs(p.z - startRef.z) > hTol || std::fabs(p.y - startRef.y) > vTol) {
        flags |= kStartMoved;
        return true;
    }
    return false;
}

bool CObsAvoidQuery::setGoal(const CVector& p, float hTol, float vTol)
{
    goal = p;
    if (std::fabs(p.x - goalRef.x) > hTol || std::fabs(p.z - goalRef.z) > hTol || std::fabs(p.y - goalRef.y) > vTol) {
        // This also drops the request code in the low bits, so a caller has to set it again before
        // solving.
        flags = 0;
        return true;
    }
    return false;
}

bool CObsAvoidQuery::haveReached(const CVector& p) const
{
    if (std::fabs(p.x - start.x) > 0.5f || std::fabs(p.z - start.z) > 0.5f || std::fabs(p.y - start.y) > 1.5f)
        return false;
    if (p.x == start.x && p.z == start.z)
        return true;
    if (start.x == prevStart.x && start.z == prevStart.z)
        return false;
    // A negative dot product puts p behind the last move. With prevStart.x 0, start.x 1 and equal
    // z, p.x 0.8 gives -0.2, passed; p.x 1.2 gives 0.2, still ahead.
    return (p.x - start.x) * (start.x - prevStart.x) + (p.z - start.z) * (start.z - prevStart.z) < 0.0f;
}

// ---- The module.

CObstacleAvoidance::CObstacleAvoidance() {}

CObstacleAvoidance::~CObstacleAvoidance()
{
    reset();
    if (gObstacleAvoidance == this)
        gObstacleAvoidance = nullptr;
}

void CObstacleAvoidance::reset()
{
    // Clears the shared statics as well, the active request among them, so it must not run during
    // a solve.
    collInstances.reset();
    while (collCache.head)
        collCache._remove(collCache.head);
}

void CObstacleAvoidance::process(float dt)
{
    HeapNode<SCachedQueryResult>* node = collCache.head;
    while (node) {
        // Taken first, because _remove may relink the node.
        HeapNode<SCachedQueryResult>* next = node->next;
        node->item()->timeToLive -= dt;
        // A lifetime that is not a number (a bad frame time) has run out too.
        if (!(node->item()->timeToLive > 0.0f))
            collCache._remove(node);
        node = next;
    }
}

bool CObstacleAvoidance::findActorsInVicinity_callback(CActor* actor)
{
    const CObsAvoidQuery* q = COABase::sActiveOAQuery;
    if (!actor || !q || actor == q->owner)
        return false;
    if (q->owner && std::fabs(actor->pos.y - q->owner->pos.y) > 6.0f)
        return false;
    return actor->isAIObstacle(q->owner);
}

bool CObstacleAvoidance::drawActor(CActor* actor)
{
    CVoxelGrid& grid = collInstances;
    CVector hull[kMaxHullPoints + 1];
    // The returned count includes the repeated first point; less one, it is the number of edges.
    const int count = grid.computeConvexHull(actor, hull, kMaxHullPoints) - 1;
    if (count < 1)
        return false;
    // The pair of hull points farthest apart gives the circle.
    int a = 0, b = 0;
    float farthest = -1.0f;
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j) {
            const float d = distanceSq(hull[i], hull[j]);
            if (d > farthest) {
                farthest = d;
                a = i;
                b = j;
            }
        }
    // A single point forms no pair and leaves -1; it becomes a circle of radius 0.
    if (farthest < 0.0f)
        farthest = 0.0f;
    const float height = grid.w2b(actor->pos).y;
    if (height < -12.0f || height > 12.0f)
        return false;
    const CVector center = grid.w2b((hull[a] + hull[b]) * 0.5f);
    const float radius = 0.5f * std::sqrt(farthest);
    CVector local[kMaxHullPoints + 1];
    for (int i = 0; i <= count; ++i)
        local[i] = grid.w2b(hull[i]);
    // Inside this squared distance from the center every cell is covered.
    float inner = 3.4028235e38f;
    for (int i = 0; i < count; ++i) {
        const CVector& p = local[i];
        const CVector& q = local[i + 1];
        const float ex = q.x - p.x, ez = q.z - p.z;
        const float lenSq = ex * ex + ez * ez;
        float dSq;
        if (lenSq <= 0.0f) {
            dSq = (center.x - p.x) * (center.x - p.x) + (center.z - p.z) * (center.z - p.z);
        } else {
            // The cross product over the edge length is the distance from the center to the edge's
            // line. Edge (-2, -2) to (2, -2) with center (0, 0) gives c = 8 and lenSq = 16, so dSq
            // = 4.
            const float c = ex * (center.z - p.z) - ez * (center.x - p.x);
            dSq = c * c / lenSq;
        }
        if (dSq < inner)
            inner = dSq;
    }
    // A smallest dSq of 4 becomes 3 here, so cells up to 3 skip the edge tests; a negative value
    // turns the shortcut off.
    inner -= 1.0f;
    // Far off the grid (or not a number): nothing to draw.
    if (!(std::fabs(center.x) < 1000.0f && std::fabs(center.z) < 1000.0f && radius < 1000.0f))
        return false;
    const int cx = (int)(16.0f + center.x), cz = (int)(16.0f + center.z);
    const int reach = (int)(radius + 0.5f);
    if (cx + reach < 0 || cx - reach > 31 || cz + reach < 0 || cz - reach > 31)
        return false;
    const float radiusSq = radius * radius;
    for (int z = cz - reach; z <= cz + reach; ++z) {
        if (z < 0 || z > 31)
            continue;
        for (int x = cx - reach; x <= cx + reach; ++x) {
            if (x < 0 || x > 31)
                continue;
            const int dSq = (cx - x) * (cx - x) + (cz - z) * (cz - z);
            if ((float)dSq > radiusSq)
                continue;
            bool blocked = (float)dSq <= inner;
            if (!blocked) {
                const float px = x - 15.5f, pz = z - 15.5f;
                blocked = true;
                for (int i = 0; i < count && blocked; ++i) {
                    const CVector& p = local[i];
                    const CVector& q = local[i + 1];
                    // computeConvexHull lists the points clockwise, seen with x right and z up, so
                    // a positive cross product lies outside this edge.
                    if ((q.x - p.x) * (pz - p.z) - (px - p.x) * (q.z - p.z) > 0.0f)
                        blocked = false;
                }
            }
            if (blocked)
                grid.blockVoxel((int16_t)((z << 5) | x));
        }
    }
    // True even if no cell was blocked: the actor still counts for the swept checks.
    return true;
}

CVector CObstacleAvoidance::solve(CObsAvoidQuery& query)
{
    const CVector d = query.target - query.start;
    const float length = d.length();
    if (length <= 1.0e-30f)
        return query.target;

    HeapNode<SCachedQueryResult>* entry = nullptr;
    for (HeapNode<SCachedQueryResult>* node = collCache.head; node && !entry; node = node->next)
        if (node->item()->owner == query.owner)
            entry = node;
    if (entry) {
        const SCachedQueryResult& cached = *entry->item();
        const CVector dg = cached.goal - query.goal;
        if (std::fabs(dg.x) < 0.5f && std::fabs(dg.z) < 0.5f && std::fabs(dg.y) < 2.0f) {
            // Both result codes of the grid, 0xA0000000 and 0xC0000000, carry this bit, so for the
            // same goal a blocked or substitute answer is repeated until its lifetime ends,
            // however far the agent has moved.
            if (cached.flags & (int32_t)CObsAvoidQuery::kResultNotFree) {
                query.flags |= cached.flags;
                query.blocker = cached.blocker;
                return cached.waypoint;
            }
            // A free answer holds until its waypoint is reached; then a new solve follows.
            if (!query.haveReached(cached.waypoint)) {
                query.blocker = cached.blocker;
                return cached.waypoint;
            }
        }
    }

    const CVector dir = d / length;
    COABase::sActiveOAQuery = &query;
    // At least avoidDistance + 2.5, at most 24: with avoidDistance 1.5, a target 2 away searches
    // 4, one 10 away 10, one 40 away 24.
    float radius = length > query.avoidDistance + 2.5f ? length : query.avoidDistance + 2.5f;
    radius = radius < kMaxSearchRadius ? radius : kMaxSearchRadius;
    CActor* found[COABase::kMaxActors];
    const int foundCount = gPortalSet ? gPortalSet->findActorsInVicinity(query.start + kAIDefCharacterCenter, radius,
                                                                          found, COABase::kMaxActors, 4,
                                                                          findActorsInVicinity_callback)
                                      : 0;
    if (foundCount <= 0) {
        COABase::sActiveOAQuery = nullptr;
        return query.target;
    }

    // The probe box ahead of the agent.
    const float h = std::sqrt(dir.x * dir.x + dir.z * dir.z);
    // Fallback axes for a direction that is nearly vertical, where h is too small to divide by.
    CVector across(1, 0, 0), up(0, 0, -dir.y);
    if (h >= 0.0001f) {
        across = CVector(dir.z / h, 0.0f, -dir.x / h);
        up = CVector(-dir.x * dir.y / h, h, -dir.y * dir.z / h);
    }
    CMatrix frame;
    frame.setBodyXAxisInInertialSpace(across);
    frame.setBodyYAxisInInertialSpace(up);
    frame.setBodyZAxisInInertialSpace(dir);
    const CBoundingBox3D probe(CVector(-kProbeHalfWidth, 0.0f, 0.0f),
                               CVector(kProbeHalfWidth, kProbeHeight, 1.5f + radius));
    query.blocker = nullptr;
    for (int i = 0; i < foundCount && !query.blocker; ++i)
        if (boxesIntersect(found[i]->getBoundingBox(), found[i]->pos, found[i]->rotation, probe, query.start, frame))
            query.blocker = found[i];
    if (!query.blocker) {
        COABase::sActiveOAQuery = nullptr;
        return query.target;
    }

    CVoxelGrid& grid = collInstances;
    COABase::sActiveInstance = &grid;
    // With the origin 8 ahead, on level ground the agent stands in row 8, with 8 cells behind it
    // and 24 ahead. Placement has to precede drawing, since it changes the stamp and the frame.
    grid.setup(query.start + dir * 8.0f, delta2Orient(dir));
    COABase::numActors = 0;
    for (int i = 0; i < foundCount; ++i)
        if (drawActor(found[i]))
            COABase::collActors[COABase::numActors++] = found[i];

    CVector waypoint = query.target;
    unsigned int result = 0;
    if (COABase::numActors > 0) {
        waypoint = query.start;
        result = grid.solve(waypoint);
        query.flags |= (int32_t)result;
    }
    COABase::sActiveInstance = nullptr;
    COABase::sActiveOAQuery = nullptr;

    if (!entry)
        entry = collCache.freeList ? collCache._add() : nullptr;
    if (entry) {
        SCachedQueryResult& c = *entry->item();
        c.owner = query.owner;
        c.flags = (int32_t)result;
        c.goal = query.goal;
        c.waypoint = waypoint;
        c.blocker = query.blocker;
        if (result & CObsAvoidQuery::kResultNotFree) {
            // The random share spreads the retries of blocked agents over different frames.
            c.timeToLive = 0.1f + 0.9f * (float)randomStep() / 2147483648.0f;
        } else {
            // A waypoint 8 away is kept for 0.4, one 30 away is capped at 1.0.
            const float t = distance(query.start, waypoint) / 20.0f;
            c.timeToLive = t < 0.1f ? 0.1f : (t > 1.0f ? 1.0f : t);
        }
    }
    return waypoint;
}
