// Curve primitives: one cubic segment in polynomial form, Bezier arc length
// and the parameter reached at a given length (adaptive subdivision), the
// closest parameter of a segment to a point (branch and bound), and the
// blending of angle keys without jumping across the wrap-around.
//
// A segment runs from t = 0 to t = 1; per axis x(t) = a t^3 + b t^2 + c t + d.
// Everything works on the stack. Subdivision stops at a fixed depth, so a
// tolerance of 0 (or below) ends instead of recursing without bound.
#pragma once

#include "engine/math/vector.h"

class C3DCubicSpline
{
public:
    // coef[axis] = (a, b, c, d) for x, y, z.
    float coef[3][4];

    C3DCubicSpline() = default;

    void setupBezier(const CVector& P0, const CVector& P1, const CVector& P2, const CVector& P3);
    // Note the order: both tangents (dP/dt at the ends) come before the end.
    void setupHermite(const CVector& start, const CVector& startTangent, const CVector& endTangent,
                      const CVector& end);
    void extractBezier(CVector* P0, CVector* P1, CVector* P2, CVector* P3) const;
    float approxLength(float tolerance) const;
    CVector evaluate(float t) const;

    // Searches [t0, t1] (P0..P3: this segment's control points over that
    // interval) for the point nearest to `point` that beats bestDistSq;
    // returns its parameter and lowers bestDistSq, or -1 when none beat it.
    float findClosestTimeOnSegment(const CVector& point, float& bestDistSq, const CVector& P0,
                                   const CVector& P1, const CVector& P2, const CVector& P3,
                                   float t0, float t1, float tolerance) const;
};

float approxBezierLength(const CVector& P0, const CVector& P1, const CVector& P2,
                         const CVector& P3, float tolerance);
// True with the parameter where the arc length from P0 reaches `length`;
// false with the whole curve's approximate length when it is shorter.
bool approxBezierParamForLength(const CVector& P0, const CVector& P1, const CVector& P2,
                                const CVector& P3, float length, float* out, float tolerance);

// The four basis weights of a four-key spline at some parameter.
class CSpline
{
public:
    float w0, w1, w2, w3;

    // Blends four angle keys after unwrapping each by at most one turn
    // toward its neighbour.
    float angleRadians(float k0, float k1, float k2, float k3) const;
};
