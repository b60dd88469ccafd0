// Orientations fed back frame after frame: composed, re-orthonormalised,
// wrapped, chased with slerp, tweened and inverted for thousands of frames.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/math/dirmat.h"
#include "engine/math/math_consts.h"
#include "engine/math/mathutil.h"
#include "engine/math/quat.h"
#include "engine/math/xform.h"
#include "tests/engine/math/math_test_util.h"

namespace {

float quatLength(const CQuat& q)
{
    return std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
}

bool isFiniteXForm(const CXForm& x)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            if (!std::isfinite(x.m[i][j]))
                return false;
    return true;
}

// The rotation a quaternion stands for, whatever its length or sign.
CMatrix dirMatrixOf(const CQuat& q)
{
    CMatrix m;
    m.fromQuatL2P(q);
    return m;
}

} // namespace

// A spinning prop: its transform is multiplied by a small turn every frame and
// cleaned with noScale every frame, while a quaternion follows the same turns
// without renormalising. Both must still describe the same orthonormal,
// unmirrored rotation after 20000 frames, and the heading read back from the
// transform must match the angle turned, wrapped.
TEST(RotationFlow, ComposedTurnsStayOrthonormalAndAgree)
{
    const float kStep = 0.0137f;
    CXForm turn;
    turn.setupRotY(kStep);
    const CQuat qTurn = euler2quat_L2P(CEulerAngles(0.0f, kStep, 0.0f));

    CXForm x;
    x.setupLocalToParent(CVector(3.0f, 1.0f, -2.0f), CEulerAngles(0.0f, 0.0f, 0.0f));
    CQuat q;
    q.identity();
    for (int frame = 1; frame <= 20000; ++frame) {
        x = x * turn;
        x.noScale();
        q *= qTurn;
        if (frame % 2500 != 0)
            continue;
        CMatrix dm;
        x.extractDirMatrix_L2P(&dm);
        ASSERT_FALSE(dm.isBadRotMatrix()) << frame;
        ASSERT_FALSE(dm.isMirrored()) << frame;
        EXPECT_TRUE(dm.isEqualToWithinTolerance(dirMatrixOf(q), 1e-4f)) << frame;
        const float expected = wrapPi(float(double(kStep) * frame));
        EXPECT_NEAR(wrapPi(x.extractPBH_L2P().heading - expected), 0.0f, 2e-3f) << frame;
        // The translation turns with the prop about the parent origin.
        EXPECT_NEAR(x.extractTrans().length(), std::sqrt(14.0f), 1e-2f) << frame;
    }
    // The quaternion drifts in length, but the rotation it stands for does not.
    EXPECT_GT(quatLength(q), 0.99f);
    EXPECT_LT(quatLength(q), 1.01f);
}

// An actor turned by reading its angles back, adding to the heading and
// rebuilding its transform every frame: the heading crosses pi many times and
// must stay in [-pi, pi] without losing the turn; pitch and bank stay put.
TEST(RotationFlow, HeadingWrappedPastPiManyTimes)
{
    const CEulerAngles start(0.4f, 0.0f, -0.3f);
    const float steps[] = {0.29f, -0.41f, 3.0f};
    for (float step : steps) {
        CXForm x;
        x.setupLocalToParent(CVector(0, 0, 0), start);
        float expected = 0.0f;
        for (int frame = 0; frame < 5000; ++frame) {
            CEulerAngles e = x.extractPBH_L2P();
            ASSERT_LE(std::fabs(e.heading), kPi + 1e-5f) << step << " " << frame;
            e.heading = wrapPi(e.heading + step);
            expected = wrapPi(expected + step);
            x.setupLocalToParent(CVector(0, 0, 0), e);
            ASSERT_LE(std::fabs(e.heading), kPi) << step << " " << frame;
        }
        const CEulerAngles e = x.extractPBH_L2P();
        EXPECT_NEAR(e.pitch, start.pitch, 1e-3f) << step;
        EXPECT_NEAR(e.bank, start.bank, 1e-3f) << step;
        EXPECT_NEAR(wrapPi(e.heading - expected), 0.0f, 1e-2f) << step;
    }
}

