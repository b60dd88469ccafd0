// Cubic segments, Bezier lengths, closest points and angle blending.
#include "engine/math/spline.h"

#include "engine/math/box3d.h"
#include "engine/math/math_consts.h"

namespace {

// Deeper pieces are far below float resolution; the cap only matters for
// tolerances of 0 or below, which would otherwise never end.
const int kMaxSubdivision = 16;

// Entries of the closest-point search stack, and a bound on the entries
// examined: a search over [0, 1] stops splitting below 0.0001 and so examines
// at most 2^15 entries; the bound only ends searches over intervals that do
// not match their control points.
const int kSearchStack = 32;
const int kSearchSteps = 65536;

float axis(const CVector& v, int i)
{
    return (i == 0) ? v.x : (i == 1) ? v.y : v.z;
}

// De Casteljau split at 1/2.
void splitBezier(const CVector* p, CVector* left, CVector* right)
{
    const CVector mid = (p[0] + p[1] * 3.0f + p[2] * 3.0f + p[3]) * 0.125f;
    left[0] = p[0];
    left[1] = (p[0] + p[1]) * 0.5f;
    left[2] = (p[0] + p[1] * 2.0f + p[2]) * 0.25f;
    left[3] = mid;
    right[0] = mid;
    right[1] = (p[1] + p[2] * 2.0f + p[3]) * 0.25f;
    right[2] = (p[2] + p[3]) * 0.5f;
    right[3] = p[3];
}

// The chord is never longer than the curve and the control polygon never shorter, so the two
// bracket the true arc length.
void chordAndPolygon(const CVector* p, float* chord, float* polygon)
{
    *chord = distance(p[0], p[3]);
    *polygon = distance(p[0], p[1]) + distance(p[1], p[2]) + distance(p[2], p[3]);
}

// Takes the mean of the two bounds once they differ by less than tolerance, so a piece is off by
// at most half of that. The tolerance is passed down undivided: it applies per piece, and the
// errors of the pieces can add up.
float bezierLength(const CVector* p, float tolerance, int depth)
{
    float chord, polygon;
    chordAndPolygon(p, &chord, &polygon);
    if (chord + tolerance > polygon || depth >= kMaxSubdivision)
        return (chord + polygon) * 0.5f;
    CVector left[4], right[4];
    splitBezier(p, left, right);
    return bezierLength(left, tolerance, depth + 1) + bezierLength(right, tolerance, depth + 1);
}

// *out has two meanings: the parameter within p on true, the length of p on false. The recursion
// relies on the second to know how much the left half used up.
bool bezierParamForLength(const CVector* p, float length, float* out, float tolerance, int depth)
{
    float chord, polygon;
    chordAndPolygon(p, &chord, &polygon);
    if (chord + tolerance >= polygon || depth >= kMaxSubdivision) {
        // Within a flat enough piece, length is taken as proportional to the parameter: 3 along a
        // piece of length 4 gives 0.75.
        const float L = (chord + polygon) * 0.5f;
        if (length > L) {
            *out = L;
            return false;
        }
        *out = (L == 0.0f) ? 0.0f : length / L;
        return true;
    }
    CVector left[4], right[4];
    splitBezier(p, left, right);
    float t;
    if (bezierParamForLength(left, length, &t, tolerance, depth + 1)) {
        *out = 0.5f * t;
        return true;
    }
    // The left half was too short, so t holds its length here. With length 7 and a left half of 4,
    // the right half is searched for 3; a result of 0.5 there becomes 0.75 overall.
    const float leftLength = t;
    if (bezierParamForLength(right, length - leftLength, &t, tolerance, depth + 1)) {
        *out = 0.5f + 0.5f * t;
        return true;
    }
    *out = leftLength + t;
    return false;
}

// A Bezier curve stays inside the hull of its control points, so the distance to this box never
// exceeds the distance to the curve.
CBoundingBox3D controlBox(const CVector* p)
{
    CBoundingBox3D b;
    b.setToPoint(p[0]);
    b.add(p[1]);
    b.add(p[2]);
    b.add(p[3]);
    return b;
}

// A pending piece of the search: its control points, its parameter interval, and a lower bound on
// its squared distance to the point.
struct SSearchEntry
{
    CVector p[4];
    float t0, t1;
    float bound;
};

} // namespace

void C3DCubicSpline::setupBezier(const CVector& P0, const CVector& P1, const CVector& P2,
                                 const CVector& P3)
{
    // Expands the Bernstein form into powers of t. Control values 0, 1, 2, 3 on an axis give (0,
    // 0, 3, 0), that is x(t) = 3t.
    for (int i = 0; i < 3; ++i) {
        const float p0 = axis(P0, i), p1 = axis(P1, i), p2 = axis(P2, i), p3 = axis(P3, i);
        coef[i][0] = -p0 + 3.0f * p1 - 3.0f * p2 + p3;
        coef[i][1] = 3.0f * p0 - 6.0f * p1 + 3.0f * p2;
        coef[i][2] = -3.0f * p0 + 3.0f * p1;
        coef[i][3] = p0;
    }
}

void C3DCubicSpline::setupHermite(const CVector& start, const CVector& startTangent,
                                  const CVector& endTangent, const CVector& end)
{
    // These coefficients give x(0) = s, x'(0) = ts, x(1) = e and x'(1) = te.
    for (int i = 0; i < 3; ++i) {
        const float s = axis(start, i), e = axis(end, i);
        const float ts = axis(startTangent, i), te = axis(endTangent, i);
        coef[i][0] = 2.0f * s - 2.0f * e + ts + te;
        coef[i][1] = -3.0f * s + 3.0f * e - 2.0f * ts - te;
        coef[i][2] = ts;
        coef[i][3] = s;
    }
}

