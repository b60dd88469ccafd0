/*
 * Checks the axis-aligned box: growing, point, sphere, plane and ray queries, transforming,
 * oriented overlap and byte order. Most expected values are worked out by hand on kUnit, the cube
 * from -1 to 1 on each axis, while the transform test compares against the eight corners moved one
 * by one. Touching counts as contact in the sphere, ray and oriented box cases.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/file/qmstream_binary.h"
#include "engine/math/box3d.h"
#include "engine/math/math_consts.h"
#include "tests/engine/math/math_test_util.h"

namespace {

const CBoundingBox3D kUnit(CVector(-1, -1, -1), CVector(1, 1, 1));

} // namespace

TEST(Box3D, GrowingAndCorners)
{
    CBoundingBox3D b;
    // An emptied box takes the first added point as both min and max, so empty() has to come
    // before the first add.
    b.empty();
    b.add(CVector(1, 2, 3));
    EXPECT_EQ(b.min, CVector(1, 2, 3));
    EXPECT_EQ(b.max, CVector(1, 2, 3));
    b.add(CVector(-1, 5, 0));
    EXPECT_EQ(b.min, CVector(-1, 2, 0));
    EXPECT_EQ(b.max, CVector(1, 5, 3));

    CBoundingBox3D e;
    e.empty();
    CBoundingBox3D u = b;
    u.add(e); // union with an empty box changes nothing
    EXPECT_EQ(u.min, b.min);
    EXPECT_EQ(u.max, b.max);
    // Adds a sphere: radius 2 around (10, 0, 0) spans 8 to 12 in X and -2 to 2 in Y and Z, which
    // is merged with the existing box.
    u.add(CVector(10, 0, 0), 2.0f);
    EXPECT_EQ(u.min, CVector(-1, -2, -2));
    EXPECT_EQ(u.max, CVector(12, 5, 3));
    u.expand(1.0f);
    EXPECT_EQ(u.min, CVector(-2, -3, -3));
    // After expanding, the box runs from (-2, -3, -3) to (13, 6, 4), and this is its midpoint.
    EXPECT_EQ(u.center(), CVector(5.5f, 1.5f, 0.5f));

    // The corner index is a bit mask: bit 0 picks max X, bit 1 max Y, bit 2 max Z. Index 5 is
    // binary 101, so X and Z come from max and Y from min.
    EXPECT_EQ(b.corner(0), b.min);
    EXPECT_EQ(b.corner(7), b.max);
    EXPECT_EQ(b.corner(5), CVector(1, 2, 3));
    EXPECT_EQ(b.corner(2), CVector(-1, 5, 0));
    b.setToPoint(CVector(4, 4, 4));
    EXPECT_EQ(b.min, b.max);
}

TEST(Box3D, PointQueries)
{
    // Two bits per axis, below min first and then above max: 0x01 and 0x02 for X, 0x04 and 0x08
    // for Y, 0x10 and 0x20 for Z. A point inside gives 0.
    EXPECT_EQ(kUnit.codePoint(vzero), 0);
    EXPECT_EQ(kUnit.codePoint(CVector(-2, 0, 0)), 0x01);
    EXPECT_EQ(kUnit.codePoint(CVector(2, 2, -2)), 0x02 | 0x08 | 0x10);
    EXPECT_EQ(kUnit.codePoint(CVector(0, -2, 2)), 0x04 | 0x20);
    EXPECT_EQ(kUnit.distanceSqToPoint(CVector(0.5f, 0, 0)), 0.0f);
    // The point is 2 outside in X and 2 in Y: 4 + 4 = 8.
    EXPECT_EQ(kUnit.distanceSqToPoint(CVector(3, -3, 0)), 8.0f);

    const CBoundingBox3D off(CVector(-3, 1, -1), CVector(2, 2, 1));
    // The farthest corner takes the larger magnitude per axis, 3, 2 and 1, so the squared radius
    // is 9 + 4 + 1.
    EXPECT_FLOAT_EQ(off.computeBoundingSphereRadiusFromOrigin(), std::sqrt(14.0f));

    EXPECT_TRUE(kUnit.intersectsSphere(CVector(3, 0, 0), 2.0f)); // touching
    EXPECT_FALSE(kUnit.intersectsSphere(CVector(3, 0, 0), 1.99f));
    // The nearest corner (1, 1, 1) is about 1.732 away, between the two radii tried.
    EXPECT_FALSE(kUnit.intersectsSphere(CVector(2, 2, 2), 1.5f)); // corner: each axis within r
    EXPECT_TRUE(kUnit.intersectsSphere(CVector(2, 2, 2), 1.75f));
}

TEST(Box3D, ClassifyPlane)
{
    EXPECT_EQ(kUnit.classifyPlane(kUnitVectorX, -1.0f), 1); // touching from the positive side
    EXPECT_EQ(kUnit.classifyPlane(kUnitVectorX, 1.0f), -1);
    EXPECT_EQ(kUnit.classifyPlane(kUnitVectorX, 0.0f), 0);
    // Along this diagonal the cube reaches about 1.414 either way, so a plane at 1.5 clears it and
    // one at 1.3 cuts it.
    CVector n(1, 1, 0);
    n.normalize();
    EXPECT_EQ(kUnit.classifyPlane(n, -1.5f), 1);
    EXPECT_EQ(kUnit.classifyPlane(-n, 1.5f), -1);
    EXPECT_EQ(kUnit.classifyPlane(-n, 1.3f), 0);
}

TEST(Box3D, RayIntersect)
{
    // The result is a fraction of the ray's delta, not a distance: from x = -3 with delta 4 the
    // face at -1 is reached after 2 of 4, so 0.5.
    CVector n;
    // From inside: 0 and the reversed direction.
    EXPECT_EQ(kUnit.rayIntersect(vzero, CVector(0, 3, 4), &n), 0.0f);
    expectVectorNear(n, CVector(0, -0.6f, -0.8f), 1e-6f);
    // Hit of the -X face.
    EXPECT_FLOAT_EQ(kUnit.rayIntersect(CVector(-3, 0.5f, 0), CVector(4, 0, 0), &n), 0.5f);
    EXPECT_EQ(n, CVector(-1, 0, 0));
    // From above, hits +Y.
    EXPECT_FLOAT_EQ(kUnit.rayIntersect(CVector(0, 5, 0), CVector(0, -8, 0), &n), 0.5f);
    EXPECT_EQ(n, CVector(0, 1, 0));
    // Stops short, misses sideways, points away.
    EXPECT_EQ(kUnit.rayIntersect(CVector(-3, 0, 0), CVector(1.5f, 0, 0), &n), CBoundingBox3D::kNoHit);
    // The normal output is optional, and null is accepted.
    EXPECT_EQ(kUnit.rayIntersect(CVector(-3, 5, 0), CVector(4, 0, 0), nullptr), CBoundingBox3D::kNoHit);
    EXPECT_EQ(kUnit.rayIntersect(CVector(-3, 0, 0), CVector(-4, 0, 0), nullptr), CBoundingBox3D::kNoHit);
    // Grazing an edge exactly counts.
    EXPECT_FLOAT_EQ(kUnit.rayIntersect(CVector(-2, 1, 0), CVector(2, 0, 0), nullptr), 0.5f);
    // Diagonal entry: the later face wins.
    EXPECT_FLOAT_EQ(kUnit.rayIntersect(CVector(-3, -2, 0), CVector(4, 2, 0), &n), 0.5f);
    // Both axes are entered at 0.5, X from -3 by 4 and Y from -2 by 2; the X face is expected on
    // this tie.
    EXPECT_EQ(n, CVector(-1, 0, 0));
}

TEST(Box3D, TransformedBoxBoundsTheCorners)
{
    const CBoundingBox3D b(CVector(-1, 0, 2), CVector(3, 1, 5));
    CXForm m;
    m.setupLocalToParent(CVector(10, -2, 1), CEulerAngles(0.4f, 1.1f, -0.3f));
    CXForm s;
    // A negative scale swaps the low and high ends, so transforming min and max alone would not
    // give a valid box.
    s.setupScale(-2.0f);
    m = m * s;
    CBoundingBox3D expected;
    expected.empty();
    for (int i = 0; i < 8; ++i)
        expected.add(b.corner(i) * m);
    CBoundingBox3D t;
    t.setToTransformedBox(b, m);
    expectVectorNear(t.min, expected.min, 1e-4f);
    expectVectorNear(t.max, expected.max, 1e-4f);
}

TEST(Box3D, OrientedBoxesIntersect)
{
    CMatrix id, turned;
    id.identity();
    turned.genMatrix(CEulerAngles(0, 45 * kDegToRad, 0));
    // The turned cube reaches about 1.414 along X, so contact ends near 2.414, between 2.3 and
    // 2.5. The shifted box at 3.5 covers 0.5 to 2.5 and overlaps; at 4.1 it starts at 1.1 and
    // misses.
    struct Case { CBoundingBox3D b; float x; const CMatrix* orient; bool hit; };
    const CBoundingBox3D shifted(CVector(-3, -1, -1), CVector(-1, 1, 1));
    const Case cases[] = {
        {kUnit, 2.0f, &id, true},      {kUnit, 2.1f, &id, false},
        {kUnit, 2.3f, &turned, true},  {kUnit, 2.5f, &turned, false},
        {shifted, 3.5f, &id, true},    {shifted, 4.1f, &id, false},
    };
    for (const Case& c : cases) {
        // Both argument orders must agree.
        EXPECT_EQ(boxesIntersect(kUnit, vzero, id, c.b, CVector(c.x, 0, 0), *c.orient), c.hit) << c.x;
        EXPECT_EQ(boxesIntersect(c.b, CVector(c.x, 0, 0), *c.orient, kUnit, vzero, id), c.hit) << c.x;
    }
}

TEST(Box3D, ByteOrder)
{
    // A box stored little-endian in an asset: FixBytes leaves it as the host reads it.
    CBoundingBox3D b(CVector(1, 2, 3), CVector(4, 5, 6));
    FixBytes(b);
    EXPECT_EQ(b.min, CVector(1, 2, 3));
    EXPECT_EQ(b.max, CVector(4, 5, 6));
    CVector v(1, 2, 3);
    FixBytes(v);
    EXPECT_EQ(v, CVector(1, 2, 3));
    // Unlike FixBytes here, SwapBytes really reverses the bytes, so it takes a second call to
    // restore the values.
    SwapBytes(b);
    EXPECT_NE(b.min.x, 1.0f);
    SwapBytes(b);
    EXPECT_EQ(b.max, CVector(4, 5, 6));
}