// A camera chasing a target orientation with slerp every frame, the target
// handed over with its sign flipping from frame to frame (conversions from
// matrices give either sign). The chase must take the short way, stay unit
// length and end on the target rotation.
TEST(RotationFlow, SlerpChaseOfSignFlippingTarget)
{
    const CQuat target = euler2quat_L2P(CEulerAngles(-0.2f, -2.5f, 0.1f));
    const CQuat flipped(-target.w, -target.x, -target.y, -target.z);
    CQuat cam = euler2quat_L2P(CEulerAngles(0.3f, 2.0f, -0.4f));
    float lastAngle = 10.0f;
    for (int frame = 0; frame < 3000; ++frame) {
        cam = slerp(cam, (frame & 1) ? flipped : target, 0.05f);
        ASSERT_NEAR(quatLength(cam), 1.0f, 1e-3f) << frame;
        // The angle left to turn never grows (read while it is large enough
        // for acos of a float to resolve it).
        const float c = std::fabs(cam.w * target.w + cam.x * target.x + cam.y * target.y +
                                  cam.z * target.z);
        const float angle = 2.0f * std::acos(std::fmin(c, 1.0f));
        if (lastAngle > 0.05f) {
            ASSERT_LE(angle, lastAngle + 1e-4f) << frame;
        }
        lastAngle = angle;
    }
    EXPECT_TRUE(dirMatrixOf(cam).isEqualToWithinTolerance(dirMatrixOf(target), 1e-5f));
}

// Aiming a turret from its current facing onto a direction that sweeps through
// straight behind it: every rotation must carry the facing onto the new
// direction and stay a unit quaternion, including the nearly opposite ones.
TEST(RotationFlow, RotateIntoDirectionSweepingThroughOpposite)
{
    const CVector facings[] = {CVector(1, 0, 0), CVector(0, 1, 0), CVector(0, -1, 0),
                               CVector(0.6f, 0.0f, 0.8f), CVector(0.48f, 0.6f, 0.64f)};
    for (const CVector& u : facings) {
        // Any unit vector perpendicular to u.
        CVector side = vectorPerpendicularTo(u);
        side.normalize();
        for (int frame = 0; frame <= 4000; ++frame) {
            const float a = kPi - 0.2f + 0.4f * float(frame) / 4000.0f;
            CVector v = u * std::cos(a) + side * std::sin(a);
            v.normalize();
            const CQuat q = quatRotVectorIntoVector(u, v);
            ASSERT_NEAR(quatLength(q), 1.0f, 2e-3f) << frame;
            const CVector got = quat2xform(q).rotate(u);
            // Float cancellation near the switch to the fallback axis costs
            // up to about half a degree.
            ASSERT_LT((got - v).length(), 2e-2f) << u.x << " " << u.y << " " << frame;
        }
    }
}

// A camera path whose keys repeat (a hold) and whose keys come with either
// sign: the control points stay finite unit quaternions and the squad curve
// passes through each key and holds still over a repeated pair.
TEST(RotationFlow, SquadPathWithHeldAndSignFlippedKeys)
{
    const CQuat a = euler2quat_L2P(CEulerAngles(0.1f, 0.5f, 0.0f));
    const CQuat b = euler2quat_L2P(CEulerAngles(0.2f, 1.5f, 0.1f));
    const CQuat negB(-b.w, -b.x, -b.y, -b.z);
    const CQuat keys[] = {a, a, a, b, negB, b, a};
    const int n = sizeof keys / sizeof keys[0];
    CQuat ctrl[n];
    for (int i = 0; i < n; ++i) {
        ctrl[i] = squad_computeIntermediatePoint(keys[i > 0 ? i - 1 : 0], keys[i],
                                                 keys[i < n - 1 ? i + 1 : n - 1]);
        ASSERT_NEAR(quatLength(ctrl[i]), 1.0f, 1e-4f) << i;
    }
    for (int i = 0; i + 1 < n; ++i) {
        for (int f = 0; f <= 60; ++f) {
            const float t = float(f) / 60.0f;
            const CQuat q = squad(keys[i], keys[i + 1], ctrl[i], ctrl[i + 1], t);
            ASSERT_TRUE(std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) &&
                        std::isfinite(q.z))
                << i << " " << t;
            ASSERT_NEAR(quatLength(q), 1.0f, 1e-3f) << i << " " << t;
        }
        const CMatrix start = dirMatrixOf(squad(keys[i], keys[i + 1], ctrl[i], ctrl[i + 1], 0));
        const CMatrix end = dirMatrixOf(squad(keys[i], keys[i + 1], ctrl[i], ctrl[i + 1], 1));
        EXPECT_TRUE(start.isEqualToWithinTolerance(dirMatrixOf(keys[i]), 1e-5f)) << i;
        EXPECT_TRUE(end.isEqualToWithinTolerance(dirMatrixOf(keys[i + 1]), 1e-5f)) << i;
    }
    // The hold a, a, a stays on a throughout its first interval.
    for (int f = 0; f <= 10; ++f) {
        const CQuat q = squad(keys[0], keys[1], ctrl[0], ctrl[1], float(f) / 10.0f);
        EXPECT_TRUE(dirMatrixOf(q).isEqualToWithinTolerance(dirMatrixOf(a), 1e-5f)) << f;
    }
}

