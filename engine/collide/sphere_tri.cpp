// Sphere against triangles and round shapes: the resting sphere against a
// triangle (physics contacts), a sphere and a capsule, and the moving sphere
// swept against a triangle (face, then edges, then exposed vertices), a
// sphere and a tube. Triangle tests are one-sided and honour the triangle's
// exposed edge and vertex bits, so that a sphere rolling over a mesh does not
// catch on the inner edges between neighbouring triangles.
#include "engine/collide/sphere_tri.h"

#include <cmath>

#include "engine/collide/collision_info.h"
#include "engine/collide/contact_sets.h"
#include "engine/collide/distances.h"
#include "engine/collide/tri_box_reject.h"

// Turns sphere queries into contact records: each routine finds a contact geometrically, and a
// null record from nextResult is reported as no hit. The penetration routines look at the sphere
// where it stands, while the sweeps read motion, minHitTime and earliestT from the shared
// CCollisionInfo state and express hit times as fractions of the motion. sphereSweepTriangle
// filters by bounds and direction, then its second half tries the face and falls back to edges as
// zero-radius tubes and vertices as zero-radius spheres. An accepted sweep must call
// updateIntersectT before filling its record, because depth and time are then taken from
// earliestT.
const float CCollisionInfo::kNormalTol = 0.95f;

namespace {

// A penetration contact this close (squared) to the face lies in it.
const float kInFaceDistSq = 1e-4f;
// s + t above this puts a closest point on edge 1.
const float kOnEdge1 = 0.999988079f;
// Sphere centres closer than this coincide.
const float kCoincident = 1e-5f;

// Edge k runs from vertex k to vertex (k + 1) % 3, the numbering calcEdgePlane and the midpoint
// tables also use, so these tables must keep the same order.
const unsigned int kEdgeBit[3] = {kTriEdge0Exposed, kTriEdge1Exposed, kTriEdge2Exposed};
const unsigned int kVertexBit[3] = {kTriVertex0Exposed, kTriVertex1Exposed, kTriVertex2Exposed};
// Barycentric midpoints of edges 0, 1 and 2.
const float kMidS[3] = {0.5f, 0.5f, 0.0f};
// With a point written as P0 + s(P1 - P0) + t(P2 - P0), edge 1 lies on s + t = 1, so its midpoint
// is (0.5, 0.5); edge 2 has s = 0.
const float kMidT[3] = {0.0f, 0.5f, 0.5f};

// Whether a precedes b in the lexicographic order of (x, y, z).
bool precedes(const float* a, const float* b)
{
    // The comparisons are exact, without a tolerance, so swapping two different finite points
    // always swaps the answer. Equal points give false both ways.
    if (a[0] != b[0])
        return a[0] < b[0];
    if (a[1] != b[1])
        return a[1] < b[1];
    return a[2] < b[2];
}

// Crosses the face normal with the edge direction, which points into the triangle when the
// vertices run counter-clockwise about the normal. With normal (0,0,1) and an edge from (0,0,0) to
// (2,0,0), the result is (0,1,0) and the returned length is 2.
float edgePlane(const SCollisionTri& tri, int from, int to, float* a, float* b, float* c)
{
    const CVector e = tri.vertex(to) - tri.vertex(from);
    const float lenSq = e.lengthSq();
    float len = 0.0f;
    CVector dir(0.0f, 0.0f, 0.0f);
    // A zero-length edge skips the division and yields a zero normal and length 0; the edge stage
    // of the sweep skips such edges by their length.
    if (lenSq > 0.0f) {
        len = sqrtfWii(lenSq);
        dir = e / len;
    }
    const CVector inward = tri.normal().crossProduct(dir);
    *a = inward.x;
    *b = inward.y;
    *c = inward.z;
    return len;
}

// A NaN fails the comparison and becomes zero as well.
float positivePart(float x) { return x > 0.0f ? x : 0.0f; }

} // namespace

