// The world collision query and the damage walk: the room BSP is walked by
// the query's primitive; at each node the room's bounding-volume tree (once
// per query, by the room marks) and the actors held there are tested.
#include "engine/world/world_collision.h"

#include <cmath>
#include <new>

#include "engine/collide/collide_world_hooks.h"
#include "engine/collide/collision_info.h"
#include "engine/core/scratch.h"
#include "engine/entity/actor_hooks.h"
#include "engine/entity/actorbase.h"
#include "engine/entity/damage_info.h"
#include "engine/platform/gtfo.h"
#include "engine/render/water.h"
#include "engine/world/breaker.h"
#include "engine/world/bvt_query.h"
#include "engine/world/portal_set.h"
#include "engine/world/portbsp.h"

namespace {

// Ground type of a water hit.
constexpr uint32_t kWaterGroundType = 6;
// Purpose of line-of-sight rays, and the purpose whose queries skip actors.
constexpr int kPurposeLineOfSight = 1;
constexpr int kPurposeNoActors = 3;
// The query's scratch word that counts the BSP nodes its walks enter.
constexpr int kNodeVisitWord = 0;

void clearRoomMarks()
{
    for (uint8_t& mark : visitedRoomList)
        mark = 0;
}

void resetRoomContext(CCollisionInfo& q)
{
    q.context.roomIndex = -1;
    q.context.partIndex = -1;
    q.context.surface = 0;
    q.context.subIndex = -1;
}

// The room of a BSP node whose tree this query has not tested yet, or -1;
// its mark is set.
int untestedRoom(const CPortalSet& set, const SBspNode& node)
{
    const int room = node.room;
    if (room < 0 || room >= set.usableRoomCount() || room >= kBspMaxRooms || visitedRoomList[room])
        return -1;
    visitedRoomList[room] = 1;
    return room;
}

// A ray's own test of an actor's sphere: true when the ray cannot reach it
// before the best hit so far.
bool rayMissesSphere(const CCollisionInfo& q, const CVector& centre, float radius)
{
    const SCollisionRay& ray = q.prim.ray;
    const CVector toCentre = centre - ray.start;
    const float radiusSq = radius * radius;
    const float distSq = toCentre.dotProduct(toCentre);
    if (radiusSq - distSq > 0.0f)
        return false;
    const float projection = toCentre.dotProduct(ray.dir);
    if (projection < 0.0f)
        return true;
    const float margin = radiusSq - (distSq - projection * projection);
    if (margin < 0.0f)
        return true;
    const float reach = ray.length * q.earliestT;
    return projection > reach && margin < (projection - reach) * (projection - reach);
}

bool actorTakesPart(const CCollisionInfo& q, CActor* actor)
{
    return (asActorBase(actor)->actorFlags & kActorFlagCollidable) && !q.isIgnoredActor(actor);
}

// The query's current (last) result, or null without a result list.
const SCollisionResult* currentResult(const CCollisionInfo& q)
{
    if (!q.results || q.resultCapacity <= 0)
        return nullptr;
    return &q.results[q.resultCount > 0 ? q.resultCount - 1 : 0];
}

struct SWorldWalk;
typedef bool (SWorldWalk::*WorldWalkFn)(int node);

struct SWorldWalk {
    const CPortalSet& set;
    CCollisionInfo& q;
    bool isRay;
    // Set when a stop-at-first-hit query has its hit: every walk returns.
    bool stopped;

    const SBspNode* node(int index) const
    {
        return index >= 0 && index < bspNodeCount ? &bspNodeList[index] : nullptr;
    }

