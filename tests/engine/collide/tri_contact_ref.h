// Exact double-precision references for the triangle contact tests: closest
// distances between points, segments and triangles, and a seeded random
// source of shapes. The physics-style query with its contact list is
// SContactQuery of the hull fixtures.
#pragma once

#include <algorithm>
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "engine/collide/collision_info.h"
#include "tests/engine/collide/collide_test_util.h"
#include "tests/engine/collide/hull_test_util.h"

namespace tri_ref {

struct D3 {
    double x, y, z;
    D3() : x(0), y(0), z(0) {}
    D3(double a, double b, double c) : x(a), y(b), z(c) {}
    D3(const CVector& v) : x(v.x), y(v.y), z(v.z) {}
    D3 operator+(const D3& o) const { return D3(x + o.x, y + o.y, z + o.z); }
    D3 operator-(const D3& o) const { return D3(x - o.x, y - o.y, z - o.z); }
    D3 operator*(double s) const { return D3(x * s, y * s, z * s); }
    double dot(const D3& o) const { return x * o.x + y * o.y + z * o.z; }
    D3 cross(const D3& o) const { return D3(y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x); }
    double len() const { return std::sqrt(dot(*this)); }
};

inline double clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

inline double pointSegDist(const D3& p, const D3& a, const D3& b)
{
    const D3 d = b - a;
    const double dd = d.dot(d);
    const double u = dd > 0 ? clamp01((p - a).dot(d) / dd) : 0.0;
    return (p - (a + d * u)).len();
}

inline double pointTriDist(const D3& p, const D3& a, const D3& b, const D3& c)
{
    const D3 n = (b - a).cross(c - a);
    const double nn = n.dot(n);
    if (nn > 0) {
        const double h = (p - a).dot(n) / nn;
        const D3 q = p - n * h;
        const bool in = (b - a).cross(q - a).dot(n) >= 0 && (c - b).cross(q - b).dot(n) >= 0 &&
                        (a - c).cross(q - c).dot(n) >= 0;
        if (in)
            return std::fabs(h) * std::sqrt(nn);
    }
    return std::min(pointSegDist(p, a, b), std::min(pointSegDist(p, b, c), pointSegDist(p, c, a)));
}

inline double pointTriDist(const CVector& p, const SCollisionTri& t)
{
    return pointTriDist(D3(p), D3(t.vertex(0)), D3(t.vertex(1)), D3(t.vertex(2)));
}

// Closest distance between segments a0-a1 and b0-b1 (clamped closed form).
inline double segSegDist(const D3& a0, const D3& a1, const D3& b0, const D3& b1)
{
    const D3 d1 = a1 - a0, d2 = b1 - b0, r = a0 - b0;
    const double a = d1.dot(d1), e = d2.dot(d2), f = d2.dot(r);
    double s = 0, t = 0;
    if (a <= 1e-300 && e <= 1e-300)
        return r.len();
    if (a <= 1e-300) {
        t = clamp01(f / e);
    } else {
        const double c = d1.dot(r);
        if (e <= 1e-300) {
            s = clamp01(-c / a);
        } else {
            const double b = d1.dot(d2), denom = a * e - b * b;
            s = denom > 1e-300 ? clamp01((b * f - c * e) / denom) : 0.0;
            t = (b * s + f) / e;
            if (t < 0) {
                t = 0;
                s = clamp01(-c / a);
            } else if (t > 1) {
                t = 1;
                s = clamp01((b - c) / a);
            }
        }
    }
    return ((a0 + d1 * s) - (b0 + d2 * t)).len();
}

// Segment to triangle: zero when the segment crosses the triangle, else the
// nearest of its ends to the triangle and of it to the triangle's edges.
inline double segTriDist(const CVector& a, const CVector& b, const SCollisionTri& t)
{
    const D3 A(a), B(b), P0(t.vertex(0)), P1(t.vertex(1)), P2(t.vertex(2));
    const D3 n = (P1 - P0).cross(P2 - P0);
    const double ha = (A - P0).dot(n), hb = (B - P0).dot(n);
    if ((ha <= 0 && hb >= 0) || (ha >= 0 && hb <= 0)) {
        if (ha != hb) {
            const D3 x = A + (B - A) * (ha / (ha - hb));
            if ((P1 - P0).cross(x - P0).dot(n) >= 0 && (P2 - P1).cross(x - P1).dot(n) >= 0 &&
                (P0 - P2).cross(x - P2).dot(n) >= 0)
                return 0.0;
        }
    }
    double best = std::min(pointTriDist(A, P0, P1, P2), pointTriDist(B, P0, P1, P2));
    best = std::min(best, segSegDist(A, B, P0, P1));
    best = std::min(best, segSegDist(A, B, P1, P2));
    best = std::min(best, segSegDist(A, B, P2, P0));
    return best;
}

// The first time in [0, 1] at which f(t) (convex) falls to the level, or -1.
template <class F>
double firstTimeAtLevel(F f, double level)
{
    if (f(0.0) <= level)
        return 0.0;
    double lo = 0, hi = 1;
    for (int i = 0; i < 200; i++) {
        const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
        if (f(m1) < f(m2))
            hi = m2;
        else
            lo = m1;
    }
    const double tMin = 0.5 * (lo + hi);
    if (f(tMin) > level)
        return -1.0;
    double a = 0, b = tMin;
    for (int i = 0; i < 200; i++) {
        const double m = 0.5 * (a + b);
        if (f(m) > level)
            a = m;
        else
            b = m;
    }
    return 0.5 * (a + b);
}

// The right triangle (0,0,0), (4,0,0), (0,4,0) with normal +z.
inline SCollisionTri groundTri(unsigned flags = 0x3F)
{
    return makeTri(CVector(0, 0, 0), CVector(4, 0, 0), CVector(0, 4, 0), flags);
}

// Seeded shapes.
class Random
{
public:
    explicit Random(unsigned seed) : rng_(seed) {}
    float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng_); }
    CVector vec(float range) { return CVector(uniform(-range, range), uniform(-range, range), uniform(-range, range)); }
    CVector unit()
    {
        for (;;) {
            CVector v = vec(1.0f);
            const float l = v.lengthSq();
            if (l > 0.01f && l <= 1.0f) {
                v.normalize();
                return v;
            }
        }
    }
    // A triangle with edges of at least 0.3 and a fair area.
    SCollisionTri triangle(float size, unsigned flags = 0x3F)
    {
        for (;;) {
            const CVector a = vec(size), b = vec(size), c = vec(size);
            if ((b - a).length() < 0.3f || (c - b).length() < 0.3f || (a - c).length() < 0.3f)
                continue;
            if ((b - a).crossProduct(c - a).length() < 0.2f * size * size)
                continue;
            return makeTri(a, b, c, flags);
        }
    }