float calcEdgePlane0(float* a, float* b, float* c, const SCollisionTri& tri) { return edgePlane(tri, 0, 1, a, b, c); }
float calcEdgePlane1(float* a, float* b, float* c, const SCollisionTri& tri) { return edgePlane(tri, 1, 2, a, b, c); }
float calcEdgePlane2(float* a, float* b, float* c, const SCollisionTri& tri) { return edgePlane(tri, 2, 0, a, b, c); }

// Any k other than 0 or 1 selects edge 2.
float calcEdgePlane(int k, CVector& inward, const SCollisionTri& tri)
{
    switch (k) {
    case 0:
        return calcEdgePlane0(&inward.x, &inward.y, &inward.z, tri);
    case 1:
        return calcEdgePlane1(&inward.x, &inward.y, &inward.z, tri);
    default:
        return calcEdgePlane2(&inward.x, &inward.y, &inward.z, tri);
    }
}

// Gives an inner edge to one of its two triangles: it is ignored when its end vertex precedes its
// start. Neighbours with the same winding walk the edge in opposite directions, so with identical
// vertices just one drops it. The edge (0,0,0) to (1,0,0) is kept, while the neighbour's (1,0,0)
// to (0,0,0) is ignored.
bool isTriEdgeIgnored(const SCollisionTri& tri, float s, float t)
{
    const float eps = kCollideEpsilon;
    const unsigned int f = tri.surfaceFlags;
    if (!(f & kTriEdge0Exposed) && std::fabs(t) <= eps) {
        // An exposed vertex at either end keeps the point even though the edge is inner. Callers
        // passing an edge midpoint never meet this exception, so only the vertex order decides for
        // them.
        if (((f & kTriVertex0Exposed) && std::fabs(s) <= eps) || ((f & kTriVertex1Exposed) && std::fabs(s - 1.0f) <= eps))
            return false;
        return precedes(tri.p1, tri.p0);
    }
    if (!(f & kTriEdge2Exposed) && std::fabs(s) <= eps) {
        if (((f & kTriVertex0Exposed) && std::fabs(t) <= eps) || ((f & kTriVertex2Exposed) && std::fabs(t - 1.0f) <= eps))
            return false;
        return precedes(tri.p0, tri.p2);
    }
    if (!(f & kTriEdge1Exposed) && std::fabs(s + t - 1.0f) <= eps) {
        if (((f & kTriVertex1Exposed) && std::fabs(t) <= eps) || ((f & kTriVertex2Exposed) && std::fabs(s) <= eps))
            return false;
        return precedes(tri.p2, tri.p1);
    }
    return false;
}

bool CCollisionInfo::spherePenetrateTriangle(const SCollisionSphere& sphere, const SCollisionTri& tri)
{
    return spherePenetrateTriangleODE(sphere, tri);
}