void C3DCubicSpline::extractBezier(CVector* P0, CVector* P1, CVector* P2, CVector* P3) const
{
    // Inverse of setupBezier: (0, 0, 3, 0) gives back 0, 1, 2, 3.
    const float kThird = 1.0f / 3.0f;
    const float kTwoThirds = 2.0f / 3.0f;
    float p[4][3];
    for (int i = 0; i < 3; ++i) {
        const float a = coef[i][0], b = coef[i][1], c = coef[i][2], d = coef[i][3];
        p[0][i] = d;
        p[1][i] = d + c * kThird;
        p[2][i] = d + b * kThird + c * kTwoThirds;
        p[3][i] = a + b + c + d;
    }
    *P0 = CVector(p[0][0], p[0][1], p[0][2]);
    *P1 = CVector(p[1][0], p[1][1], p[1][2]);
    *P2 = CVector(p[2][0], p[2][1], p[2][2]);
    *P3 = CVector(p[3][0], p[3][1], p[3][2]);
}

float C3DCubicSpline::approxLength(float tolerance) const
{
    CVector p[4];
    extractBezier(&p[0], &p[1], &p[2], &p[3]);
    return approxBezierLength(p[0], p[1], p[2], p[3], tolerance);
}

CVector C3DCubicSpline::evaluate(float t) const
{
    float r[3];
    for (int i = 0; i < 3; ++i)
        r[i] = ((coef[i][0] * t + coef[i][1]) * t + coef[i][2]) * t + coef[i][3];
    return CVector(r[0], r[1], r[2]);
}

float C3DCubicSpline::findClosestTimeOnSegment(const CVector& point, float& bestDistSq,
                                               const CVector& P0, const CVector& P1,
                                               const CVector& P2, const CVector& P3, float t0,
                                               float t1, float tolerance) const
{
    SSearchEntry stack[kSearchStack];
    int depth = 0;
    // The bound of -1 keeps the first entry from being pruned, even when bestDistSq comes in as 0.
    stack[depth++] = {{P0, P1, P2, P3}, t0, t1, -1.0f};
    float best = -1.0f;
    const float tolSq = tolerance * tolerance;

    for (int steps = 0; depth > 0 && steps < kSearchSteps; ++steps) {
        const SSearchEntry e = stack[--depth];
        // Tested on popping, since bestDistSq may have dropped after this entry was pushed.
        if (e.bound >= bestDistSq)
            continue;

        // Only interval midpoints are measured, so an end of the segment is approached but not
        // returned exactly. The point comes from coef while the boxes come from P0..P3, so both
        // must describe the same curve.
        const float tm = (e.t0 + e.t1) * 0.5f;
        const float dSq = distanceSq(evaluate(tm), point);
        if (dSq < bestDistSq) {
            bestDistSq = dSq;
            best = tm;
        }
        if (e.t1 - e.t0 < 0.0001f)
            continue;

        SSearchEntry left, right;
        splitBezier(e.p, left.p, right.p);
        const CBoundingBox3D lb = controlBox(left.p), rb = controlBox(right.p);
        // The point at tm lies in both boxes, so dropping the halves costs at most about tolerance
        // in distance.
        if ((lb.max - lb.min).lengthSq() <= tolSq && (rb.max - rb.min).lengthSq() <= tolSq)
            continue;
        if (depth + 2 > kSearchStack)
            continue; // only intervals far wider than a segment get here
        left.t0 = e.t0;
        left.t1 = tm;
        left.bound = lb.distanceSqToPoint(point);
        right.t0 = tm;
        right.t1 = e.t1;
        right.bound = rb.distanceSqToPoint(point);
        // The nearer half goes on top; on a tie the later half does.
        if (distanceSq(rb.center(), point) > distanceSq(lb.center(), point)) {
            // The last entry pushed is popped first. Visiting the nearer half early lowers
            // bestDistSq sooner, so more of the other half is pruned.
            stack[depth++] = right;
            stack[depth++] = left;
        } else {
            stack[depth++] = left;
            stack[depth++] = right;
        }
    }
    return best;
}

float approxBezierLength(const CVector& P0, const CVector& P1, const CVector& P2,
                         const CVector& P3, float tolerance)
{
    const CVector p[4] = {P0, P1, P2, P3};
    return bezierLength(p, tolerance, 0);
}

bool approxBezierParamForLength(const CVector& P0, const CVector& P1, const CVector& P2,
                                const CVector& P3, float length, float* out, float tolerance)
{
    const CVector p[4] = {P0, P1, P2, P3};
    return bezierParamForLength(p, length, out, tolerance, 0);
}

float CSpline::angleRadians(float k0, float k1, float k2, float k3) const
{
    // Shifts by a single turn at most, which is enough when the two keys are less than three half
    // turns apart.
    auto unwrap = [](float k, float ref) {
        if (k < ref - kPi)
            return k + kTwoPi;
        if (k > ref + kPi)
            return k - kTwoPi;
        return k;
    };
    // k1 is the fixed reference, and k2 must be unwrapped before k3 is compared with it. Keys k1 =
    // 3.0, k2 = -3.0, k3 = -2.9 become 3.0, 3.283, 3.383. The blend is not wrapped back, so it can
    // lie outside [-pi, pi].
    k0 = unwrap(k0, k1);
    k2 = unwrap(k2, k1);
    k3 = unwrap(k3, k2);
    return w0 * k0 + w1 * k1 + w2 * k2 + w3 * k3;
}
