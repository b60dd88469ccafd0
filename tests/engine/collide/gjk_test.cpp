// GJK overlap and expanding-polytope penetration of vertex clouds, checked
// against an exhaustive separating-axis reference.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/collide/gjk.h"
#include "tests/engine/collide/collide_test_util.h"
#include "tests/engine/collide/hull_test_util.h"

namespace {

typedef std::vector<CVector> Cloud;

// Exhaustive separating-axis reference for two point clouds: every plane
// through three points of either cloud and every cross product of a pair
// of A with a pair of B. This set contains the face normals and edge pairs
// of both hulls, so the least overlap over it is the penetration depth when
// positive and proves separation when negative.
struct SReference {
    float least;  // least overlap (negative: the largest gap found)
    CVector axis; // unit axis of the least overlap
};

void project(const Cloud& c, const CVector& u, float& lo, float& hi)
{
    lo = hi = c[0] * u;
    for (const CVector& p : c) {
        const float d = p * u;
        lo = d < lo ? d : lo;
        hi = d > hi ? d : hi;
    }
}

SReference reference(const Cloud& a, const Cloud& b)
{
    SReference r{1e30f, CVector(1, 0, 0)};
    auto test = [&](CVector u) {
        const float len = u.length();
        if (len < 1e-6f)
            return;
        u = u * (1.0f / len);
        float la, ha, lb, hb;
        project(a, u, la, ha);
        project(b, u, lb, hb);
        const float overlap = std::min(ha - lb, hb - la);
        if (overlap < r.least) {
            r.least = overlap;
            r.axis = u;
        }
    };
    for (const Cloud* c : {&a, &b})
        for (size_t i = 0; i < c->size(); i++)
            for (size_t j = i + 1; j < c->size(); j++)
                for (size_t k = j + 1; k < c->size(); k++)
                    test(((*c)[j] - (*c)[i]).crossProduct((*c)[k] - (*c)[i]));
    for (size_t i = 0; i < a.size(); i++)
        for (size_t j = i + 1; j < a.size(); j++)
            for (size_t k = 0; k < b.size(); k++)
                for (size_t l = k + 1; l < b.size(); l++)
                    test((a[j] - a[i]).crossProduct(b[l] - b[k]));
    return r;
}

Cloud moved(const Cloud& c, const CVector& by)
{
    Cloud out;
    for (const CVector& p : c)
        out.push_back(p + by);
    return out;
}

Cloud boxCloud(const CVector& c, const CVector& half, const CMatrix& rot)
{
    Cloud out;
    for (int k = 0; k < 8; k++)
        out.push_back(c + rot.xformB2I(CVector((k & 1) ? half.x : -half.x, (k & 2) ? half.y : -half.y,
                                               (k & 4) ? half.z : -half.z)));
    return out;
}

// Points on a sphere, spread by the golden angle.
Cloud sphereCloud(const CVector& c, float r, int n)
{
    Cloud out;
    const float golden = 2.39996323f;
    for (int i = 0; i < n; i++) {
        const float y = 1.0f - 2.0f * (i + 0.5f) / n;
        const float rr = std::sqrt(1.0f - y * y);
        out.push_back(c + CVector(std::cos(golden * i) * rr, y, std::sin(golden * i) * rr) * r);
    }
    return out;
}

// Meshes made from clouds, released at the end of a test.
struct SMeshPair {
    SCollisionCollideMesh a, b;
    SMeshPair(const Cloud& ca, const Cloud& cb)
    {
        a.constructor();
        b.constructor();
        makeCloudMesh(a, ca);
        makeCloudMesh(b, cb);
    }
    ~SMeshPair()
    {
        a.reset();
        b.reset();
    }
};

CVector centreOf(const Cloud& c)
{
    CVector s(0, 0, 0);
    for (const CVector& p : c)
        s += p;
    return s * (1.0f / float(c.size()));
}

int gjkOverlap(const Cloud& ca, const Cloud& cb)
{
    SMeshPair m(ca, cb);
    CCollide_GJK gjk;
    float v[3];
    storeVec(v, centreOf(ca) - centreOf(cb));
    return gjk.intersect(v, &m.a, &m.b);
}

struct SPenetration {
    int result;
    CVector v, pa, pb;
};

SPenetration gjkPenetrate(const Cloud& ca, const Cloud& cb)
{
    SMeshPair m(ca, cb);
    CCollide_GJK gjk;
    float v[3], pa[3], pb[3];
    storeVec(v, centreOf(ca) - centreOf(cb));
    SPenetration p;
    p.result = gjk.penetrate(v, pa, pb, &m.a, &m.b);
    p.v = loadVec(v);
    p.pa = loadVec(pa);
    p.pb = loadVec(pb);
    return p;
}

TEST(GjkTest, OverlapAgreesWithSeparatingAxesOverSeededPairs)
{
    std::mt19937 rng(20261213);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> count(4, 9);
    int compared = 0, overlapping = 0, mismatches = 0;
    for (int pair = 0; pair < 1000; pair++) {
        Cloud clouds[2];
        for (Cloud& c : clouds) {
            const CVector centre(unit(rng), unit(rng), unit(rng));
            if (pair % 3 == 0) {
                CVector axis(unit(rng), unit(rng), unit(rng));
                axis.normalize();
                const CVector half(0.2f + 0.5f * std::fabs(unit(rng)), 0.2f + 0.5f * std::fabs(unit(rng)),
                                   0.2f + 0.5f * std::fabs(unit(rng)));
                c = boxCloud(centre, half, rotationAbout(axis, 3.0f * unit(rng)));
            } else {
                const int n = count(rng);
                for (int i = 0; i < n; i++)
                    c.push_back(centre + CVector(unit(rng), unit(rng), unit(rng)) * 0.7f);
            }
        }
        const SReference ref = reference(clouds[0], clouds[1]);
        // Pairs closer than the termination tolerance to touching are not judged.
        if (std::fabs(ref.least) < 0.02f)
            continue;
        compared++;
        const bool expected = ref.least > 0.0f;
        overlapping += expected;
        if (gjkOverlap(clouds[0], clouds[1]) != (expected ? 1 : 0))
            mismatches++;
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(compared, 900);
    // Both answers are well represented.
    EXPECT_GT(overlapping, 200);
    EXPECT_LT(overlapping, compared - 200);
}

TEST(GjkTest, UnitCubesMovedAlongXPenetrateByTheRemainingOverlap)
{
    CMatrix id;
    id.identity();
    const Cloud a = boxCloud(CVector(0, 0, 0), CVector(0.5f, 0.5f, 0.5f), id);
    const Cloud b = boxCloud(CVector(0.9f, 0, 0), CVector(0.5f, 0.5f, 0.5f), id);
    const SPenetration p = gjkPenetrate(a, b);
    ASSERT_EQ(p.result, 1);
    EXPECT_VEC_NEAR(p.v, 0.1f, 0, 0, 1e-4f);
    EXPECT_NEAR(p.pa.x, 0.5f, 1e-4f);
    EXPECT_NEAR(p.pb.x, 0.4f, 1e-4f);
    EXPECT_VEC_NEAR(p.pa - p.pb, p.v.x, p.v.y, p.v.z, 1e-5f);
}

TEST(GjkTest, PenetrationOfRotatedBoxesMatchesTheLeastOverlapAndSeparates)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    int checked = 0;
    for (int pair = 0; pair < 200; pair++) {
        CVector axes[2];
        for (CVector& ax : axes) {
            ax = CVector(unit(rng), unit(rng), unit(rng));
            ax.normalize();
        }
        // Every third pair is axis-aligned: many support points tie there.
        const bool aligned = pair % 3 == 0;
        const float angles[2] = {aligned ? 0.0f : 3 * unit(rng), aligned ? 0.0f : 3 * unit(rng)};
        const Cloud a = boxCloud(CVector(0, 0, 0), CVector(0.6f, 0.4f, 0.5f), rotationAbout(axes[0], angles[0]));
        const Cloud b = boxCloud(CVector(unit(rng), unit(rng), unit(rng)) * 0.8f, CVector(0.3f, 0.7f, 0.4f),
                                 rotationAbout(axes[1], angles[1]));
        const SReference ref = reference(a, b);
        if (ref.least < 0.02f)
            continue;
        const SPenetration p = gjkPenetrate(a, b);
        ASSERT_EQ(p.result, 1) << "pair " << pair;
        ASSERT_TRUE(finiteVec(p.v) && finiteVec(p.pa) && finiteVec(p.pb));
        const float depth = p.v.length();
        EXPECT_NEAR(depth, ref.least, 2e-3f + 1e-3f * ref.least) << "pair " << pair;
        EXPECT_VEC_NEAR(p.pa - p.pb, p.v.x, p.v.y, p.v.z, 1e-4f);
        // Moving A back along the vector just separates the two.
        EXPECT_LT(reference(moved(a, p.v * -1.02f), b).least, 0.0f) << "pair " << pair;
        EXPECT_GT(reference(moved(a, p.v * -0.98f), b).least, 0.0f) << "pair " << pair;
        checked++;
    }
    EXPECT_GT(checked, 50);
}

TEST(GjkTest, PenetrationOfSphereCloudsFollowsTheLineOfCentres)
{
    const struct {
        CVector offset;
        float depth;
    } cases[] = {
        {CVector(1.5f, 0, 0), 0.5f},
        {CVector(0, -1.2f, 0.9f), 0.5f},
        {CVector(0.3f, 0.4f, -1.0f), 2.0f - std::sqrt(0.09f + 0.16f + 1.0f)},
    };
    for (const auto& c : cases) {
        const Cloud a = sphereCloud(CVector(0, 0, 0), 1.0f, 160);
        const Cloud b = sphereCloud(c.offset, 1.0f, 160);
        const SPenetration p = gjkPenetrate(a, b);
        ASSERT_EQ(p.result, 1);
        EXPECT_NEAR(p.v.length(), c.depth, 0.03f);
        // The vector points from A's side into B: A moves back along it.
        CVector dir = c.offset;
        dir.normalize();
        CVector got = p.v;
        got.normalize();
        EXPECT_GT(got * dir, 0.99f);
    }
}

TEST(GjkTest, SetsTouchingAtAPointOrApartDoNotOverlap)
{
    CMatrix id;
    id.identity();
    const Cloud a = boxCloud(CVector(0, 0, 0), CVector(0.5f, 0.5f, 0.5f), id);
    EXPECT_EQ(gjkOverlap(a, boxCloud(CVector(2, 0, 0), CVector(0.5f, 0.5f, 0.5f), id)), 0);
    // Corner to corner, just apart.
    EXPECT_EQ(gjkOverlap(a, boxCloud(CVector(1.05f, 1.05f, 1.05f), CVector(0.5f, 0.5f, 0.5f), id)), 0);
    // Face to face with a small gap: the last closest point is a point of
    // A - B, never nearer the origin than the gap.
    SMeshPair m(a, boxCloud(CVector(1.05f, 0.3f, 0), CVector(0.5f, 0.5f, 0.5f), id));
    CCollide_GJK gjk;
    float v[3] = {0, 0, 1};
    EXPECT_EQ(gjk.intersect(v, &m.a, &m.b), 0);
    EXPECT_GE(loadVec(v).length(), 0.05f - 1e-5f);
    const SPenetration p = gjkPenetrate(a, boxCloud(CVector(3, 0, 0), CVector(0.5f, 0.5f, 0.5f), id));
    EXPECT_EQ(p.result, 0);
}

TEST(GjkTest, SegmentAndTriangleSimplicesGrowAroundTheOrigin)
{
    // A thin needle through a box ends GJK on a segment or triangle simplex.
    CMatrix id;
    id.identity();
    const Cloud box = boxCloud(CVector(0, 0, 0), CVector(0.5f, 0.5f, 0.5f), id);
    const Cloud needle = {CVector(-2, 0.1f, 0.05f), CVector(2, 0.1f, 0.05f)};
    const SPenetration p = gjkPenetrate(needle, box);
    ASSERT_EQ(p.result, 1);
    EXPECT_NEAR(p.v.length(), 0.4f, 1e-3f);
    const Cloud flat = {CVector(-2, 0.2f, -2), CVector(2, 0.2f, -2), CVector(0, 0.2f, 3)};
    const SPenetration q = gjkPenetrate(flat, box);
    ASSERT_EQ(q.result, 1);
    EXPECT_NEAR(q.v.length(), 0.3f, 1e-3f);
    EXPECT_VEC_NEAR(q.pa - q.pb, q.v.x, q.v.y, q.v.z, 1e-4f);

    EXPECT_TRUE(isOriginContained(CVector(1, 0, -1), CVector(-1, 1, -1), CVector(-1, -1, -1), CVector(0, 0, 2)));
    EXPECT_FALSE(isOriginContained(CVector(1, 0, 1), CVector(-1, 1, 1), CVector(-1, -1, 1), CVector(0, 0, 2)));
}

TEST(GjkTest, DegenerateCloudsEndWithoutNaN)
{
    CMatrix id;
    id.identity();
    const Cloud box = boxCloud(CVector(0, 0, 0), CVector(0.5f, 0.5f, 0.5f), id);
    const float nan = std::nanf("");
    const float inf = INFINITY;
    const Cloud cases[] = {
        {CVector(0.1f, 0.1f, 0.1f), CVector(0.1f, 0.1f, 0.1f), CVector(0.1f, 0.1f, 0.1f)},  // one point, inside
        {CVector(0, 0, 0)},                                                                    // the origin itself
        {CVector(-1, 0, 0), CVector(0, 0, 0), CVector(1, 0, 0), CVector(2, 0, 0)},            // collinear
        {CVector(-1, 0, -1), CVector(1, 0, -1), CVector(1, 0, 1), CVector(-1, 0, 1)},         // flat
        {CVector(5, 5, 5), CVector(5, 5, 5)},                                                  // coincident, apart
        {CVector(nan, 0, 0), CVector(0, nan, 0), CVector(0, 0, 1)},
        {CVector(inf, 0, 0), CVector(-inf, 0, 0), CVector(0, 1, 0)},
        {CVector(1e30f, 1e30f, 0), CVector(-1e30f, 1e30f, 0), CVector(0, -1e30f, 1e30f)},
    };
    for (const Cloud& c : cases) {
        for (int order = 0; order < 2; order++) {
            const SPenetration p = order ? gjkPenetrate(box, c) : gjkPenetrate(c, box);
            EXPECT_TRUE(p.result == 0 || p.result == 1);
            if (p.result == 1) {
                EXPECT_TRUE(finiteVec(p.v));
                EXPECT_TRUE(finiteVec(p.pa));
                EXPECT_TRUE(finiteVec(p.pb));
            }
        }
    }
    // Flat against flat in one plane has no inside to grow a polytope in.
    const Cloud flat = {CVector(-1, 0, -1), CVector(1, 0, -1), CVector(0, 0, 1)};
    const SPenetration p = gjkPenetrate(flat, flat);
    EXPECT_TRUE(p.result == 0 || finiteVec(p.v));
    // Two identical boxes: started between equal centres, GJK stops on a
    // single point at the origin; the retries still find the full overlap
    // (A - B is the box doubled, its faces 1 from the origin).
    EXPECT_EQ(gjkOverlap(box, box), 1);
    const SPenetration same = gjkPenetrate(box, box);
    ASSERT_EQ(same.result, 1);
    EXPECT_NEAR(same.v.length(), 1.0f, 1e-4f);
    EXPECT_VEC_NEAR(same.pa - same.pb, same.v.x, same.v.y, same.v.z, 1e-5f);
}

TEST(GjkTest, EmptyMeshesNeverOverlap)
{
    SCollisionCollideMesh empty, box;
    empty.constructor();
    box.constructor();
    CMatrix id;
    id.identity();
    makeCloudMesh(box, boxCloud(CVector(0, 0, 0), CVector(0.5f, 0.5f, 0.5f), id));
    CCollide_GJK gjk;
    float v[3] = {1, 0, 0}, pa[3], pb[3];
    EXPECT_EQ(gjk.intersect(v, &empty, &box), 0);
    EXPECT_EQ(gjk.penetrate(v, pa, pb, &box, &empty), 0);
    EXPECT_EQ(gjk.intersect(v, nullptr, &box), 0);
    box.reset();
}

TEST(GjkTest, ReusedObjectGivesTheSameAnswer)
{
    CMatrix id;
    id.identity();
    SMeshPair m(boxCloud(CVector(0, 0, 0), CVector(0.5f, 0.5f, 0.5f), id),
                boxCloud(CVector(0.2f, 0.7f, 0.1f), CVector(0.5f, 0.5f, 0.5f), id));
    CCollide_GJK gjk;
    float first[3] = {0, -1, 0}, second[3] = {0, -1, 0}, pa[3], pb[3];
    ASSERT_EQ(gjk.penetrate(first, pa, pb, &m.a, &m.b), 1);
    ASSERT_EQ(gjk.penetrate(second, pa, pb, &m.a, &m.b), 1);
    EXPECT_VEC_NEAR(loadVec(second), first[0], first[1], first[2], 0.0f);
    EXPECT_NEAR(loadVec(first).length(), 0.3f, 1e-4f);
}

} // namespace

