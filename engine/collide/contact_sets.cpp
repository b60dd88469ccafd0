/*
 * Finds where segments and triangles touch, and when a moving point crosses a tube's surface. The
 * segment and triangle entry points first test for parallel input, because the general solutions
 * divide by a quantity that vanishes there, and send it to a clipping path. The list functions
 * clear the list before adding points, so an empty list afterwards means no contact was found.
 * contactTubeLn stands apart: it solves a quadratic and hands back two times instead of points.
 */
#include "engine/collide/contact_sets.h"

#include <cmath>

#include "engine/collide/clip.h"
#include "engine/collide/collide_constants.h"

namespace {
// Tubes shorter than this (10 * 2^-23) have no usable axis.
const float kTubeMinHalfLength = 1.1920929e-06f;
}

void contactSgSg(SCollidePointList& list, const SBaseSeg& a, const SBaseSeg& b)
{
    const CVector dA = loadVec(a.d), dB = loadVec(b.d);
    const CVector c = dA.crossProduct(dB);
    // This compares the squared sine of the angle with epsilon. The equality matters: a segment of
    // zero length makes both sides 0 and must take the parallel path.
    if (c.lengthSq() <= kCollideEpsilon * dA.lengthSq() * dB.lengthSq())
        contactColinearSgSg(list, a, b);
    else
        contactSgPln(list, a, b, c);
}

void contactColinearSgSg(SCollidePointList& list, const SBaseSeg& a, const SBaseSeg& b)
{
    const CVector zero(0.0f, 0.0f, 0.0f);
    const CVector pA = loadVec(a.p), dA = loadVec(a.d);
    const CVector pB = loadVec(b.p), dB = loadVec(b.d);
    list.clear();
    list.addPoint(pA, zero);
    list.addPoint(pA + dA, zero);
    // Keep the part beyond B's start, then the part before B's end.
    clipPolyPln(list, b.d, dB * pB);
    if (list.count > 0) {
        float back[3];
        storeVec(back, -dB);
        // The same test with both sides negated, moved to B's far end. On one axis, with B
        // starting at 2 and d = 3, the two planes keep 3x >= 6 and -3x >= -15, that is 2 to 5.
        clipPolyPln(list, back, -(dB * pB) - dB.lengthSq());
    }
}

void contactSgPln(SCollidePointList& list, const SBaseSeg& a, const SBaseSeg& b, const CVector& c)
{
    list.clear();
    const CVector pA = loadVec(a.p), dA = loadVec(a.d);
    const CVector pB = loadVec(b.p), dB = loadVec(b.d);
    const CVector m = c.crossProduct(dA);
    const float denom = m * dB;
    if (std::fabs(denom) < kCollideEpsilon)
        return;
    // Solves m * (pB + dB * lambda) = m * pA. lambda is not limited to 0..1, so the point may lie
    // beyond B's ends, and A's extent is not looked at either.
    const float lambda = (m * pA - m * pB) / denom;
    CVector normal(0.0f, 0.0f, 0.0f);
    const float cSq = c.lengthSq();
    if (cSq > 0.0f)
        normal = c * (1.0f / sqrtfWii(cSq));
    list.addPoint(pB + dB * lambda, normal);
}

void contactTriTri(SCollidePointList& list, const SEdgeTri& a, const SEdgeTri& b)
{
    const CVector nA = a.tri.normal(), nB = b.tri.normal();
    if (nA.crossProduct(nB).lengthSq() < kCollideEpsilon * nA.lengthSq() * nB.lengthSq()) {
        // Parallel planes: B's outline clipped to A's prism.
        list.clear();
        for (int i = 0; i < 3; i++)
            list.addPoint(b.tri.vertex(i), nB);
        clipTri(list, a);
        return;
    }
    contactNonCoplanarTriTri(list, a, b);
}

void contactNonCoplanarTriTri(SCollidePointList& list, const SEdgeTri& a, const SEdgeTri& b)
{
    list.clear();
    const CVector nA = a.tri.normal(), nB = b.tri.normal();
    float axis[3];
    storeVec(axis, nA);
    SContactConfig cfg;
    getTriConfig(cfg, b.tri, axis);
    const float d = nA * a.tri.vertex(0);
    const int lo = cfg.index[0], mid = cfg.index[1], hi = cfg.index[2];
    // A's plane touches B at its lowest vertex alone. If the middle vertex is in the plane too, a
    // whole edge lies there and the code further down returns both of its ends.
    if (d == cfg.low && d != cfg.middle) {
        list.addPoint(b.tri.vertex(lo), -nA);
        return;
    }
    if (d == cfg.high && d != cfg.middle) {
        list.addPoint(b.tri.vertex(hi), -nA);
        return;
    }
    // The segment where A's plane crosses B: from the vertex alone on its
    // side along B's two edges. A middle vertex lying in the plane is itself
    // one end; the other lies on the edge between the lowest and highest.
    auto crossing = [&](int from, int to) {
        const CVector pf = b.tri.vertex(from), pt = b.tri.vertex(to);
        const float hf = nA * pf, ht = nA * pt;
        // f is the share of the edge at which the plane is reached: heights -1 and 3 with d = 0
        // give 0.25. The caller must know that the plane crosses B, since otherwise f leaves 0..1.
        const float f = (ht != hf) ? (d - hf) / (ht - hf) : 0.0f;
        return pf + (pt - pf) * f;
    };
    if (d == cfg.middle) {
        list.addPoint(b.tri.vertex(mid), nB);
        list.addPoint(crossing(lo, hi), nB);
    } else if (cfg.middle >= d) {
        list.addPoint(crossing(lo, mid), nB);
        list.addPoint(crossing(lo, hi), nB);
    } else {
        list.addPoint(crossing(hi, lo), nB);
        list.addPoint(crossing(hi, mid), nB);
    }
    clipTri(list, a);
}

// With the parts along the axis removed, the distance condition becomes A*t*t + 2*B*t + C = 0. A
// point 5 from the axis, closing at 10 on a combined radius of 1, has A = 100, B = -50, C = 24 and
// q = 20, giving 0.4 and 0.6.
bool contactTubeLn(const SCollisionTube& tube, float r, const float* p, const float* v, float& t0, float& t1)
{
    if (tube.halfLength <= kTubeMinHalfLength || r < 0.0f)
        return false;
    const CVector a = tube.axis;
    const CVector V = loadVec(v);
    const CVector vPerp = V - a * (V * a);
    const float A = vPerp.lengthSq();
    if (A <= kCollideEpsilon)
        return false;
    const CVector w = loadVec(p) - tube.pointA;
    const CVector wPerp = w - a * (w * a);
    const float B = wPerp * vPerp;
    const float R = tube.radius + r;
    const float C = wPerp.lengthSq() - R * R;
    const float D = 4.0f * (B * B - A * C);
    if (D < 0.0f)
        return false;
    const float q = sqrtfWii(D);
    const float k = 1.0f / (2.0f * A);
    t0 = k * (q - 2.0f * B);
    // The point just grazes the surface and there is a single time. t1 gets a huge negative value,
    // so t0 <= t1 does not hold in this case and a caller falling back on t1 rejects it.
    if (q < kCollideEpsilon) {
        t1 = -kCollideFloatMax;
        return true;
    }
    const float tb = -k * (2.0f * B + q);
    if (tb < t0) {
        t1 = t0;
        t0 = tb;
    } else {
        t1 = tb;
    }
    return true;
}
