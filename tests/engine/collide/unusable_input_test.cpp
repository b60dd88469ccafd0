// Sweeps and overlap tests fed non-finite motions and poses, and triangles
// without area: every result they report must be finite, with a unit normal.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/collide/collision_info.h"
#include "tests/engine/collide/query_test_util.h"

using namespace query_test;

namespace unusable_input {

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

bool finite(const CVector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Every result in use is finite with a unit normal.
void expectUsableResults(const CCollisionInfo& q, const char* what)
{
    ASSERT_LE(q.resultCount, q.resultCapacity) << what;
    for (int i = 0; i < q.resultCount; i++) {
        const SCollisionResult& r = q.results[i];
        EXPECT_TRUE(finite(r.point)) << what << " result " << i;
        EXPECT_TRUE(std::isfinite(r.depth)) << what << " result " << i;
        EXPECT_NEAR(r.normal.length(), 1.0f, 1e-3f) << what << " result " << i;
    }
}

struct SQuery {
    CCollisionInfo q;
    SCollisionResult list[4];
    SQuery() { q.setResultList(list, 0, 4); }
    ~SQuery() { q.setDefaults(); }
};

CBoundingBox3D unitBox()
{
    CBoundingBox3D b;
    b.min = CVector(-0.5f, -0.5f, -0.5f);
    b.max = CVector(0.5f, 0.5f, 0.5f);
    return b;
}

CMatrix identityRotation()
{
    CMatrix m;
    m.identity();
    return m;
}

} // namespace unusable_input

using namespace unusable_input;

// Swept capsules and cylinders that start touching a floor triangle, with a
// motion that is infinite or NaN: no hit may carry NaN out of the motion.
TEST(DegenerateInput, TubeSweepsWithNonFiniteMotionReportNoNaN)
{
    const SCollisionTri floor = makeTri(CVector(-4, 0, -4), CVector(0, 0, 4), CVector(4, 0, -4));
    const CVector motions[] = {CVector(kInf, 0, -kInf), CVector(kInf, -1.5f, -2.4f), CVector(kNaN, -1, 0),
                               CVector(0, -kInf, 0)};
    for (const CVector& m : motions) {
        for (int kind = 0; kind < 2; kind++) {
            SQuery s;
            // Axis along x, 0.3 above the floor, radius 0.5: touching at the start.
            if (kind == 0)
                s.q.setupCapsule(CVector(-1, 0.3f, 0), CVector(1, 0.3f, 0), 0.5f, m);
            else
                s.q.setupCylinder(CVector(-1, 0.3f, 0), CVector(1, 0.3f, 0), 0.5f, m);
            s.q.intersectTriList(&floor, 1);
            expectUsableResults(s.q, kind == 0 ? "capsule" : "cylinder");
        }
    }
}

// The same capsule with a finite motion still lands on the floor.
TEST(DegenerateInput, TubeSweepWithFiniteMotionStillHits)
{
    const SCollisionTri floor = makeTri(CVector(-4, 0, -4), CVector(0, 0, 4), CVector(4, 0, -4));
    SQuery s;
    s.q.setupCapsule(CVector(-1, 2, 0), CVector(1, 2, 0), 0.5f, CVector(0, -3, 0));
    EXPECT_TRUE(s.q.intersectTriList(&floor, 1));
    ASSERT_GE(s.q.resultCount, 1);
    EXPECT_NEAR(s.q.earliestT, 0.5f, 1e-3f);
    expectUsableResults(s.q, "capsule");
}

// A tube swept along NaN against a standing sphere, and a ray with a NaN
// end against a cylinder: NaN times are no hits.
TEST(DegenerateInput, NaNTimesAreNoHits)
{
    SQuery s;
    s.q.setupCapsule(CVector(-1, 2, 0), CVector(1, 2, 0), 0.5f, CVector(kNaN, -3, 0));
    SBaseSphere ball;
    ball.setup(CVector(0, 0, 0), 0.5f);
    EXPECT_FALSE(s.q.tubeSweepSphere(s.q.prim.capsule, ball));
    EXPECT_EQ(s.q.resultCount, 0);

    SQuery r;
    r.q.setupRay(CVector(kNaN, 0, -5), CVector(0, 0, 5));
    SCollisionCylinder cyl;
    cyl.setup(CVector(0, -1, 0), CVector(0, 1, 0), 0.5f);
    EXPECT_FALSE(r.q.rayIntersectCylinder(r.q.prim.ray, cyl));
    EXPECT_EQ(r.q.resultCount, 0);
    // The finite ray hits the side.
    SQuery ok;
    ok.q.setupRay(CVector(0, 0, -5), CVector(0, 0, 5));
    EXPECT_TRUE(ok.q.rayIntersectCylinder(ok.q.prim.ray, cyl));
    expectUsableResults(ok.q, "ray");
}

// Triangles without a normal (all corners on a line, or a corner at infinity)
// give a moving or static box no hit with a zero normal or a point off the
// triangle; a proper triangle in the same place is still hit.
TEST(DegenerateInput, BoxMeshesIgnoreTrianglesWithoutArea)
{
    struct SCase {
        const char* name;
        CVector p0, p1, p2;
        bool hit;
    };
    const SCase cases[] = {
        {"collinear", CVector(-1, 0, 0), CVector(0, 0, 0), CVector(1, 0, 0), false},
        // A needle still has a normal: a real, thin surface.
        {"needle", CVector(-1, 0, 0), CVector(1, 0, 0), CVector(1, 0, 1e-3f), true},
        {"point", CVector(0.1f, 0, 0.1f), CVector(0.1f, 0, 0.1f), CVector(0.1f, 0, 0.1f), false},
        {"infinite corner", CVector(-1, 0, -kInf), CVector(0, 0, 1), CVector(1, 0, -1), false},
        {"proper", CVector(-2, 0, -2), CVector(0, 0, 2), CVector(2, 0, -2), true},
    };
    for (const SCase& c : cases) {
        SCollisionTri tri = makeTri(c.p0, c.p1, c.p2);
        SCOPED_TRACE(c.name);
        {
            // Falling from y = 2 onto y = 0.
            SQuery s;
            s.q.setupOrientedBox(unitBox(), CVector(0.05f, 2, 0.05f), identityRotation(), CVector(0, -3, 0));
            ASSERT_EQ(s.q.type, eCollisionPrimitive_MovingMesh);
            const bool hit = s.q.intersectTriList(&tri, 1);
            EXPECT_EQ(hit, c.hit);
            expectUsableResults(s.q, "moving box");
            if (c.hit) {
                EXPECT_NEAR(s.q.earliestT, 0.5f, 1e-3f);
            }
        }
        {
            // Static, straddling y = 0.
            SQuery s;
            s.q.setupOrientedBox(unitBox(), CVector(0.05f, 0.2f, 0.05f), identityRotation(), CVector(0, 0, 0));
            ASSERT_EQ(s.q.type, eCollisionPrimitive_Mesh);
            s.q.intersectTriList(&tri, 1);
            for (int i = 0; i < s.q.resultCount; i++)
                EXPECT_TRUE(finite(s.q.results[i].point)) << "static box";
            if (c.hit) {
                EXPECT_GE(s.q.resultCount, 1);
            }
        }
    }
}

// Random sweeps of spheres, capsules, cylinders and boxes through sets of
// triangles of which many have no area: every reported hit is usable.
TEST(DegenerateInput, RandomSweepsThroughSliversReportUsableHits)
{
    SRng rng(12345);
    for (int iter = 0; iter < 3000; iter++) {
        SCollisionTri tris[6];
        for (SCollisionTri& t : tris) {
            const CVector a = rng.vec(-2, 2);
            switch (rng.next() % 5) {
            case 0: t = makeTri(a, a + CVector(1, 0, 0), a + CVector(2, 0, 0)); break;
            case 1: t = makeTri(a, a + CVector(3, 0, 0), a + CVector(3, 1e-5f, 0)); break;
            case 2: t = makeTri(a, a, a); break;
            default: t = makeTri(a, rng.vec(-2, 2), rng.vec(-2, 2)); break;
            }
        }
        const CVector c = rng.vec(-2, 2);
        const CVector m = rng.vec(-3, 3);
        const float r = rng.uniform(0.01f, 1.5f);
        SQuery s;
        switch (iter % 4) {
        case 0: s.q.setupMovingSphere(c, r, m); break;
        case 1: s.q.setupCapsule(c, c + rng.vec(-1, 1), r, m); break;
        case 2: s.q.setupCylinder(c, c + rng.vec(-1, 1), r, m); break;
        default: {
            CBoundingBox3D b = unitBox();
            b.max.y = r;
            s.q.setupOrientedBox(b, c, identityRotation(), m);
            break;
        }
        }
        s.q.intersectTriList(tris, 6);
        expectUsableResults(s.q, "sweep");
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "iteration " << iter;
            return;
        }
    }
}
