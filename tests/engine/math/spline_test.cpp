/*
 * Checks cubic curves and a four-weight angle blend against fixed expected numbers, mostly on the
 * one Bezier curve given by P0 to P3. The control points are turned into polynomial coefficients
 * for each axis, and the length, parameter and nearest-point searches are then measured on the
 * same curve. Those points are the only shared data, so changing one invalidates the literal
 * coefficients, lengths and parameters in several tests.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/math/math_consts.h"
#include "engine/math/spline.h"
#include "tests/engine/math/math_test_util.h"

namespace {

const CVector P0(0, 0, 0), P1(1, 2, 0), P2(3, 2, 1), P3(4, 0, 2);

// Coefficients run from the cube term down to the constant. For x of the Bezier below, the first
// is -0 + 3*1 - 3*3 + 4 = -2 and the last is the x of P0.
void expectRow(const C3DCubicSpline& s, int axis, float a, float b, float c, float d)
{
    EXPECT_FLOAT_EQ(s.coef[axis][0], a);
    EXPECT_FLOAT_EQ(s.coef[axis][1], b);
    EXPECT_FLOAT_EQ(s.coef[axis][2], c);
    EXPECT_FLOAT_EQ(s.coef[axis][3], d);
}

} // namespace

TEST(Spline, BezierAndHermiteSetUp)
{
    C3DCubicSpline s;
    s.setupBezier(P0, P1, P2, P3);
    expectRow(s, 0, -2, 3, 3, 0);
    expectRow(s, 1, 0, -6, 6, 0);
    expectRow(s, 2, -1, 3, 0, 0);
    CVector q[4];
    s.extractBezier(&q[0], &q[1], &q[2], &q[3]);
    expectVectorNear(q[0], P0, 1e-6f);
    expectVectorNear(q[1], P1, 1e-6f);
    expectVectorNear(q[2], P2, 1e-6f);
    expectVectorNear(q[3], P3, 1e-6f);
    EXPECT_EQ(s.evaluate(0.0f), P0);
    expectVectorNear(s.evaluate(1.0f), P3, 1e-6f);
    // The Bernstein form at t = 0.3.
    const float t = 0.3f, u = 0.7f;
    expectVectorNear(s.evaluate(t),
                     P0 * (u * u * u) + P1 * (3 * u * u * t) + P2 * (3 * u * t * t) + P3 * (t * t * t),
                     1e-5f);

    C3DCubicSpline h;
    // The arguments are start point, start tangent, end tangent, end point. For x the row 1, -2,
    // 4, 0 has slope 4 at t = 0, and slope 3 - 4 + 4 = 3 and value 3 at t = 1.
    h.setupHermite(CVector(0, 0, 0), CVector(4, 0, 2), CVector(3, 6, 0), CVector(3, -6, 3));
    expectRow(h, 0, 1, -2, 4, 0);
    expectRow(h, 1, 18, -24, 0, 0);
    expectRow(h, 2, -4, 5, 2, 0);
    expectVectorNear(h.evaluate(1.0f), CVector(3, -6, 3), 1e-5f);
}

TEST(Spline, BezierLength)
{
    // With so loose a tolerance the first estimate stands: the mean of the chord, 4.4721, and the
    // control polygon, 6.9216, which is 5.6969.
    EXPECT_NEAR(approxBezierLength(P0, P1, P2, P3, 10.0f), 5.6969f, 1e-4f);
    EXPECT_NEAR(approxBezierLength(P0, P1, P2, P3, 0.01f), 5.7074f, 1e-4f);
    C3DCubicSpline s;
    s.setupBezier(P0, P1, P2, P3);
    EXPECT_NEAR(s.approxLength(0.01f), 5.7074f, 1e-4f);
    // A straight curve is exact at once.
    EXPECT_FLOAT_EQ(approxBezierLength(CVector(0, 0, 0), CVector(1, 0, 0), CVector(2, 0, 0),
                                       CVector(3, 0, 0), 0.0f),
                    3.0f);
    // No tolerance: subdivision still ends.
    EXPECT_NEAR(approxBezierLength(P0, P1, P2, P3, 0.0f), 5.70742f, 1e-3f);
    EXPECT_EQ(approxBezierLength(P0, P0, P0, P0, 0.0f), 0.0f);
}

TEST(Spline, ParamForLength)
{
    float t = -1.0f;
    EXPECT_TRUE(approxBezierParamForLength(P0, P1, P2, P3, 1.0f, &t, 0.01f));
    EXPECT_NEAR(t, 0.1645f, 1e-3f);
    // A length beyond the end returns false and puts the whole curve length, not a parameter, in
    // t, so the result must be tested before t is used.
    EXPECT_FALSE(approxBezierParamForLength(P0, P1, P2, P3, 6.0f, &t, 0.01f));
    EXPECT_NEAR(t, 5.7074f, 1e-3f);
    EXPECT_TRUE(approxBezierParamForLength(P0, P1, P2, P3, 0.0f, &t, 0.01f));
    EXPECT_EQ(t, 0.0f);
    // Exact on a straight curve; a point curve has parameter 0.
    EXPECT_TRUE(approxBezierParamForLength(CVector(0, 0, 0), CVector(1, 0, 0), CVector(2, 0, 0),
                                           CVector(3, 0, 0), 1.5f, &t, 0.01f));
    EXPECT_FLOAT_EQ(t, 0.5f);
    EXPECT_TRUE(approxBezierParamForLength(P0, P0, P0, P0, 0.0f, &t, 0.0f));
    EXPECT_EQ(t, 0.0f);
}

TEST(Spline, ClosestTimeOnSegment)
{
    C3DCubicSpline s;
    s.setupBezier(P0, P1, P2, P3);
    // Points on the curve are found at their own parameter.
    for (float t : {0.1f, 0.45f, 0.8f}) {
        float best = 1e30f;
        const float found = s.findClosestTimeOnSegment(s.evaluate(t), best, P0, P1, P2, P3, 0.0f,
                                                       1.0f, 0.001f);
        EXPECT_NEAR(found, t, 2e-3f);
        EXPECT_LT(best, 1e-5f);
    }
    // An end point nearest to a far point.
    float best = 1e30f;
    EXPECT_GT(s.findClosestTimeOnSegment(CVector(10, -5, 5), best, P0, P1, P2, P3, 0.0f, 1.0f, 0.001f),
              0.99f);
    // Nothing beats a distance already smaller than the curve's.
    best = 0.01f;
    // best is a squared distance, read and written. The curve's y peaks at 1.5, so it stays at
    // least 3.5 from this point, over 12 squared; 0.01 is not beaten, and -1 comes back.
    EXPECT_EQ(s.findClosestTimeOnSegment(CVector(0, 5, 0), best, P0, P1, P2, P3, 0.0f, 1.0f, 0.001f),
              -1.0f);
    EXPECT_EQ(best, 0.01f);
    // A huge interval never overruns the search stack.
    best = 1e30f;
    EXPECT_GE(s.findClosestTimeOnSegment(CVector(1, 1, 1), best, P0, P1, P2, P3, -1e9f, 1e9f, 0.0f),
              -1e9f);
}

TEST(Spline, AngleBlendUnwraps)
{
    const CSpline quarter = {0.25f, 0.25f, 0.25f, 0.25f};
    // The second angle is the reference: each 3 becomes 3 - 2 pi = -3.2832, and the mean with the
    // two -3 is -3.1416, where a plain mean would give 0.
    EXPECT_NEAR(quarter.angleRadians(3.0f, -3.0f, 3.0f, -3.0f), -3.1416f, 1e-4f);
    const CSpline second = {0.0f, 1.0f, 0.0f, 0.0f};
    EXPECT_EQ(second.angleRadians(3.0f, -3.0f, 3.0f, -3.0f), -3.0f);
    const CSpline last = {0.0f, 0.0f, 0.0f, 1.0f};
    // k2 becomes 3 - 2 pi, so k3 = -3 stays.
    EXPECT_EQ(last.angleRadians(3.0f, -3.0f, 3.0f, -3.0f), -3.0f);
    // k3 is unwrapped against k2, not k1: -3 is within pi of 0.1 but 6 away from 3, so it gains a
    // full turn.
    EXPECT_NEAR(last.angleRadians(0.0f, 0.1f, 3.0f, -3.0f), -3.0f + kTwoPi, 1e-6f);
}
