/*
 * Computes squared distances among points, segments and triangles by minimising a quadratic and
 * clamping its parameters to the shapes. The triangle-segment test builds on the others: it looks
 * for a crossing first, then takes the smallest of the segment-to-edge distances and the
 * point-to-triangle distances at the segment's ends, and turns an edge parameter back into s and
 * t. No state is kept between calls. Results are squared, so a caller comparing with a radius must
 * square that too, and a negative result from a triangle test means a degenerate triangle, not a
 * near one.
 */
#include "engine/collide/distances.h"

#include <cmath>

#include "engine/collide/collide_constants.h"

namespace {

inline void setOut(float* out, float value)
{
    if (out)
        *out = value;
}

// Squared distance of x to the point P0 + s*E0 + t*E1.
float triPointDistSq(const CVector& p0, const CVector& e0, const CVector& e1, float s, float t,
                     const CVector& x)
{
    return (p0 + e0 * s + e1 * t - x).lengthSq();
}

} // namespace

// Projects x onto the segment's line and divides only once both ends are ruled out, so a
// zero-length segment, where e is 0, leaves by the first test. With D = (2, 0, 0) and w = (1, 3,
// 0), e is 2 and dd is 4, so u is 0.5 and the result is 9.
float dt2SGPT(const float* p, const float* d, const float* x, float* u)
{
    const CVector P = loadVec(p), D = loadVec(d), X = loadVec(x);
    const CVector w = X - P;
    const float e = w * D;
    if (e <= 0.0f) {
        setOut(u, 0.0f);
        return w.lengthSq();
    }
    const float dd = D.lengthSq();
    if (e >= dd) {
        setOut(u, 1.0f);
        return (w - D).lengthSq();
    }
    const float param = e / dd;
    setOut(u, param);
    return (w - D * param).lengthSq();
}

float dt2SGSG(const float* pA, const float* dA, const float* pB, const float* dB, float* uOut, float* wOut)
{
    const CVector PA = loadVec(pA), DA = loadVec(dA), PB = loadVec(pB), DB = loadVec(dB);
    const float a = DA.lengthSq();
    const float c = DB.lengthSq();
    const float b = DA * DB;
    const CVector e = PB - PA;
    const float eA = e * DA;
    const float eB = e * DB;
    const float det = a * c - b * b;
    float u, w;
    // Relative to both lengths, so this really tests the angle: det / (a * c) is the squared sine
    // between the segments. The comparison is strict, so a zero-length segment, with 0 on both
    // sides, takes the parallel branch instead of dividing by its length.
    if (det > kCollideEpsilon * a * c) {
        // Unconstrained solution of u*a - w*b = eA, u*b - w*c = eB, then
        // clamped edge by edge, each clamp re-solving the other parameter.
        u = (eA * c - b * eB) / det;
        if (u < 0.0f)
            u = 0.0f;
        else if (u > 1.0f)
            u = 1.0f;
        w = (b * u - eB) / c;
        if (w < 0.0f) {
            w = 0.0f;
            u = eA / a;
            if (u < 0.0f)
                u = 0.0f;
            else if (u > 1.0f)
                u = 1.0f;
        } else if (w > 1.0f) {
            w = 1.0f;
            // With w fixed at 1 the first equation becomes u*a = eA + b; with w at 0 above it is
            // u*a = eA.
            u = (b + eA) / a;
            if (u < 0.0f)
                u = 0.0f;
            else if (u > 1.0f)
                u = 1.0f;
        }
    } else {
        // Parallel: try the candidate pairs in a fixed order; the first of
        // equal distances wins.
        float best = kCollideFloatMax;
        u = 0.0f;
        w = 0.0f;
        auto tryPair = [&](float cu, float cw) {
            const float dist = ((PB + DB * cw) - (PA + DA * cu)).lengthSq();
            if (dist < best) {
                best = dist;
                u = cu;
                w = cw;
            }
        };
        // For segments pointing the same way, the ends that face each other across a gap are a
        // start and an end; for opposite directions they are two starts or two ends.
        if (b >= 0.0f) {
            if (eB <= -c || eA < 0.0f)
                tryPair(0.0f, 1.0f);
            if (eA > a || b < eB)
                tryPair(1.0f, 0.0f);
        } else {
            if (b - eB > c || eA > a - b)
                tryPair(1.0f, 1.0f);
            if (eA < 0.0f || eB > 0.0f)
                tryPair(0.0f, 0.0f);
        }
        // The remaining pairs drop an end of one segment onto the other, if the foot lies within
        // it. For A from 0 to 4 and B from 1 to 3 on parallel lines, a = 16, b = 8, c = 4, eA = 4
        // and eB = 2: B's start gives (0.25, 0), B's end gives (0.75, 1) at the same distance, and
        // the first stays.
        if (c > 0.0f && -c <= eB && eB <= 0.0f)
            tryPair(0.0f, -eB / c);
        if (c > 0.0f && eB <= b && b <= eB + c)
            tryPair(1.0f, (b - eB) / c);
        if (a > 0.0f && 0.0f <= eA && eA <= a)
            tryPair(eA / a, 0.0f);
        if (a > 0.0f && -b <= eA && eA <= a - b)
            tryPair((eA + b) / a, 1.0f);
        if (best == kCollideFloatMax)
            tryPair(0.0f, 0.0f);
    }
    setOut(uOut, u);
    setOut(wOut, w);
    return ((PB + DB * w) - (PA + DA * u)).lengthSq();
}

