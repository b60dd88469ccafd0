/*
 * Checks the angle, easing, direction, ballistic and box-fitting helpers, then the raw 4x4 matrix
 * routines. Most expectations are worked out by hand for small inputs; others compare two
 * independent routes to one result, such as a direction against a transform's Z axis or a launch
 * velocity against the point it reaches. The degenerate inputs have fixed answers here that
 * callers can observe.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/math/box3d.h"
#include "engine/math/math_consts.h"
#include "engine/math/mathutil.h"
#include "engine/math/matrix4x4.h"
#include "tests/engine/math/math_test_util.h"

TEST(MathUtil, AngleWrapping)
{
    struct Case { float in, out; };
    // One turn off 1.5 pi leaves -0.5 pi, and 20 needs three turns off, leaving about 1.15. Both
    // ends of the range, pi and -pi, are kept as they are.
    const Case wrapCases[] = {{1.5f * kPi, -0.5f * kPi}, {kPi, kPi}, {-kPi, -kPi}, {0.3f, 0.3f},
                              {-7.0f, -7.0f + kTwoPi}, {20.0f, 20.0f - 3 * kTwoPi}};
    for (const Case& c : wrapCases)
        EXPECT_NEAR(wrapPi(c.in), c.out, 2e-6f) << c.in;
    const Case wrap2Cases[] = {{-0.5f, kTwoPi - 0.5f}, {7.0f, 7.0f - kTwoPi}, {1.0f, 1.0f},
                               {-13.0f, -13.0f + 3 * kTwoPi}};
    for (const Case& c : wrap2Cases)
        EXPECT_NEAR(wrap2Pi(c.in), c.out, 2e-6f) << c.in;
    // Values far beyond a turn still land in the range.
    for (float huge : {1e7f, -3e9f, 1e20f, -1e30f, 3.4e38f}) {
        // Only the range is checked: near 3e9 neighbouring floats are 256 apart, many turns, so no
        // particular angle can be expected.
        const float w = wrapPi(huge);
        EXPECT_TRUE(w >= -kPi && w <= kPi) << huge << " -> " << w;
    }
    EXPECT_TRUE(std::isnan(wrapPi(NAN)));
    const CEulerAngles e = wrapPi(CEulerAngles(4.0f, -4.0f, 1.0f));
    EXPECT_NEAR(e.pitch, 4.0f - kTwoPi, 1e-6f);
    EXPECT_NEAR(e.heading, kTwoPi - 4.0f, 1e-6f);
    EXPECT_EQ(e.bank, 1.0f);

    EXPECT_EQ(clampAngularDisplacement(0.2f, 0.5f), 0.2f);
    // The displacement is wrapped before it is clamped: 7 becomes about 0.717, which a limit of
    // 0.5 cuts and a limit of 1 lets through.
    EXPECT_EQ(clampAngularDisplacement(7.0f, 0.5f), 0.5f);
    EXPECT_NEAR(clampAngularDisplacement(7.0f, 1.0f), 7.0f - kTwoPi, 1e-5f);
    EXPECT_EQ(clampAngularDisplacement(-2.0f, 1.0f), -1.0f);
}

TEST(MathUtil, RangesAndLag)
{
    EXPECT_TRUE(isBetween(1.0f, 1.0f, 2.0f));
    EXPECT_FALSE(isBetween(1.0f, 2.5f, 2.0f));
    EXPECT_TRUE(isBetween(-2.0f, 2.0f));
    EXPECT_TRUE(isWithinTolerance(CVector(1, 2, 3), CVector(1.5f, 2, 3), 0.5f));
    EXPECT_FALSE(isWithinTolerance(CVector(1, 2, 3), CVector(1, 2, 3.6f), 0.5f));

    // A rate of 2 over 0.6 would cover 1.2 of the gap and overshoot to 12, so the step stops at
    // the target. A rate of zero also lands on the target instead of standing still.
    EXPECT_EQ(lag(10.0f, 2.0f, 0.0f, 0.6f), 10.0f);
    EXPECT_EQ(lag(10.0f, 0.0f, 0.0f, 0.1f), 10.0f);
    EXPECT_FLOAT_EQ(lag(10.0f, 2.0f, 0.0f, 0.25f), 5.0f);

    // Half of the second argument is taken: 1 gives 0.5 and 0.1 gives 0.05. Half of -4 is -2,
    // beyond the limit of 2 * 0.5 = 1. The -4 is not wrapped to 2.28 first, or the heading would
    // come out positive.
    const CEulerAngles g = lagGracefully(CEulerAngles(0, 0, 0), CEulerAngles(1.0f, -4.0f, 0.1f),
                                         2.0f, 0.5f, 0.5f);
    EXPECT_FLOAT_EQ(g.pitch, 0.5f);
    EXPECT_FLOAT_EQ(g.heading, -1.0f); // clamped to maxSpeed * dt
    EXPECT_FLOAT_EQ(g.bank, 0.05f);
}

TEST(MathUtil, Directions)
{
    const CEulerAngles e(0.4f, -2.0f, 1.0f);
    const CVector d = orient2Delta(e);
    CXForm x;
    x.setupLocalToParent(vzero, e);
    expectVectorNear(d, x.getZAxis_L2P(), 1e-6f);
    const CEulerAngles back = delta2Orient(d);
    EXPECT_NEAR(back.pitch, 0.4f, 1e-5f);
    EXPECT_NEAR(back.heading, -2.0f, 1e-5f);
    // A direction carries no roll, so the bank of 1 that went in cannot come back.
    EXPECT_EQ(back.bank, 0.0f);

    const CEulerAngles facing = delta2Orient(CVector(0.6f, 0.0f, 0.8f));
    EXPECT_NEAR(facing.heading, 0.6435011f, 1e-6f);
    EXPECT_EQ(facing.pitch, 0.0f);
    // A zero vector still gets a definite answer, the pitch opposite to that of straight up.
    EXPECT_FLOAT_EQ(delta2Orient(vzero).pitch, kHalfPi);
    EXPECT_EQ(delta2Orient(vzero).heading, 0.0f);
    EXPECT_FLOAT_EQ(delta2Orient(CVector(0, 3, 0)).pitch, -kHalfPi);

    const CVector vs[] = {CVector(1, 2, 3), CVector(5, -1, 2), CVector(3, 2, -1), CVector(0, 0, 0)};
    // For the nonzero inputs the component smallest in magnitude becomes 0 and the other two swap
    // places, one negated: (1, 2, 3) gives (0, -3, 2), whose dot product is -6 + 6 = 0. Small
    // whole numbers keep this exact.
    const CVector perps[] = {CVector(0, -3, 2), CVector(-2, 0, 5), CVector(-2, 3, 0), CVector(0, 0, 0)};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(vectorPerpendicularTo(vs[i]), perps[i]);
        EXPECT_EQ(vectorPerpendicularTo(vs[i]) * vs[i], 0.0f);
    }

    expectVectorNear(computeNormal(vzero, kUnitVectorX, kUnitVectorY), kUnitVectorZ, 1e-6f);
    // Three points on one line have no normal; the result must be exactly zero, not NaN.
    EXPECT_EQ(computeNormal(vzero, kUnitVectorX, kUnitVectorX * 2.0f), vzero);
}

TEST(MathUtil, LaunchVelocity)
{
    // The upward speed is rise / time plus half of gravity times time: 0 + 16 * 1 = 16.
    expectVectorNear(calcLaunchVelocity(vzero, CVector(10, 0, 0), 1.0f, 32.0f), CVector(10, 16, 0),
                     1e-5f);
    // With no flight time the result is the unit direction to the target, (3, 4) / 5, and zero
    // when the points coincide.
    expectVectorNear(calcLaunchVelocity(vzero, CVector(3, 4, 0), 0.0f, 32.0f),
                     CVector(0.6f, 0.8f, 0), 1e-6f);
    EXPECT_EQ(calcLaunchVelocity(CVector(1, 1, 1), CVector(1, 1, 1), 0.0f, 32.0f), vzero);
    // The velocity really lands on the target.
    const CVector from(1, 2, 3), to(-7, 5, 12);
    const float t = 1.7f;
    const CVector v = calcLaunchVelocity(from, to, t, 32.0f);
    expectVectorNear(from + v * t + CVector(0, -16.0f * t * t, 0), to, 1e-4f);
}

TEST(MathUtil, LaunchVelocityElevationSearch)
{
    // A flight time of 1 gives (20, 16), an elevation of about 0.675, already inside the limits.
    expectVectorNear(calcLaunchVelocityElevationLimit(vzero, CVector(20, 0, 0), 0.2f, 0.8f),
                     CVector(20, 16, 0), 1e-5f);
    // A time of 1 gives (100, 26), about 0.254 and too flat. The expected velocity belongs to a
    // time near 1.297, since 100 / 1.297 is about 77.1.
    const CVector v = calcLaunchVelocityElevationLimit(vzero, CVector(100, 10, 0), 0.3f, 1.0f);
    EXPECT_NEAR(v.x, 77.108f, 2e-3f);
    EXPECT_NEAR(v.y, 28.461f, 2e-3f);
    EXPECT_EQ(v.z, 0.0f);
    // Straight up is too steep at any time: the search halves the time 100 times.
    const CVector up = calcLaunchVelocityElevationLimit(vzero, CVector(0, 10, 0), 0.1f, 1.5f);
    // The figure is 10 * 2^99: a rise of 10 in a time of 2^-99, where the gravity term no longer
    // counts.
    EXPECT_NEAR(up.y / 6.338253e30f, 1.0f, 1e-4f);
    EXPECT_TRUE(std::isfinite(up.y));
}

TEST(MathUtil, BestOrientedBoxFindsTheTurnedBox)
{
    const CBoundingBox3D local(CVector(-1, -2, -3), CVector(1, 2, 3));
    CMatrix turn;
    turn.genMatrix(CEulerAngles(15 * kDegToRad, 30 * kDegToRad, 0));
    // The pad makes the stride differ from three floats, so a reader that ignored the stride would
    // take it for a coordinate.
    struct SPoint { float p[3]; int pad; } pts[8];
    for (int i = 0; i < 8; ++i) {
        const CVector w = turn.xformB2I(local.corner(i));
        pts[i] = {{w.x, w.y, w.z}, -1};
    }
    CBoundingBox3D box;
    CMatrix orient;
    findBestOrientedBoundingBox(8, pts, sizeof(SPoint), &box, &orient);
    expectVectorNear(box.min, local.min, 1e-4f);
    expectVectorNear(box.max, local.max, 1e-4f);
    EXPECT_TRUE(orient.isEqualToWithinTolerance(turn, 1e-5f));

    findBestOrientedBoundingBox(1, pts, sizeof(SPoint), &box, &orient);
    EXPECT_EQ(box.min, box.max);
    findBestOrientedBoundingBox(0, pts, sizeof(SPoint), &box, &orient);
    // With no points the box stays inverted, min above max, and the orientation is the identity.
    EXPECT_EQ(box.min.x, 1e37f);
    EXPECT_EQ(box.max.x, -1e37f);
    CMatrix id;
    id.identity();
    EXPECT_EQ(orient, id);
}

TEST(Matrix4x4, ProductsAndInverses)
{
    CXForm a, b;
    a.setupLocalToParent(CVector(1, 2, 3), CEulerAngles(0.3f, 0.4f, 0.5f));
    b.setupLocalToParent(CVector(-4, 0, 2), CEulerAngles(-1.0f, 2.0f, 0.1f));
    for (CXForm* x : {&a, &b}) {
        // matrixMult works on all four columns, so the fourth must hold 0, 0, 0, 1 for its product
        // to match a * b.
        x->m[0][3] = x->m[1][3] = x->m[2][3] = 0.0f;
        x->m[3][3] = 1.0f;
    }
    float ab[16];
    matrixMult(ab, &a.m[0][0], &b.m[0][0]);
    const CXForm c = a * b;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(ab[4 * i + j], c.m[i][j], 1e-6f);
    EXPECT_FLOAT_EQ(ab[15], 1.0f);

    // In place, general and affine inverses.
    float m[16];
    std::copy(&a.m[0][0], &a.m[0][0] + 16, m);
    m[3] = 0.1f; // a true projective element
    float inv[16], prod[16];
    invertMatrix(inv, m);
    matrixMult(prod, m, inv);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(prod[i], (i % 5 == 0) ? 1.0f : 0.0f, 1e-5f) << i;
    float aff[16];
    invertMatrix3x4(aff, &a.m[0][0]);
    EXPECT_EQ(aff[3], 0.0f);
    EXPECT_EQ(aff[15], 1.0f);
    const CXForm ia = inverse(a);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(aff[4 * i + j], ia.m[i][j], 1e-6f);
    std::copy(&a.m[0][0], &a.m[0][0] + 16, m);
    // The output is also the left input, so a product that overwrote elements before reading them
    // would fail here.
    matrixMult(m, m, &b.m[0][0]);
    for (int j = 0; j < 3; ++j)
        EXPECT_NEAR(m[12 + j], c.m[3][j], 1e-5f);

    // The input's 99 must not scale the translation, and the output's -5 must survive: only three
    // components are read and written.
    const float v[4] = {1.0f, -1.0f, 2.0f, 99.0f};
    float out[4] = {0, 0, 0, -5.0f};
    transformVectorBy4x4Matrix(out, v, &a.m[0][0]);
    expectVectorNear(CVector(out[0], out[1], out[2]), CVector(1, -1, 2) * a, 1e-6f);
    EXPECT_EQ(out[3], -5.0f);
}
