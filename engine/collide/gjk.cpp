// GJK distance iteration with Johnson's sub-algorithm.
#include "engine/collide/gjk.h"

#include <cmath>

#include "engine/collide/collide_constants.h"
#include "engine/collide/collision_tri.h"

namespace {

// Decides whether two convex meshes overlap by walking a simplex of at most four points of their
// Minkowski difference towards the origin. Each round of intersect adds a support point, refreshes
// the cached dot products and determinants, then cuts the simplex down to the points that carry
// its closest point, which becomes the next search direction. The steps share the object's slots
// and masks and depend on that order: bits names the kept points, lastBit the new one, allBits
// both together. Cached values mean something only for slots named in these masks.
const float kGjkTolerance = 1.1920929e-05f;

bool meshUsable(const SCollisionCollideMesh* m) { return m && m->faces && m->faceCount > 0; }

CVector supportOf(const SCollisionCollideMesh* m, const CVector& dir)
{
    CVector out(0.0f, 0.0f, 0.0f);
    m->getSupportPoint(&out, &dir);
    return out;
}

bool nearlyEqual(const CVector& a, const CVector& b)
{
    return std::fabs(a.x - b.x) <= kCollideEpsilon && std::fabs(a.y - b.y) <= kCollideEpsilon &&
           std::fabs(a.z - b.z) <= kCollideEpsilon;
}

} // namespace

CCollide_GJK::CCollide_GJK()
{
    relTolerance = kGjkTolerance;
    expandTolerance = kGjkTolerance;
    bits = lastIndex = lastBit = allBits = 0;
    maxSquaredLength = 0.0f;
    originShift = CVector(0.0f, 0.0f, 0.0f);
    resetFacePool();
}

// Threads the whole array into the free list and empties the heap, so face pointers held from an
// earlier query must not be used afterwards.
void CCollide_GJK::resetFacePool()
{
    heap = nullptr;
    for (int i = 0; i < kMaxFaces; i++)
        faces[i].next = i + 1 < kMaxFaces ? &faces[i + 1] : nullptr;
    freeFaces = &faces[0];
}

// Gives the point of A - B farthest along dir, the opposite sign to calcSupportPointsFromAxis. The
// masks and the four-entry squaredLengths stay untouched, so slot may be any index below
// kMaxVertices.
void CCollide_GJK::supportDifference(int slot, const CVector& dir, const SCollisionCollideMesh* a,
                                     const SCollisionCollideMesh* b)
{
    supportA[slot] = supportOf(a, dir);
    supportB[slot] = supportOf(b, -dir);
    points[slot] = supportA[slot] - supportB[slot] - originShift;
}

int CCollide_GJK::calcSupportPointsFromAxis(const float* v, const SCollisionCollideMesh* a,
                                            const SCollisionCollideMesh* b)
{
    int last = 0;
    // Takes the lowest slot not in bits: with bits 5 (slots 0 and 2 kept) the new point goes to
    // slot 1.
    while (last < 4 && (bits & (1u << last)))
        last++;
    if (last >= 4)
        return 0;
    lastIndex = (uint32_t)last;
    lastBit = 1u << last;
    const CVector axis = loadVec(v);
    supportA[last] = supportOf(a, -axis);
    supportB[last] = supportOf(b, axis);
    const CVector y = supportA[last] - supportB[last] - originShift;
    // A point already met (the slot's previous point included): no progress.
    for (int i = 0; i < 4; i++)
        if ((allBits & (1u << i)) && nearlyEqual(points[i], y))
            return 0;
    // Stored only after the duplicate test, which still compares against the slot's old point.
    points[last] = y;
    squaredLengths[last] = y.lengthSq();
    return 1;
}

