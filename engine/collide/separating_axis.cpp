/*
 * Runs separating-axis tests on triangle pairs and on a triangle against a box. Projection helpers
 * reduce a shape to an interval on an axis; config helpers also record which vertices lie at its
 * ends. The static triangle test fails at the first axis that parts the pair. The moving tests
 * narrow one window of overlap times, first to last, axis by axis, and miss when an axis leaves no
 * shared time. The intersect functions also keep the axis of latest entry with its configs, and
 * pass that record to the contact-set builders.
 */
#include "engine/collide/separating_axis.h"

#include <cmath>

#include "engine/collide/clip.h"
#include "engine/collide/collide_constants.h"

namespace {

// Projections closer than 2^-7 count as one feature (face or edge).
const float kConfigTolerance = 0.0078125f;
// Rounding of a box axis against an edge-product axis reaches a few ulps.
const float kPerpendicularSlack = 8.0f;

// Face vertex lists of a box, (low face, high face) per axis, in order around
// each face.
const int kBoxFaceVerts[3][2][4] = {
    {{0, 2, 6, 4}, {5, 7, 3, 1}},
    {{4, 5, 1, 0}, {2, 3, 7, 6}},
    {{0, 1, 3, 2}, {6, 7, 5, 4}},
};

inline CVector axisVec(const float* a) { return CVector(a[0], a[1], a[2]); }

} // namespace

// Each plane normal is the triangle normal crossed with an edge, so it lies in the triangle's
// plane, and its unit length makes p * N - d a distance. For vertices (0,0,0), (1,0,0), (0,1,0)
// and normal (0,0,1), edge 0 gives N = (0,1,0) and d = 0; the third vertex is at +1, so the inside
// is the positive side. Without withPlanes, out.planes keeps whatever it held.
void buildEdgeTri(SEdgeTri& out, const SCollisionTri& tri, bool withPlanes)
{
    out.tri = tri;
    const CVector p[3] = {tri.vertex(0), tri.vertex(1), tri.vertex(2)};
    for (int k = 0; k < 3; k++)
        storeVec(out.edge[k], p[(k + 1) % 3] - p[k]);
    if (!withPlanes)
        return;
    const CVector n = tri.normal();
    for (int k = 0; k < 3; k++) {
        CVector N = n.crossProduct(out.edgeVec(k));
        N.normalize();
        storeVec(out.planes[k].n, N);
        out.planes[k].d = p[k] * N;
    }
}

void projectTri(const SCollisionTri& tri, const float* axis, float& mn, float& mx)
{
    const CVector a = axisVec(axis);
    mn = mx = tri.vertex(0) * a;
    for (int i = 1; i < 3; i++) {
        const float d = tri.vertex(i) * a;
        if (d < mn)
            mn = d;
        if (d > mx)
            mx = d;
    }
}

// The half extent is half the tube's length along the axis plus the radius times the part of the
// axis square to the tube. With delta (0,0,2) and radius 1, axis (1,0,0) gives 0 + 1 and axis
// (0,0,1) gives 1 + 0.
void projectTube(const SBaseTube& tube, const float* axis, float& mn, float& mx)
{
    const CVector a = axisVec(axis);
    const float centre = (tube.pointA + tube.delta * 0.5f) * a;
    const float dd = tube.delta.lengthSq();
    // A tube without length has no direction to divide by, so it gets an inverted interval, low
    // above high.
    if (dd <= kCollideEpsilon) {
        mn = kCollideFloatMax;
        mx = kCollideFloatMin;
        return;
    }
    const float da = tube.delta * a;
    float across = a.lengthSq() - da * da / dd;
    // For an axis along the tube, rounding can push this slightly below zero, which the square
    // root must not see.
    if (across < 0.0f)
        across = 0.0f;
    const float extent = 0.5f * std::fabs(da) + tube.radius * sqrtfWii(across);
    mn = centre - extent;
    mx = centre + extent;
}

// The lowest corner is found without visiting the eight corners: each box axis contributes its
// half extent times the size of its dot product with the axis, whichever way it points.
void projectBoxMin(const SBaseBox& box, const CVector& axis, float& result)
{
    float extent = 0.0f;
    for (int k = 0; k < 3; k++)
        extent += box.rows[k].halfExtent * std::fabs(box.rows[k].axis * axis);
    result = box.centre * axis - extent;
}

