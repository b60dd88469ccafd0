// Queries on bounding-volume trees: the face filter, the triangle-list
// cache, the ray, box, sphere, moving-sphere and particle walks, the
// physics set geom's leaf and triangle lists, and the breakers gathered in
// damage-world mode.
#include "engine/world/bvt_query.h"

#include <cstring>
#include <utility>

#include "engine/collide/collide_world_hooks.h"
#include "engine/collide/collision_info.h"
#include "engine/core/heap.h"
#include "engine/platform/gtfo.h"
#include "engine/platform/jobqueue.h"
#include "engine/world/breaker.h"
#include "engine/world/portal_set.h"
#include "engine/world/portbvt.h"
#include "engine/world/room.h"

namespace {

// Finds what rays, boxes, spheres and particles touch in a tree of boxes whose leaves hold packed
// triangles. A walk prunes by box, hands the room down from the node that names it, and stores it
// in testRoom before a leaf is tested, because the face filter and the result data look parts up
// there. Volume queries test a leaf's cached triangle list and turn list positions back into leaf
// faces, while rays test the packed faces directly. Filter flags, the last ray hit and the
// gathered breakers are shared state, so flags must be set before a query.
constexpr int kCacheEntries = 64;
// Far above the 0 to 1 of a box entry time, so a miss loses the comparison with a real hit.
constexpr float kMiss = 1e30f;
// Bits 21-31 of a face word: the room's collision part.
constexpr int kFacePartShift = 21;

// One leaf's filtered triangles, stored with the filter settings they were built under. The entry
// is reused only while all of those still match.
struct SBvtTriListCache {
    uint32_t ignoredFlags;
    uint8_t damageFlag;
    // Whether breakable parts were left out for the query that filled it.
    uint8_t skipBreakable;
    // The value of collisionCacheMagicNumber at filling time; raising that counter makes every
    // older entry stale at once.
    int magic;
    // The leaf it was filled for: after the ring's 16-bit tag wraps, a
    // leaf's stale slot may point at an entry another leaf has refilled.
    const CBoundingVolumeLeaf* owner;
    int count;
    SCollisionTri tris[CBoundingVolumeLeaf::kMaxFaces];
    // Leads from a position in tris back to the leaf's face. If faces 0 and 2 of three pass the
    // filter, this begins 0, 2 and count is 2.
    int faceIndex[CBoundingVolumeLeaf::kMaxFaces];
};

uint32_t roomPartFlagsToIgnore = 0;
bool damageWorldFlag = false;
// The room of the leaf under test. With null, the filter keeps every face outside damage-world
// mode and results get no part data.
CRoom* testRoom = nullptr;
// Raised by a leaf's triangle-list hit and cleared when a box, sphere, particle or moving-sphere
// walk starts; it is both the walk's answer and its signal to stop early.
bool intersectEvent = false;
// The ray walk's latest accepted hit, together with the face and room below. Null means that
// nothing has been hit yet.
CBoundingVolumeLeaf* intersectedLeafPtr = nullptr;
int intersectedFaceIndex = -1;
CRoom* intersectedRoomPtr = nullptr;
// Indices into the set's breakers; room for every breaker of the largest
// set so far, so a list of distinct breakers never fills.
int* intersectedBreakerList = nullptr;
int intersectedBreakerCount = 0;
int intersectedBreakerCapacity = 0;
int collisionCacheMagicNumber = 0;
// One tag per thread slot, raised each time that slot's ring wraps, so that leaves holding entries
// from an earlier round see a mismatch.
uint16_t currentCollisionTag[CBoundingVolumeLeaf::kCacheSlots] = {};
int nextCacheEntry[CBoundingVolumeLeaf::kCacheSlots] = {};
SBvtTriListCache cache[CBoundingVolumeLeaf::kCacheSlots][kCacheEntries];

// A node's own room, or the one of the walk above it (the inner nodes of
// the set tree and the nodes of a room tree below its root name none).
CRoom* roomOf(const CBoundingVolumeNode* node, CRoom* inherited)
{
    return node->room && node->room != CBoundingVolumeNode::kSetNodeRoom ? node->room : inherited;
}

const CCollisionPart* partOfFace(uint32_t word)
{
    if (!testRoom || !testRoom->collisionParts)
        return nullptr;
    // The shift is unsigned, so the index runs from 0 to 2047 and needs only an upper check. A
    // word of 0x00600000 names part 3.
    const int index = int(word >> kFacePartShift);
    return index < testRoom->collisionPartCount ? &testRoom->collisionParts[index] : nullptr;
}

// The part's breaker in the set, or -1 (none, or an index the set lacks).
int breakerIndexOf(const CCollisionPart* part)
{
    if (!part || part->breakerIndex < 0 || !gPortalSet || !gPortalSet->breakers ||
        part->breakerIndex >= gPortalSet->breakerCount)
        return -1;
    return part->breakerIndex;
}

// Damage-world mode looks only at the part's breaker and ignores the flags and skipBreakable.
// Otherwise a face without a room or part is kept, and a part is dropped when it shares any bit
// with the ignore flags: flags 5 against ignored flags 4 drops the face.
bool faceKept(uint32_t word, bool skipBreakable)
{
    if (damageWorldFlag) {
        const int breaker = breakerIndexOf(partOfFace(word));
        return breaker >= 0 && gPortalSet->breakers[breaker].masterEnable;
    }
    if (!testRoom)
        return true;
    const CCollisionPart* part = partOfFace(word);
    if (!part)
        return true;
    if (part->breakerIndex >= 0 && skipBreakable)
        return false;
    return (part->flags & roomPartFlagsToIgnore) == 0;
}

// Damage-world mode overrides the query's wish, since breakable parts are the only ones it keeps.
// A null query, as the physics list path passes, skips nothing.
bool skipsBreakableParts(const CCollisionInfo* query)
{
    return !damageWorldFlag && query && query->ignoreBreakableParts;
}

void gatherBreaker(int index)
{
    // The search keeps the list free of duplicates, as several faces can belong to one breaker.
    for (int i = 0; i < intersectedBreakerCount; ++i)
        if (intersectedBreakerList[i] == index)
            return;
    if (intersectedBreakerCount >= intersectedBreakerCapacity) {
        // Takes the largest of the set's breaker count, twice the old capacity and 16. A first set
        // of 40 breakers gives 40, and a later growth gives at least 80.
        int capacity = gPortalSet->breakerCount;
        if (capacity < 2 * intersectedBreakerCapacity)
            capacity = 2 * intersectedBreakerCapacity;
        if (capacity < 16)
            capacity = 16;
        int* list = static_cast<int*>(ourMalloc(int(sizeof(int)) * capacity));
        if (!list)
            GTFO("portbvt - Out of memory");
        if (intersectedBreakerList) {
            std::memcpy(list, intersectedBreakerList, sizeof(int) * size_t(intersectedBreakerCount));
            ourFree(intersectedBreakerList);
        }
        intersectedBreakerList = list;
        intersectedBreakerCapacity = capacity;
    }
    intersectedBreakerList[intersectedBreakerCount++] = index;
}

// Names the leaf face in the result and, with a room, its collision part's
// data; in damage-world mode the part's breaker joins the gathered list.
void completeResult(SCollisionResult& r, const CBoundingVolumeLeaf* leaf, int face, bool gather)
{
    // Written before the room check, so a result without a room still names its leaf face.
    r.context.triangleIndex = face;
    if (!testRoom)
        return;
    const uint32_t word = leaf->faces[face];
    const CCollisionPart* part = partOfFace(word);
    r.context.partIndex = part ? int(word >> kFacePartShift) : -1;
    if (!part)
        return;
    r.context.surface = uint32_t(part->groundType);
    r.context.subIndex = int32_t(part->flags);
    r.context.entityIndex = part->breakerIndex;
    const int breaker = breakerIndexOf(part);
    if (gather && damageWorldFlag && breaker >= 0)
        gatherBreaker(breaker);
}

// Results the leaf's list just made carry list positions: make them leaf
// faces with their part data.
void translateResults(CCollisionInfo* query, const CBoundingVolumeLeaf* leaf, int count, const int* faceIndex,
                      bool gather)
{
    const int resultCount = query->resultCount;
    for (int i = 0; i < resultCount; ++i) {
        SCollisionResult& r = query->results[i];
        // Results of leaves visited earlier already hold face numbers. Treating those as list
        // positions again would name the wrong faces.
        if (r.context.userData != leaf)
            continue;
        const int position = r.context.triangleIndex;
        if (position < 0 || position >= count)
            continue;
        // With a faceIndex of 0, 2 a position of 1 becomes face 2.
        completeResult(r, leaf, faceIndex[position], gather);
    }
}

// Any index outside 1 to kCacheSlots - 1 uses slot 0, so the result can always index the cache
// arrays.
int threadSlot()
{
    const int t = getJobThreadIndex();
    return t > 0 && t < CBoundingVolumeLeaf::kCacheSlots ? t : 0;
}

// On each axis where the origin lies outside the box, takes the time to reach the nearer face. The
// latest of these is the only possible entry, and the point there must lie within the other two
// axes. From x 0 with delta 10, a box from x 5 to 8 gives 0.5, and y and z are then checked at
// that time.
float rayEntryTime(const CVector& origin, const CVector& delta, const CVector& inv, const CVector& lo,
                   const CVector& hi)
{
    const float o[3] = {origin.x, origin.y, origin.z};
    const float d[3] = {delta.x, delta.y, delta.z};
    const float iv[3] = {inv.x, inv.y, inv.z};
    const float mn[3] = {lo.x, lo.y, lo.z};
    const float mx[3] = {hi.x, hi.y, hi.z};
    // A value of -1 marks an axis on which the origin is already between the faces.
    float candidate[3] = {-1.0f, -1.0f, -1.0f};
    bool inside = true;
    for (int k = 0; k < 3; ++k) {
        if (o[k] < mn[k]) {
            candidate[k] = (mn[k] - o[k]) * iv[k];
            inside = false;
        } else if (o[k] > mx[k]) {
            candidate[k] = (mx[k] - o[k]) * iv[k];
            inside = false;
        }
    }
    if (inside)
        return 0.0f;
    int axis = 0;
    if (candidate[1] > candidate[0])
        axis = 1;
    if (candidate[2] > candidate[axis])
        axis = 2;
    const float t = candidate[axis];
    // A negative time means the box lies behind, one above 1 that the segment ends too early. The
    // negated form also turns a NaN into a miss.
    if (!(t >= 0.0f && t <= 1.0f))
        return kMiss;
    for (int k = 0; k < 3; ++k) {
        // The point lies on this axis's face by construction, and rounding could wrongly put it
        // just outside.
        if (k == axis)
            continue;
        const float p = o[k] + t * d[k];
        if (p < mn[k] || p > mx[k])
            return kMiss;
    }
    return t;
}

// A zero component gets 1e30 instead of a division by zero. If the box starts 2 units up an axis
// the ray does not move along, the time becomes 2e30, which is beyond 1 and so a miss.
CVector inverseOf(const CVector& d)
{
    return CVector(d.x != 0.0f ? 1.0f / d.x : kMiss, d.y != 0.0f ? 1.0f / d.y : kMiss,
                   d.z != 0.0f ? 1.0f / d.z : kMiss);
}

// The ray result of an accepted face.
void fillRayResult(SCollisionResult& r, const SBvtRayInfo& ray, float t, CBoundingVolumeLeaf* leaf, int face,
                   CRoom* room)
{
    // Comes first, because the lines below overwrite parts of the context with the leaf and its
    // face data.
    r.setContext(ray.query->context);
    r.point = ray.origin + ray.delta * t;
    r.time = t;
    r.rayT = t;
    SCollisionTri tri;
    leaf->getTri(face, tri);
    r.normal = tri.normal();
    r.setTriangleCopy(&tri);
    r.hitTriangle = nullptr;
    r.context.userData = leaf;
    // completeResult reads testRoom, which after a finished walk belongs to the last leaf tested
    // and not to the leaf that was hit. The hit's room is put in for the call and the old one
    // restored.
    CRoom* const saved = testRoom;
    testRoom = room;
    completeResult(r, leaf, face, true);
    testRoom = saved;
}

// Tests the children's boxes and never the node's own, so the root is entered unchecked. The child
// entered first is walked first, so that a hit there can rule out the other.
void raytraceRecursive(CBoundingVolumeNode* node, SBvtRayInfo& ray, CRoom* room)
{
    room = roomOf(node, room);
    if (node->isLeafHolder()) {
        testRoom = room;
        node->leaf()->raytrace(ray);
        return;
    }
    CBoundingVolumeNode* near = node->child0;
    CBoundingVolumeNode* far = node->secondChild();
    float nearTime = near ? ray.intersectAABB(near->box.min, near->box.max) : kMiss;
    float farTime = far ? ray.intersectAABB(far->box.min, far->box.max) : kMiss;
    // A null child counts as a miss, so it sorts behind a child that the ray enters.
    if (nearTime > farTime) {
        std::swap(near, far);
        std::swap(nearTime, farTime);
    }
    if (!near || nearTime > ray.bestTime)
        return;
    raytraceRecursive(near, ray, room);
    if (ray.query->stopAtFirstHit && intersectedLeafPtr)
        return;
    // bestTime is read again because the near child may have lowered it: after a hit at 0.3, a box
    // entered at 0.4 cannot hold a nearer one. When all results are kept, bestTime stays at its
    // start value and hits prune nothing.
    if (far && farTime < ray.bestTime)
        raytraceRecursive(far, ray, room);
}

void testLeafHolder(CBoundingVolumeNode* node, CCollisionInfo* query, CRoom* room)
{
    // Must precede the leaf test, whose face filter reads it.
    testRoom = room;
    node->leaf()->intersectTriList(query);
}

// Box, sphere and particle walks: enter a node when enter(box) says so.
template <class Enter>
void walkRecursive(CBoundingVolumeNode* node, CCollisionInfo* query, CRoom* room, const Enter& enter)
{
    // Null children end here, so the recursive calls need no check of their own.
    if (!node || !enter(node->box))
        return;
    room = roomOf(node, room);
    if (node->isLeafHolder()) {
        testLeafHolder(node, query, room);
        return;
    }
    walkRecursive(node->child0, query, room, enter);
    if (query->stopAtFirstHit && intersectEvent)
        return;
    walkRecursive(node->secondChild(), query, room, enter);
}

template <class Enter> bool walk(CBoundingVolumeNode* node, CCollisionInfo* query, const Enter& enter)
{
    // A flag left over from an earlier query would report a hit and could end this walk after the
    // first child.
    intersectEvent = false;
    walkRecursive(node, query, nullptr, enter);
    return intersectEvent;
}

// Boxes that only touch count as overlapping: a maximum x of 5 meets a minimum x of 5.
bool boxesOverlap(const CBoundingBox3D& a, const CBoundingBox3D& b)
{
    return a.max.x >= b.min.x && b.max.x >= a.min.x && a.max.y >= b.min.y && b.max.y >= a.min.y &&
           a.max.z >= b.min.z && b.max.z >= a.min.z;
}

// A moving sphere's walk state: the ray of its centre and its radius.
struct SBvtMovingSphereInfo {
    CCollisionInfo* query;
    CVector origin;
    CVector delta;
    CVector invDelta;
    float radius;