// Requires the centre in front of the plane, then measures depth from the closest point of the
// triangle. The normal is chosen separately, so an inner edge can yield the face normal with the
// depth of the edge distance.
bool CCollisionInfo::spherePenetrateTriangleODE(const SCollisionSphere& sphere, const SCollisionTri& tri)
{
    const CVector c = sphere.centre;
    const float r = sphere.radius;
    const CVector n = tri.normal();
    const CVector P0 = tri.vertex(0);
    const float h = (c - P0) * n;
    // Writing the test as a negated comparison also rejects NaN. A centre exactly on the plane
    // counts as behind it.
    if (!(h <= r) || h <= 0.0f)
        return false;
    float centre[3];
    storeVec(centre, c);
    float s = 0.0f, t = 0.0f;
    const float d2 = dt2TRPT(tri, centre, &s, &t);
    if (!(d2 <= r * r) || d2 < 0.0f)
        return false;
    // With r = 1 and a squared distance of 0.64, the depth is 1 - 0.8 = 0.2.
    const float depth = r - sqrtfWii(d2);
    const CVector q = P0 + (tri.vertex(1) - P0) * s + (tri.vertex(2) - P0) * t;
    const CVector w = c - q;
    const float wLenSq = w.lengthSq();

    bool useFace = true;
    // The length test comes first so that a very short w is never normalised. Beyond 0.01 units,
    // directions within about 18 degrees of the normal (cosine above 0.95) still count as face
    // contacts.
    if (wLenSq > kInFaceDistSq && n * (w / sqrtfWii(wLenSq)) <= kNormalTol) {
        // Where the closest point lies decides: an exposed edge or vertex
        // keeps the true direction, an inner one gives the face normal.
        const unsigned int f = tri.surfaceFlags;
        // Corners must be tested before edges, since s == 0 also holds at vertices 0 and 2, and t
        // == 0 at vertices 0 and 1.
        if (s == 0.0f && t == 0.0f)
            useFace = !(f & kTriVertex0Exposed);
        else if (s == 0.0f && t == 1.0f)
            useFace = !(f & kTriVertex2Exposed);
        else if (s == 0.0f)
            useFace = !(f & kTriEdge2Exposed);
        else if (s == 1.0f)
            useFace = !(f & kTriVertex1Exposed);
        else if (t == 0.0f)
            useFace = !(f & kTriEdge0Exposed);
        else if (s + t > kOnEdge1)
            useFace = !(f & kTriEdge1Exposed);
        else
            useFace = false;
    }
    CVector point, normal;
    if (useFace) {
        // The contact point is the centre dropped onto the plane, which can lie outside the
        // triangle when an inner edge was closest.
        point = c - n * h;
        normal = n;
    } else {
        point = q;
        // useFace is cleared only where wLenSq exceeds kInFaceDistSq, so this division cannot be
        // by zero.
        normal = w / sqrtfWii(wLenSq);
    }
    createResult(point.x, point.y, point.z, normal.x, normal.y, normal.z, depth, &tri, 0.0f, 1.0f, nullptr);
    return true;
}

// Touching counts as contact with depth 0. Radii 1 and 0.5 at centre distance 1.2 give depth 0.3;
// the normal points from the given centre to the sphere, and the point lies on the given sphere's
// surface.
bool CCollisionInfo::spherePenetrateSphere(const SCollisionSphere& sphere, const CVector& centre, float radius)
{
    const CVector d = sphere.centre - centre;
    const float sum = radius + sphere.radius;
    const float dSq = d.lengthSq();
    if (!(dSq <= sum * sum))
        return false;
    SCollisionResult* res = nextResult(0.0f);
    if (!res)
        return false;
    res->setContext(context);
    CVector normal = d;
    normal.normalize();
    res->normal = normal;
    res->point = centre + normal * radius;
    res->depth = sum - sqrtfWii(dSq);
    return true;
}

// Reduces the capsule to its segment and compares the distance with the summed radii. The normal
// here points from the sphere towards the segment and the point lies on the moving sphere's own
// surface, the reverse of spherePenetrateSphere.
bool CCollisionInfo::spherePenetrateCapsule(const SCollisionSphere& sphere, const CVector& a, const CVector& b,
                                            float radius)
{
    float pa[3], dir[3], centre[3];
    storeVec(pa, a);
    storeVec(dir, b - a);
    storeVec(centre, sphere.centre);
    float u = 0.0f;
    // dir is the whole segment, not a unit vector, so u is a fraction of it and can scale b - a
    // again below.
    const float d2 = dt2SGPT(pa, dir, centre, &u);
    const float sum = sphere.radius + radius;
    if (!(d2 <= sum * sum) || d2 < 0.0f)
        return false;
    SCollisionResult* res = nextResult(0.0f);
    if (!res)
        return false;
    res->setContext(context);
    const CVector q = a + (b - a) * u;
    CVector normal = q - sphere.centre;
    const float dist = normal.length();
    normal.normalize();
    res->normal = normal;
    res->point = sphere.centre + normal * sphere.radius;
    res->depth = sum - dist;
    return true;
}

