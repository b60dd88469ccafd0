// Free maths helpers: angle wrapping and clamping, smoothing toward a target,
// direction and orientation conversions, ballistic launch velocities and the
// best-fitting oriented box of a point set. Conventions are those of the
// transforms: row vectors, +Y up, radians; gravity acts along -Y.
// The random draws live in random.h, 4x4 arrays in matrix4x4.h, half floats
// in half_float.h.
#pragma once

#include <cstdint>

#include "engine/math/dirmat.h"
#include "engine/math/euler_angles.h"
#include "engine/math/vector.h"

class CBoundingBox3D;

// Angles.
float wrapPi(float value);                    // into [-pi, pi]
CEulerAngles wrapPi(const CEulerAngles& e);   // each angle
float wrap2Pi(float a);                       // into [0, 2 pi]
float clampAngularDisplacement(float a, float limit);
// Positions that drift through a box: above high loses (high - low), then
// below low gains it, once each (a step of up to one extent comes back in
// at the other side).
inline float wrapIntoRange(float value, float low, float high)
{
    const float extent = high - low;
    if (value > high)
        value -= extent;
    if (value < low)
        value += extent;
    return value;
}
// Truncates toward zero; NaN gives 0 and values beyond the int32 range the
// nearest end of it (a plain conversion of those is undefined).
inline int32_t truncateToInt32(double value)
{
    if (!(value == value))
        return 0;
    if (value >= 2147483648.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return int32_t(value);
}
// Every float is a double exactly, so the double version decides alike.
inline int32_t truncateToInt32(float value) { return truncateToInt32(double(value)); }
inline bool isBetween(float lo, float v, float hi) { return lo <= v && v <= hi; }
inline bool isBetween(float v, float r) { return -r <= v && v <= r; }
bool isWithinTolerance(const CVector& a, const CVector& b, float tol);

// Smoothing.
float lag(float target, float rate, float current, float dt);
CEulerAngles lagGracefully(CEulerAngles current, CEulerAngles target, float maxSpeed, float dt,
                           float fraction);

// Directions.
CVector orient2Delta(const CEulerAngles& e);
CEulerAngles delta2Orient(const CVector& d);
CVector vectorPerpendicularTo(const CVector& v); // not normalised
CVector computeNormal(const CVector& a, const CVector& b, const CVector& c);

// Launch velocities (gravity a positive magnitude along -Y).
CVector calcLaunchVelocity(const CVector& launchPos, const CVector& targetPos, float flightTime,
                           float gravity);
CVector calcLaunchVelocityElevationLimit(const CVector& launchPos, const CVector& targetPos,
                                         float minElev, float maxElev);

// A small-volume oriented box around count points read every stride bytes:
// box in body space, orient the body-to-world direction matrix.
void findBestOrientedBoundingBox(int count, const void* points, int stride, CBoundingBox3D* box,
                                 CMatrix* orient);