private:
    std::mt19937 rng_;
};

// A point of the triangle's neighbourhood: a point of the triangle (or a
// little beyond its edges) plus an offset of up to `spread` on each axis.
inline CVector nearTriangle(Random& rnd, const SCollisionTri& tri, float spread)
{
    const float s = rnd.uniform(-0.3f, 1.0f), t = rnd.uniform(-0.3f, 1.0f - (s > 0 ? s : 0));
    const CVector p = tri.vertex(0) + (tri.vertex(1) - tri.vertex(0)) * s + (tri.vertex(2) - tri.vertex(0)) * t;
    return p + rnd.vec(spread);
}

// The distance to the triangle of the segment a-b moved by m * t.
struct SSweptSegment {
    CVector a, b, m;
    const SCollisionTri& tri;
    double operator()(double t) const
    {
        const CVector s = m * float(t);
        return segTriDist(a + s, b + s, tri);
    }
};

// Tallies sweeps against the first time the distance distAt(t) falls to the
// radius r: a clear miss must miss, a clear hit must hit, and a hit comes no
// earlier than the first contact and touches then.
struct SSweepTally {
    int hits = 0, exact = 0, misses = 0;

    template <class F>
    void judge(F distAt, double r, bool hit, double earliestT, int i)
    {
        const double tRef = firstTimeAtLevel(distAt, r);
        if (tRef < 0 && firstTimeAtLevel(distAt, r + 1e-3) < 0) {
            EXPECT_FALSE(hit) << "case " << i;
            misses++;
            return;
        }
        if (tRef >= 0 && tRef < 1 - 1e-3 && firstTimeAtLevel(distAt, r - 1e-3) >= 0) {
            EXPECT_TRUE(hit) << "case " << i;
        }
        if (!hit)
            return;
        hits++;
        EXPECT_GE(earliestT, tRef - 2e-3) << "case " << i;
        EXPECT_LE(distAt(earliestT), r + 2e-3) << "case " << i;
        if (std::fabs(earliestT - tRef) <= 2e-3)
            exact++;
    }

    // Enough cases, mostly hits, every hit at the first contact.
    void expectManyExactHits() const
    {
        EXPECT_GE(hits + misses, 1000);
        EXPECT_GT(hits, 500);
        EXPECT_EQ(exact, hits);
    }
};

} // namespace tri_ref
