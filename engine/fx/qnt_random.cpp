/*
 * Turns uniform random draws into Gaussian deviates, unit directions and points in a sphere. The
 * Gaussian function makes two deviates from one accepted pair and parks the second in a file-wide
 * spare, so its result depends on earlier calls. The two vector functions leave that spare alone.
 */
#include "engine/fx/qnt_random.h"

#include <cfloat>
#include <cmath>

#include "engine/math/math_consts.h"
#include "engine/math/random.h"

namespace {
// The largest finite float marks an empty spare.
float gGaussianSpare = FLT_MAX;

float clampTo(float v, float limit)
{
    if (v < -limit)
        return -limit;
    if (v > limit)
        return limit;
    return v;
}
} // namespace

float fRandGaussian(float mean, float deviation, float limit)
{
    if (gGaussianSpare != FLT_MAX) {
        const float spare = gGaussianSpare;
        // The spare is stored unscaled and unclamped, so the call that takes it applies its own
        // mean, deviation and limit.
        gGaussianSpare = FLT_MAX;
        return mean + deviation * clampTo(spare, limit);
    }
    float u, v, s;
    do {
        u = randomSigned();
        v = randomSigned();
        s = u * u + v * v;
    } while (s >= 1.0f);
    if (s <= 0.0f) {
        gGaussianSpare = 0.0f;
        return mean;
    }
    const float f = std::sqrt(-2.0f * std::log(s) / s);
    gGaussianSpare = v * f;
    return mean + deviation * clampTo(u * f, limit);
}

void resetRandGaussianSpare() { gGaussianSpare = FLT_MAX; }

CVector qntRandomDirectionVector()
{
    const float z = randomSigned();
    const float theta = 2.0f * kPi * randomUnit();
    const float rr = 1.0f - z * z;
    const float r = rr > 0.0f ? std::sqrt(rr) : 0.0f;
    return CVector(r * std::cos(theta), r * std::sin(theta), z);
}

CVector qntRandomPointInUnitSphere()
{
    float x = 0.0f, y = 0.0f, z = 0.0f;
    for (int attempt = 0; attempt < 11; ++attempt) {
        x = randomSigned();
        y = randomSigned();
        z = randomSigned();
        if (x * x + y * y + z * z <= 1.0f)
            return CVector(x, y, z);
    }
    // After eleven misses the last x, y and z serve as height, angle and shrink factor; z = 0
    // gives f = 1 - sqrt(0.5), about 0.29.
    const float theta = kPi + kPi * y;
    const float rr = 1.0f - x * x;
    const float r = rr > 0.0f ? std::sqrt(rr) : 0.0f;
    const float q = 0.5f + 0.5f * z;
    const float f = 1.0f - (q > 0.0f ? std::sqrt(q) : 0.0f);
    return CVector(r * f * std::cos(theta), r * f * std::sin(theta), x * f);
}