    // The room's tree and the held actors. stopNode is set when a
    // stop-at-first-hit query hit here.
    bool contents(const SBspNode& n, bool& stopNode)
    {
        bool hit = false;
        stopNode = false;
        if (!q.skipWorld) {
            const int32_t flags = collisionRoomPartFlagsToIgnore(q);
            const int room = untestedRoom(set, n);
            if (room >= 0 && !set.rooms[room].tree.isEmpty()) {
                bvt_setRoomPartFlagsToIgnore(flags);
                q.context.roomIndex = room;
                if (q.intersectBVT(set.rooms[room].tree.getTree())) {
                    hit = true;
                    if (q.stopAtFirstHit) {
                        resetRoomContext(q);
                        q.context.entityIndex = -1;
                        stopNode = true;
                        return true;
                    }
                }
            }
            resetRoomContext(q);
        }
        if (q.ignoredActorCount < 0 || q.purpose == kPurposeNoActors)
            return hit;
        for (int i = 0; i < n.actors.n(); ++i) {
            const SBspNode::SActorPosRad& entry = n.actors[i];
            const bool rejected =
                isRay ? rayMissesSphere(q, entry.pos, entry.radius) : q.trivialRejectSphere(entry.pos, entry.radius);
            if (rejected || !actorTakesPart(q, entry.actor))
                continue;
            q.context.actor = entry.actor;
            const bool actorHit = asActorBase(entry.actor)->collideWithMe(q);
            q.context.actor = nullptr;
            if (actorHit) {
                hit = true;
                if (q.stopAtFirstHit) {
                    stopNode = true;
                    return true;
                }
            }
        }
        return hit;
    }

    // Contents of a node for the walks that end at a first hit.
    bool stoppingContents(const SBspNode& n)
    {
        bool stopNode = false;
        const bool hit = contents(n, stopNode);
        stopped = stopped || stopNode;
        return hit;
    }

    // The ray, sphere, moving-sphere and particle walks: the near child,
    // the node's contents, then the far child when the query reaches it.
    template <class Near, class Far>
    bool nearThenFar(int index, WorldWalkFn self, bool testBox, const Near& nearIsFront, const Far& reachesFar)
    {
        const SBspNode* n = node(index);
        if (!n || stopped)
            return false;
        q.walkScratch[kNodeVisitWord]++;
        if (testBox && q.trivialRejectBox(n->bounds))
            return false;
        if (n->isLeaf())
            return stoppingContents(*n);
        const bool front = nearIsFront(*n);
        bool hit = (this->*self)(front ? n->front : n->back);
        if (!stopped)
            hit |= stoppingContents(*n);
        if (stopped)
            return true;
        if (reachesFar(*n, front))
            hit |= (this->*self)(front ? n->back : n->front);
        return hit || stopped;
    }

    bool ray(int index)
    {
        const SCollisionRay& r = q.prim.ray;
        return nearThenFar(
            index, &SWorldWalk::ray, true, [&](const SBspNode& n) { return n.normal.dotProduct(r.start) > n.distance; },
            [&](const SBspNode& n, bool front) {
                // The ray cut at the best hit so far.
                const float reach = n.normal.dotProduct(r.start + r.delta * q.earliestT);
                return front ? reach <= n.distance : reach >= n.distance;
            });
    }

    bool sphere(int index)
    {
        const CVector& centre = q.prim.sphere.centre;
        const float radius = q.prim.sphere.radius;
        return nearThenFar(
            index, &SWorldWalk::sphere, false,
            [&](const SBspNode& n) { return n.normal.dotProduct(centre) - n.distance > 0.0f; },
            [&](const SBspNode& n, bool front) {
                const float dist = n.normal.dotProduct(centre) - n.distance;
                return front ? dist < radius : dist > -radius;
            });
    }

    bool movingSphere(int index)
    {
        const CVector& start = q.prim.sphere.centre;
        return nearThenFar(
            index, &SWorldWalk::movingSphere, false,
            [&](const SBspNode& n) { return n.normal.dotProduct(start) > n.distance; },
            [&](const SBspNode& n, bool front) {
                const float end = n.normal.dotProduct(start) - n.distance + n.normal.dotProduct(q.motion) * q.earliestT;
                return (front ? -end : end) + q.prim.sphere.radius >= 0.0f;
            });
    }

    bool particle(int index)
    {
        return nearThenFar(
            index, &SWorldWalk::particle, false,
            [&](const SBspNode& n) { return n.normal.dotProduct(q.prim.particle.position) > n.distance; },
            [&](const SBspNode& n, bool front) {
                // Some corner of the query's box strictly on the far side.
                for (int i = 0; i < 8; ++i) {
                    const float d = n.normal.dotProduct(q.bounds.corner(i));
                    if (front ? -d > -n.distance : d > n.distance)
                        return true;
                }
                return false;
            });
    }