namespace {

TEST(GjkTest, DenseCloudsRunOutOfPolytopeRoomAndStillAnswer)
{
    // Hundreds of points on each sphere: the expansion meets its vertex and
    // face limits and ends on the face at hand, near the true surface.
    const Cloud a = sphereCloud(CVector(0, 0, 0), 1.0f, 600);
    const Cloud b = sphereCloud(CVector(0.7f, 0.9f, -0.4f), 1.0f, 600);
    const SPenetration p = gjkPenetrate(a, b);
    ASSERT_EQ(p.result, 1);
    ASSERT_TRUE(finiteVec(p.v) && finiteVec(p.pa) && finiteVec(p.pb));
    const float exact = 2.0f - std::sqrt(0.49f + 0.81f + 0.16f);
    EXPECT_NEAR(p.v.length(), exact, 0.05f);
    EXPECT_LE(p.v.length(), exact + 1e-3f);
}

} // namespace

namespace {

// 64 start directions: the 26 of the unit lattice around the origin (axes,
// edge and corner diagonals) and 38 more from a seeded generator.
std::vector<CVector> startDirections()
{
    std::vector<CVector> dirs;
    for (int x = -1; x <= 1; x++)
        for (int y = -1; y <= 1; y++)
            for (int z = -1; z <= 1; z++)
                if (x || y || z)
                    dirs.push_back(CVector(float(x), float(y), float(z)));
    std::mt19937 rng(64);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    while (dirs.size() < 64) {
        const CVector d(unit(rng), unit(rng), unit(rng));
        if (d.lengthSq() > 0.01f)
            dirs.push_back(d);
    }
    return dirs;
}

TEST(GjkTest, UnitCubesPenetrateByTheSameVectorFromEveryStartDirection)
{
    CMatrix id;
    id.identity();
    SMeshPair m(boxCloud(CVector(0, 0, 0), CVector(0.5f, 0.5f, 0.5f), id),
                boxCloud(CVector(0.9f, 0, 0), CVector(0.5f, 0.5f, 0.5f), id));
    const std::vector<CVector> dirs = startDirections();
    ASSERT_EQ(dirs.size(), 64u);
    for (const CVector& d : dirs) {
        CCollide_GJK gjk;
        float v[3], pa[3], pb[3];
        storeVec(v, d);
        SCOPED_TRACE(::testing::Message() << "start " << d.x << " " << d.y << " " << d.z);
        EXPECT_EQ(gjk.penetrate(v, pa, pb, &m.a, &m.b), 1);
        EXPECT_VEC_NEAR(loadVec(v), 0.1f, 0, 0, 1e-4f);
        EXPECT_VEC_NEAR(loadVec(pa) - loadVec(pb), v[0], v[1], v[2], 1e-5f);
    }
}

} // namespace