    // Growing the box by the radius lets the centre be tested as a plain ray: with radius 2, an
    // extent of 10 to 12 becomes 8 to 14. The grown corners stay square, so a sphere can pass this
    // test without touching the box, and the leaf's triangle test decides.
    float intersectAABB(const CBoundingBox3D& box) const
    {
        const CVector grow(radius, radius, radius);
        return rayEntryTime(origin, delta, invDelta, box.min - grow, box.max + grow);
    }
};

void movingSphereRecursive(CBoundingVolumeNode* node, const SBvtMovingSphereInfo& info, CRoom* room)
{
    room = roomOf(node, room);
    CCollisionInfo* query = info.query;
    if (node->isLeafHolder()) {
        testLeafHolder(node, query, room);
        return;
    }
    CBoundingVolumeNode* near = node->child0;
    CBoundingVolumeNode* far = node->secondChild();
    float nearTime = near ? info.intersectAABB(near->box) : kMiss;
    float farTime = far ? info.intersectAABB(far->box) : kMiss;
    if (nearTime > farTime) {
        std::swap(near, far);
        std::swap(nearTime, farTime);
    }
    // The limit is the query's own earliestT. It is read afresh for the far child, as leaf tests
    // under the near one may have changed it.
    if (near && nearTime <= query->earliestT) {
        movingSphereRecursive(near, info, room);
        if (query->stopAtFirstHit && intersectEvent)
            return;
    }
    if (far && farTime < query->earliestT)
        movingSphereRecursive(far, info, room);
}

void collectLeaves(CBoundingVolumeNode* node, const CBoundingBox3D& box, CBoundingVolumeNode**& out,
                   CBoundingVolumeNode** end)
{
    if (!node || !boxesOverlap(node->box, box))
        return;
    if (node->isLeafHolder()) {
        // The output pointer is shared by the whole recursion. Once it reaches the end, further
        // leaves are left out.
        if (out < end)
            *out++ = node;
        return;
    }
    collectLeaves(node->child0, box, out, end);
    collectLeaves(node->secondChild(), box, out, end);
}

}  // namespace