    bool mesh(int index)
    {
        const SBspNode* n = node(index);
        if (!n || stopped)
            return false;
        q.walkScratch[kNodeVisitWord]++;
        bool hit = false;
        if (!n->isLeaf()) {
            const int side = q.bounds.classifyPlane(n->normal, n->distance);
            if (side >= 0)
                hit |= mesh(n->front);
            if (side <= 0 && !stopped)
                hit |= mesh(n->back);
        }
        if (!stopped)
            hit |= stoppingContents(*n);
        return hit || stopped;
    }

    // A first hit ends only the tests of the node where it happened.
    bool capsule(int index)
    {
        bool hit = false;
        for (const SBspNode* n = node(index); n; ) {
            q.walkScratch[kNodeVisitWord]++;
            bool stopNode = false;
            hit |= contents(*n, stopNode);
            if (n->isLeaf())
                break;
            const int side = q.bounds.classifyPlane(n->normal, n->distance);
            if (side == 0)
                hit |= capsule(n->back);
            n = node(side < 0 ? n->back : n->front);
        }
        return hit;
    }
};

// The walk of each primitive type (none for 0, 20 to 22 and above 24).
const WorldWalkFn kWalkOfType[eCollisionPrimitive_Count] = {
    nullptr,                    &SWorldWalk::ray,     &SWorldWalk::sphere,       &SWorldWalk::movingSphere,
    &SWorldWalk::particle,      &SWorldWalk::sphere,  &SWorldWalk::capsule,      &SWorldWalk::capsule,
    &SWorldWalk::capsule,       &SWorldWalk::mesh,    &SWorldWalk::mesh,         &SWorldWalk::mesh,
    &SWorldWalk::mesh,          &SWorldWalk::mesh,    &SWorldWalk::sphere,       &SWorldWalk::capsule,
    &SWorldWalk::capsule,       &SWorldWalk::mesh,    &SWorldWalk::mesh,         &SWorldWalk::movingSphere,
    nullptr,                    nullptr,              nullptr,                   &SWorldWalk::mesh,
    &SWorldWalk::mesh,
};

// A water hit of a ray that crosses the water height before its best hit.
bool hitWater(const CPortalSet& set, CCollisionInfo& q)
{
    if (!q.testWater || !set.getWaterEnable() || q.effectiveType() != eCollisionPrimitive_Ray)
        return false;
    const SCollisionRay& ray = q.prim.ray;
    if (std::fabs(ray.delta.y) <= 0.000001f)
        return false;
    const float t = (gWater->height - ray.start.y) / ray.delta.y;
    if (!(t < q.earliestT && t >= 0.0f && t <= 1.0f))
        return false;
    q.context.surface = kWaterGroundType;
    // A slot of its own: the hit is the query's earliest, and writing over
    // the last result of a list that keeps several would lose that hit.
    SCollisionResult* r = q.recordHit(t, t);
    if (r) {
        r->point = ray.start + ray.delta * t;
        r->normal = CVector(0.0f, 1.0f, 0.0f);
        r->time = t;
        r->rayT = t;
        r->context.surface = kWaterGroundType;
        r->context.roomIndex = set.findRoomForPoint(r->point);
    }
    return true;
}

// A query copy on the scratch stack, given back by popQueryCopy.
CCollisionInfo* pushQueryCopy(const CCollisionInfo& query)
{
    void* memory = pushScratchMemory(int(sizeof(CCollisionInfo)));
    CCollisionInfo* copy = new (memory) CCollisionInfo();
    *copy = query;
    return copy;
}

void popQueryCopy(CCollisionInfo* copy)
{
    copy->~CCollisionInfo();
    popScratchMemory(int(sizeof(CCollisionInfo)));
}

// A damage record handed to an actor: its damage filter event passes the
// record's address to scripts as a 32-bit word, so it lives on the engine
// heap (low addresses) rather than on the stack.
struct SDamageRecord {
    SDamageInfo* info;
    SDamageRecord() : info(new (std::nothrow) SDamageInfo)
    {
        if (!info)
            GTFO("damageWorld - Out of memory");
    }
    ~SDamageRecord() { delete info; }
    SDamageRecord(const SDamageRecord&) = delete;
    SDamageRecord& operator=(const SDamageRecord&) = delete;
};

typedef bool (*DamageCallback)(const CCollisionInfo& hit, SDamageInfo* damage, void* user);

// The damage record of one hit, vetted by the callback: false when vetoed.
bool damageForHit(const CCollisionInfo& hit, const SDamageInfo& damage, DamageCallback callback, void* user,
                  SDamageInfo& out)
{
    out = damage;
    if (const SCollisionResult* r = currentResult(hit))
        out.notify.setResult(*r);
    return !callback || callback(hit, &out, user);
}

// Whether the query reaches the front (bit 1) and back (bit 2) of a plane.
int sidesOfPoint(const SBspNode& n, const CVector& p)
{
    return n.normal.dotProduct(p) > n.distance ? 1 : 2;
}

int sidesOfSphere(const SBspNode& n, const CVector& c, float radius)
{
    const float dist = n.normal.dotProduct(c) - n.distance;
    if (dist > radius)
        return 1;
    if (dist < -radius)
        return 2;
    return 3;
}

int sidesOfBox(const SBspNode& n, const CBoundingBox3D& box)
{
    const int side = box.classifyPlane(n.normal, n.distance);
    return side > 0 ? 1 : (side < 0 ? 2 : 3);
}

int damageSides(const SBspNode& n, const CCollisionInfo& q)
{
    const int type = q.effectiveType();
    switch (type) {
    case eCollisionPrimitive_Ray:
        return sidesOfPoint(n, q.prim.ray.start) | sidesOfPoint(n, q.prim.ray.start + q.prim.ray.delta);
    case eCollisionPrimitive_Sphere:
    case eCollisionPrimitive_SphereGather:
    case eCollisionPrimitive_PhysicsSphere:
        return sidesOfSphere(n, q.prim.sphere.centre, q.prim.sphere.radius);
    case eCollisionPrimitive_MovingSphere:
    case eCollisionPrimitive_MovingSphereB:
        return sidesOfSphere(n, q.prim.sphere.centre, q.prim.sphere.radius) |
               sidesOfSphere(n, q.prim.sphere.centre + q.motion, q.prim.sphere.radius);
    case eCollisionPrimitive_None:
    case eCollisionPrimitive_SpareCapsule:
    case eCollisionPrimitive_SpareCylinder:
    case eCollisionPrimitive_SpareMesh:
        return 0;
    default:
        break;
    }
    if (!CCollisionInfo::typeInSet(type, CCollisionInfo::meshType) || type == eCollisionPrimitive_ConvexHull)
        return sidesOfBox(n, q.bounds);
    // A collide mesh: its centre of gravity at the start (and end), then
    // every face-start record's box until both sides are reached.
    const SCollisionCollideMesh& mesh = q.prim.mesh;
    int sides = sidesOfPoint(n, mesh.centroid);
    if (mesh.meshKind != 0)
        sides |= sidesOfPoint(n, mesh.centroid + mesh.meshMotion);
    for (int i = 0; mesh.faces && i < mesh.faceCount && sides != 3; ++i)
        sides |= sidesOfBox(n, mesh.faces[i].bounds);
    return sides;
}

struct SDamageWalk {
    const CPortalSet& set;
    const SDamageInfo& damage;
    DamageCallback callback;
    void* user;