namespace {

TEST(GjkTest, OverlappingBoxesGiveTheirPenetrationFromAnyStartDirection)
{
    // Aligned pairs put the origin on symmetry planes of A - B, where GJK
    // ends on seeds through the origin; turned pairs check the general case.
    std::mt19937 rng(1213);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const std::vector<CVector> dirs = startDirections();
    int checked = 0;
    for (int pair = 0; pair < 60; pair++) {
        const bool aligned = pair % 2 == 0;
        CVector axis(unit(rng), unit(rng), unit(rng));
        axis.normalize();
        const CMatrix rot = rotationAbout(axis, aligned ? 0.0f : 3.0f * unit(rng));
        CMatrix id;
        id.identity();
        // Aligned offsets lie on axes or diagonals; turned ones anywhere.
        const CVector offset = aligned ? CVector(float(pair % 3) * 0.3f, float((pair / 3) % 3) * 0.25f, 0.0f)
                                       : CVector(unit(rng), unit(rng), unit(rng)) * 0.7f;
        const Cloud a = boxCloud(CVector(0, 0, 0), CVector(0.5f, 0.5f, 0.5f), id);
        const Cloud b = boxCloud(offset, CVector(0.5f, 0.4f, 0.6f), rot);
        const SReference ref = reference(a, b);
        if (ref.least < 0.02f)
            continue;
        checked++;
        SMeshPair m(a, b);
        for (const CVector& d : dirs) {
            SCOPED_TRACE(::testing::Message() << "pair " << pair << ", start " << d.x << " " << d.y << " " << d.z);
            CCollide_GJK gjk;
            float v[3], pa[3], pb[3];
            storeVec(v, d);
            ASSERT_EQ(gjk.penetrate(v, pa, pb, &m.a, &m.b), 1);
            EXPECT_NEAR(loadVec(v).length(), ref.least, 2e-3f + 1e-3f * ref.least);
            EXPECT_VEC_NEAR(loadVec(pa) - loadVec(pb), v[0], v[1], v[2], 1e-4f);
        }
    }
    EXPECT_GT(checked, 40);
}

} // namespace

