// Exact double-precision references for the triangle contact tests: closest
// distances between points, segments and triangles, a seeded random source
// of shapes, and a physics-style query with its own contact list.
#pragma once

#include <algorithm>
#include <cmath>
#include <random>

#include "engine/collide/collision_info.h"
#include "tests/engine/collide/collide_test_util.h"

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

// Closest distance between two segments by minimising over one parameter
// (the distance is convex in it) with a fine ternary search.
inline double segSegDist(const D3& a0, const D3& a1, const D3& b0, const D3& b1)
{
    double lo = 0, hi = 1;
    for (int i = 0; i < 200; i++) {
        const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
        const double f1 = pointSegDist(a0 + (a1 - a0) * m1, b0, b1);
        const double f2 = pointSegDist(a0 + (a1 - a0) * m2, b0, b1);
        if (f1 < f2)
            hi = m2;
        else
            lo = m1;
    }
    return pointSegDist(a0 + (a1 - a0) * (0.5 * (lo + hi)), b0, b1);
}

// Segment to triangle: the distance of a point of the segment to the
// triangle is convex along it.
inline double segTriDist(const CVector& a, const CVector& b, const SCollisionTri& t)
{
    const D3 A(a), B(b), P0(t.vertex(0)), P1(t.vertex(1)), P2(t.vertex(2));
    double lo = 0, hi = 1;
    for (int i = 0; i < 200; i++) {
        const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
        if (pointTriDist(A + (B - A) * m1, P0, P1, P2) < pointTriDist(A + (B - A) * m2, P0, P1, P2))
            hi = m2;
        else
            lo = m1;
    }
    return pointTriDist(A + (B - A) * (0.5 * (lo + hi)), P0, P1, P2);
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

} // namespace tri_ref

// A query with a physics-style contact list of twelve results.
struct ContactQuery {
    CCollisionInfo query;
    SCollisionResult list[12];
    ContactQuery() { query.setResultList(list, 0, 12); }
    int count() const { return query.resultCount; }
    const SCollisionResult& operator[](int i) const { return list[i]; }
};