    int actors(const SBspNode& n, const CCollisionInfo& q)
    {
        const int count = n.actors.n();
        if (q.ignoredActorCount < 0 || count <= 0)
            return 0;
        // The candidates first: an actor's damage may change the node's list.
        const int bytes = int(sizeof(CActor*)) * count;
        CActor** candidates = static_cast<CActor**>(pushScratchMemory(bytes));
        int candidateCount = 0;
        for (int i = 0; i < count; ++i) {
            const SBspNode::SActorPosRad& entry = n.actors[i];
            if (q.trivialRejectSphere(entry.pos, entry.radius) || !actorTakesPart(q, entry.actor) ||
                asActorBase(entry.actor)->createStatus == kCreateStatusDisabled)
                continue;
            candidates[candidateCount++] = entry.actor;
        }
        int damaged = 0;
        for (int i = 0; i < candidateCount; ++i) {
            CActorBase* actor = asActorBase(candidates[i]);
            CCollisionInfo* copy = pushQueryCopy(q);
            copy->context.actor = candidates[i];
            if (actor->collideWithMe(*copy)) {
                copy->context.actor = nullptr;
                SDamageRecord hurt;
                if (damageForHit(*copy, damage, callback, user, *hurt.info) && actor->getHurt(*hurt.info))
                    damaged++;
            }
            popQueryCopy(copy);
        }
        popScratchMemory(bytes);
        return damaged;
    }