void bvt_setRoomPartFlagsToIgnore(int flags)
{
    roomPartFlagsToIgnore = uint32_t(flags);
}

void bvt_setDamageWorldFlag(bool on)
{
    damageWorldFlag = on;
}

void invalidateCollisionCache()
{
    // Clears nothing itself; each entry fails its comparison when next looked up and is then
    // refilled.
    collisionCacheMagicNumber++;
}

void SBvtRayInfo::setup(CCollisionInfo* q, const CVector& start, const CVector& d, float maxTime)
{
    query = q;
    origin = start;
    delta = d;
    invDelta = inverseOf(d);
    bestTime = maxTime;
}

float SBvtRayInfo::intersectAABB(const CVector& boxMin, const CVector& boxMax) const
{
    return rayEntryTime(origin, delta, invDelta, boxMin, boxMax);
}

// Keeps the list's memory for reuse. The queries do not call this, so breakers add up over several
// queries until the caller resets the count.
void CBoundingVolumeTree::resetIntersectedBreakerCount()
{
    intersectedBreakerCount = 0;
}

int CBoundingVolumeTree::getIntersectedBreakerCount()
{
    return intersectedBreakerCount;
}

CBreaker* CBoundingVolumeTree::getIntersectedBreaker(int i)
{
    // The list holds indices and not pointers, so each is checked against the set that is current
    // now.
    if (i < 0 || i >= intersectedBreakerCount || !gPortalSet || !gPortalSet->breakers ||
        intersectedBreakerList[i] >= gPortalSet->breakerCount)
        return nullptr;
    return &gPortalSet->breakers[intersectedBreakerList[i]];
}