void projectBoxMax(const SBaseBox& box, const CVector& axis, float& result)
{
    float extent = 0.0f;
    for (int k = 0; k < 3; k++)
        extent += box.rows[k].halfExtent * std::fabs(box.rows[k].axis * axis);
    result = box.centre * axis + extent;
}

// Sorts the three projections and keeps the vertex numbers in that order, so index[0] is the
// lowest vertex and index[2] the highest. Projections 3, 1, 2 give the order 1, 2, 0.
void getTriConfig(SContactConfig& config, const SCollisionTri& tri, const float* axis)
{
    const CVector a = axisVec(axis);
    const float v[3] = {tri.vertex(0) * a, tri.vertex(1) * a, tri.vertex(2) * a};
    const float e = v[0], f = v[1], g = v[2];
    int i0, i1, i2;
    if (e <= f) {
        if (f <= g) {
            i0 = 0; i1 = 1; i2 = 2;
        } else if (e <= g) {
            i0 = 0; i1 = 2; i2 = 1;
        } else {
            i0 = 2; i1 = 0; i2 = 1;
        }
    } else {
        if (g <= f) {
            i0 = 2; i1 = 1; i2 = 0;
        } else if (g <= e) {
            i0 = 1; i1 = 2; i2 = 0;
        } else {
            i0 = 1; i1 = 0; i2 = 2;
        }
    }
    config.index[0] = i0;
    config.index[1] = i1;
    config.index[2] = i2;
    config.low = v[i0];
    config.middle = v[i1];
    config.high = v[i2];
    const bool lowMid = std::fabs(config.low - config.middle) <= kConfigTolerance;
    const bool lowHigh = std::fabs(config.low - config.high) <= kConfigTolerance;
    const bool midHigh = std::fabs(config.middle - config.high) <= kConfigTolerance;
    // Ties do not chain: 0, 0.006, 0.012 has both neighbouring pairs within the tolerance but not
    // the outer pair, so it is no face, and the order of the tests makes it a low edge.
    if (lowMid && lowHigh)
        config.type = eContactConfig_TriFace;
    else if (lowMid)
        config.type = eContactConfig_TriEdgeLow;
    else if (midHigh)
        config.type = eContactConfig_TriEdgeHigh;
    else
        config.type = eContactConfig_TriVertex;
}

// Box vertices are numbered by bits: bit k set means the positive side of box axis k, as in
// kBoxFaceVerts. The count of box axes square to the test axis picks the feature: two or more make
// a face, one an edge, none a vertex. Low-end vertices fill index from the front and high-end ones
// from the back.
void getBoxConfig(SContactConfig& config, const SBaseBox& box, const float* axis)
{
    const CVector a = axisVec(axis);
    float g[3];
    bool perp[3];
    int perpCount = 0;
    // Square to the axis within float precision of the axis's own length:
    // the edge-product axes are not normalised, and their rounding must not
    // turn an edge into a vertex.
    const float aLen = a.length();
    const float perpLimit = kCollideEpsilon * (aLen > 1.0f ? aLen : 1.0f) * kPerpendicularSlack;
    for (int k = 0; k < 3; k++) {
        g[k] = box.rows[k].axis * a;
        perp[k] = std::fabs(g[k]) < perpLimit;
        if (perp[k])
            perpCount++;
    }
    float extent = 0.0f;
    if (perpCount >= 2) {
        int m = 0;
        while (m < 3 && perp[m])
            m++;
        if (m == 3)
            m = 2;  // all three square to the axis: only a zero axis does that
        extent = box.rows[m].halfExtent * std::fabs(g[m]);
        // A positive dot product means the box axis runs with the test axis, so the face on its
        // negative side is the low one.
        const int lowSide = g[m] > 0.0f ? 0 : 1;
        for (int i = 0; i < 4; i++) {
            config.index[i] = kBoxFaceVerts[m][lowSide][i];
            config.index[4 + i] = kBoxFaceVerts[m][1 - lowSide][i];
        }
        config.type = eContactConfig_BoxFace;
    } else if (perpCount == 1) {
        int k = 0;
        while (!perp[k])
            k++;
        int low = 0;
        for (int j = 0; j < 3; j++) {
            if (j == k)
                continue;
            extent += box.rows[j].halfExtent * std::fabs(g[j]);
            // The lowest corner takes the positive side of each box axis that points against the
            // test axis.
            if (g[j] <= 0.0f)
                low |= 1 << j;
        }
        // The high edge takes the opposite side on both remaining axes. With k = 0, g[1] > 0 and
        // g[2] < 0, low is 4 and high is 2, so the edges are 4-5 and 2-3.
        const int high = 7 & ~low & ~(1 << k);
        for (int i = 0; i < 8; i++)
            config.index[i] = 0;
        config.index[0] = low;
        config.index[1] = low | (1 << k);
        config.index[6] = high;
        config.index[7] = high | (1 << k);
        config.type = eContactConfig_BoxEdge;
    } else {
        int low = 0;
        for (int k = 0; k < 3; k++) {
            extent += box.rows[k].halfExtent * std::fabs(g[k]);
            if (g[k] <= 0.0f)
                low |= 1 << k;
        }
        for (int i = 0; i < 8; i++)
            config.index[i] = 0;
        config.index[0] = low;
        // The highest corner is diagonally opposite, with all three bits flipped: low 2 gives high
        // 5.
        config.index[7] = 7 - low;
        config.type = eContactConfig_BoxVertex;
    }
    const float c = box.centre * a;
    config.low = c - extent;
    config.middle = kCollideFloatMin;
    config.high = c + extent;
}

