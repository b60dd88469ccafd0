// Closest distances against an exact double-precision reference that
// enumerates every pair of features.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "engine/collide/collide_constants.h"
#include "engine/collide/distances.h"

namespace {

// Checks the dt2 distance functions, which return squared distances, against slower
// double-precision references. The references build on one another: point to segment serves
// segment to segment and triangle to point, and these serve triangle to segment. Segments are
// given as a start and a direction vector, not as two end points. Each random case is judged
// twice, once on the returned value and once on the distance recomputed from the returned
// parameters. Hand-made cases at the end cover exact, degenerate, parallel and in-plane input.
struct D3 {
    double x, y, z;
};
D3 d3(const float* p) { return {p[0], p[1], p[2]}; }
D3 sub(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3 add(D3 a, D3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
D3 mul(D3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3 cross(D3 a, D3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// Projects x onto the line and clamps the parameter to the segment. A zero-length segment gets u =
// 0, which measures to its start and avoids dividing by zero.
double refPointSeg(D3 x, D3 p, D3 d)
{
    const double dd = dot(d, d);
    double u = dd > 0.0 ? dot(sub(x, p), d) / dd : 0.0;
    u = std::min(1.0, std::max(0.0, u));
    const D3 q = add(p, mul(d, u));
    return dot(sub(x, q), sub(x, q));
}

// The minimum either involves an end point of one segment or lies inside both. The four end-point
// distances come first, then the interior solution if there is one.
double refSegSeg(D3 pA, D3 dA, D3 pB, D3 dB)
{
    double best = std::min({refPointSeg(pA, pB, dB), refPointSeg(add(pA, dA), pB, dB), refPointSeg(pB, pA, dA),
                            refPointSeg(add(pB, dB), pA, dA)});
    const double a = dot(dA, dA), b = dot(dA, dB), c = dot(dB, dB);
    const D3 e = sub(pB, pA);
    const double det = a * c - b * b;
    // The determinant shrinks to zero as the directions become parallel, so the limit scales with
    // both lengths. Skipping such pairs loses nothing, as parallel segments reach their minimum at
    // an end point too.
    if (det > 1e-12 * a * c) {
        // Solves for the u and w at which the connecting vector is square to both directions.
        // Values outside 0 to 1 are off the segments and are ignored.
        const double u = (dot(e, dA) * c - b * dot(e, dB)) / det;
        const double w = (b * dot(e, dA) - a * dot(e, dB)) / det;
        if (u >= 0.0 && u <= 1.0 && w >= 0.0 && w <= 1.0) {
            const D3 diff = sub(add(pA, mul(dA, u)), add(pB, mul(dB, w)));
            best = std::min(best, dot(diff, diff));
        }
    }
    return best;
}

double refTriPoint(const D3 v[3], D3 x)
{
    const D3 n = cross(sub(v[1], v[0]), sub(v[2], v[0]));
    const double nn = dot(n, n);
    // The normal is not unit length, so h counts multiples of n and the squared distance is h * h
    // * nn. With |n| = 2 and x 3 above the plane, h = 6 / 4 = 1.5 and 2.25 * 4 = 9. The triangle
    // must have area, or nn is zero.
    const double h = dot(sub(x, v[0]), n) / nn;
    const D3 q = sub(x, mul(n, h));
    bool inside = true;
    for (int k = 0; k < 3; k++) {
        const D3 edge = sub(v[(k + 1) % 3], v[k]);
        // The normal comes from the same vertex order as the edges, so the sign test works for
        // either winding. A point on an edge counts as inside.
        if (dot(cross(edge, sub(q, v[k])), n) < 0.0)
            inside = false;
    }
    if (inside)
        return h * h * nn;
    double best = 1e300;
    for (int k = 0; k < 3; k++)
        best = std::min(best, refPointSeg(x, v[k], sub(v[(k + 1) % 3], v[k])));
    return best;
}

bool refSegCrossesTri(const D3 v[3], D3 p, D3 d)
{
    const D3 n = cross(sub(v[1], v[0]), sub(v[2], v[0]));
    const double s0 = dot(sub(p, v[0]), n), s1 = dot(sub(add(p, d), v[0]), n);
    // Equal heights mean a segment parallel to the plane or lying in it; returning here also keeps
    // the division below from being by zero. An in-plane crossing is left to the edge distances in
    // refTriSeg.
    if ((s0 > 0.0 && s1 > 0.0) || (s0 < 0.0 && s1 < 0.0) || s0 == s1)
        return false;
    // Heights 2 and -1 put the crossing at 2 / 3 of the segment.
    const D3 q = add(p, mul(d, s0 / (s0 - s1)));
    for (int k = 0; k < 3; k++) {
        const D3 edge = sub(v[(k + 1) % 3], v[k]);
        if (dot(cross(edge, sub(q, v[k])), n) < 0.0)
            return false;
    }
    return true;
}

double refTriSeg(const D3 v[3], D3 p, D3 d)
{
    if (refSegCrossesTri(v, p, d))
        return 0.0;
    // Without a crossing, the closest pair involves an end of the segment or an edge of the
    // triangle, so these candidates are enough.
    double best = std::min(refTriPoint(v, p), refTriPoint(v, add(p, d)));
    for (int k = 0; k < 3; k++)
        best = std::min(best, refSegSeg(p, d, v[k], sub(v[(k + 1) % 3], v[k])));
    return best;
}

class DistanceFixture : public ::testing::Test
{
protected:
    // The seed is fixed and each test gets a fresh fixture, so a failing case number can be
    // reproduced by running that test alone.
    std::mt19937 rng{12345};
    std::uniform_real_distribution<float> coord{-2.0f, 2.0f};

    void randomPoint(float* p)
    {
        for (int i = 0; i < 3; i++)
            p[i] = coord(rng);
    }
    // A triangle well away from degenerate (edges and area not tiny).
    SCollisionTri randomTriangle()
    {
        for (;;) {
            SCollisionTri tri{};
            randomPoint(tri.p0);
            randomPoint(tri.p1);
            randomPoint(tri.p2);
            tri.computeNormal();
            const CVector e0 = tri.vertex(1) - tri.vertex(0), e1 = tri.vertex(2) - tri.vertex(0);
            // This equals the squared length of the cross product, four times the squared area.
            // The 0.05 limit therefore rejects areas below about 0.11, including long slivers that
            // pass the edge checks.
            const float det = e0.lengthSq() * e1.lengthSq() - (e0 * e1) * (e0 * e1);
            if (e0.lengthSq() > 0.05f && e1.lengthSq() > 0.05f && det > 0.05f)
                return tri;
        }
    }
    static void triVerts(const SCollisionTri& tri, D3 v[3])
    {
        v[0] = d3(tri.p0);
        v[1] = d3(tri.p1);
        v[2] = d3(tri.p2);
    }
};

const int kCases = 1000;
const double kTolerance = 1e-4;

::testing::AssertionResult near(double got, double ref)
{
    // The tolerance is absolute up to a reference of 1 and relative above it: 0.0001 for 0.5, but
    // 0.0025 for 25.
    if (std::fabs(got - ref) <= kTolerance * std::max(1.0, ref))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << got << " reference " << ref;
}

TEST_F(DistanceFixture, SegmentPointMatchesReference)
{
    for (int i = 0; i < kCases; i++) {
        float p[3], d[3], x[3];
        randomPoint(p);
        randomPoint(d);
        randomPoint(x);
        // Starts outside the valid range, so a parameter that is never written fails the range
        // checks below.
        float u = -1.0f;
        const float got = dt2SGPT(p, d, x, &u);
        ASSERT_TRUE(near(got, refPointSeg(d3(x), d3(p), d3(d)))) << "case " << i;
        ASSERT_GE(u, 0.0f);
        ASSERT_LE(u, 1.0f);
        // Rebuilds the closest point from u, which catches a correct distance returned with a
        // wrong parameter.
        const D3 q = add(d3(p), mul(d3(d), u));
        ASSERT_TRUE(near(got, dot(sub(q, d3(x)), sub(q, d3(x))))) << "parameter of case " << i;
    }
}

TEST_F(DistanceFixture, SegmentSegmentMatchesReference)
{
    for (int i = 0; i < kCases; i++) {
        float pA[3], dA[3], pB[3], dB[3];
        randomPoint(pA);
        randomPoint(dA);
        randomPoint(pB);
        if (i % 10 == 0) {
            // Parallel segments, overlapping or not.
            const float s = coord(rng);
            // The factor may be negative, so the parallel pairs include segments running in
            // opposite directions.
            for (int k = 0; k < 3; k++)
                dB[k] = dA[k] * s;
        } else {
            randomPoint(dB);
        }
        float u = -1.0f, w = -1.0f;
        const float got = dt2SGSG(pA, dA, pB, dB, &u, &w);
        ASSERT_TRUE(near(got, refSegSeg(d3(pA), d3(dA), d3(pB), d3(dB)))) << "case " << i;
        ASSERT_TRUE(u >= 0.0f && u <= 1.0f && w >= 0.0f && w <= 1.0f) << "case " << i;
        const D3 diff = sub(add(d3(pA), mul(d3(dA), u)), add(d3(pB), mul(d3(dB), w)));
        ASSERT_TRUE(near(got, dot(diff, diff))) << "parameters of case " << i;
    }
}

TEST_F(DistanceFixture, TrianglePointMatchesReference)
{
    for (int i = 0; i < kCases; i++) {
        const SCollisionTri tri = randomTriangle();
        float x[3];
        randomPoint(x);
        float s = -1.0f, t = -1.0f;
        const float got = dt2TRPT(tri, x, &s, &t);
        D3 v[3];
        triVerts(tri, v);
        ASSERT_TRUE(near(got, refTriPoint(v, d3(x)))) << "case " << i;
        // s runs along the edge from vertex 0 to vertex 1 and t along the one to vertex 2. The sum
        // may exceed 1 only by rounding.
        ASSERT_TRUE(s >= 0.0f && t >= 0.0f && s + t <= 1.0f + 1e-6f) << "case " << i;
        const D3 q = add(v[0], add(mul(sub(v[1], v[0]), s), mul(sub(v[2], v[0]), t)));
        ASSERT_TRUE(near(got, dot(sub(q, d3(x)), sub(q, d3(x))))) << "parameters of case " << i;
    }
}

TEST_F(DistanceFixture, TriangleSegmentMatchesReference)
{
    for (int i = 0; i < kCases; i++) {
        const SCollisionTri tri = randomTriangle();
        float p[3], d[3];
        randomPoint(p);
        if (i % 4 == 0) {
            // Through a point of the triangle, so that crossings are common.
            const float a = 0.3f, b = 0.3f;
            float through[3];
            for (int k = 0; k < 3; k++)
                through[k] = tri.p0[k] + a * (tri.p1[k] - tri.p0[k]) + b * (tri.p2[k] - tri.p0[k]);
            for (int k = 0; k < 3; k++)
                d[k] = 2.0f * (through[k] - p[k]);
        } else {
            randomPoint(d);
        }
        float s = -1.0f, t = -1.0f, u = -1.0f;
        const float got = dt2TRSG(tri, p, d, &s, &t, &u);
        D3 v[3];
        triVerts(tri, v);
        ASSERT_TRUE(near(got, refTriSeg(v, d3(p), d3(d)))) << "case " << i;
        const D3 q = add(v[0], add(mul(sub(v[1], v[0]), s), mul(sub(v[2], v[0]), t)));
        const D3 r = add(d3(p), mul(d3(d), u));
        ASSERT_TRUE(near(got, dot(sub(q, r), sub(q, r)))) << "parameters of case " << i;
    }
}

TEST(Distances, PointOnFirstVertexIsZeroBeforeAnyOtherTest)
{
    SCollisionTri tri{};
    const float v[3][3] = {{1, 1, 1}, {3, 1, 1}, {1, 3, 1}};
    for (int k = 0; k < 3; k++) {
        tri.p0[k] = v[0][k];
        tri.p1[k] = v[1][k];
        tri.p2[k] = v[2][k];
    }
    tri.computeNormal();
    float s = -1.0f, t = -1.0f;
    // Compared exactly: a point on vertex 0 must give zero with no rounding left over.
    EXPECT_EQ(dt2TRPT(tri, v[0], &s, &t), 0.0f);
    EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(t, 0.0f);
}

TEST(Distances, DegenerateTriangleGivesNegativeResult)
{
    SCollisionTri tri{};
    const float line[3][3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    for (int k = 0; k < 3; k++) {
        tri.p0[k] = line[0][k];
        tri.p1[k] = line[1][k];
        tri.p2[k] = line[2][k];
    }
    const float x[3] = {0, 1, 0};
    const float d[3] = {0, 1, 0};
    // No squared distance is negative, so this value cannot be mistaken for a result. The output
    // pointers may be null here.
    EXPECT_EQ(dt2TRPT(tri, x, nullptr, nullptr), -kCollideFloatMax);
    EXPECT_EQ(dt2TRSG(tri, x, d, nullptr, nullptr, nullptr), -kCollideFloatMax);
}

TEST(Distances, ParallelOverlappingSegmentsTakeTheFirstCandidate)
{
    // B lies alongside the middle of A: B's start projected onto A is the
    // first candidate that applies.
    const float pA[3] = {0, 0, 0}, dA[3] = {4, 0, 0};
    const float pB[3] = {1, 1, 0}, dB[3] = {2, 0, 0};
    float u = -1.0f, w = -1.0f;
    // B covers x = 1 to 3 beside A's 0 to 4, so a whole stretch of pairs is at distance 1. B's
    // start at x = 1 gives u = 1 / 4 and w = 0.
    EXPECT_FLOAT_EQ(dt2SGSG(pA, dA, pB, dB, &u, &w), 1.0f);
    EXPECT_FLOAT_EQ(u, 0.25f);
    EXPECT_EQ(w, 0.0f);
}

TEST(Distances, SegmentInTrianglePlaneCrossingItIsZero)
{
    SCollisionTri tri{};
    const float v[3][3] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};
    for (int k = 0; k < 3; k++) {
        tri.p0[k] = v[0][k];
        tri.p1[k] = v[1][k];
        tri.p2[k] = v[2][k];
    }
    tri.computeNormal();
    // At y = 0.5 the triangle spans x = 0 to 1.5 and the segment x = -1 to 2. Both ends are
    // outside, so the zero must come from crossing the edges. Many parameter values fit, so they
    // are not checked.
    const float p[3] = {-1, 0.5f, 0}, d[3] = {3, 0, 0};
    float s, t, u;
    EXPECT_NEAR(dt2TRSG(tri, p, d, &s, &t, &u), 0.0f, 1e-6f);
}

} // namespace