bool CCollisionInfo::sphereSweepTriangle(const SCollisionSphere& sphere, const SCollisionTri& tri)
{
    // Trivial reject: the swept bounds must overlap the triangle's box.
    if (!triIntersectBox(bounds, tri))
        return false;
    const CVector n = tri.normal();
    const float k = motionDir * n;
    // For unit vectors this squared length is 1 - k * k, the squared sine of the angle between
    // normal and motion. At 30 degrees it is 0.25, so a limit of 0.25 or less rejects the
    // triangle.
    if (purpose == eCollisionPurpose_Placement && (n - motionDir * k).lengthSq() >= floorSlopeLimitSq)
        return false;
    // Motion parallel to or away from the face is dropped, as is NaN. What continues has a
    // negative k, so dn is the signed travel along the normal.
    if (!(k < 0.0f))
        return false;
    return sphereSweepTriangle_passedTrivialReject(sphere, tri, k * motionLength);
}

bool CCollisionInfo::sphereSweepTriangle_passedTrivialReject(const SCollisionSphere& sphere, const SCollisionTri& tri,
                                                             float dn)
{
    const float eps = kCollideEpsilon;
    const CVector c = sphere.centre;
    const float r = sphere.radius;
    const CVector n = tri.normal();
    const float h = (c - tri.vertex(0)) * n;
    // A centre behind the plane never hits, which keeps the sweep one-sided.
    if (h < 0.0f)
        return false;
    if (h > r && dn > eps)
        return false;
    // When the sphere touches the plane; negative when it already overlaps it.
    const float t = (r - h) / dn;
    // With h = 3, r = 1 and dn = -4, t is 0.5. A time no earlier than the best so far, or past the
    // end of the motion, cannot improve the result; the fallback then yields a contact only if the
    // sphere already reaches the plane.
    if (!(t < earliestT) || t > 1.0f) {
        if (type == eCollisionPrimitive_MovingSphereB)
            return spherePenetrateTriangle(sphere, tri);
        return false;
    }

    // The negative sentinel marks edges not yet computed, since real lengths are never negative.
    // The face loop stops at the first edge it finds the point outside, so the edge stage may have
    // to fill in the rest.
    float edgeLen[3] = {-kCollideFloatMax, -kCollideFloatMax, -kCollideFloatMax};
    CVector inward[3] = {CVector(0, 0, 0), CVector(0, 0, 0), CVector(0, 0, 0)};
    const unsigned int flags = tri.surfaceFlags;

    // A sphere already overlapping the plane has a negative t and normally goes straight to the
    // edges and vertices.
    if (t > minHitTime) {
        // Face stage: where the sphere first touches the plane.
        const CVector F = c + motion * t - n * r;
        bool inFace = true;
        for (int k = 0; k < 3 && inFace; k++) {
            edgeLen[k] = calcEdgePlane(k, inward[k], tri);
            const float d = inward[k] * (F - tri.vertex(k));
            const bool exposed = (flags & kEdgeBit[k]) != 0;
            if (d < -eps) {
                // When the touch point lies beyond an inner edge and the motion does not head back
                // inward, the whole triangle is given up instead of trying its other edges.
                if (!exposed && !(inward[k] * motion >= 0.0f))
                    return false;
                inFace = false;
            } else if (d <= eps && !exposed) {
                // A touch point within eps of an inner edge would count for both neighbours, so
                // the vertex order leaves it to one of them.
                if (isTriEdgeIgnored(tri, kMidS[k], kMidT[k]))
                    return false;
            }
        }
        if (inFace) {
            updateIntersectT(t);
            SCollisionResult* res = nextResult(0.0f);
            if (!res)
                return false;
            res->setContext(context);
            res->point = F;
            res->normal = n;
            if (type == eCollisionPrimitive_MovingSphereB) {
                // The depth is the normal travel left after the hit: 4 units along the normal with
                // a hit at 0.75 leave 1.
                res->depth = earliestT >= 1.0f ? 0.0f : std::fabs(motion * n) * (1.0f - earliestT);
                res->time = earliestT;
                res->timeEnd = kCollideFloatMax;
            }
            res->setTriangleCopy(&tri);
            res->hitTriangle = &tri;
            return true;
        }
    }

    // Edge stage: the sphere reaches the triangle over an edge.
    currentTri = &tri;
    const CVector E = c + motion;
    // The |= operator does not short-circuit, so the remaining edges and vertices are still swept
    // after a first hit.
    bool hit = false;
    for (int k = 0; k < 3; k++) {
        if (!(flags & kEdgeBit[k]) && isTriEdgeIgnored(tri, kMidS[k], kMidT[k]))
            continue;
        if (edgeLen[k] == -kCollideFloatMax)
            edgeLen[k] = calcEdgePlane(k, inward[k], tri);
        if (!(edgeLen[k] > eps))
            continue;
        const CVector Pk = tri.vertex(k);
        const float a = inward[k] * (c - Pk);
        const float b = inward[k] * (E - Pk);
        // a and b are the signed distances of the start and end centres from the edge plane. They
        // change linearly, so with r = 1, values of -3 and -1.5 prove the sphere never reaches the
        // triangle.
        if (a < -r && b < -r) {
            // The whole motion stays beyond this edge.
            currentTri = nullptr;
            return false;
        }
        // A path that stays at least eps inside the edge at both ends needs no sweep against it.
        if (a < eps || b < eps)
            hit |= sphereSweepTube(sphere, Pk, tri.vertex((k + 1) % 3), 0.0f);
    }
    // Vertex stage: exposed vertices only.
    for (int i = 0; i < 3; i++)
        if (flags & kVertexBit[i])
            hit |= sphereSweepSphere(sphere, tri.vertex(i), 0.0f);
    currentTri = nullptr;
    if (hit)
        return true;
    // A sphere that began overlapping the plane may have no edge or vertex hit to report, so it is
    // tested as a resting contact.
    if (!(t > minHitTime) && type == eCollisionPrimitive_MovingSphereB)
        return spherePenetrateTriangle(sphere, tri);
    return false;
}