namespace {

// The shared interval logic of axisTest and axisFind. Returns false when the
// axis separates; reports in `improved` when the first time grew and on
// which side.
bool axisCore(float& first, float& last, float s, float low0, float high0, float low1, float high1, float tMax,
              bool& improved, int& side)
{
    // s is the speed of interval 1 along the axis, with interval 0 at rest. The comparisons below
    // are strict, so intervals that just touch count as overlapping, unlike in the static test.
    improved = false;
    if (high1 < low0) {
        // Interval 1 lies below and must move up to meet interval 0; at rest or moving away it
        // never will.
        if (s <= 0.0f)
            return false;
        // The gap closes at t and the far ends part later. With interval 0 at [4, 6], interval 1
        // at [0, 2] and s = 2, entry is at 1 and exit at 3.
        float t = (low0 - high1) / s;
        // The shapes touch only once all axes overlap, so the latest entry counts. On a tie the
        // earlier axis stays, which favours the normals because they are listed first.
        if (t > first) {
            first = t;
            improved = true;
            side = eContactSide_Below;
        }
        if (first > tMax)
            return false;
        t = (high0 - low1) / s;
        if (t < last)
            last = t;
        return first <= last;
    }
    if (high0 < low1) {
        if (s >= 0.0f)
            return false;
        float t = (high0 - low1) / s;
        if (t > first) {
            first = t;
            improved = true;
            side = eContactSide_Above;
        }
        if (first > tMax)
            return false;
        t = (low0 - high1) / s;
        if (t < last)
            last = t;
        return first <= last;
    }
    // Already overlapping, so there is no entry time and only the exit can tighten. With s at zero
    // the overlap lasts and the window stays as it is.
    if (s > 0.0f) {
        const float t = (high0 - low1) / s;
        if (t < last)
            last = t;
    } else if (s < 0.0f) {
        const float t = (low0 - high1) / s;
        if (t < last)
            last = t;
    }
    return first <= last;
}

} // namespace

bool axisTest(float& first, float& last, const float* relVel, const float* axis, float low0, float high0,
              float low1, float high1, float tMax)
{
    const float s = axisVec(relVel) * axisVec(axis);
    bool improved;
    int side;
    return axisCore(first, last, s, low0, high0, low1, high1, tMax, improved, side);
}