float dt2TRPT(const SCollisionTri& tri, const float* x, float* sOut, float* tOut)
{
    const CVector P0 = tri.vertex(0);
    const CVector X = loadVec(x);
    const float toStart = (X - P0).lengthSq();
    // Comes before the degenerate test, so a point on the first vertex gets its distance even from
    // a triangle without area.
    if (toStart <= kCollideEpsilon) {
        setOut(sOut, 0.0f);
        setOut(tOut, 0.0f);
        return toStart;
    }
    const CVector E0 = tri.vertex(1) - P0;
    const CVector E1 = tri.vertex(2) - P0;
    const float a = E0.lengthSq();
    const float b = E0 * E1;
    const float c = E1.lengthSq();
    const float det = a * c - b * b;
    if (a <= kCollideEpsilon || c <= kCollideEpsilon || std::fabs(det) <= kCollideEpsilon)
        return -kCollideFloatMax;
    // D runs from the point to P0, so a negative d or e means the point lies ahead of P0 along
    // that edge.
    const CVector D = P0 - X;
    const float d = E0 * D;
    const float e = E1 * D;
    // Both are still scaled by det. The region tests compare with det instead of 1, and only the
    // interior case has to divide by it.
    float s = b * e - c * d;
    float t = b * d - a * e;

    if (s + t <= det) {
        if (s < 0.0f) {
            if (t < 0.0f && d < 0.0f) {
                // Below both edges, nearest along E0.
                t = 0.0f;
                s = (-d >= a) ? 1.0f : -d / a;
            } else {
                s = 0.0f;
                t = (e >= 0.0f) ? 0.0f : ((-e >= c) ? 1.0f : -e / c);
            }
        } else if (t < 0.0f) {
            t = 0.0f;
            s = (d >= 0.0f) ? 0.0f : ((-d >= a) ? 1.0f : -d / a);
        } else {
            const float inv = 1.0f / det;
            s *= inv;
            t *= inv;
        }
    } else {
        // Beyond the P1-P2 edge and also outside s = 0, so either edge may hold the nearest point.
        // tmp1 > tmp0 means the distance shrinks on leaving P2 towards P1, which selects the
        // slanted edge. The t < 0 case below mirrors this from P1.
        if (s < 0.0f) {
            const float tmp0 = b + d;
            const float tmp1 = c + e;
            if (tmp1 > tmp0) {
                const float numer = tmp1 - tmp0;
                const float denom = a - 2.0f * b + c;
                if (numer >= denom) {
                    s = 1.0f;
                    t = 0.0f;
                } else {
                    s = numer / denom;
                    t = 1.0f - s;
                }
            } else {
                s = 0.0f;
                t = (tmp1 <= 0.0f) ? 1.0f : ((e >= 0.0f) ? 0.0f : -e / c);
            }
        } else if (t < 0.0f) {
            const float tmp0 = b + e;
            const float tmp1 = a + d;
            if (tmp1 > tmp0) {
                const float numer = tmp1 - tmp0;
                const float denom = a - 2.0f * b + c;
                if (numer >= denom) {
                    t = 1.0f;
                    s = 0.0f;
                } else {
                    t = numer / denom;
                    s = 1.0f - t;
                }
            } else {
                t = 0.0f;
                s = (tmp1 <= 0.0f) ? 1.0f : ((d >= 0.0f) ? 0.0f : -d / a);
            }
        } else {
            // Minimises along s + t = 1, where denom is the squared length of P1-P2. With unit
            // edges at a right angle and the point at (1, 1), numer is 1 and denom 2, so s = t =
            // 0.5.
            const float numer = (c + e) - (b + d);
            if (numer <= 0.0f) {
                s = 0.0f;
            } else {
                const float denom = a - 2.0f * b + c;
                s = (numer >= denom) ? 1.0f : numer / denom;
            }
            t = 1.0f - s;
        }
    }
    setOut(sOut, s);
    setOut(tOut, t);
    return triPointDistSq(P0, E0, E1, s, t, X);
}

