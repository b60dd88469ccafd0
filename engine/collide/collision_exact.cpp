// Exact tests of the query entries: rays against triangles and capped
// cylinders, particles against triangles, and triangle gathering.
#include <cmath>

#include "engine/collide/collision_info.h"
#include "engine/collide/contact_sets.h"
#include "engine/platform/gtfo.h"

bool CCollisionInfo::rayIntersectTriangle(const SCollisionRay& ray, const SCollisionTri& tri)
{
    const CVector n = tri.normal();
    const float d = n * ray.delta;
    // One-sided: only a ray running against the front face.
    if (!(d < 0.0f))
        return false;
    // Both num and d are negative for a start in front of the plane, so the second comparison
    // means t >= earliestT without dividing. From height 2 with d = -4, num is -2 and t is 0.5;
    // with earliestT at 0.4 the limit is -1.6 and the ray is rejected. A start exactly on the
    // plane gives t = 0.
    const float num = n * tri.vertex(0) - n * ray.start;
    if (num > 0.0f || num <= d * earliestT)
        return false;
    const float t = num / d;
    const CVector p = ray.start + ray.delta * t;
    if (!tri.containsPoint(p))
        return false;
    SCollisionResult* r = recordHit(t, t);
    if (!r) {
        REDTEXT(DEBUG_CHANNEL_GENERAL, "CCollisionInfo::rayIntersectTriangle() Invalid intersection point.\n");
        return false;
    }
    r->point = p;
    r->rayT = t;
    r->normal = n;
    r->setTriangleCopy(&tri);
    return true;
}

bool CCollisionInfo::rayIntersectCylinder(const SCollisionRay& ray, const SCollisionCylinder& cyl)
{
    // Written as negated comparisons so that a NaN size is rejected as well.
    if (!(cyl.radius > kCollideEpsilon) || !(cyl.halfLength > kCollideEpsilon))
        return false;
    const CVector& a = cyl.axis;
    const CVector endA = cyl.pointA;
    const CVector endB = cyl.pointB();
    float t = 0.0f;
    CVector point, normal;
    bool found = false;

    // Caps: only from outside the slab between them.
    if (std::fabs(ray.delta * a) > kCollideEpsilon * 10.0f * ray.length) {
        // Heights along the axis. Adding twice halfLength to reach the other cap holds only for a
        // unit axis.
        const float s = ray.start * a;
        const float hA = endA * a;
        const float hB = hA + 2.0f * cyl.halfLength;
        bool useCap = true;
        CVector capCentre, capNormal;
        if (s <= hA) {
            capCentre = endA;
            capNormal = -a;
        } else if (s >= hB) {
            capCentre = endB;
            capNormal = a;
        } else {
            // A start between the cap planes can enter only through the side, which the tube test
            // below handles.
            useCap = false;
        }
        if (useCap) {
            const float closing = -(ray.delta * capNormal);
            const float above = (ray.start - capCentre) * capNormal;
            // closing is the distance the whole ray covers towards the cap and above is the height
            // still to cover, so this bounds tc to at most 1. A height of 1 with closing 4 gives
            // tc = 0.25.
            if (closing > 0.0f && above <= closing) {
                const float tc = above / closing;
                const CVector p = ray.start + ray.delta * tc;
                if ((p - capCentre).lengthSq() <= cyl.radiusSq) {
                    // Entering through the cap disc is the ray's first contact, so a time outside
                    // the window ends the test. Missing the disc does not, because the ray may
                    // still reach the side.
                    if (!(tc <= 1.0f && tc < earliestT && tc >= minHitTime))
                        return false;
                    t = tc;
                    point = p;
                    normal = capNormal;
                    found = true;
                }
            }
        }
    }

    if (!found) {
        float start[3], delta[3];
        storeVec(start, ray.start);
        storeVec(delta, ray.delta);
        float t0, t1;
        if (!contactTubeLn(cyl, 0.0f, start, delta, t0, t1))
            return false;
        if (t0 < 0.0f && t1 < 0.0f)
            return false;
        // When the first crossing lies before minHitTime the second is tried. If the ray is
        // leaving the tube there, the normal test further down rejects it.
        t = t0 < minHitTime ? t1 : t0;
        // NaN-safe forms: a non-finite ray or cylinder rejects.
        if (!(t <= 1.0f && t < earliestT && t >= minHitTime))
            return false;
        point = ray.start + ray.delta * t;
        // The tube crossing ignores the cylinder's ends, so the height above pointA must lie
        // within its length.
        const float h = (point - endA) * a;
        if (!(h >= 0.0f && h <= 2.0f * cyl.halfLength))
            return false;
        // Removing the part along the axis leaves the radial direction. With pointA at the origin,
        // axis z and a hit at (2,0,3), h is 3 and the normal becomes (1,0,0).
        normal = point - (endA + a * h);
        normal.normalize();
        if (!(normal * ray.delta < 0.0f))
            return false;
    }

    SCollisionResult* r = recordHit(t, 0.0f);
    if (!r)
        return false;
    r->point = point;
    r->normal = normal;
    // Read after recordHit, which has already passed t to updateIntersectT. The depth is how far
    // the rest of the ray would run below the surface: with normal * delta = -4 and earliestT =
    // 0.25 it is 3.
    const float rest = 1.0f - earliestT > 0.0f ? 1.0f - earliestT : 0.0f;
    r->depth = -(normal * ray.delta) * rest;
    r->time = earliestT;
    r->timeEnd = kCollideFloatMax;
    r->setTriangleCopy(nullptr);
    return true;
}