// Configs and axis are copied only when this axis moves firstTime later, so at the end they
// describe the axis of first contact. The times in the record may have changed even when the
// result is false.
bool axisFind(SPrimPrimAS& record, const float* relVel, const float* axis, const SContactConfig& config0,
              const SContactConfig& config1, float tMax)
{
    const float s = axisVec(relVel) * axisVec(axis);
    bool improved;
    int side = record.side;
    const bool ok = axisCore(record.firstTime, record.lastTime, s, config0.low, config0.high, config1.low,
                             config1.high, tMax, improved, side);
    if (improved) {
        record.side = side;
        record.config0 = config0;
        record.config1 = config1;
        record.axis[0] = axis[0];
        record.axis[1] = axis[1];
        record.axis[2] = axis[2];
    }
    return ok;
}

bool isAxisSeperatingTriTri(const float* axis, const SCollisionTri& a, const SCollisionTri& b)
{
    // Parallel edges give a cross product near zero, on which both triangles project to about the
    // same point. The touching rule below would then take it for a separating axis.
    if (axisVec(axis).lengthSq() <= kCollideEpsilon)
        return false;
    float minA, maxA, minB, maxB;
    projectTri(a, axis, minA, maxA);
    projectTri(b, axis, minB, maxB);
    return minA >= maxB || maxA <= minB;
}

namespace {

// Candidate axes of a triangle pair: the normals (the moving tests skip B's
// for parallel planes), then either the nine
// edge products or, for parallel planes, the six in-plane edge normals.
// Returns the number written (at most 11).
int triTriAxes(const SEdgeTri& a, const SEdgeTri& b, bool nonParallel, bool parallelTakesNB, CVector* axes)
{
    const CVector nA = a.tri.normal(), nB = b.tri.normal();
    int n = 0;
    axes[n++] = nA;
    if (nonParallel || parallelTakesNB)
        axes[n++] = nB;
    // In parallel planes the edge products all point along the normal and add nothing, so
    // directions within the plane are needed instead. The counts are 2 + 9 = 11, or at most 2 + 6
    // = 8; the callers' arrays hold 11.
    if (nonParallel) {
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                axes[n++] = a.edgeVec(i).crossProduct(b.edgeVec(j));
    } else {
        for (int k = 0; k < 3; k++)
            axes[n++] = nA.crossProduct(a.edgeVec(k));
        for (int k = 0; k < 3; k++)
            axes[n++] = nB.crossProduct(b.edgeVec(k));
    }
    return n;
}

// The tolerance of one plane for a triangle pair: kCoplanarRelTol of the
// largest coordinate of their vertices, at least of their largest edge.
float coplanarTolerance(const SEdgeTri& a, const SEdgeTri& b)
{
    float extent = 0.0f;
    const SEdgeTri* pair[2] = {&a, &b};
    for (const SEdgeTri* t : pair) {
        for (int k = 0; k < 3; k++) {
            const CVector p = t->tri.vertex(k), e = t->edgeVec(k);
            extent = std::fmax(extent, std::fmax(std::fabs(p.x), std::fmax(std::fabs(p.y), std::fabs(p.z))));
            // An edge can be longer than any coordinate: from x = -10 to x = 10 it measures 20.
            extent = std::fmax(extent, std::sqrt(e.lengthSq()));
        }
    }
    return kCoplanarRelTol * extent;
}

// Two triangles' intervals on an axis, and the slack tol gives that axis
// (tol times its length); false for a zero axis.
struct SAxisIntervals {
    float minA, maxA, minB, maxB, slack;
};
bool intervalsOn(const CVector& axis, const SCollisionTri& a, const SCollisionTri& b, float tol,
                 SAxisIntervals& out)
{
    const float lengthSq = axis.lengthSq();
    if (lengthSq <= kCollideEpsilon)
        return false;
    float ax[3];
    storeVec(ax, axis);
    projectTri(a, ax, out.minA, out.maxA);
    projectTri(b, ax, out.minB, out.maxB);
    // Projections grow with the axis length, so the slack must too: tol 0.01 on an axis of length
    // 4 allows 0.04.
    out.slack = tol * std::sqrt(lengthSq);
    return true;
}

// Whether the intervals lie apart, touching within the slack counting as apart.
bool separatesWithin(const CVector& axis, const SCollisionTri& a, const SCollisionTri& b, float tol)
{
    SAxisIntervals i;
    if (!intervalsOn(axis, a, b, tol, i))
        return false;
    return i.minA >= i.maxB - i.slack || i.maxA <= i.minB + i.slack;
}

// Parallel triangles whose planes lie within tol of each other: the
// triangles' intervals on the plane normal overlap or miss by at most tol.
bool sharePlane(const SEdgeTri& a, const SEdgeTri& b, float tol)
{
    CVector n = a.tri.normal();
    // A degenerate first triangle has no usable normal, so the other one's stands in. If both
    // fail, intervalsOn refuses the axis and the result is false.
    if (n.lengthSq() <= kCollideEpsilon)
        n = b.tri.normal();
    SAxisIntervals i;
    if (!intervalsOn(n, a.tri, b.tri, tol, i))
        return false;
    return i.minA <= i.maxB + i.slack && i.minB <= i.maxA + i.slack;
}

} // namespace

