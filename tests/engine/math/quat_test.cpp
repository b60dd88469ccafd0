/*
 * Fixes the conventions of the quaternion code: product order, the sign chosen for a result, and
 * agreement with the Euler, matrix and transform forms. Since q and -q are the same rotation, each
 * check picks one of three strengths: component by component where the sign matters, up to sign
 * where it does not, and bit for bit where an input must come back untouched. The later tests
 * cover interpolation, from slerp through squad to whole transforms.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/math/math_consts.h"
#include "engine/math/quat.h"
#include "tests/engine/math/math_test_util.h"

namespace {

// The sign counts here: q and -q fail against each other although they rotate alike.
void expectQuatNear(const CQuat& a, const CQuat& b, float tol)
{
    EXPECT_NEAR(a.w, b.w, tol);
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// Same rotation: q or -q.
void expectSameRotation(const CQuat& a, const CQuat& b, float tol)
{
    const float dot = a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z;
    // Meaningful for unit quaternions only. The dot product is the cosine of half the angle
    // between the rotations, so it reacts weakly to small errors: a tolerance of 1e-5 admits a
    // difference of about 0.009 radians.
    EXPECT_NEAR(std::fabs(dot), 1.0f, tol);
}

bool bitsEqual(const CQuat& a, const CQuat& b)
{
    // Stricter than ==: 0 and -0 differ here.
    return std::memcmp(&a, &b, sizeof a) == 0;
}


} // namespace

TEST(Quat, ProductMeansLeftFirst)
{
    const CQuat a = quatRotAxis(0.7f, kUnitVectorX);
    const CQuat b = quatRotAxis(-1.3f, kUnitVectorY);
    const CVector v(0.3f, -2.0f, 1.5f);
    // Rotating by a * b equals rotating by a, then by b.
    const CVector viaProduct = quat2xform(a * b).rotate(v);
    // The nested calls apply a first and b second. With two different axes the order shows, so a
    // swapped product would fail.
    const CVector stepwise = quat2xform(b).rotate(quat2xform(a).rotate(v));
    expectVectorNear(viaProduct, stepwise, 1e-5f);
    CQuat c = a;
    c *= b;
    EXPECT_TRUE(bitsEqual(c, a * b));
}

TEST(Quat, EulerConversionsFollowTheTransformConvention)
{
    // A quarter turn of heading is a turn about Y, with cos and sin of 45 degrees in w and y.
    expectQuatNear(euler2quat_L2P(CEulerAngles(0, kHalfPi, 0)), CQuat(0.7071068f, 0, 0.7071068f, 0),
                   1e-6f);
    // Pitches stay inside a quarter turn either way, 1.5 being close to that limit. Beyond it the
    // same rotation has another set of angles, and the way back could not return the input.
    const CEulerAngles cases[] = {{20 * kDegToRad, 35 * kDegToRad, 50 * kDegToRad}, {-1.2f, 2.9f, -0.4f}, {1.5f, -3.0f, 3.0f}};
    for (const CEulerAngles& e : cases) {
        const CQuat q = euler2quat_L2P(e);
        // The quaternion's transform equals the Euler transform.
        CXForm fromEuler;
        fromEuler.setupLocalToParent(vzero, e);
        const CXForm fromQuat = quat2xform(q);
        for (int r = 0; r < 3; ++r)
            expectVectorNear(xformRow(fromQuat, r), xformRow(fromEuler, r), 1e-5f);
        // bank first, then pitch, then heading.
        expectQuatNear(q,
                       quatRotAxis(e.bank, kUnitVectorZ) * quatRotAxis(e.pitch, kUnitVectorX) *
                           quatRotAxis(e.heading, kUnitVectorY),
                       1e-5f);
        const CEulerAngles back = quat2euler_L2P(q);
        EXPECT_NEAR(back.pitch, e.pitch, 1e-4f);
        EXPECT_NEAR(back.heading, e.heading, 1e-4f);
        EXPECT_NEAR(back.bank, e.bank, 1e-4f);
    }
    // Straight down: bank folds into heading.
    const CEulerAngles g = quat2euler_L2P(euler2quat_L2P(CEulerAngles(kHalfPi, 0.4f, 0.0f)));
    EXPECT_FLOAT_EQ(g.pitch, kHalfPi);
    EXPECT_EQ(g.bank, 0.0f);
    EXPECT_NEAR(g.heading, 0.4f, 1e-3f);
}

TEST(Quat, MatrixConversions)
{
    const CQuat q = euler2quat_L2P(CEulerAngles(0.3f, -1.1f, 2.2f));
    CMatrix m, m2;
    m.fromQuatL2P(q);
    // Doubling all four components must not change the matrix, so fromQuatL2P has to allow for the
    // quaternion's length.
    m2.fromQuatL2P(CQuat(2 * q.w, 2 * q.x, 2 * q.y, 2 * q.z));
    EXPECT_TRUE(m.isEqualToWithinTolerance(m2, 1e-6f));
    CMatrix g;
    g.genMatrix(CEulerAngles(0.3f, -1.1f, 2.2f));
    EXPECT_TRUE(m.isEqualToWithinTolerance(g, 1e-5f));
    // A matrix does not record the quaternion's sign, so only the rotation can be compared.
    expectSameRotation(m.toQuatL2P(), q, 1e-5f);
    expectQuatNear(xform2quat(quat2xform(q)), m.toQuatL2P(), 1e-6f);

    // Pivot branches: trace at or below zero.
    CMatrix rx;
    // A half turn about X leaves a diagonal of 1, -1, -1 and so a trace of -1, with w = 0.
    rx.fromQuatL2P(quatRotAxis(kPi, kUnitVectorX));
    expectQuatNear(rx.toQuatL2P(), CQuat(0, 1, 0, 0), 1e-6f);
    CMatrix t0;
    // The trace of a unit quaternion's matrix is 4 * w * w - 1, exactly 0 here. The expected sign
    // is the one with a positive vector part, which leaves w negative.
    t0.fromQuatL2P(CQuat(-0.5f, 0.5f, 0.5f, 0.5f));
    expectQuatNear(t0.toQuatL2P(), CQuat(-0.5f, 0.5f, 0.5f, 0.5f), 1e-6f);
    // These traces are negative too, with y largest in the first and z in the other two, so pivots
    // other than x are reached.
    const CQuat pivots[] = {quatRotAxis(3.0f, kUnitVectorY), quatRotAxis(3.0f, kUnitVectorZ),
                            quatRotAxis(2.5f, CVector(0.6f, 0.0f, 0.8f))};
    for (const CQuat& p : pivots) {
        CMatrix pm;
        pm.fromQuatL2P(p);
        expectSameRotation(pm.toQuatL2P(), p, 1e-5f);
    }

    // setRotationFromQuat keeps the translation and the fourth column.
    CXForm x;
    x.setupTranslate(CVector(1, 2, 3));
    // A value that no rotation would put there shows whether the fourth column is written.
    x.m[0][3] = 7.0f;
    x.setRotationFromQuat(q);
    EXPECT_EQ(x.extractTrans(), CVector(1, 2, 3));
    EXPECT_EQ(x.m[0][3], 7.0f);
}

TEST(Quat, AngleAxisAndPowers)
{
    float angle;
    CVector axis;
    quatRotAxis(1.2f, kUnitVectorZ).extractAngleAndAxis(&angle, &axis);
    EXPECT_NEAR(angle, 1.2f, 1e-5f);
    expectVectorNear(axis, kUnitVectorZ, 1e-5f);
    // No turn means no axis, and the axis comes back as zero, not as a unit vector.
    CQuat(1, 0, 0, 0).extractAngleAndAxis(&angle, &axis);
    EXPECT_EQ(angle, 0.0f);
    EXPECT_EQ(axis, vzero);
    // Both outputs are optional; this call only has to return.
    CQuat(1, 0, 0, 0).extractAngleAndAxis(nullptr, nullptr);

    // A 4-radian turn is taken the short way round.
    expectQuatNear(quatPow(quatRotAxis(4.0f, kUnitVectorY), 0.5f), CQuat(0.8415f, 0, -0.5403f, 0),
                   1e-4f);
    expectQuatNear(quatPow(quatRotAxis(1.0f, kUnitVectorX), 2.0f), quatRotAxis(2.0f, kUnitVectorX),
                   1e-5f);
    const CQuat c = conjugate(CQuat(0.5f, 0.1f, 0.2f, 0.3f));
    // Here w is negated and the vector part kept. That is the negative of the usual conjugate and
    // so the same inverse rotation, but code that reads the components must expect this sign.
    expectQuatNear(c, CQuat(-0.5f, 0.1f, 0.2f, 0.3f), 0.0f);
}

TEST(Quat, SlerpEndsAndShortArc)
{
    const CQuat a = quatRotAxis(0.2f, kUnitVectorY);
    const CQuat b(-0.1f, 0.7f, -0.7f, 0.1f); // a . b < 0
    // At the ends and beyond them the inputs come back as given; b is not negated even though its
    // dot product with a is negative.
    EXPECT_TRUE(bitsEqual(slerp(a, b, 0.0f), a));
    EXPECT_TRUE(bitsEqual(slerp(a, b, -3.0f), a));
    EXPECT_TRUE(bitsEqual(slerp(a, b, 1.0f), b));
    EXPECT_TRUE(bitsEqual(slerp(a, b, 2.0f), b));

    // The same rotation with the opposite sign: the short arc between them has no length, so the
    // blend stays at a.
    const CQuat negA(-a.w, -a.x, -a.y, -a.z);
    for (float t : {0.1f, 0.5f, 0.9f})
        expectQuatNear(slerp(a, negA, t), a, 1e-6f);

    const CQuat p = quatRotAxis(0.0f, kUnitVectorX), q = quatRotAxis(1.6f, kUnitVectorX);
    expectQuatNear(slerp(p, q, 0.25f), quatRotAxis(0.4f, kUnitVectorX), 1e-5f);

    // Nearly equal: plain linear blend, not renormalised.
    const CQuat n1 = quatRotAxis(0.0f, kUnitVectorZ), n2 = quatRotAxis(0.001f, kUnitVectorZ);
    const CQuat m = slerp(n1, n2, 0.5f);
    EXPECT_FLOAT_EQ(m.w, 0.5f * (n1.w + n2.w));
    EXPECT_FLOAT_EQ(m.z, 0.5f * n2.z);
}

TEST(Quat, SquadPassesThroughKeysAndEvenKeysKeepTheirControlPoint)
{
    const CQuat k0 = quatRotAxis(0.0f, kUnitVectorY);
    const CQuat k1 = quatRotAxis(0.5f, kUnitVectorY);
    const CQuat k2 = quatRotAxis(1.0f, kUnitVectorY);
    const CQuat s1 = squad_computeIntermediatePoint(k0, k1, k2);
    // The neighbours lie 0.5 radians to either side on one axis, so their pulls cancel and the
    // control point is the key itself.
    expectSameRotation(s1, k1, 1e-5f);

    // Uneven spacing leans toward the longer interval.
    const CQuat k3 = quatRotAxis(2.0f, kUnitVectorY);
    const CQuat s2 = squad_computeIntermediatePoint(k1, k2, k3);
    float angle;
    s2.extractAngleAndAxis(&angle, nullptr);
    EXPECT_GT(std::fabs(angle), 1.0f + 1e-3f);

    const CQuat sa = squad_computeIntermediatePoint(k0, k1, k2);
    // At t = 0 and t = 1 the control points have no influence, and the zero tolerance demands the
    // keys exactly.
    expectQuatNear(squad(k1, k2, sa, s2, 0.0f), k1, 0.0f);
    expectQuatNear(squad(k1, k2, sa, s2, 1.0f), k2, 0.0f);
}

TEST(Quat, RotateVectorIntoVector)
{
    expectQuatNear(quatRotVectorIntoVector(kUnitVectorX, kUnitVectorY),
                   CQuat(0.7071068f, 0, 0, 0.7071068f), 1e-6f);
    // Opposite vectors leave the axis undetermined, so the half turn must use a fixed
    // perpendicular one: w is 0, and the sign of z is part of the expectation.
    expectQuatNear(quatRotVectorIntoVector(kUnitVectorX, -kUnitVectorX), CQuat(0, 0, 0, 1), 1e-6f);
    expectQuatNear(quatRotVectorIntoVector(kUnitVectorY, -kUnitVectorY), CQuat(0, 0, 0, -1), 1e-6f);

    // Carries u onto v, also when nearly opposite.
    CVector u(0.6f, 0.0f, 0.8f), v(-0.6f, 0.001f, -0.8f);
    // The 0.001 makes v slightly longer than 1, and the comparison below needs a unit target
    // because a rotation keeps length.
    v.normalize();
    const CVector pairs[][2] = {{u, v}, {kUnitVectorZ, CVector(0.0f, 0.6f, 0.8f)}};
    for (const auto& p : pairs) {
        const CQuat q = quatRotVectorIntoVector(p[0], p[1]);
        expectVectorNear(quat2xform(q).rotate(p[0]), p[1], 2e-3f);
    }
    // A NaN dot product is treated as 0 and never poisons the result.
    const float nan = std::nanf("");
    const CQuat qn = quatRotVectorIntoVector(CVector(nan, 0, 0), kUnitVectorY);
    EXPECT_FALSE(std::isnan(qn.w));
}

TEST(Quat, XFormTween)
{
    CXForm a, b;
    a.identity();
    b.setupScale(3.0f);
    b.m[3][0] = 8.0f;
    const CXForm t = xformTween(a, b, 0.25f);
    // Scale is blended linearly: 1 + 0.25 * (3 - 1) = 1.5. The translation goes the same way, 0.25
    // * 8 = 2.
    for (int r = 0; r < 3; ++r)
        EXPECT_NEAR(xformRow(t, r).length(), 1.5f, 1e-5f);
    EXPECT_NEAR(t.m[3][0], 2.0f, 1e-6f);

    CXForm c, d;
    c.setupLocalToParent(CVector(1, 0, 0), CEulerAngles(0, 0.2f, 0));
    d.setupLocalToParent(CVector(1, 4, 0), CEulerAngles(0, 1.0f, 0));
    CXForm e;
    e.setupLocalToParent(CVector(1, 2, 0), CEulerAngles(0, 0.6f, 0));
    const CXForm mid = xformTween(c, d, 0.5f);
    // Row 3 is included, so the translation's midpoint (1, 2, 0) is checked along with the heading
    // of 0.6.
    for (int r = 0; r < 4; ++r)
        expectVectorNear(xformRow(mid, r), xformRow(e, r), 1e-5f);
    EXPECT_TRUE(xformTween(c, d, 0.0f) == c);
    // A t beyond 1 stops at the end transform and does not extrapolate.
    EXPECT_TRUE(xformTween(c, d, 1.5f) == d);
}