float dt2TRSG(const SCollisionTri& tri, const float* p, const float* d, float* sOut, float* tOut, float* uOut)
{
    const CVector P = loadVec(p), D = loadVec(d);
    if (D.lengthSq() <= kCollideEpsilon) {
        setOut(uOut, 0.0f);
        return dt2TRPT(tri, p, sOut, tOut);
    }
    const CVector P0 = tri.vertex(0), P1 = tri.vertex(1), P2 = tri.vertex(2);
    const CVector E0 = P1 - P0;
    const CVector E1 = P2 - P0;
    const float aa = E0.lengthSq();
    const float cc = E1.lengthSq();
    const float bb = E0 * E1;
    if (aa <= kCollideEpsilon || cc <= kCollideEpsilon || std::fabs(aa * cc - bb * bb) <= kCollideEpsilon)
        return -kCollideFloatMax;
    const CVector w = P - P0;
    const float toStart = w.lengthSq();
    if (toStart <= kCollideEpsilon) {
        setOut(sOut, 0.0f);
        setOut(tOut, 0.0f);
        setOut(uOut, 0.0f);
        return toStart;
    }

    // Does the segment's line cross the triangle?
    {
        // Solves for the crossing by Cramer's rule, with a and b being s and t times det, so they
        // are range-checked before any division. The two sign cases accept a segment from either
        // side; one parallel to the plane has det near 0 and goes on to the edge tests.
        const CVector q = D.crossProduct(E1);
        const float det = E0 * q;
        const float a = w * q;
        const CVector r = w.crossProduct(E0);
        const float b = D * r;
        const bool crosses = (det > kCollideEpsilon && a >= 0.0f && a <= det && b >= 0.0f && a + b <= det) ||
                             (det < -kCollideEpsilon && a <= 0.0f && a >= det && b <= 0.0f && a + b >= det);
        if (crosses) {
            const float u = (E1 * r) / det;
            if (u >= 0.0f && u <= 1.0f) {
                setOut(sOut, a / det);
                setOut(tOut, b / det);
                setOut(uOut, u);
                return 0.0f;
            }
        }
    }

    // Otherwise the nearest of the edges (those the segment reaches beyond)
    // and the segment's ends that lie over the triangle.
    const CVector n = tri.normal();
    // In-plane vectors square to each edge. Positive products count as inside below, which relies
    // on the normal following the P0, P1, P2 winding.
    const CVector edgeIn[3] = {n.crossProduct(P1 - P0), n.crossProduct(P2 - P1), n.crossProduct(P0 - P2)};
    const CVector edgeBase[3] = {P0, P1, P0};
    const CVector ends[2] = {P, P + D};
    float inside[2][3];
    for (int e = 0; e < 2; e++)
        for (int k = 0; k < 3; k++)
            inside[e][k] = edgeIn[k] * (ends[e] - edgeBase[k]);

    float best = kCollideFloatMax;
    float bestS = 0.0f, bestT = 0.0f, bestU = 0.0f;
    const CVector edgeStart[3] = {P0, P1, P0};
    const CVector edgeDir[3] = {E0, P2 - P1, E1};
    for (int k = 0; k < 3; k++) {
        // Skipped only when both ends are inside this edge by more than the epsilon. If all three
        // edges are skipped, both ends pass the test further down, so a candidate remains.
        if (!(inside[0][k] <= kCollideEpsilon || inside[1][k] <= kCollideEpsilon))
            continue;
        float ps[3], pd[3], es[3], ed[3];
        storeVec(ps, P);
        storeVec(pd, D);
        storeVec(es, edgeStart[k]);
        storeVec(ed, edgeDir[k]);
        float u = 0.0f, lambda = 0.0f;
        const float dist = dt2SGSG(ps, pd, es, ed, &u, &lambda);
        if (dist < best) {
            best = dist;
            bestU = u;
            if (k == 0) {
                bestS = lambda;
                bestT = 0.0f;
            } else if (k == 1) {
                // This edge starts at P1, so lambda = 0.25 is the triangle point s = 0.75, t =
                // 0.25.
                bestS = 1.0f - lambda;
                bestT = lambda;
            } else {
                bestS = 0.0f;
                bestT = lambda;
            }
        }
    }
    for (int e = 0; e < 2; e++) {
        if (!(inside[e][0] > -kCollideEpsilon && inside[e][1] > -kCollideEpsilon && inside[e][2] > -kCollideEpsilon))
            continue;
        float x[3];
        storeVec(x, ends[e]);
        float s = 0.0f, t = 0.0f;
        const float dist = dt2TRPT(tri, x, &s, &t);
        // The degenerate answer is negative and would otherwise win as the smallest. On a tie the
        // edge result stays.
        if (dist >= 0.0f && dist < best) {
            best = dist;
            bestS = s;
            bestT = t;
            bestU = e == 0 ? 0.0f : 1.0f;
        }
    }
    setOut(sOut, bestS);
    setOut(tOut, bestT);
    setOut(uOut, bestU);
    return best;
}