bool testTriTri(const SEdgeTri& a, const SEdgeTri& b)
{
    const CVector nA = a.tri.normal(), nB = b.tri.normal();
    const bool nonParallel = nA.crossProduct(nB).lengthSq() > kCollideEpsilon;
    if (!nonParallel) {
        // One plane, decided with a tolerance: the normals cannot part the
        // triangles, the six in-plane axes do, touching within the same
        // tolerance counting as apart.
        const float tol = coplanarTolerance(a, b);
        // Without this branch coplanar triangles would always be reported apart, since on the
        // shared normal both shrink to the same point and touching counts as separated. Parallel
        // triangles in different planes go on to the general loop.
        if (sharePlane(a, b, tol)) {
            for (int k = 0; k < 3; k++)
                if (separatesWithin(nA.crossProduct(a.edgeVec(k)), a.tri, b.tri, tol))
                    return false;
            for (int k = 0; k < 3; k++)
                if (separatesWithin(nB.crossProduct(b.edgeVec(k)), a.tri, b.tri, tol))
                    return false;
            return true;
        }
    }
    CVector axes[11];
    const int n = triTriAxes(a, b, nonParallel, true, axes);
    for (int i = 0; i < n; i++) {
        float axis[3];
        storeVec(axis, axes[i]);
        if (isAxisSeperatingTriTri(axis, a.tri, b.tri))
            return false;
    }
    return true;
}

namespace {

bool movingTriTriNonParallel(const SEdgeTri& a, const SEdgeTri& b)
{
    const CVector nA = a.tri.normal(), nB = b.tri.normal();
    // Scaling by both normals' lengths makes this a test of the angle alone. A zero normal
    // compares 0 with 0 and passes, which selects the edge products, as those do not depend on the
    // normals.
    return nA.crossProduct(nB).lengthSq() >= kCollideEpsilon * nA.lengthSq() * nB.lengthSq();
}

} // namespace

// v is the motion of a, with b at rest, and times are multiples of v. A pair already overlapping
// yields a first time of 0. The outputs are written only on success.
bool testTriTri(const SEdgeTri& a, const SEdgeTri& b, const float* v, float tMax, float* firstOut, float* lastOut)
{
    // The axis tests expect the motion of the second shape relative to the first, hence the sign
    // change.
    const float w[3] = {-v[0], -v[1], -v[2]};
    float first = 0.0f, last = kCollideFloatMax;
    CVector axes[11];
    const int n = triTriAxes(a, b, movingTriTriNonParallel(a, b), false, axes);
    for (int i = 0; i < n; i++) {
        float axis[3];
        storeVec(axis, axes[i]);
        float low0, high0, low1, high1;
        projectTri(a.tri, axis, low0, high0);
        projectTri(b.tri, axis, low1, high1);
        if (!axisTest(first, last, w, axis, low0, high0, low1, high1, tMax))
            return false;
    }
    if (firstOut)
        *firstOut = first;
    if (lastOut)
        *lastOut = last;
    return true;
}