// The returned arrays belong to the ring entry. They hold until the 64th further fill on the same
// thread slot reuses it, or until this leaf is refilled into it.
const SCollisionTri* CBoundingVolumeLeaf::cacheTriList(const CCollisionInfo* query, int* count,
                                                       const int** faceIndices)
{
    const int thread = threadSlot();
    const uint8_t skip = skipsBreakableParts(query) ? 1 : 0;
    SBvtTriListCache* entry = static_cast<SBvtTriListCache*>(cacheSlots[thread]);
    const bool valid = entry && cacheTags[thread] == currentCollisionTag[thread] && entry->owner == this &&
                       entry->ignoredFlags == roomPartFlagsToIgnore && entry->damageFlag == damageWorldFlag &&
                       entry->skipBreakable == skip && entry->magic == collisionCacheMagicNumber;
    if (!valid) {
        // The 65th fill starts over at entry 0 and raises the tag from 0 to 1. Every leaf still
        // tagged 0 then refills on its next use, even if its entry has not been overwritten yet.
        if (nextCacheEntry[thread] >= kCacheEntries) {
            nextCacheEntry[thread] = 0;
            currentCollisionTag[thread]++;
        }
        entry = &cache[thread][nextCacheEntry[thread]++];
        cacheSlots[thread] = entry;
        cacheTags[thread] = currentCollisionTag[thread];
        entry->ignoredFlags = roomPartFlagsToIgnore;
        entry->damageFlag = damageWorldFlag;
        entry->skipBreakable = skip;
        entry->magic = collisionCacheMagicNumber;
        entry->owner = this;
        int n = 0;
        for (int f = 0; f < faceCount; ++f) {
            if (!faceKept(faces[f], skip != 0))
                continue;
            // Kept faces are packed without gaps, so n never passes f; faceCount must not exceed
            // kMaxFaces.
            getTri(f, entry->tris[n]);
            entry->faceIndex[n] = f;
            n++;
        }
        entry->count = n;
    }
    *count = entry->count;
    *faceIndices = entry->faceIndex;
    return entry->tris;
}

