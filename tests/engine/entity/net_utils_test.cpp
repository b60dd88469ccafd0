// Dead-reckoning drift tests and orientation extrapolation.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/entity/net_utils.h"
#include "engine/math/math_consts.h"

using namespace NetUtils;

TEST(NetUtilsTest, PositionDriftComparesThePredictionWithTheLimit)
{
    struct Case {
        CVector P, V;
        float t;
        CVector Q, W;
        float tolerance, factor;
        bool expected;
    };
    const CVector zero(0.0f, 0.0f, 0.0f);
    const Case cases[] = {
        // At rest where expected: 0 >= 0 sends, a tolerance keeps it.
        {zero, zero, 0.0f, zero, zero, 0.0f, 1.0f, true},
        {zero, zero, 0.0f, zero, zero, 0.01f, 1.0f, false},
        // Predicted (2, 0, 0) against (2, 0.1, 0): 0.01 drift.
        {zero, {1.0f, 0.0f, 0.0f}, 2.0f, {2.0f, 0.1f, 0.0f}, zero, 0.005f, 0.0f, true},
        {zero, {1.0f, 0.0f, 0.0f}, 2.0f, {2.0f, 0.1f, 0.0f}, zero, 0.02f, 0.0f, false},
        // The slower of the two speeds widens the limit: min(1, 16) × 0.5.
        {zero, {1.0f, 0.0f, 0.0f}, 0.0f, {0.0f, 0.7f, 0.0f}, {0.0f, 4.0f, 0.0f}, 0.0f, 0.5f, false},
        {zero, {1.0f, 0.0f, 0.0f}, 0.0f, {0.0f, 0.71f, 0.0f}, {0.0f, 4.0f, 0.0f}, 0.0f, 0.5f, true},
        // A stopped receiver allows no speed error.
        {zero, {3.0f, 0.0f, 0.0f}, 0.0f, {0.0f, 0.1f, 0.0f}, zero, 0.0f, 100.0f, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shouldUpdatePos(c.P, c.V, c.t, c.Q, c.W, c.tolerance, c.factor), c.expected)
            << "Q " << c.Q.x << " " << c.Q.y << " tolerance " << c.tolerance;
}

TEST(NetUtilsTest, RotationDriftReadsTheVectorPart)
{
    // Vector part squared 0.0004 + 0.0009 = 0.0013; the scalar part plays no part.
    const CQuat error(123.0f, 0.02f, -0.03f, 0.0f);
    EXPECT_TRUE(shouldUpdateRot(error, 0.0f, 0.0012f, 5.0f));
    EXPECT_FALSE(shouldUpdateRot(error, 0.0f, 0.0014f, 5.0f));
    EXPECT_FALSE(shouldUpdateRot(error, 0.01f, 0.0004f, 0.1f));   // limit 0.0014
    EXPECT_TRUE(shouldUpdateRot(error, 0.001f, 0.0004f, 0.1f));   // limit 0.0005
    EXPECT_TRUE(shouldUpdateRot(CQuat(1.0f, 0.0f, 0.0f, 0.0f), 0.0f, 0.0f, 0.0f));
    EXPECT_FALSE(shouldUpdateRot(CQuat(1.0f, 0.0f, 0.0f, 0.0f), 0.0f, kMaxStaticErrRotSq, kFramesOfErrorRot));
}

namespace {

void expectNear(const CQuat& a, const CQuat& b)
{
    const float e = 1e-5f;
    EXPECT_NEAR(a.w, b.w, e);
    EXPECT_NEAR(a.x, b.x, e);
    EXPECT_NEAR(a.y, b.y, e);
    EXPECT_NEAR(a.z, b.z, e);
}

}  // namespace

TEST(NetUtilsTest, OrientationTurnsByTheAngularVelocityOverTheTime)
{
    const CQuat q = quatRotAxis(0.5f, CVector(1.0f, 0.0f, 0.0f));
    const CVector up(0.0f, 1.0f, 0.0f);
    // 2π a second for 1.5 s is 3π: the same as π about y.
    expectNear(calcOrientDR(q, CVector(0.0f, kTwoPi, 0.0f), 1.5f), q * quatRotAxis(kPi, up));
    // A quarter turn about z.
    expectNear(calcOrientDR(q, CVector(0.0f, 0.0f, 1.0f), kHalfPi),
               q * quatRotAxis(kHalfPi, CVector(0.0f, 0.0f, 1.0f)));
    // Below one turn the angle is used as it is; the axis is normalised.
    expectNear(calcOrientDR(q, CVector(0.0f, 0.0f, -2.0f), 1.0f),
               q * quatRotAxis(2.0f, CVector(0.0f, 0.0f, -1.0f)));
    // Many turns backwards about y come down to the remainder.
    expectNear(calcOrientDR(q, CVector(0.0f, -1.0f, 0.0f), 10.0f * kTwoPi + 1.0f),
               q * quatRotAxis(1.0f, CVector(0.0f, -1.0f, 0.0f)));
}

TEST(NetUtilsTest, NoTurnLeavesTheOrientationAsItIs)
{
    const CQuat q(0.5f, 0.5f, -0.5f, 0.5f);
    const CQuat cases[] = {calcOrientDR(q, CVector(0.0f, 0.0f, 0.0f), 3.0f),
                           calcOrientDR(q, CVector(1.0f, 2.0f, 3.0f), 0.0f),
                           calcOrientDR(q, CVector(0.0f, NAN, 0.0f), 1.0f)};
    for (const CQuat& r : cases) {
        EXPECT_EQ(r.w, q.w);
        EXPECT_EQ(r.x, q.x);
        EXPECT_EQ(r.y, q.y);
        EXPECT_EQ(r.z, q.z);
    }
}