// Works as the moving test does, but keeps the contact axis and adds contact points for the moment
// of first touch. On a miss the list and the outputs stay untouched.
bool intersectTriTri(const SEdgeTri& a, const SEdgeTri& b, const float* v, float tMax, SCollidePointList& list,
                     float* firstOut, float* lastOut)
{
    const float w[3] = {-v[0], -v[1], -v[2]};
    SPrimPrimAS record;
    record.side = eContactSide_None;
    record.firstTime = 0.0f;
    record.lastTime = kCollideFloatMax;
    record.axis[0] = record.axis[1] = record.axis[2] = 0.0f;
    record.tri0 = &a;
    record.tri1 = &b;
    record.box1 = nullptr;
    CVector axes[11];
    const int n = triTriAxes(a, b, movingTriTriNonParallel(a, b), false, axes);
    for (int i = 0; i < n; i++) {
        float axis[3];
        storeVec(axis, axes[i]);
        SContactConfig c0, c1;
        getTriConfig(c0, a.tri, axis);
        getTriConfig(c1, b.tri, axis);
        if (!axisFind(record, w, axis, c0, c1, tMax))
            return false;
    }
    // A at the first contact.
    SEdgeTri moved = a;
    // Only a moves, so b is already in its contact position. With v = (0,0,-2) and a first time of
    // 0.5, a shifts by (0,0,-1).
    const CVector move = CVector(v[0], v[1], v[2]) * record.firstTime;
    for (int i = 0; i < 3; i++)
        moved.tri.setVertex(i, a.tri.vertex(i) + move);
    moved.tri.setNormal(triangleNormal(moved.tri.vertex(0), moved.tri.vertex(1), moved.tri.vertex(2)));
    for (int k = 0; k < 3; k++)
        storeVec(moved.edge[k], moved.tri.vertex((k + 1) % 3) - moved.tri.vertex(k));
    record.tri0 = &moved;
    findTriTriContactSet(list, record, w);
    if (firstOut)
        *firstOut = record.firstTime;
    if (lastOut)
        *lastOut = record.lastTime;
    return true;
}

// Here v is the motion of the box relative to the triangle, so it is not negated. Returns 0 for a
// miss, 1 with contacts added to the list, and 2 when the shapes overlap from the start, with no
// contacts made.
int intersectTriBox(const SEdgeTri& tri, const SBaseBox& box, const float* v, float tMax, SCollidePointList& list,
                    float* firstOut, float* lastOut)
{
    SPrimPrimAS record;
    record.side = eContactSide_None;
    record.firstTime = kCollideFloatMin;
    record.lastTime = kCollideFloatMax;
    record.axis[0] = record.axis[1] = record.axis[2] = 0.0f;
    record.tri0 = &tri;
    record.tri1 = nullptr;
    record.box1 = &box;
    if (firstOut)
        *firstOut = record.firstTime;

    const CVector n = tri.tri.normal();
    const CVector vel(v[0], v[1], v[2]);
    CVector axes[13];
    int count = 0;
    axes[count++] = n;
    for (int k = 0; k < 3; k++)
        axes[count++] = box.rows[k].axis;
    bool parallel = false;
    for (int k = 0; k < 3 && !parallel; k++) {
        const float d = box.rows[k].axis * n;
        // Assumes unit vectors: a dot product near 1 or -1 means the triangle lies parallel to a
        // box face.
        parallel = std::fabs(1.0f - d * d) < kCollideEpsilon;
    }
    if (parallel) {
        for (int k = 0; k < 3; k++)
            axes[count++] = n.crossProduct(tri.edgeVec(k));
        // These axes are square to the motion, so apart from rounding they can rule out a hit but
        // never supply an entry time.
        for (int k = 0; k < 3; k++)
            axes[count++] = vel.crossProduct(box.rows[k].axis);
    } else {
        for (int m = 0; m < 3; m++)
            for (int k = 0; k < 3; k++)
                axes[count++] = tri.edgeVec(k).crossProduct(box.rows[m].axis);
    }
    for (int i = 0; i < count; i++) {
        float axis[3];
        storeVec(axis, axes[i]);
        SContactConfig cT, cX;
        getTriConfig(cT, tri.tri, axis);
        getBoxConfig(cX, box, axis);
        if (!axisFind(record, v, axis, cT, cX, tMax))
            return 0;
    }
    if (firstOut)
        *firstOut = record.firstTime;
    if (lastOut)
        *lastOut = record.lastTime;
    // No axis had an entry time, so the record holds no configs or contact axis to build points
    // from.
    if (record.firstTime < 0.0f || record.side == eContactSide_None)
        return 2;
    findBoxTriContactSet(list, record, v);
    return 1;
}