bool CBoundingVolumeLeaf::intersectTriList(CCollisionInfo* query)
{
    if (faceCount <= 0)
        return false;
    int count = 0;
    const int* faceIndex = nullptr;
    const SCollisionTri* tris = cacheTriList(query, &count, &faceIndex);
    // Results are recognised by this leaf pointer in translateResults, so it must be set before
    // the triangle test.
    query->context.userData = this;
    const bool hit = query->intersectTriList(tris, count);
    if (hit) {
        intersectEvent = true;
        // Has to run before the next leaf is tested, while faceIndex still describes this leaf's
        // list.
        translateResults(query, this, count, faceIndex, true);
    }
    query->context.userData = nullptr;
    return hit;
}

// Solves for the hit with the Möller-Trumbore method and returns the time as a fraction of the
// ray's delta, or kMiss.
float CBoundingVolumeLeaf::raytraceFace(int face, const SBvtRayInfo& ray) const
{
    const uint32_t word = faces[face];
    // Each corner is a five-bit index, so a leaf can address 32 vertices. A word with low bits
    // 0x0C41 uses vertices 1, 2 and 3.
    const CVector& a = vertices[word & 31];
    const CVector& b = vertices[(word >> 5) & 31];
    const CVector& c = vertices[(word >> 10) & 31];
    const CVector e = b - a;
    const CVector f = c - a;
    const CVector p = ray.delta.crossProduct(f);
    const float det = e.dotProduct(p);
    const CVector s = ray.origin - a;
    const CVector q = s.crossProduct(e);
    // With culling, a small or negative det rejects parallel and back-facing triangles. As det is
    // then positive, u and v are compared with det itself and the division waits for a hit: u 2
    // and v 3 with det 4 add up to 5 and miss.
    if (ray.query && ray.query->cullBackFaces) {
        if (det < 1e-6f)
            return kMiss;
        const float u = s.dotProduct(p);
        if (u < 0.0f || u > det)
            return kMiss;
        const float v = ray.delta.dotProduct(q);
        if (v < 0.0f || u + v > det)
            return kMiss;
        const float t = f.dotProduct(q);
        if (t < 0.0f)
            return kMiss;
        return t / det;
    }
    if (det > -1e-6f && det < 1e-6f)
        return kMiss;
    // Here det may be negative, which would reverse comparisons against it, so the values are
    // divided first and compared with 1.
    const float inv = 1.0f / det;
    const float u = inv * s.dotProduct(p);
    if (u < 0.0f || u > 1.0f)
        return kMiss;
    const float v = inv * ray.delta.dotProduct(q);
    if (v < 0.0f || u + v > 1.0f)
        return kMiss;
    const float t = inv * f.dotProduct(q);
    return t < 0.0f ? kMiss : t;
}

