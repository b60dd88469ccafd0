// Angle wrapping, smoothing, direction conversions, launch velocities and the
// oriented box fit.
#include "engine/math/mathutil.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "engine/math/box3d.h"
#include "engine/math/math_consts.h"

// Brings angles into range, eases values toward targets and turns directions, flights and point
// sets into angles, velocities and boxes. The one-angle wrapPi serves both its three-angle
// overload and clampAngularDisplacement. The elevation-limited launch calls calcLaunchVelocity
// with one trial flight time after another until the shot fits, and the box fit scores a grid of
// trial orientations. No state is kept between calls, so the functions can be used in any order.
float wrapPi(float value)
{
    if (std::fabs(value) > kPi) {
        const float shifted = value + kPi;
        // Shifting by pi lets floor count whole turns: 4.0 shifts to 7.1416, one turn comes off,
        // and the result is -2.2832.
        const float wrapped = shifted - kTwoPi * std::floor(shifted * 0.15915494f) - kPi;
        if (wrapped >= -kPi && wrapped <= kPi)
            return wrapped;
        // A value so large that the float steps above are coarser than a
        // turn: the exact remainder, held to the range.
        const float exact = float(std::remainder(double(value), double(kTwoPi)));
        return exact > kPi ? kPi : exact < -kPi ? -kPi : exact;
    }
    // NaN also leaves here unchanged, because its comparison above is false.
    return value;
}

CEulerAngles wrapPi(const CEulerAngles& e)
{
    return CEulerAngles(wrapPi(e.pitch), wrapPi(e.heading), wrapPi(e.bank));
}

float wrap2Pi(float a)
{
    // Truncation leaves r with the sign of a, so negative angles need the turn added below: -1
    // gives n = 0, r = -1 and finally 5.2832.
    const float n = std::trunc(a / kTwoPi);
    float r = a - kTwoPi * n;
    if (r > kTwoPi)
        r -= kTwoPi;
    else if (r < 0.0f)
        r += kTwoPi;
    return r;
}

float clampAngularDisplacement(float a, float limit)
{
    // Tested before wrapping, so with a limit above pi an angle of 4 can stay 4. Beyond the limit
    // the short way round counts: 6 with limit 0.5 wraps to -0.2832 and is returned as that.
    if (std::fabs(a) <= limit)
        return a;
    a = wrapPi(a);
    if (a > limit)
        return limit;
    if (a < -limit)
        return -limit;
    return a;
}

bool isWithinTolerance(const CVector& a, const CVector& b, float tol)
{
    return isBetween(b.x - tol, a.x, b.x + tol) && isBetween(b.y - tol, a.y, b.y + tol) &&
           isBetween(b.z - tol, a.z, b.z + tol);
}

float lag(float target, float rate, float current, float dt)
{
    // A step of rate * dt at or above 1 would reach or pass the target, so it lands there; a rate
    // of zero or less also snaps to the target.
    if (rate * dt >= 1.0f || rate <= 0.0f)
        return target;
    return current + dt * rate * (target - current);
}

CEulerAngles lagGracefully(CEulerAngles current, CEulerAngles target, float maxSpeed, float dt,
                           float fraction)
{
    const float limit = maxSpeed * dt;
    auto step = [&](float cur, float tgt) {
        // Each angle moves on its own, and the difference is taken without wrapping: going from 3
        // to -3 passes down through 0.
        float s = (tgt - cur) * fraction;
        if (s > limit)
            s = limit;
        else if (s < -limit)
            s = -limit;
        return cur + s;
    };
    return CEulerAngles(step(current.pitch, target.pitch), step(current.heading, target.heading),
                        step(current.bank, target.bank));
}

CVector orient2Delta(const CEulerAngles& e)
{
    // The result has unit length and does not depend on bank, since bank turns about the very axis
    // being computed.
    const float cp = fcos(e.pitch);
    return CVector(fsin(e.heading) * cp, -fsin(e.pitch), fcos(e.heading) * cp);
}

CEulerAngles delta2Orient(const CVector& d)
{
    // A vertical direction has no heading, so 0 is chosen. The zero vector ends here too and gives
    // pitch +pi/2, straight down.
    if (d.x == 0.0f && d.z == 0.0f)
        return CEulerAngles(d.y > 0.0f ? -kHalfPi : kHalfPi, 0.0f, 0.0f);
    return CEulerAngles(fatan2(-d.y, sqrtfWii(d.x * d.x + d.z * d.z)), fatan2(d.x, d.z), 0.0f);
}

CVector vectorPerpendicularTo(const CVector& v)
{
    // Dropping the smallest component and swapping the other two with one sign changed makes the
    // dot product zero, and the result vanishes only if v does: (0, 0, 5) gives (0, -5, 0).
    const float ax = std::fabs(v.x), ay = std::fabs(v.y), az = std::fabs(v.z);
    if (ax <= ay && ax <= az)
        return CVector(0.0f, -v.z, v.y);
    if (ay <= az)
        return CVector(-v.z, 0.0f, v.x);
    return CVector(-v.y, v.x, 0.0f);
}

