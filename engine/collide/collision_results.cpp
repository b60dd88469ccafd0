// The result list of a query: slots, primitive storage and the contact
// maker that merges and reduces physics contacts in place.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/collide/collision_info.h"

// Points the query at another result array, whose first count entries are taken as already filled.
// An array the query owns is freed only when a different one replaces it; passing the same pointer
// again keeps both the array and its ownership.
void CCollisionInfo::setResultList(SCollisionResult* list, int count, int capacity)
{
    if (list != results && ownsResults) {
        delete[] results;
        ownsResults = false;
    }
    results = list;
    resultCapacity = capacity;
    resultCount = count;
}

// Returns a slot that is already reset, or null when there is no list or when a full list holds
// nothing worse than the key. The caller fills in the slot, including rayT, which the reset does
// not touch.
SCollisionResult* CCollisionInfo::nextResult(float key)
{
    if (!results || resultCapacity <= 0)
        return nullptr;
    if (keepAllResults && resultCount >= resultCapacity) {
        // Full: replace the entry with the largest key when the new key is smaller.
        int worst = -1;
        float worstKey = -1.0f;
        for (int i = 0; i < resultCapacity; i++) {
            // With stored keys 0.2, 0.9 and 0.5, a new key of 0.4 takes the slot of 0.9, while a
            // key of 0.95 gets null.
            if (results[i].rayT > worstKey) {
                worstKey = results[i].rayT;
                worst = i;
            }
        }
        if (worst >= 0 && key < worstKey) {
            results[worst].reset();
            return &results[worst];
        }
        return nullptr;
    }
    // The count stops at the capacity, after which the last slot is reused: with a capacity of 1,
    // each new hit overwrites the one before.
    resultCount = resultCount + 1 < resultCapacity ? resultCount + 1 : resultCapacity;
    if (resultCount < 1)
        resultCount = 1;
    SCollisionResult* r = &results[resultCount - 1];
    r->reset();
    return r;
}

void CCollisionInfo::setPrimitiveType(int newType)
{
    const int oldType = effectiveType();
    // The unsigned cast turns a negative type into a huge number, so one comparison sends values
    // below 0 and above 24 to type 0.
    const int nt = (uint32_t)newType > 24u ? 0 : newType;
    // A change within the same set, from one mesh type to another, neither frees nor constructs,
    // so the mesh data survives it.
    const bool oldMesh = typeInSet(oldType, meshType), newMesh = typeInSet(nt, meshType);
    const bool oldHull = typeInSet(oldType, convexHullType), newHull = typeInSet(nt, convexHullType);
    // The mesh and the hull share the union's storage: both leave before
    // either enters, or one's set-up would overwrite the other's pointers
    // before they are freed.
    if (oldMesh && !newMesh)
        prim.mesh.reset();
    if (oldHull && !newHull)
        prim.hull.destructorConvexHull();
    if (!oldMesh && newMesh)
        prim.mesh.constructor();
    if (!oldHull && newHull)
        prim.hull.constructorConvexHull();
    type = (ECollisionPrimitiveType)newType;
}

// Overwrites one slot completely apart from rayT and leaves resultCount to the caller. The result
// holds a copy of the triangle and also the pointer itself, which is good only as long as the
// caller's triangle exists.
bool CCollisionInfo::writeContact(int slot, const CVector& p, const CVector& n, float depth,
                                  const SCollisionTri* tri, float time, float timeEnd)
{
    if (!results || slot < 0 || slot >= resultCapacity)
        return false;
    SCollisionResult& r = results[slot];
    r.reset();
    r.setContext(context);
    r.setTriangleCopy(tri);
    r.hitTriangle = tri;
    r.point = p;
    r.normal = n;
    r.depth = depth;
    r.time = time;
    r.timeEnd = timeEnd;
    return true;
}

namespace {

// One entry of the reduction table: a stored result (or the candidate, -1),
// its point projected onto the cluster plane, and whether it is kept.
struct SReduceEntry {
    int slot;
    CVector point;
    float depth;
    bool kept;
};

// The rough reciprocal square root the reduction uses, without refinement.
float roughInvSqrt(float x)
{
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    // Shifting the bits halves the exponent and the subtraction negates it. An input of 4
    // (0x40800000) gives 0x3F000000, which is 0.5 exactly; an input of 2 gives 0.75 where the true
    // value is about 0.707.
    bits = 0x5F400000u - (bits >> 1);
    float r;
    std::memcpy(&r, &bits, sizeof r);
    return r;
}

} // namespace

