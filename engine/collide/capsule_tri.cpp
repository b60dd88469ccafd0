// Capsule against triangles: the resting test that makes physics contacts
// (the tube, by one routine for an axis parallel to the plane and another
// for the rest, then the two end spheres) and the sweep of a capsule along
// the query's motion (exposed edges and vertices against the tube, then the
// end spheres as moving spheres). One-sided; the exposed edge and vertex
// bits keep inner edges of a mesh from producing tilted contacts.
#include <cmath>

#include "engine/collide/clip.h"
#include "engine/collide/collision_info.h"
#include "engine/collide/distances.h"
#include "engine/collide/sphere_tri.h"

namespace {

// Below this distance a contact takes the face normal.
const float kFaceContactDist = 0.01f;

// Tube routine results.
const int kTubeContact = 0;
const int kTubeNoContact = 1;
const int kTubeNoneAtAll = 2;

CVector barycentricPoint(const SCollisionTri& tri, float s, float t)
{
    return tri.vertex(0) * (1.0f - s - t) + tri.vertex(1) * s + tri.vertex(2) * t;
}

// The inner-edge filter of the tube: the closest point lies on an inner edge
// and not on an exposed vertex of it. Both triangles of a shared inner edge
// refuse, unlike isTriEdgeIgnored.
bool onInnerEdge(const SCollisionTri& tri, float s, float t)
{
    const float eps = kCollideEpsilon;
    const unsigned int f = tri.surfaceFlags;
    if (!(f & kTriEdge2Exposed) && std::fabs(s) <= eps)
        return !(((f & kTriVertex0Exposed) && std::fabs(t) <= eps) ||
                 ((f & kTriVertex2Exposed) && std::fabs(t - 1.0f) <= eps));
    if (!(f & kTriEdge0Exposed) && std::fabs(t) <= eps)
        return !(((f & kTriVertex0Exposed) && std::fabs(s) <= eps) ||
                 ((f & kTriVertex1Exposed) && std::fabs(s - 1.0f) <= eps));
    if (!(f & kTriEdge1Exposed) && std::fabs(s + t - 1.0f) <= eps)
        return !(((f & kTriVertex1Exposed) && std::fabs(t) <= eps) ||
                 ((f & kTriVertex2Exposed) && std::fabs(s) <= eps));
    return false;
}

} // namespace

bool CCollisionInfo::capsulePenetrateTriangle(const SCollisionCapsule& capsule, const SCollisionTri& tri)
{
    const CVector n = tri.normal();
    const float r = capsule.radius;
    const float ha = n * capsule.pointA - n * tri.vertex(0);
    const float hb = ha + n * capsule.delta;
    if ((ha > r && hb > r) || !(0.5f * (ha + hb) > 0.0f))
        return false;
    const int tubeResult = std::fabs(n * capsule.axis) < kCollideEpsilon ? tubePenetrateTriangle_Parallel(capsule, tri)
                                                                          : tubePenetrateTriangle_NonParallel(capsule, tri);
    if (tubeResult == kTubeNoneAtAll)
        return false;
    bool made = tubeResult == kTubeContact;
    const CVector ends[2] = {capsule.pointA, capsule.pointA + capsule.delta};
    for (int i = 0; i < 2; i++) {
        float p[3];
        storeVec(p, ends[i]);
        float s = 0.0f, t = 0.0f;
        const float d2 = dt2TRPT(tri, p, &s, &t);
        made |= capsulePenetrateTriangle_SphereInternal(p, r, tri, d2, s, t);
    }
    return made;
}

