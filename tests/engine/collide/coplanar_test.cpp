// Triangles in one plane: whether they overlap follows the geometry, not the
// rounding of their projections. A box resting on a floor is found whatever
// its turn, and triangles nested in one plane overlap wherever the plane is.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/collide/separating_axis.h"
#include "tests/engine/collide/hull_test_util.h"
#include "tests/engine/collide/query_test_util.h"

using namespace query_test;

namespace {

const float kPi = 3.14159265f;
const CBoundingBox3D kUnitBox(CVector(-0.5f, -0.5f, -0.5f), CVector(0.5f, 0.5f, 0.5f));

// A point of the plane through origin with unit normal n, at (u, v) along
// two in-plane directions.
struct SPlaneFrame {
    CVector origin, n, u, v;
    CVector at(float a, float b) const { return origin + u * a + v * b; }
};

SPlaneFrame planeFrame(const CVector& origin, const CVector& normal)
{
    SPlaneFrame f;
    f.origin = origin;
    f.n = normal;
    f.n.normalize();
    const CVector helper = std::fabs(f.n.x) < 0.9f ? CVector(1, 0, 0) : CVector(0, 1, 0);
    f.u = helper.crossProduct(f.n);
    f.u.normalize();
    f.v = f.n.crossProduct(f.u);
    return f;
}

TEST(Coplanar, BoxRestingOnAFloorIsFoundAtEveryDegreeOfTurn)
{
    const float heights[] = {0.0f, 3.7f, -120.25f};
    for (float h : heights) {
        const std::vector<SCollisionTri> floor = {
            makeTri(CVector(-8, h, -8), CVector(-8, h, 8), CVector(8, h, -8))};
        for (int deg = 0; deg <= 360; deg++) {
            const float angle = float(deg) * kPi / 180.0f;
            CCollisionInfo q;
            q.setupOrientedBox(kUnitBox, CVector(0.25f, h + 0.5f, -0.5f), rotationAbout(CVector(0, 1, 0), angle),
                               CVector(0, 0, 0));
            EXPECT_TRUE(q.intersectTriList(floor.data(), 1)) << "height " << h << ", " << deg << " degrees";
        }
    }
}

TEST(Coplanar, BoxRestingOnATiltedFloorIsFoundAtEveryDegreeOfTurn)
{
    // The floor's plane and the box's bottom both carry rounding here.
    const SPlaneFrame f = planeFrame(CVector(1.5f, -2, 0.75f), CVector(0.3f, 1, -0.2f));
    const std::vector<SCollisionTri> floor = {makeTri(f.at(-8, -8), f.at(16, -8), f.at(-8, 16))};
    ASSERT_GT(floor[0].normal() * f.n, 0.99f);
    for (int deg = 0; deg <= 360; deg++) {
        const float angle = float(deg) * kPi / 180.0f;
        // Box y along the floor normal, turned about it.
        const CMatrix turn = rotationAbout(f.n, angle);
        CMatrix rot;
        rot.setBodyXAxisInInertialSpace(turn.xformB2I(f.u));
        rot.setBodyYAxisInInertialSpace(turn.xformB2I(f.n));
        rot.setBodyZAxisInInertialSpace(turn.xformB2I(f.v * -1.0f));
        CCollisionInfo q;
        q.setupOrientedBox(kUnitBox, f.at(0.5f, 0.25f) + f.n * 0.5f, rot, CVector(0, 0, 0));
        EXPECT_TRUE(q.intersectTriList(floor.data(), 1)) << deg << " degrees";
    }
}

TEST(Coplanar, NestedTrianglesOverlapInAnyPlane)
{
    struct Plane {
        const char* name;
        CVector origin, normal;
    } planes[] = {
        {"floor", CVector(0, 0, 0), CVector(0, 1, 0)},
        {"raised floor", CVector(0, 3.7f, 0), CVector(0, 1, 0)},
        {"tilted", CVector(0.5f, -1, 2), CVector(1, 2, 3)},
        {"tilted far out", CVector(1000.5f, -700, 250), CVector(-0.4f, 0.7f, 0.1f)},
        {"steep", CVector(-3, 2, 1), CVector(0.05f, -0.02f, 1)},
    };
    for (const Plane& p : planes) {
        const SPlaneFrame f = planeFrame(p.origin, p.normal);
        const SEdgeTri outer = makeEdgeTri(f.at(0, 0), f.at(4, 0), f.at(0, 4));
        const SEdgeTri inner = makeEdgeTri(f.at(0.5f, 0.5f), f.at(1.5f, 0.5f), f.at(0.5f, 1.5f));
        // The inner one turned over: same plane, opposite normal.
        const SEdgeTri innerFlipped = makeEdgeTri(f.at(0.5f, 0.5f), f.at(0.5f, 1.5f), f.at(1.5f, 0.5f));
        EXPECT_TRUE(testTriTri(outer, inner)) << p.name;
        EXPECT_TRUE(testTriTri(inner, outer)) << p.name << " reversed";
        EXPECT_TRUE(testTriTri(outer, innerFlipped)) << p.name << " flipped";
        EXPECT_TRUE(testTriTri(innerFlipped, outer)) << p.name << " flipped, reversed";
    }
}

TEST(Coplanar, InPlaneAxesStillPartTrianglesOfOnePlane)
{
    struct Case {
        const char* name;
        float offset;   // of the second triangle along the normal
        float a[2], b[2], c[2];
        bool overlap;
    } cases[] = {
        {"beside", 0.0f, {5, 0}, {7, 0}, {5, 2}, false},
        {"shared edge", 0.0f, {4, 0}, {0, 4}, {4, 4}, false},
        {"overlapping", 0.0f, {1, 1}, {6, 1}, {1, 6}, true},
        // Parallel planes apart by far more than rounding: apart.
        {"nested, parallel plane above", 0.01f, {0.5f, 0.5f}, {1.5f, 0.5f}, {0.5f, 1.5f}, false},
        {"nested, parallel plane below", -0.01f, {0.5f, 0.5f}, {1.5f, 0.5f}, {0.5f, 1.5f}, false},
    };
    const SPlaneFrame planes[] = {planeFrame(CVector(0, 0, 0), CVector(0, 1, 0)),
                                  planeFrame(CVector(0.5f, -1, 2), CVector(1, 2, 3))};
    for (int pi = 0; pi < 2; pi++) {
        const SPlaneFrame& f = planes[pi];
        const SEdgeTri outer = makeEdgeTri(f.at(0, 0), f.at(4, 0), f.at(0, 4));
        for (const Case& c : cases) {
            const CVector lift = f.n * c.offset;
            const SEdgeTri other =
                makeEdgeTri(f.at(c.a[0], c.a[1]) + lift, f.at(c.b[0], c.b[1]) + lift, f.at(c.c[0], c.c[1]) + lift);
            EXPECT_EQ(testTriTri(outer, other), c.overlap) << c.name << ", plane " << pi;
            EXPECT_EQ(testTriTri(other, outer), c.overlap) << c.name << " reversed, plane " << pi;
        }
    }
}

} // namespace
