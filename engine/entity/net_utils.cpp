/*
 * Tests drift by comparing squared errors with thresholds, so neither test takes a square root,
 * and turns an orientation on by an axis and an angle.
 */
#include "engine/entity/net_utils.h"

#include <algorithm>
#include <cmath>

#include "engine/math/math_consts.h"

namespace NetUtils {

bool shouldUpdatePos(const CVector& P, const CVector& V, float t, const CVector& Q, const CVector& W,
                     float tolerance, float factor)
{
    const CVector predicted = P + V * t;
    const float speedSq = std::min(V.lengthSq(), W.lengthSq());
    return distanceSq(predicted, Q) >= tolerance + speedSq * factor;
}

bool shouldUpdateRot(const CQuat& q, float a, float tolerance, float b)
{
    return q.x * q.x + q.y * q.y + q.z * q.z >= tolerance + a * b;
}

CQuat calcOrientDR(const CQuat& q, const CVector& angularVelocity, float t)
{
    const CVector d = angularVelocity * t;
    float angle = d.length();
    // Also catches a NaN angle: nothing to turn by.
    if (!(angle > 0.0f)) return q;
    const CVector axis = d / angle;
    // Whole turns come off the angle, so 7.0 radians becomes about 0.717. The axis was already
    // divided by the full length.
    if (angle >= kTwoPi) angle -= kTwoPi * std::floor(angle / kTwoPi);
    return q * quatRotAxis(angle, axis);
}

}  // namespace NetUtils
