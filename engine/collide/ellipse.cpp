/*
 * Works in the ellipse's own axes, where the closest point is (a2*x / (t + a2), b2*y / (t + b2))
 * for a root t of a quartic. Newton's method seeks that root from the start chosen by startMode,
 * and the result is turned back into the caller's frame, still relative to the centre.
 */
#include "engine/collide/ellipse.h"

#include <cmath>

#include "engine/math/fast_sqrt.h"

namespace {
const float kStepTolerance = 4.7683716e-07f;     // 2^-21
const float kConvergedTolerance = 2.3841858e-06f;
const float kPoleTolerance = 1.1920929e-07f;     // 2^-23
const float kTinyLength = 5.877472e-39f;         // 2^-127
const int kMinSteps = 5;
const int kMaxSteps = 25;
}

float distPtEll(const float* point, const SEllipse& e, float* closest, float* normal, int startMode)
{
    const float x = e.axisU[0] * point[0] + e.axisU[1] * point[1];
    const float y = e.axisV[0] * point[0] + e.axisV[1] * point[1];
    const float a2 = e.semiU * e.semiU, b2 = e.semiV * e.semiV;
    const float X = x * x, Y = y * y;
    const bool outside = a2 > 0.0f && b2 > 0.0f && X / a2 + Y / b2 > 1.0f;

    float t;
    if (startMode == 0) {
        // Starts at or beyond the largest root, so the steps descend to it. Semi-axes 2 and 1 with
        // the point (4, 0) start near 8 and settle at t = 4, giving cx = 16 / 8 = 2.
        t = outside ? sqrtfWii((X + Y) * (a2 > b2 ? a2 : b2)) : 0.0f;
    } else {
        const float k = 6.0f;
        const float m = k * (a2 + b2);
        const float D = m * m - 4.0f * k * (4.0f * a2 * b2 + b2 * b2 + a2 * a2 - a2 * X - b2 * Y);
        t = D > 0.0f ? (-m + sqrtfWii(D)) / (2.0f * k) : -m / (2.0f * k);
    }

    // Newton steps on the quartic whose root gives the closest point.
    float step = 0.0f;
    for (int i = 0; i < kMaxSteps; i++) {
        const float ta = t + a2, tb = t + b2;
        const float P = ta * ta * tb * tb - a2 * X * tb * tb - b2 * Y * ta * ta;
        const float dP = 2.0f * (ta * tb * tb + tb * ta * ta - a2 * X * tb - b2 * Y * ta);
        step = dP != 0.0f ? P / dP : 0.0f;
        t -= step;
        if (i + 1 >= kMinSteps && !(std::fabs(step) > kStepTolerance * (1.0f + std::fabs(t))))
            break;
    }

    float cx = x, cy = y, nx = x, ny = y;
    // Near -a2 or -b2 the divisions blow up. Then, or without convergence, the point itself stands
    // as closest, with distance 0 and a normal directed from the centre.
    if (std::fabs(step) <= kConvergedTolerance * (1.0f + std::fabs(t)) && std::fabs(t + a2) >= kPoleTolerance &&
        std::fabs(t + b2) >= kPoleTolerance) {
        cx = a2 * x / (t + a2);
        cy = b2 * y / (t + b2);
        // Dividing by the squared semi-axes gives the ellipse's gradient direction, its outward
        // normal.
        nx = cx / a2;
        ny = cy / b2;
    }
    const float dx = cx - x, dy = cy - y;
    float dist = sqrtfWii(dx * dx + dy * dy);
    if (!outside)
        dist = -dist;
    closest[0] = cx * e.axisU[0] + cy * e.axisV[0];
    closest[1] = cx * e.axisU[1] + cy * e.axisV[1];
    const float len = sqrtfWii(nx * nx + ny * ny);
    if (len > kTinyLength) {
        normal[0] = (nx * e.axisU[0] + ny * e.axisV[0]) / len;
        normal[1] = (nx * e.axisU[1] + ny * e.axisV[1]) / len;
    } else {
        normal[0] = 1.0f;
        normal[1] = 0.0f;
    }
    return dist;
}