void CCollide_GJK::calcDeterminants()
{
    const int last = (int)lastIndex;
    float (*dp)[4] = dotProducts;
    // Only products with the new point are computed; those between kept points remain from earlier
    // rounds.
    for (int i = 0; i < 4; i++) {
        if (bits & (1u << i)) {
            dp[i][last] = dp[last][i] = points[i] * points[last];
        }
    }
    dp[last][last] = points[last] * points[last];
    det[lastBit][last] = 1.0f;
    for (int j = 0; j < 4; j++) {
        if (!(bits & (1u << j)))
            continue;
        const uint32_t s2 = (1u << j) | lastBit;
        // Unnormalised weights of the closest point on a line. For last = (2,0,0) and point j =
        // (-1,0,0) they are 4 + 2 = 6 and 1 + 2 = 3, and (6 * -1 + 3 * 2) / 9 lands on the origin.
        det[s2][j] = dp[last][last] - dp[last][j];
        det[s2][last] = dp[j][j] - dp[j][last];
        for (int k = 0; k < j; k++) {
            if (!(bits & (1u << k)))
                continue;
            const uint32_t s3 = (1u << k) | s2;
            const uint32_t kLast = (1u << k) | lastBit;
            // This pair lacks the new point, so its determinants come from the round that added
            // the later of the two.
            const uint32_t kj = (1u << k) | (1u << j);
            det[s3][k] = det[s2][j] * (dp[j][j] - dp[j][k]) + det[s2][last] * (dp[last][j] - dp[last][k]);
            det[s3][j] = det[kLast][k] * (dp[k][k] - dp[k][j]) + det[kLast][last] * (dp[last][k] - dp[last][j]);
            det[s3][last] = det[kj][k] * (dp[k][k] - dp[k][last]) + det[kj][j] * (dp[j][k] - dp[j][last]);
        }
    }
    if (allBits == 15u) {
        for (int i = 0; i < 4; i++) {
            const uint32_t sub = 15u & ~(1u << i);
            int first = -1;
            float sum = 0.0f;
            for (int m = 0; m < 4; m++) {
                if (!(sub & (1u << m)))
                    continue;
                if (first < 0)
                    first = m;
                sum += det[sub][m] * (dp[m][first] - dp[m][i]);
            }
            det[15][i] = sum;
        }
    }
}

// The subset carries the closest point when all its weights are positive and no other point in
// allBits would gain a positive weight by joining it. Writing the test as !(x > 0) also rejects a
// NaN weight within the subset.
bool CCollide_GJK::validSubset(uint32_t s) const
{
    for (int i = 0; i < 4; i++) {
        const uint32_t bit = 1u << i;
        if (!(allBits & bit))
            continue;
        if (s & bit) {
            if (!(det[s][i] > 0.0f))
                return false;
        } else if (det[s | bit][i] > 0.0f) {
            return false;
        }
    }
    return true;
}

void CCollide_GJK::getAxis(float* v, uint32_t s)
{
    float sum = 0.0f;
    CVector acc(0.0f, 0.0f, 0.0f);
    maxSquaredLength = 0.0f;
    for (int i = 0; i < 4; i++) {
        if (!(s & (1u << i)))
            continue;
        sum += det[s][i];
        acc += points[i] * det[s][i];
        if (squaredLengths[i] > maxSquaredLength)
            maxSquaredLength = squaredLengths[i];
    }
    storeVec(v, sum > 0.0f ? acc * (1.0f / sum) : acc);
}

int CCollide_GJK::calcAxisAndSimplex(float* v)
{
    // Counting down visits the subsets of bits, larger masks first: bits 5 tries 5, 4 and 1, each
    // joined with the new point.
    for (uint32_t s = bits; s != 0; s--) {
        if ((s & bits) == s && validSubset(s | lastBit)) {
            bits = s | lastBit;
            getAxis(v, bits);
            return 1;
        }
    }
    if (validSubset(lastBit)) {
        bits = lastBit;
        storeVec(v, points[lastIndex]);
        maxSquaredLength = squaredLengths[lastIndex];
        return 1;
    }
    return 0;
}

int CCollide_GJK::intersect(float* v, const SCollisionCollideMesh* a, const SCollisionCollideMesh* b)
{
    bits = 0;
    allBits = 0;
    if (!v || !meshUsable(a) || !meshUsable(b))
        return 0;
    float dist2 = kCollideFloatMax;
    for (int iteration = 0;; iteration++) {
        // A converging run stops long before; a run that does not is taken
        // as no overlap, which the callers answer with their fallback.
        if (iteration >= kMaxIterations)
            return 0;
        if (!calcSupportPointsFromAxis(v, a, b))
            return 0;
        // The new point has the smallest product with v in all of A - B, so a positive value means
        // v separates the sets.
        if (loadVec(v) * points[lastIndex] > 0.0f)
            return 0;
        allBits = bits | lastBit;
        calcDeterminants();
        if (!calcAxisAndSimplex(v))
            return 0;
        const float n2 = loadVec(v).lengthSq();
        // Non-finite input never counts as overlap.
        if (!(n2 >= 0.0f && n2 <= kCollideFloatMax))
            return 0;
        // The closest point hardly moved nearer while still off the origin, so the sets are taken
        // as apart.
        if (dist2 - n2 <= kCollideEpsilon * dist2)
            return 0;
        // Four positive weights put the origin inside the tetrahedron.
        if (bits >= 15u)
            break;
        // The tolerance scales with the farthest kept point: at a squared length of 100, n2 up to
        // about 0.0012 counts as touching the origin.
        if (n2 > relTolerance * maxSquaredLength) {
            dist2 = n2;
            continue;
        }
        break;
    }
    v[0] = v[1] = v[2] = 0.0f;
    return 1;
}