// Adds a physics contact, or merges it, or uses it to replace a less useful one. True can also
// mean that the stored contacts already cover it and nothing was written; false means it was
// invalid or lost to a deeper contact.
bool CCollisionInfo::createResult(float px, float py, float pz, float nx, float ny, float nz, float depth,
                                  const SCollisionTri* triangle, float time, float timeEnd, const char* name)
{
    (void)name;
    const CVector p(px, py, pz);
    const CVector n(nx, ny, nz);
    // Negated so that a NaN normal fails as well; the coordinate test below works the same way.
    if (!(std::fabs(n.lengthSq() - 1.0f) < kContactNormalTolerance))
        return false;
    if (!(px >= -kContactCoordLimit && px <= kContactCoordLimit && py >= -kContactCoordLimit &&
          py <= kContactCoordLimit && pz >= -kContactCoordLimit && pz <= kContactCoordLimit))
        return false;
    if (!results || resultCapacity <= 0)
        return false;
    int stored = resultCount < resultCapacity ? resultCount : resultCapacity;
    if (stored < 0)
        stored = 0;

    // Merge with a stored contact at the same place facing the same way.
    for (int i = 0; i < stored; i++) {
        SCollisionResult& r = results[i];
        if ((r.point - p).lengthSq() < kContactMergeDistSq && r.normal * n >= kContactMergeCos) {
            // The stored contact keeps its point, normal and triangle and only takes over a
            // greater depth.
            if (depth > r.depth)
                r.depth = depth;
            return true;
        }
    }
    const bool hasRoom = stored < resultCapacity;
    auto append = [&]() {
        const int slot = stored;
        if (!writeContact(slot, p, n, depth, triangle, time, timeEnd))
            return false;
        resultCount = slot + 1;
        return true;
    };
    auto replace = [&](int slot) { return writeContact(slot, p, n, depth, triangle, time, timeEnd); };

    // With fewer than two stored there is nothing to reduce. Past this point the list holds at
    // least two contacts or is full.
    if (stored < 2 && hasRoom)
        return append();

    // The cluster: stored contacts facing about the same way, then the candidate.
    SReduceEntry table[kContactReduceMax + 1];
    const int maxTable = kContactReduceMax;
    int members = 0;
    CVector normalSum(0.0f, 0.0f, 0.0f);
    CVector pointSum(0.0f, 0.0f, 0.0f);
    // Stops at maxTable, which leaves the table's extra entry free for the candidate.
    for (int i = 0; i < stored && members < maxTable; i++) {
        if (results[i].normal * n > kContactClusterCos) {
            table[members].slot = i;
            table[members].point = results[i].point;
            table[members].depth = results[i].depth;
            table[members].kept = false;
            normalSum += results[i].normal;
            pointSum += results[i].point;
            members++;
        }
    }
    const int candidate = members;
    table[members].slot = -1;
    table[members].point = p;
    table[members].depth = depth;
    table[members].kept = false;
    normalSum += n;
    pointSum += p;
    members++;

    if (members < 3) {
        if (hasRoom)
            return append();
        if (members == 2) {
            // The list is full and one stored contact faces the same way: the deeper of the two
            // stays, and a tie goes to the new one.
            const int slot = table[0].slot;
            if (results[slot].depth <= depth)
                return replace(slot);
            return false;
        }
        if (stored == 1) {
            if (results[0].depth < depth)
                return replace(0);
            return false;
        }
        // Make room by dropping the shallower of the closest stored pair.
        int bestA = 0, bestB = 1;
        float bestDist = kCollideFloatMax;
        for (int i = 0; i < stored; i++)
            for (int j = i + 1; j < stored; j++) {
                const float d = (results[i].point - results[j].point).lengthSq();
                if (d < bestDist) {
                    bestDist = d;
                    bestA = i;
                    bestB = j;
                }
            }
        const int victim = results[bestA].depth < results[bestB].depth ? bestA : bestB;
        return replace(victim);
    }

    // Project the cluster onto its plane and mark the members that span it.
    CVector N = normalSum;
    // Normals that cancel out leave N at zero, and the projection below then moves nothing.
    if (N.lengthSq() > 0.0f)
        N.normalize();
    else
        N = CVector(0.0f, 0.0f, 0.0f);
    const CVector P = pointSum * (1.0f / float(members));
    for (int i = 0; i < members; i++)
        table[i].point = table[i].point - N * (N * (table[i].point - P));

    int far = 0;
    float farDist = -1.0f;
    for (int i = 0; i < members; i++) {
        const float d = (table[i].point - P).lengthSq();
        if (d > farDist) {
            farDist = d;
            far = i;
        }
    }
    table[far].kept = true;

    int deepest = 0, second = -1;
    for (int i = 1; i < members; i++)
        if (table[i].depth > table[deepest].depth)
            deepest = i;
    for (int i = 0; i < members; i++)
        if (i != deepest && (second < 0 || table[i].depth > table[second].depth))
            second = i;
    // Depth earns a place only when it leads the runner-up by a clear margin.
    if (second >= 0 && table[deepest].depth - table[second].depth > kContactKeepMargin)
        table[deepest].kept = true;

    const CVector F = table[far].point;
    const CVector v = P - F;
    // If even the farthest member is this close to the mean, the cluster is practically one spot.
    // The candidate then gets in only by being the deepest, in place of the second deepest.
    if (v.lengthSq() < kContactMergeDistSq) {
        if (deepest == candidate && second >= 0)
            return replace(table[second].slot);
        return true;
    }
    const float vP = v * P;
    int g = -1;
    // Starting from the mean's own value means that only a member on the far side of it from F can
    // be chosen.
    float gBest = vP;
    for (int i = 0; i < members; i++) {
        const float d = v * table[i].point;
        if (d > gBest) {
            gBest = d;
            g = i;
        }
    }
    if (g >= 0) {
        table[g].kept = true;
        CVector w = N.crossProduct(F - table[g].point);
        // Brings w to roughly unit length, so that the differences below are distances that can be
        // compared with the margin. These two sides bring the kept members to five at most.
        w = w * roughInvSqrt(w.lengthSq());
        const float wP = w * P;
        int hi = 0, lo = 0;
        for (int i = 1; i < members; i++) {
            const float d = w * table[i].point;
            if (d > w * table[hi].point)
                hi = i;
            if (d < w * table[lo].point)
                lo = i;
        }
        if (w * table[hi].point > wP + kContactKeepMargin)
            table[hi].kept = true;
        if (w * table[lo].point < wP - kContactKeepMargin)
            table[lo].kept = true;
    }

    if (!table[candidate].kept)
        return true;
    // The candidate is kept at this point, so the entry found is a stored one with a real slot. It
    // is replaced even if the list has room, which holds the cluster's size down.
    for (int i = 0; i < members; i++)
        if (!table[i].kept)
            return replace(table[i].slot);

    // Every member spans the cluster.
    if (hasRoom)
        return append();
    int pairA = 0, pairB = 1;
    float pairDist = kCollideFloatMax;
    for (int i = 0; i < members; i++)
        for (int j = i + 1; j < members; j++) {
            const float d = (table[i].point - table[j].point).lengthSq();
            if (d < pairDist) {
                pairDist = d;
                pairA = i;
                pairB = j;
            }
        }
    int victim;
    const double deepDepth = (double)table[deepest].depth;
    // Protects a deep contact from its close neighbour: with depths 0.1 and 0.03, and 0.1 above
    // the threshold, the 0.03 one goes because it is under half.
    if (pairA == deepest && deepDepth > kContactDeepDepth && table[pairB].depth < 0.5f * table[deepest].depth) {
        victim = pairB;
    } else if (pairB == deepest && deepDepth > kContactDeepDepth &&
               table[pairA].depth < 0.5f * table[deepest].depth) {
        victim = pairA;
    } else {
        // The one whose nearest other member (besides its partner) is closer goes.
        auto nearestOther = [&](int k, int partner) {
            float best = kCollideFloatMax;
            for (int i = 0; i < members; i++) {
                if (i == k || i == partner)
                    continue;
                const float d = (table[i].point - table[k].point).lengthSq();
                if (d < best)
                    best = d;
            }
            return best;
        };
        victim = nearestOther(pairA, pairB) < nearestOther(pairB, pairA) ? pairA : pairB;
    }
    // The candidate has slot -1 and must not reach replace().
    if (victim == candidate)
        return true;
    return replace(table[victim].slot);
}
