// Queries set up with the values a running game sometimes hands them: rays
// and sweeps of zero length or starting inside the target, zero-sized and
// flattened primitives, targets at huge coordinates, and level triangles
// without area. Every query must return, keep its result list in bounds and
// report only finite hits.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "engine/collide/collision_info.h"
#include "tests/engine/collide/query_test_util.h"

using namespace query_test;

namespace query_extremes {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

bool finite(const CVector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

struct SQuery {
    CCollisionInfo q;
    SCollisionResult list[8];
    SQuery() { q.setResultList(list, 0, 8); }
    ~SQuery() { q.setDefaults(); }
};

struct SSetup {
    const char* name;
    std::function<void(CCollisionInfo&, const CVector&)> setup;  // at an offset
};

CMatrix identity()
{
    CMatrix m;
    m.identity();
    return m;
}

CBoundingBox3D box(float h)
{
    CBoundingBox3D b;
    b.min = CVector(-h, -h, -h);
    b.max = CVector(h, h, h);
    return b;
}

// Shorthands of the set-up table: a vector, and the pose of the ODE set-ups.
typedef CVector V;
typedef CCollisionInfo Q;
const float kIdentity34[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

const SSetup kSetups[] = {
    {"ray zero length", [](Q& q, const V& o) { q.setupRay(o, o); }},
    {"ray from inside", [](Q& q, const V& o) { q.setupRay(o, o + V(0, 0, 5)); }},
    {"ray down through", [](Q& q, const V& o) { q.setupRay(o + V(0, 3, 0), o - V(0, 3, 0)); }},
    {"sphere no motion", [](Q& q, const V& o) { q.setupMovingSphere(o, 0.5f, V(0, 0, 0)); }},
    {"sphere radius 0", [](Q& q, const V& o) { q.setupMovingSphere(o + V(0, 2, 0), 0.0f, V(0, -4, 0)); }},
    {"sphere from inside", [](Q& q, const V& o) { q.setupMovingSphere(o, 0.5f, V(0, -1, 0)); }},
    {"sphere ODE r0",
     [](Q& q, const V& o) {
         const float c[3] = {o.x, o.y, o.z};
         q.setupSphereODE(c, 0.0f);
     }},
    {"particle T 0", [](Q& q, const V& o) { q.setupParticle(o + V(0, 1, 0), V(0, -1, 0), V(0, -32, 0), 0.0f); }},
    {"capsule points equal", [](Q& q, const V& o) { q.setupCapsule(o, o, 0.5f); }},
    {"capsule radius 0", [](Q& q, const V& o) { q.setupCapsule(o - V(1, 0, 0), o + V(1, 0, 0), 0.0f); }},
    {"capsule equal, sweep",
     [](Q& q, const V& o) { q.setupCapsule(o + V(0, 2, 0), o + V(0, 2, 0), 0.5f, V(0, -4, 0)); }},
    {"capsule no motion", [](Q& q, const V& o) { q.setupCapsule(o - V(1, 0, 0), o + V(1, 0, 0), 0.5f, V(0, 0, 0)); }},
    {"cylinder points equal", [](Q& q, const V& o) { q.setupCylinder(o, o, 0.5f); }},
    {"cylinder radius 0", [](Q& q, const V& o) { q.setupCylinder(o - V(0, 1, 0), o + V(0, 1, 0), 0.0f); }},
    {"cylinder equal, sweep",
     [](Q& q, const V& o) { q.setupCylinder(o + V(0, 2, 0), o + V(0, 2, 0), 0.5f, V(0, -4, 0)); }},
    {"box zero size", [](Q& q, const V& o) { q.setupOrientedBox(box(0), o, identity(), V(0, 0, 0)); }},
    {"box zero size, sweep",
     [](Q& q, const V& o) { q.setupOrientedBox(box(0), o + V(0, 2, 0), identity(), V(0, -4, 0)); }},
    {"box flat",
     [](Q& q, const V& o) {
         CBoundingBox3D b = box(0.5f);
         b.min.y = b.max.y = 0;
         q.setupOrientedBox(b, o, identity(), V(0, 0, 0));
     }},
    {"box ODE zero",
     [](Q& q, const V& o) {
         const float p[3] = {o.x, o.y, o.z}, l[3] = {0, 0, 0};
         q.setupBoxODE(p, kIdentity34, l);
     }},
    {"box ODE flat",
     [](Q& q, const V& o) {
         const float p[3] = {o.x, o.y, o.z}, l[3] = {1, 0, 1};
         q.setupBoxODE(p, kIdentity34, l);
     }},
    {"capsule ODE zero",
     [](Q& q, const V& o) {
         const float p[3] = {o.x, o.y, o.z};
         q.setupCapsuleODE(p, kIdentity34, 0, 0);
     }},
    {"cylinder ODE zero",
     [](Q& q, const V& o) {
         const float p[3] = {o.x, o.y, o.z};
         q.setupCylinderODE(p, kIdentity34, 0, 0);
     }},
    {"cylinder ODE flat",
     [](Q& q, const V& o) {
         const float p[3] = {o.x, o.y, o.z};
         q.setupCylinderODE(p, kIdentity34, 0, 0.5f);
     }},
};

struct STarget {
    const char* name;
    std::function<void(CCollisionInfo&, const CVector&)> run;
};

// The triangles of the list targets, rebuilt at each query's offset.
SCollisionTri gTris[8];

void buildTris(const CVector& o)
{
    const CVector a = o + CVector(-2, 0, -2), b = o + CVector(0, 0, 2), c = o + CVector(2, 0, -2);
    gTris[0] = makeTri(a, a, a);                                                  // one point
    gTris[1] = makeTri(a, b, b);                                                  // repeated corner
    gTris[2] = makeTri(a, (a + c) * 0.5f, c);                                     // corners on a line
    gTris[3] = makeTri(a, c, a);                                                  // first corner twice
    gTris[4] = makeTri(a, b, c);                                                  // a proper floor
    gTris[5] = makeTri(o, o + CVector(1e-20f, 0, 0), o + CVector(0, 0, 1e-20f));  // vanishing
    gTris[6] = makeTri(a, b, c, 0);                                               // no exposed edges
    gTris[7] = makeTri(c, b, a);                                                  // facing down
}

const STarget kTargets[] = {
    {"degenerate triangles",
     [](Q& q, const V& o) {
         buildTris(o);
         q.intersectTriList(gTris, 4);
     }},
    {"triangles with floor",
     [](Q& q, const V& o) {
         buildTris(o);
         q.intersectTriList(gTris, 8);
     }},
    {"triangles no reject",
     [](Q& q, const V& o) {
         buildTris(o);
         q.intersectTriList_noTrivialReject(gTris, 8);
     }},
    {"sphere", [](Q& q, const V& o) { q.intersectSphere(o, 1.0f); }},
    {"sphere r0", [](Q& q, const V& o) { q.intersectSphere(o, 0.0f); }},
    {"box", [](Q& q, const V& o) { q.intersectBox(CBoundingBox3D(o - V(1, 1, 1), o + V(1, 1, 1))); }},
    {"box zero", [](Q& q, const V& o) { q.intersectBox(CBoundingBox3D(o, o)); }},
    {"capsule", [](Q& q, const V& o) { q.intersectCapsule(o - V(1, 0, 0), o + V(1, 0, 0), 1.0f); }},
    {"capsule degenerate", [](Q& q, const V& o) { q.intersectCapsule(o, o, 0.0f); }},
    {"cylinder", [](Q& q, const V& o) { q.intersectCylinder(o - V(0, 1, 0), o + V(0, 1, 0), 1.0f); }},
    {"cylinder degenerate", [](Q& q, const V& o) { q.intersectCylinder(o, o, 1.0f); }},
};

// Every set-up against every target, near the origin, far away (1e20) and
// with a non-finite offset: each query returns with its result list in
// bounds, a comparable earliestT and only finite hits.
TEST(QueryExtremes, OddQueriesReportOnlyFiniteHits)
{
    const CVector offsets[] = {CVector(0, 0, 0),       CVector(1e20f, 1e20f, 1e20f), CVector(-1e20f, 0, 3e19f),
                               CVector(1e6f, 0, 1e6f), CVector(3e38f, -3e38f, 3e38f), CVector(kNaN, 0, 0),
                               CVector(0, kInf, 0)};
    for (const CVector& o : offsets)
        for (const SSetup& s : kSetups)
            for (const STarget& t : kTargets) {
                SCOPED_TRACE(testing::Message() << s.name << " | " << t.name << " | offset " << o.x << "," << o.y);
                SQuery sq;
                s.setup(sq.q, o);
                t.run(sq.q, o);
                ASSERT_GE(sq.q.resultCount, 0);
                ASSERT_LE(sq.q.resultCount, sq.q.resultCapacity);
                EXPECT_FALSE(std::isnan(sq.q.earliestT));
                for (int i = 0; i < sq.q.resultCount; i++) {
                    const SCollisionResult& r = sq.q.results[i];
                    EXPECT_TRUE(finite(r.point)) << "result " << i;
                    EXPECT_TRUE(finite(r.normal)) << "result " << i;
                    EXPECT_TRUE(std::isfinite(r.depth)) << "result " << i;
                }
            }
}

// A box that went NaN is missed by rays and spheres (it used to hold every
// query "inside" it), and a ray that is not finite hits no box; a finite
// ray still hits a finite box.
TEST(QueryExtremes, NaNBoxesAndRaysAreMissed)
{
    CBoundingBox3D nanBox;
    nanBox.min = CVector(kNaN, 0, 0);
    nanBox.max = CVector(1, 1, 1);
    struct SCase {
        const char* name;
        void (*setup)(CCollisionInfo&);
        CBoundingBox3D target;
        bool hit;
    };
    const SCase cases[] = {
        {"ray, NaN box", [](Q& q) { q.setupRay(V(5, 5, 5), V(6, 6, 6)); }, nanBox, false},
        {"physics sphere, NaN box",
         [](Q& q) {
             const float c[3] = {5, 5, 5};
             q.setupSphereODE(c, 0.5f);
         },
         nanBox, false},
        {"NaN ray", [](Q& q) { q.setupRay(V(kNaN, 0, 0), V(0, 0, 0)); }, box(1), false},
        {"ray from infinity", [](Q& q) { q.setupRay(V(0, kInf, 0), V(0, 0, 0)); }, box(1), false},
        {"ray", [](Q& q) { q.setupRay(V(0, 3, 0), V(0, -3, 0)); }, box(1), true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        SQuery sq;
        c.setup(sq.q);
        const float before = sq.q.earliestT;
        EXPECT_EQ(sq.q.intersectBox(c.target), c.hit);
        if (!c.hit) {
            EXPECT_EQ(sq.q.resultCount, 0);
            EXPECT_EQ(sq.q.earliestT, before);
        } else {
            ASSERT_EQ(sq.q.resultCount, 1);
            EXPECT_NEAR(sq.q.results[0].point.y, 1.0f, 1e-6f);
            EXPECT_EQ(sq.q.results[0].normal.y, 1.0f);
        }
    }
}

// A static box (whole, flattened or of zero size) against triangles that
// have no area because corners repeat: no hit, while the proper triangle
// through the same place is still found with its normal.
TEST(QueryExtremes, StaticBoxIgnoresTrianglesWithRepeatedCorners)
{
    const CVector a(-2, 0, -2), b(0, 0, 2), c(2, 0, -2);
    struct STri {
        const char* name;
        SCollisionTri tri;
        bool hit;
    };
    const STri tris[] = {
        {"second corner repeated", makeTri(a, b, b), false},
        {"first corner repeated", makeTri(a, a, c), false},
        {"all corners equal", makeTri(b, b, b), false},
        {"vanishing", makeTri(CVector(0, 0, 0), CVector(1e-20f, 0, 0), CVector(0, 0, 1e-20f)), false},
        {"proper", makeTri(a, b, c), true},
    };
    const float sizes[][3] = {{0.5f, 0.5f, 0.5f}, {0.5f, 0.0f, 0.5f}, {0.0f, 0.0f, 0.0f}};
    for (const float* h : sizes) {
        CBoundingBox3D shape;
        shape.min = CVector(-h[0], -h[1], -h[2]);
        shape.max = CVector(h[0], h[1], h[2]);
        for (const STri& t : tris) {
            SCOPED_TRACE(testing::Message() << t.name << ", box half size " << h[0] << "," << h[1]);
            SQuery sq;
            sq.q.setupOrientedBox(shape, CVector(0, 0, 0), identity(), CVector(0, 0, 0));
            ASSERT_EQ(sq.q.type, eCollisionPrimitive_Mesh);
            EXPECT_EQ(sq.q.intersectTriList(&t.tri, 1), t.hit);
            if (t.hit) {
                ASSERT_GE(sq.q.resultCount, 1);
                EXPECT_NEAR(sq.q.results[0].normal.y, 1.0f, 1e-6f);
            } else {
                EXPECT_EQ(sq.q.resultCount, 0);
            }
        }
    }
}

}  // namespace query_extremes