CVector computeNormal(const CVector& a, const CVector& b, const CVector& c)
{
    CVector n = (b - a).crossProduct(c - a);
    n.normalize();
    return n;
}

CVector calcLaunchVelocity(const CVector& launchPos, const CVector& targetPos, float flightTime,
                           float gravity)
{
    CVector d = targetPos - launchPos;
    // Without a positive flight time there is no speed to derive, so the result is the direction
    // to the target, not a velocity.
    if (flightTime <= 0.0f) {
        d.normalize();
        return d;
    }
    CVector v(0.0f, 0.0f, 0.0f);
    const float h = sqrtfWii(d.x * d.x + d.z * d.z);
    if (h > 0.0f) {
        const float speed = h / flightTime;
        v.x = d.x / h * speed;
        v.z = d.z / h * speed;
    }
    // Solves d.y = v.y * t - g * t * t / 2 for v.y: a level target with t = 2 and g = 32 needs 32
    // upward.
    v.y = d.y / flightTime + 0.5f * gravity * flightTime;
    return v;
}

CVector calcLaunchVelocityElevationLimit(const CVector& launchPos, const CVector& targetPos,
                                         float minElev, float maxElev)
{
    const float kGravity = 32.0f;
    const float kOneDegree = 0.0174533f;
    // With a range wider than a degree, a bracket that has shrunk to 0.5 may be reopened below; a
    // narrower range keeps halving the same bracket.
    const bool wideRange = maxElev - minElev > kOneDegree;
    float t = 1.0f, lo = 1.0f, hi = 10.0f;
    CVector v(0.0f, 0.0f, 0.0f);
    bool searching = true;
    // A longer flight raises the elevation, so this bisects on time. The cap ends searches that
    // cannot succeed, and the last trial is then returned even if it is outside the limits.
    for (int i = 0; i < 100 && searching; ++i) {
        v = calcLaunchVelocity(launchPos, targetPos, t, kGravity);
        const float horizontal = sqrtfWii(v.x * v.x + v.z * v.z);
        float elevation;
        if (v.y == 0.0f)
            elevation = 0.0f;
        else if (horizontal == 0.0f)
            elevation = (v.y < 0.0f) ? -kHalfPi : kHalfPi;
        else
            elevation = fatan2(v.y, horizontal);

        if (elevation < minElev) {
            // Too flat: fly longer.
            lo = t;
            if (hi - t <= 0.5f && wideRange)
                hi = t + 10.0f;
            t = t + (hi - t) * 0.5f;
        } else if (elevation > maxElev) {
            // Too steep: fly shorter.
            hi = t;
            if (t - lo <= 0.5f && wideRange)
                lo = 0.0f;
            t = t - (t - lo) * 0.5f;
        } else if (hi - lo > 0.5f) {
            // Within the limits: look for a faster, flatter shot.
            hi = t;
            // The first trial has t = lo = 1, so a shot already within the limits at one second is
            // taken at once.
            if (t <= lo)
                searching = false;
            else
                t = t - (t - lo) * 0.5f;
        } else {
            searching = false;
        }
    }
    return v;
}

void findBestOrientedBoundingBox(int count, const void* points, int stride, CBoundingBox3D* box,
                                 CMatrix* orient)
{
    orient->identity();
    const unsigned char* base = static_cast<const unsigned char*>(points);
    auto pointAt = [&](int k) {
        float f[3];
        std::memcpy(f, base + std::ptrdiff_t(k) * stride, sizeof f);
        return CVector(f[0], f[1], f[2]);
    };
    if (count < 1) {
        box->empty();
        return;
    }
    if (count == 1) {
        box->setToPoint(pointAt(0));
        return;
    }

    const float kStep = kPi / 12.0f;
    float bestScore = 0.0f;
    bool haveBest = false;
    for (int i = 0; i < 12; ++i) {
        for (int j = 0; j < 12; ++j) {
            CMatrix m;
            // The grid steps by 15 degrees, with i as heading and j as pitch; bank stays 0.
            m.genMatrix(CEulerAngles(float(j) * kStep, float(i) * kStep, 0.0f));
            CBoundingBox3D b;
            b.empty();
            for (int k = 0; k < count; ++k)
                b.add(m.xformI2B(pointAt(k)));
            const CVector size = b.max - b.min;
            // The pitch term prefers the flattest of equal boxes.
            const float score = 10.0f * (size.x + 0.1f) * (size.y + 0.1f) * (size.z + 0.1f) +
                                float(j) * kStep;
            if (!haveBest || score < bestScore) {
                haveBest = true;
                bestScore = score;
                *box = b;
                *orient = m;
            }
        }
    }
}