namespace {

// Two cubes turned alike, B moved along one of their common axes so that
// they overlap by a known depth: from every start direction the
// penetration is that depth along that axis. Such pairs put the origin of
// A - B on planes through corners of A - B, where GJK often ends on a
// triangle or an edge with the origin on it, which rounding leaves a hair
// off the origin.
TEST(GjkTest, EquallyTurnedCubesPenetrateByTheirOverlapFromEveryStartDirection)
{
    std::mt19937 rng(152);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<CVector> starts;
    while (starts.size() < 200) {
        const CVector d(unit(rng), unit(rng), unit(rng));
        if (d.lengthSq() > 0.01f)
            starts.push_back(d);
    }
    std::vector<CMatrix> turns;
    while (turns.size() < 40) {
        CVector axis(unit(rng), unit(rng), unit(rng));
        axis.normalize();
        turns.push_back(rotationAbout(axis, 3.0f * unit(rng)));
    }
    // B's offset along A's body axes (unit cubes: 1 - depth apart).
    const struct {
        CVector along;
        float depth;
    } cases[] = {
        {CVector(1, 0, 0), 0.1f},
        {CVector(0, -1, 0), 0.1f},
        {CVector(0, 0, 1), 0.35f},
        {CVector(-1, 0, 0), 0.02f},
    };
    const CVector half(0.5f, 0.5f, 0.5f);
    int runs = 0;
    for (size_t t = 0; t < turns.size(); t++) {
        for (const auto& c : cases) {
            const CVector dir = turns[t].xformB2I(c.along);
            SMeshPair m(boxCloud(CVector(0, 0, 0), half, turns[t]), boxCloud(dir * (1.0f - c.depth), half, turns[t]));
            for (const CVector& d : starts) {
                CCollide_GJK gjk;
                float v[3], pa[3], pb[3];
                storeVec(v, d);
                const int result = gjk.penetrate(v, pa, pb, &m.a, &m.b);
                runs++;
                const CVector got = loadVec(v);
                // Stop at the first wrong answer: one message says enough.
                ASSERT_EQ(1, result) << "turn " << t << ", start " << d.x << " " << d.y << " " << d.z;
                ASSERT_NEAR(c.depth, got.length(), 1e-4f)
                    << "turn " << t << ", start " << d.x << " " << d.y << " " << d.z;
                ASSERT_LT((got - dir * c.depth).length(), 1e-4f)
                    << "turn " << t << ", start " << d.x << " " << d.y << " " << d.z;
                ASSERT_LT((loadVec(pa) - loadVec(pb) - got).length(), 1e-4f);
            }
        }
    }
    EXPECT_EQ(runs, 40 * 4 * 200);
}

} // namespace