    int breakers(const SBspNode& n, const CCollisionInfo& q)
    {
        if (q.skipWorld)
            return 0;
        const int room = untestedRoom(set, n);
        if (room < 0 || set.rooms[room].tree.isEmpty())
            return 0;
        CCollisionInfo* copy = pushQueryCopy(q);
        copy->context.roomIndex = room;
        bvt_setDamageWorldFlag(true);
        CBoundingVolumeTree::resetIntersectedBreakerCount();
        int damaged = 0;
        SDamageRecord hurt;
        if (copy->intersectBVT(set.rooms[room].tree.getTree()) &&
            damageForHit(*copy, damage, callback, user, *hurt.info)) {
            for (int i = 0; i < CBoundingVolumeTree::getIntersectedBreakerCount(); ++i) {
                if (CBreaker* breaker = CBoundingVolumeTree::getIntersectedBreaker(i)) {
                    breaker->getHurt(*hurt.info);
                    damaged++;
                }
            }
        }
        bvt_setDamageWorldFlag(false);
        popQueryCopy(copy);
        return damaged;
    }

    int walk(int index, const CCollisionInfo& q)
    {
        if (index < 0 || index >= bspNodeCount)
            return 0;
        const SBspNode& n = bspNodeList[index];
        int damaged = actors(n, q) + breakers(n, q);
        if (n.isLeaf())
            return damaged;
        const int sides = damageSides(n, q);
        if (sides & 1)
            damaged += walk(n.front, q);
        if (sides & 2)
            damaged += walk(n.back, q);
        return damaged;
    }
};

}  // namespace

int CPortalSet::collisionDetection(CCollisionInfo& query) const
{
    const int type = query.effectiveType();
    if (query.purpose == kPurposeLineOfSight && type == eCollisionPrimitive_Ray && query.stopAtFirstHit &&
        bspRoot >= 0) {
        const int from = findRoomForPoint(query.prim.ray.start);
        const int to = findRoomForPoint(query.prim.ray.end);
        if (!canPossiblySeeRoomFromOtherRoom(from, to))
            return 1;
    }
    clearRoomMarks();
    SWorldWalk walk{*this, query, type == eCollisionPrimitive_Ray, false};
    const WorldWalkFn walkFn = kWalkOfType[type];
    const bool hit = bspRoot >= 0 && walkFn && (walk.*walkFn)(bspRoot);
    if (hitWater(*this, query))
        return 1;
    return hit ? 1 : 0;
}

int CPortalSet::damageWorld(CCollisionInfo& query, const SDamageInfo& damage,
                            bool (*callback)(const CCollisionInfo& hit, SDamageInfo* damage, void* user),
                            void* user) const
{
    if (bspRoot < 0)
        return 0;
    clearRoomMarks();
    CCollisionInfo* copy = pushQueryCopy(query);
    SDamageWalk walk{*this, damage, callback, user};
    const int damaged = walk.walk(bspRoot, *copy);
    popQueryCopy(copy);
    return damaged;
}

void installWorldCollisionServices()
{
    installBvtQueryServices();
    gActorWorldHooks.rayHitTime = [](const CVector& start, const CVector& end, int purpose, CActor* ignore,
                                     float* t) {
        CCollisionInfo query;
        query.setupRay(start, end);
        query.purpose = purpose;
        if (ignore)
            query.ignoreActor(ignore);
        if (!gPortalSet || !gPortalSet->collisionDetection(query))
            return false;
        if (t)
            *t = query.earliestT;
        return true;
    };
}

void uninstallWorldCollisionServices()
{
    gActorWorldHooks.rayHitTime = nullptr;
    uninstallBvtQueryServices();
}