bool CCollisionInfo::particleIntersectTriangle(const SCollisionParticle& particle, const SCollisionTri& tri)
{
    const CVector n = tri.normal();
    const float a = n * particle.acceleration;
    const float b = n * particle.velocity;
    const float c = n * particle.position;
    const float d = n * tri.vertex(0);
    float t;
    if (a == 0.0f) {
        // Straight path: it must run against the face from in front of it.
        if (b >= 0.0f || d - c > 0.0f)
            return false;
        t = (d - c) / b;
        if (!(t < earliestT))
            return false;
    } else {
        // Solves a/2 t^2 + b t + (c - d) = 0 for the height above the plane. From height 4 at rest
        // with a = -2, disc is 16 and the candidates are 2 and -2, so t = 2.
        const float disc = b * b - 2.0f * a * (c - d);
        if (disc < 0.0f)
            return false;
        const float root = sqrtfWii(disc);
        const float candidates[2] = {(-b - root) / a, (-b + root) / a};
        bool taken = false;
        t = 0.0f;
        for (int i = 0; i < 2 && !taken; i++) {
            const float ti = candidates[i];
            // The last condition wants the particle moving against the normal. Its speed there is
            // -root for the first candidate and +root for the second, so in exact arithmetic only
            // the first can pass, and a path that just grazes the plane (root 0) is no hit.
            if (ti >= 0.0f && ti <= earliestT && b + a * ti < 0.0f) {
                t = ti;
                taken = true;
            }
        }
        if (!taken)
            return false;
    }
    const CVector p = particle.pointAt(t);
    if (!tri.containsPoint(p))
        return false;
    SCollisionResult* r = recordHit(t, 0.0f);
    if (!r)
        return false;
    r->point = p;
    r->normal = n;
    r->setTriangleCopy(&tri);
    return true;
}

bool CCollisionInfo::checkIfTriangleIsInSphere(const SCollisionSphere& sphere, const SCollisionTri& tri)
{
    const CVector n = tri.normal();
    // Too far in front of the plane; a centre behind it passes.
    if (sphere.radius < n * sphere.centre - n * tri.vertex(0))
        return false;
    // From here the triangle's bounding box stands in for the triangle, so one whose box reaches
    // the sphere passes even if its surface does not. Gaps of 3 and 4 on two axes sum to 25, which
    // still passes for a radius of 5.
    float sum = 0.0f;
    for (int axis = 0; axis < 3; axis++) {
        float lo = tri.p0[axis], hi = tri.p0[axis];
        for (int k = 1; k < 3; k++) {
            const float v = tri.vertexPtr(k)[axis];
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
        }
        float centre[3];
        storeVec(centre, sphere.centre);
        const float c = centre[axis];
        const float e = c < lo ? lo - c : (c > hi ? c - hi : 0.0f);
        // Only an early way out: a gap above the radius on another axis fails the squared sum
        // anyway.
        if (axis == 0 && e > sphere.radius)
            return false;
        sum += e * e;
    }
    if (sum > sphere.radiusSq)
        return false;
    // True reports the overlap, not the storing: with no buffer or a full one the triangle is
    // dropped and the answer stays the same.
    if (!gatherTris || gatherCount >= gatherCapacity)
        return true;
    gatherTris[gatherCount] = tri;
    gatherCount++;
    return true;
}

bool CCollisionInfo::cylinderIntersectTriangle(const SCollisionCylinder&, const SCollisionTri&)
{
    // A moving cylinder meets triangles only through the list walks.
    return false;
}

SCollisionResult* CCollisionInfo::recordHit(float t, float key)
{
    // The time is passed on before a slot is requested, so it counts even when nextResult gives
    // none. Callers must check for null and fill in point and normal themselves.
    updateIntersectT(t);
    SCollisionResult* r = nextResult(key);
    if (r)
        r->setContext(context);
    return r;
}