// A prop eased toward a scaled, turned and moved pose by tweening its
// transform toward the goal a little every frame: it must arrive with the
// goal's rotation, scale and position and never pass through a bad matrix.
TEST(RotationFlow, TransformTweenedTowardGoalEveryFrame)
{
    CXForm x;
    x.setupLocalToParent(CVector(0, 0, 0), CEulerAngles(0.0f, 3.0f, 0.0f));
    CXForm goal;
    goal.setupLocalToParent(CVector(10, 2, -4), CEulerAngles(0.3f, -3.0f, 0.2f));
    CXForm scale;
    scale.setupScale(2.5f);
    goal = scale * goal;
    for (int frame = 0; frame < 2000; ++frame) {
        x = xformTween(x, goal, 0.02f);
        ASSERT_TRUE(isFiniteXForm(x)) << frame;
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(xformRow(x, i).length(), 2.5f, 1e-3f) << i;
    for (int i = 0; i < 4; ++i)
        expectVectorNear(xformRow(x, i), xformRow(goal, i), 2e-3f);
}

// An actor shrinking away: its scale is lagged toward 0 every frame and its
// transform inverted every frame (to take points into its local space). While
// the block's determinant is not zero the inverse must be finite and undo the
// transform; the fatal report is kept for an exactly zero determinant.
TEST(RotationFlow, InverseOfShrinkingTransformStaysFinite)
{
    CXForm turn;
    turn.setupLocalToParent(CVector(4, 0, 1), CEulerAngles(0.0f, 0.7f, 0.0f));
    float s = 1.0f;
    int inverted = 0;
    for (int frame = 0; frame < 400; ++frame) {
        s = lag(0.0f, 5.0f, s, 1.0f / 60.0f);
        CXForm scale;
        scale.setupScale(s);
        const CXForm x = scale * turn;
        float block[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                block[i][j] = x.m[i][j];
        const float det = block[0][0] * (block[1][1] * block[2][2] - block[1][2] * block[2][1]) -
                          block[0][1] * (block[1][0] * block[2][2] - block[1][2] * block[2][0]) +
                          block[0][2] * (block[1][0] * block[2][1] - block[1][1] * block[2][0]);
        if (det == 0.0f)
            break;
        ++inverted;
        const CXForm inv = inverse(x);
        ASSERT_TRUE(isFiniteXForm(inv)) << "frame " << frame << " scale " << s;
        // The inverse scales by 1/s (a subnormal determinant keeps only a
        // few bits, hence the tolerance).
        EXPECT_NEAR(xformRow(inv, 0).length() * s, 1.0f, 2e-2f) << frame;
        CMatrix dm;
        x.extractDirMatrix_L2P(&dm);
        dm.invert();
        EXPECT_TRUE(std::isfinite(dm.m[0][0]) && std::isfinite(dm.m[0][1]) &&
                    std::isfinite(dm.m[2][2]))
            << frame;
    }
    // The scale went far below the point where 1/det overflows.
    EXPECT_GT(inverted, 300);
    EXPECT_LT(s, 1e-14f);
}
