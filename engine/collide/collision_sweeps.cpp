// Sweeps of a moving tube (capsule or cylinder body) against a static
// sphere and a static tube.
#include <cstring>

#include "engine/collide/collision_info.h"
#include "engine/collide/contact_sets.h"

// Records the triangle behind a sweep hit. cylinderSweepTriangle sets currentTri around its calls,
// so a sweep run outside such a call takes the lower branch.
void CCollisionInfo::fillSweepTriangle(SCollisionResult* r) const
{
    if (currentTri) {
        r->triangleCopy = *currentTri;
        r->triangleCopyTail = 0;
        // This keeps the caller's own pointer beside the copy, so it is good only as long as that
        // triangle lives.
        r->hitTriangle = currentTri;
        return;
    }
    // No triangle: the twelve floats are cleared, the flags word kept.
    const unsigned int flags = r->triangleCopy.surfaceFlags;
    std::memset(&r->triangleCopy, 0, sizeof r->triangleCopy);
    r->triangleCopy.surfaceFlags = flags;
}

// Solved in the tube's frame: the sphere's centre travels along -motion against a still tube
// widened by the sphere's radius, so times come out as fractions of the motion.
bool CCollisionInfo::tubeSweepSphere(const SCollisionTube& tube, const SBaseSphere& sphere)
{
    if (!(tube.radius + sphere.radius > kCollideEpsilon) || !(tube.halfLength > kCollideEpsilon))
        return false;
    float centre[3], back[3];
    storeVec(centre, sphere.centre);
    storeVec(back, -motion);
    float t0, t1;
    if (!contactTubeLn(tube, sphere.radius, centre, back, t0, t1))
        return false;
    if (t0 < 0.0f && t1 < 0.0f)
        return false;
    const float t = t0 < minHitTime ? t1 : t0;
    // Comparisons written so that a NaN (a non-finite motion or pose)
    // rejects instead of passing every test.
    if (!(t <= 1.0f && t < earliestT && t >= minHitTime))
        return false;
    const CVector a = tube.pointA + motion * t;
    // contactTubeLn treats the axis as endless. The foot of the sphere's centre must therefore
    // fall between the two ends, which leaves only hits on the side.
    const float h = tube.axis * (sphere.centre - a);
    if (!(h >= 0.0f && h <= 2.0f * tube.halfLength))
        return false;
    const CVector axisPoint = a + tube.axis * h;
    CVector normal = axisPoint - sphere.centre;
    normal.normalize();
    // The normal points from sphere to tube, so a negative product means the two are closing.
    if (!(normal * motionDir < 0.0f))
        return false;
    updateIntersectT(t);
    SCollisionResult* r = nextResult(0.0f);
    if (!r)
        return false;
    r->setContext(context);
    r->point = axisPoint - normal * tube.radius;
    r->normal = normal;
    const float rest = 1.0f - earliestT > 0.0f ? 1.0f - earliestT : 0.0f;
    // Depth is the motion still unspent along the normal. Head on, with motionLength 2 and
    // earliestT 0.25, it is 1.5.
    r->depth = -(normal * motionDir) * motionLength * rest;
    r->time = earliestT;
    r->timeEnd = kCollideFloatMax;
    fillSweepTriangle(r);
    return true;
}

bool CCollisionInfo::tubeSweepTube(const SCollisionTube& tube, const CVector& a, const CVector& b, float r)
{
    const CVector P0 = tube.pointA;
    const CVector d = tube.delta;
    const CVector w = a - b;
    const float R = tube.radius + r;
    const CVector n = d.crossProduct(w);
    // nn falls to zero when the tubes are parallel. Both later divisions by nn rely on this
    // rejection.
    const float nn = n.lengthSq();
    // Comparisons written so that a NaN anywhere in the input rejects.
    if (!(nn >= 9.99999997e-07f))
        return false;
    const CVector m = motion;
    const CVector e = b - P0;
    // K is the gap between the two axis lines at time 0 and V its change per unit of time, both
    // along n. The lines are R apart when A*t*t + B*t + C = 0. With a gap of 3 closing at 4 and R
    // = 1, A = 16, B = -24, C = 8 and t = 0.5.
    const CVector K = n * ((e * n) / nn);
    const CVector V = n * (-(m * n) / nn);
    const float A = V.lengthSq();
    const float B = 2.0f * (K * V);
    const float C = K.lengthSq() - R * R;
    const float disc = B * B - 4.0f * A * C;
    if (!(A >= 9.99999997e-07f) || !(disc > 0.0f))
        return false;
    const float t = (-B - sqrtfWii(disc)) / (2.0f * A);
    if (!(t <= 1.0f && t < earliestT && t >= minHitTime))
        return false;
    const CVector moved = P0 + m * t;
    const CVector g = b - moved;
    // s and u place the closest points along the moving tube and along b to a. Outside 0..1 the
    // endless lines meet but the finite pieces do not.
    const float s = (g.crossProduct(w) * n) / nn;
    const float u = (g.crossProduct(d) * n) / nn;
    if (!(s >= 0.0f && s <= 1.0f && u >= 0.0f && u <= 1.0f))
        return false;
    const CVector Q1 = moved + d * s;
    const CVector Q2 = b + w * u;
    updateIntersectT(t);
    SCollisionResult* res = nextResult(0.0f);
    if (!res)
        return false;
    res->setContext(context);
    CVector normal = Q1 - Q2;
    normal.normalize();
    res->normal = normal;
    res->point = Q2 + normal * r;
    const float rest = 1.0f - earliestT > 0.0f ? 1.0f - earliestT : 0.0f;
    // m is not normalised, so its length is already in the product.
    res->depth = -(m * normal) * rest;
    fillSweepTriangle(res);
    return true;
}