void CBoundingVolumeLeaf::raytrace(SBvtRayInfo& ray)
{
    CCollisionInfo* query = ray.query;
    const bool skip = skipsBreakableParts(query);
    for (int f = 0; f < faceCount; ++f) {
        if (!faceKept(faces[f], skip))
            continue;
        const float t = raytraceFace(f, ray);
        // An equal time is no improvement, so of two faces at the same distance the first one
        // tested stays.
        if (!(t < ray.bestTime))
            continue;
        if (query->keepAllResults) {
            SCollisionResult* r = query->nextResult(t);
            // Without a result slot the face is not counted as a hit.
            if (!r)
                continue;
            // Needed here too, because the walk's early stop and the final return value both read
            // this pointer.
            intersectedLeafPtr = this;
            intersectedFaceIndex = f;
            intersectedRoomPtr = testRoom;
            fillRayResult(*r, ray, t, this, f, testRoom);
        } else {
            ray.bestTime = t;
            intersectedLeafPtr = this;
            intersectedFaceIndex = f;
            intersectedRoomPtr = testRoom;
        }
        if (query->stopAtFirstHit)
            return;
    }
}

bool CBoundingVolumeNode::raytrace(CCollisionInfo* query, const CVector& start, const CVector& delta, float maxTime)
{
    intersectedLeafPtr = nullptr;
    intersectedFaceIndex = -1;
    intersectedRoomPtr = nullptr;
    SBvtRayInfo ray;
    ray.setup(query, start, delta, maxTime);
    raytraceRecursive(this, ray, nullptr);
    if (!intersectedLeafPtr)
        return false;
    // The leaves have already filled these results, one for each accepted face.
    if (query->keepAllResults)
        return true;
    // A single result is written only after the walk, when the nearest face is known. In
    // damage-world mode, therefore, only that face's breaker is gathered. The hit is reported even
    // if no result slot is given.
    SCollisionResult* r = query->recordHit(ray.bestTime, 0.0f);
    if (r)
        fillRayResult(*r, ray, ray.bestTime, intersectedLeafPtr, intersectedFaceIndex, intersectedRoomPtr);
    return true;
}

