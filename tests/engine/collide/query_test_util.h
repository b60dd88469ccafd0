// Shared pieces of the query tests: a seeded generator and exact double
// references for rays; the test tree comes from the shared builders.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/collide/collision_info.h"
#include "tests/engine/collide/collide_test_util.h"
#include "tests/support/bvt_builder.h"

namespace query_test {

// xorshift32: the same sequence on every host.
struct SRng {
    uint32_t s;
    explicit SRng(uint32_t seed) : s(seed ? seed : 1u) {}
    uint32_t next()
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    float uniform(float lo, float hi) { return lo + (hi - lo) * float(next() & 0xFFFFFF) / float(0x1000000); }
    CVector vec(float lo, float hi) { return CVector(uniform(lo, hi), uniform(lo, hi), uniform(lo, hi)); }
};

struct SD3 {
    double x, y, z;
    SD3(double ax = 0, double ay = 0, double az = 0) : x(ax), y(ay), z(az) {}
    SD3(const CVector& v) : x(v.x), y(v.y), z(v.z) {}
    SD3 operator+(const SD3& b) const { return SD3(x + b.x, y + b.y, z + b.z); }
    SD3 operator-(const SD3& b) const { return SD3(x - b.x, y - b.y, z - b.z); }
    SD3 operator*(double s) const { return SD3(x * s, y * s, z * s); }
    double dot(const SD3& b) const { return x * b.x + y * b.y + z * b.z; }
    SD3 cross(const SD3& b) const { return SD3(y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x); }
    double len() const { return std::sqrt(dot(*this)); }
};

// One-sided segment against triangle in double: the fraction of the hit,
// or -1. margin > 0 reports near-edge hits as ambiguous (-2).
inline double refRayTri(const SCollisionTri& tri, const CVector& start, const CVector& delta, double margin)
{
    const SD3 p0(tri.vertex(0)), p1(tri.vertex(1)), p2(tri.vertex(2));
    SD3 n = (p1 - p0).cross(p2 - p1);
    const double nl = n.len();
    if (nl < 1e-9)
        return -1.0;
    n = n * (1.0 / nl);
    const SD3 s(start), d(delta);
    const double dn = n.dot(d);
    if (!(dn < 0.0))
        return -1.0;
    const double t = (n.dot(p0) - n.dot(s)) / dn;
    if (t < -margin || t > 1.0 + margin)
        return -1.0;
    const SD3 p = s + d * t;
    // Barycentric by areas.
    const double a0 = n.dot((p1 - p).cross(p2 - p)) / nl;
    const double a1 = n.dot((p2 - p).cross(p0 - p)) / nl;
    const double a2 = n.dot((p0 - p).cross(p1 - p)) / nl;
    const double m = std::fmin(a0, std::fmin(a1, a2));
    if (std::fabs(m) < margin || std::fabs(t) < margin || std::fabs(t - 1.0) < margin)
        return -2.0;
    return m >= 0.0 ? t : -1.0;
}

inline SCollisionTri randomTri(SRng& rng, float extent, float size)
{
    const CVector c = rng.vec(-extent, extent);
    SCollisionTri t = makeTri(c + rng.vec(-size, size), c + rng.vec(-size, size), c + rng.vec(-size, size));
    return t;
}

// The test tree and its walks.
using namespace bvt_test;

} // namespace query_test