// Sweeps the centre as a point against a sphere of the summed radii. With the target 5 ahead and a
// sum of 1, b = 5 and D = 1, so contact comes after s = 4; a motion of length 8 gives t = 0.5.
bool CCollisionInfo::sphereSweepSphere(const SBaseSphere& sphere, const CVector& centre, float radius)
{
    const float eps = kCollideEpsilon;
    const CVector c = sphere.centre;
    const float sum = sphere.radius + radius;
    const CVector d = centre - c;
    const float dSq = d.lengthSq();
    const float b = d * motionDir;
    const float len = motionLength;
    // A non-finite motion sweeps nowhere; the start-in-contact hit below
    // would take its point and depth from it.
    if (!(motionLengthSq <= kCollideFloatMax))
        return false;
    float t = 0.0f;
    // Starting inside the summed radii keeps t at 0 and skips the comparison with earliestT.
    if (!(dSq < sum * sum)) {
        // Spheres starting apart need a real motion towards the target; moving sideways or away
        // cannot make contact.
        if (!(b >= eps) || !(motionLengthSq >= eps))
            return false;
        const float D = sum * sum - (dSq - b * b);
        if (!(D > 0.0f))
            return false;
        const float s = b - sqrtfWii(D);
        // The limits are scaled by len so that the division happens only for an accepted hit.
        if (!(s > minHitTime * len && s <= len && s < earliestT * len))
            return false;
        t = s / len;
    }
    updateIntersectT(t);
    SCollisionResult* res = nextResult(0.0f);
    if (!res)
        return false;
    res->setContext(context);
    const CVector H = c + motion * t;
    const CVector m = H - centre;
    const float dist = m.length();
    // Coincident centres give no direction to normalise, so a fixed or motion-based normal
    // replaces it.
    if (dist < kCoincident) {
        if (len < eps) {
            res->normal = CVector(0.0f, 0.0f, 1.0f);
            res->point = centre - CVector(0.0f, 0.0f, radius);
            res->depth = radius;
        } else {
            res->normal = -motionDir;
            res->point = centre - motionDir * radius;
            res->depth = len + radius;
        }
    } else {
        const CVector normal = m / dist;
        res->normal = normal;
        res->point = centre + normal * radius;
        res->depth = -(motion * normal) * positivePart(1.0f - earliestT);
    }
    res->time = earliestT;
    res->timeEnd = kCollideFloatMax;
    fillSweepTriangle(res);
    return true;
}