bool CCollisionInfo::capsulePenetrateTriangle_SphereInternal(const float* centre, float radius, const SCollisionTri& tri,
                                                             float distSq, float s, float t)
{
    // A negative distance marks a degenerate triangle: no contact.
    if (!(distSq >= 0.0f))
        return false;
    const float eps = kCollideEpsilon;
    const CVector p = loadVec(centre);
    const CVector n = tri.normal();
    const float h = n * p - n * tri.vertex(0);
    if (isTriEdgeIgnored(tri, s, t))
        return false;
    if (h > 0.0f && distSq > radius * radius)
        return false;
    // A centre behind the plane, or exactly in it, counts only above the
    // inside of the triangle: beside it there is nothing to push against.
    if (h <= 0.0f && !(s > eps && t > eps && 1.0f - s - t > eps))
        return false;
    const CVector q = barycentricPoint(tri, s, t);
    CVector w;
    float f;
    if (h > 0.0f) {
        w = q - p;
        const float dist = sqrtfWii(distSq);
        f = dist < radius ? dist : radius;
    } else {
        w = p - q;
        f = -sqrtfWii(distSq);
    }
    const float depth = radius - f;
    const float wLen = w.length();
    CVector point, normal;
    if (f > kFaceContactDist && wLen > eps && -(n * (w / wLen)) <= kNormalTol) {
        point = q;
        normal = -(w / wLen);
    } else {
        point = p - n * f;
        normal = n;
    }
    return createResult(point.x, point.y, point.z, normal.x, normal.y, normal.z, depth, &tri, 0.0f, 0.0f, nullptr);
}

int CCollisionInfo::tubePenetrateTriangle_Parallel(const SCollisionTube& tube, const SCollisionTri& tri)
{
    SEdgeTri edges;
    buildEdgeTri(edges, tri, true);
    const CVector n = tri.normal();
    SCollidePointList list;
    list.clear();
    list.addPoint(tube.pointA, n);
    list.addPoint(tube.pointA + tube.delta, n);
    clipTri(list, edges);
    if (list.count <= 0)
        return tubePenetrateTriangleEdge_Parallel(tube, edges);
    bool made = false;
    const float planeD = n * tri.vertex(0);
    for (int i = 0; i < list.count && i < 2; i++) {
        const CVector q = list.point(i);
        const float h = n * q - planeD;
        const CVector point = q - n * h;
        const float depth = tube.radius - h > 0.0f ? tube.radius - h : 0.0f;
        made |= createResult(point.x, point.y, point.z, n.x, n.y, n.z, depth, &tri, 0.0f, 0.0f, nullptr);
    }
    return made ? kTubeContact : kTubeNoContact;
}

int CCollisionInfo::tubePenetrateTriangleEdge_Parallel(const SCollisionTube& tube, const SEdgeTri& edges)
{
    const float eps = kCollideEpsilon;
    const SCollisionTri& tri = edges.tri;
    const float L = 2.0f * tube.halfLength;
    const float r = tube.radius;
    const CVector a = tube.pointA;
    bool made = false;
    for (int k = 0; k < 3; k++) {
        if (tri.surfaceFlags & (kTriEdge0Exposed << k))
            continue;
        const CVector Pk = tri.vertex(k);
        const CVector Ek = edges.edgeVec(k);
        // A zero-length edge has no line to run along.
        if (!(Ek.lengthSq() > eps))
            continue;
        const CVector Nk = loadVec(edges.planes[k].n);
        if (std::fabs(tube.axis * Nk) <= eps) {
            // The axis runs along the edge: contacts at both ends of their overlap.
            const CVector toEdge = Pk - a;
            const float A = tube.axis * toEdge;
            CVector w = toEdge - tube.axis * A;
            const float u = w.length();
            w.normalize();
            const float C = A + tube.axis * Ek;
            const float depth = r - u;
            if (!((A < L || C < L) && (A > 0.0f || C > 0.0f) && depth > 0.0f))
                continue;
            const float span = C - A;
            if (span == 0.0f)
                continue;
            auto lambda = [&](float x) { return (x - A) / span; };
            float l1, l2;
            if (A >= 0.0f && A <= L)
                l1 = 0.0f;
            else
                l1 = A < 0.0f ? lambda(0.0f) : lambda(L);
            if (C >= 0.0f && C <= L)
                l2 = 1.0f;
            else
                l2 = C < 0.0f ? lambda(0.0f) : lambda(L);
            const CVector c1 = Pk + Ek * l1, c2 = Pk + Ek * l2;
            made |= createResult(c1.x, c1.y, c1.z, -w.x, -w.y, -w.z, depth, &tri, 0.0f, 0.0f, nullptr);
            made |= createResult(c2.x, c2.y, c2.z, -w.x, -w.y, -w.z, depth, &tri, 0.0f, 0.0f, nullptr);
        } else {
            float pk[3], ek[3], pa[3], d[3];
            storeVec(pk, Pk);
            storeVec(ek, Ek);
            storeVec(pa, a);
            storeVec(d, tube.delta);
            float lambda = 0.0f, mu = 0.0f;
            const float d2 = dt2SGSG(pk, ek, pa, d, &lambda, &mu);
            if (d2 < r * r) {
                float s, t;
                if (k == 0) {
                    s = lambda;
                    t = 0.0f;
                } else if (k == 1) {
                    s = 1.0f - lambda;
                    t = lambda;
                } else {
                    s = 0.0f;
                    t = 1.0f - lambda;
                }
                float centre[3];
                storeVec(centre, a + tube.delta * mu);
                made |= capsulePenetrateTriangle_SphereInternal(centre, r, tri, d2, s, t);
            }
        }
    }
    return made ? kTubeContact : kTubeNoContact;
}