bool CBoundingVolumeNode::intersectAABB(CCollisionInfo* query, const CBoundingBox3D& box)
{
    return walk(this, query, [&](const CBoundingBox3D& b) { return boxesOverlap(b, box); });
}

bool CBoundingVolumeNode::intersectSphere(CCollisionInfo* query, const CVector& centre, float radius)
{
    return walk(this, query, [&](const CBoundingBox3D& b) { return b.intersectsSphere(centre, radius); });
}

bool CBoundingVolumeNode::intersectParticle(CCollisionInfo* query)
{
    return walk(this, query, [&](const CBoundingBox3D& b) { return !query->trivialRejectBox(b); });
}

bool CBoundingVolumeNode::intersectMovingSphere(CCollisionInfo* query, const CVector& start, float radius,
                                                const CVector& motion)
{
    intersectEvent = false;
    SBvtMovingSphereInfo info;
    info.query = query;
    info.origin = start;
    info.delta = motion;
    info.invDelta = inverseOf(motion);
    info.radius = radius;
    // As with rays, the root's own box is not tested.
    movingSphereRecursive(this, info, nullptr);
    return intersectEvent;
}

bool CBoundingVolumeNode::intersectAIBVT(CCollisionInfo*, const CBoundingVolumeTree*)
{
    return false;
}

// The caller's array needs room for kBvtMaxTriListLeaves entries. The return value points past the
// last leaf written and equals the start if no leaf overlaps.
CBoundingVolumeNode** CBoundingVolumeNode::intersectAABBCreateTriListList(const CBoundingBox3D& box,
                                                                          CBoundingVolumeNode** out)
{
    CBoundingVolumeNode** end = out + kBvtMaxTriListLeaves;
    collectLeaves(this, box, out, end);
    return out;
}

bool CBoundingVolumeNode::intersectTriListODE(CCollisionInfo* query, CBoundingVolumeNode** first,
                                              CBoundingVolumeNode** last)
{
    bool any = false;
    for (CBoundingVolumeNode** p = first; p && p < last; ++p) {
        CBoundingVolumeNode* node = *p;
        if (!node || !node->isLeafHolder())
            continue;
        // No walk leads here, so the room can only come from the leaf's node; a node that names
        // none leaves testRoom null.
        testRoom = roomOf(node, nullptr);
        CBoundingVolumeLeaf* leaf = node->leaf();
        if (leaf->faceCount <= 0)
            continue;
        int count = 0;
        const int* faceIndex = nullptr;
        // The null query means that breakable parts are kept, whatever this query's own setting.
        const SCollisionTri* tris = leaf->cacheTriList(nullptr, &count, &faceIndex);
        query->context.userData = leaf;
        if (query->intersectTriListODE(tris, count)) {
            any = true;
            // Contacts found for physics get their part data but do not add breakers to the
            // gathered list.
            translateResults(query, leaf, count, faceIndex, false);
        }
        query->context.userData = nullptr;
    }
    return any;
}
