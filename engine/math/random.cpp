// Draws from the shared generator.
#include "engine/math/random.h"

#include <cstdint>
#include <limits>

#include "engine/math/math_consts.h"
#include "engine/math/quat.h"
#include "engine/math/xform.h"

uint32_t gRandomNumber = 0;

int iRand(int min, int max)
{
    const float r = randomUnit();
    // The range is taken in 64 bits and the float result truncated in 64
    // bits: ranges wider than an int, and results at the top of a range
    // ending at INT_MAX, are then clamped rather than overflowing.
    const float range = float(int64_t(max) - int64_t(min));
    const int64_t value = int64_t(float(min) + (range + 0.99999f) * r);
    if (value < min)
        return min;
    if (value > max)
        return max;
    return int(value);
}

int randChoice(int n, const float* weights)
{
    int chosen = 0;
    if (n < 2)
        return 0;
    float sum = weights[0];
    for (int i = 1; i < n; ++i) {
        if (weights[i] <= 0.0f)
            continue;
        sum += weights[i];
        if (randomUnit() < weights[i] / sum)
            chosen = i;
    }
    return chosen;
}

CVector perturbVector(const CVector& v, float maxAngle)
{
    if (maxAngle <= 0.0f)
        return v;
    const float u1 = randomSigned();
    const float u2 = randomSigned();
    const float u3 = randomSigned();
    CVector axis = CVector(u1, u2, u3).crossProduct(v);
    axis.normalize();
    const float angle = maxAngle * randomUnit();
    CXForm rot;
    rot.setRotationFromQuat(quatRotAxis(angle, axis));
    return rot.rotate(v);
}

CVector perturbVector(const CVector& v, float pitchRange, float headingRange)
{
    const float headingOffset = headingRange * randomSigned();
    const float pitchOffset = pitchRange * randomSigned();
    const float s1 = fsin(headingOffset), c1 = fcos(headingOffset);
    const float s2 = fsin(pitchOffset), c2 = fcos(pitchOffset);
    // Vertical: no heading to turn from. A horizontal part whose square is
    // below the normal float range (under 1e-19) counts as vertical too:
    // dividing by its root would give infinities or a wrong length.
    const float hSq = v.x * v.x + v.z * v.z;
    if (hSq < std::numeric_limits<float>::min())
        return CVector(s1 * v.y * s2, v.y * c2, c1 * v.y * s2);
    const float h = sqrtfWii(hSq);
    const float k = c2 + v.y * s2 / h;
    return CVector(k * (v.x * c1 + v.z * s1), v.y * c2 - h * s2, k * (v.z * c1 - v.x * s1));
}