int CCollisionInfo::tubePenetrateTriangle_NonParallel(const SCollisionTube& tube, const SCollisionTri& tri)
{
    const float eps = kCollideEpsilon;
    const float r = tube.radius;
    float pa[3], d[3];
    storeVec(pa, tube.pointA);
    storeVec(d, tube.delta);
    float s = 0.0f, t = 0.0f, u = 0.0f;
    const float d2 = dt2TRSG(tri, pa, d, &s, &t, &u);
    // Too far, or a degenerate triangle (negative distance).
    if (!(d2 <= r * r) || d2 < 0.0f)
        return kTubeNoneAtAll;
    if (std::fabs(u) <= eps || std::fabs(u - 1.0f) <= eps)
        return kTubeNoContact;
    if (onInnerEdge(tri, s, t))
        return kTubeNoContact;
    const CVector n = tri.normal();
    const CVector q = barycentricPoint(tri, s, t);
    const CVector p = tube.pointA + tube.delta * u;
    CVector w = q - p;
    const float dist = sqrtfWii(d2);
    const float f = dist < r ? dist : r;
    const float depth = r - f;
    CVector point = p - n * f, normal = n;
    if (f > kFaceContactDist) {
        w.normalize();
        if (n * w > 0.0f)
            return kTubeNoneAtAll;  // the axis point lies behind the plane
        if (w.lengthSq() > eps * eps && -(n * w) <= kNormalTol) {
            point = q;
            normal = -w;
        }
    }
    return createResult(point.x, point.y, point.z, normal.x, normal.y, normal.z, depth, &tri, 0.0f, 0.0f, nullptr)
               ? kTubeContact
               : kTubeNoContact;
}

bool CCollisionInfo::capsuleSweepTriangle(const SCollisionCapsule& capsule, const SCollisionTri& tri)
{
    const float dn = motion * tri.normal();
    if (!(dn < 0.0f))
        return false;
    int code[3];
    for (int i = 0; i < 3; i++)
        code[i] = bounds.codePoint(tri.vertex(i));
    if (code[0] & code[1] & code[2])
        return false;
    currentTri = &tri;
    bool hit = false;
    for (int k = 0; k < 3; k++) {
        const int next = (k + 1) % 3;
        if ((tri.surfaceFlags & (kTriEdge0Exposed << k)) && !(code[k] & code[next]))
            hit |= tubeSweepTube(capsule, tri.vertex(k), tri.vertex(next), 0.0f);
    }
    // Exposed vertices inside the bounds, even after an edge hit: the tube
    // can meet a vertex before the edges' lines come within reach, and the
    // lowered time limit keeps only earlier hits.
    for (int i = 0; i < 3; i++) {
        if ((tri.surfaceFlags & (kTriVertex0Exposed << i)) && code[i] == 0) {
            SBaseSphere vertex;
            vertex.setup(tri.vertex(i), 0.0f);
            hit |= tubeSweepSphere(capsule, vertex);
        }
    }
    // End spheres; each sets and clears the current triangle itself.
    SCollisionSphere end;
    end.setup(capsule.pointA, capsule.radius);
    hit |= sphereSweepTriangle_passedTrivialReject(end, tri, dn);
    end.setup(capsule.pointA + capsule.delta, capsule.radius);
    hit |= sphereSweepTriangle_passedTrivialReject(end, tri, dn);
    currentTri = nullptr;
    return hit;
}