// A zero-length segment gets a zero axis instead of a division by zero, and the overload below
// rejects it by its half length.
bool CCollisionInfo::sphereSweepTube(const SCollisionSphere& sphere, const CVector& a, const CVector& b, float radius)
{
    SCollisionTube tube;
    tube.pointA = a;
    tube.radius = radius;
    tube.delta = b - a;
    const float lenSq = tube.delta.lengthSq();
    const float len = sqrtfWii(lenSq);
    tube.halfLength = 0.5f * len;
    tube.axis = lenSq > 0.0f ? tube.delta / len : CVector(0.0f, 0.0f, 0.0f);
    tube.radiusSq = radius * radius;
    // The side and motion vectors are not read by the sweep.
    tube.sideA = tube.sideB = CVector(0.0f, 0.0f, 0.0f);
    tube.motionNormal = tube.motionSide = tube.motionCross = CVector(0.0f, 0.0f, 0.0f);
    return sphereSweepTube(sphere, tube);
}

// Treats the tube as having no end caps, so a triangle's corners are covered only by the separate
// vertex sweeps.
bool CCollisionInfo::sphereSweepTube(const SCollisionSphere& sphere, const SCollisionTube& tube)
{
    const float eps = kCollideEpsilon;
    const float r = sphere.radius;
    if (!(tube.radius + r > eps) || !(tube.halfLength > eps))
        return false;
    float centre[3], m[3];
    storeVec(centre, sphere.centre);
    storeVec(m, motion);
    float t0 = 0.0f, t1 = 0.0f;
    if (!contactTubeLn(tube, r, centre, m, t0, t1))
        return false;
    if (t0 < 0.0f && t1 < 0.0f)
        return false;
    // The second time is used only when the first falls before minHitTime.
    const float t = t0 >= minHitTime ? t0 : t1;
    if (!(t <= 1.0f) || t >= earliestT || t < minHitTime)
        return false;
    const CVector H = sphere.centre + motion * t;
    const CVector rel = H - tube.pointA;
    const float u = tube.axis * rel;
    // u is measured from pointA along the axis. For an edge of length 3, halfLength is 1.5 and a
    // contact at u = 3.2 lies past the end and is dropped.
    if (u < 0.0f || u > 2.0f * tube.halfLength)
        return false;
    // Removing the part along the axis leaves the perpendicular from the tube's line to the sphere
    // centre.
    CVector normal = rel - tube.axis * u;
    normal.normalize();
    // Rejects a time at which the sphere is leaving the line or sliding along it, and keeps the
    // depth below from going negative.
    if (!(normal * motion < 0.0f))
        return false;
    updateIntersectT(t);
    SCollisionResult* res = nextResult(0.0f);
    if (!res)
        return false;
    res->setContext(context);
    res->point = H - normal * r;
    res->normal = normal;
    res->depth = -(normal * motion) * positivePart(1.0f - earliestT);
    res->time = earliestT;
    res->timeEnd = kCollideFloatMax;
    fillSweepTriangle(res);
    return true;
}
