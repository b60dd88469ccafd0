// Contact reporters shared by the hull and box penetration tests, and the
// closest points of two segments.
#include "engine/collide/hull_contacts.h"

#include <cmath>

#include "engine/collide/clip.h"
#include "engine/collide/collision_info.h"
#include "engine/collide/point_list.h"
#include "engine/collide/separating_axis.h"

namespace {

// Turns pairs of touching features (faces, edges, vertices) into contact points handed to
// createResult. The face and edge reporters clip one feature against the other and measure how far
// the remaining points lie below a plane, while chEdgeEdge uses the closest points of two
// segments. The face reporters collapse a deep overlap into a single contact. chVertVsFace ties
// several of them together, trying a face contact, then an edge, then the bare vertex. Hull planes
// may be built on first use, so validFace has to run before any of them is read.
float clamp01(float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }

bool validFace(const SCollisionConvexHull& h, int face)
{
    if (!h.planesValid)
        h.setupConvexHullFaces();
    return face >= 0 && face < h.faceCount && h.planes && h.faceVerts;
}

// Positive when p is on the inner side of the face's plane, negative when it is outside. The face
// index must already have passed validFace.
float depthBelowFace(const SCollisionConvexHull& h, int face, const CVector& p)
{
    return h.planes[face].d - h.planes[face].getNormal() * p;
}

} // namespace

// Minimises |diff + s*d0 - t*d1|^2, whose gradient vanishes where a*s + b*t + e = 0 and b*s + c*t
// + f = 0. Segments that are not parallel solve this pair directly and fall back to the borders of
// the unit square; parallel ones have no unique solution and are settled by comparing projections
// along d0.
float sqDistSegmentSegment(const CVector& p0, const CVector& d0, const CVector& p1, const CVector& d1, float* sOut,
                           float* tOut)
{
    const CVector diff = p0 - p1;
    const float a = d0 * d0;
    const float c = d1 * d1;
    const float b = -(d0 * d1);
    const float e = d0 * diff;
    const float f = -(d1 * diff);
    // Rounding can push the difference slightly below zero for nearly parallel segments, hence the
    // absolute value.
    const float det = std::fabs(a * c - b * b);
    float s, t;
    auto distSq = [&](float ss, float tt) { return (diff + d0 * ss - d1 * tt).lengthSq(); };
    // Past this test neither a nor c can be zero, since a zero-length segment makes the
    // determinant zero; the divisions below rely on it.
    if (det >= kHullDegenerateSq) {
        s = (b * f - c * e) / det;
        t = (b * e - a * f) / det;
        if (s < 0.0f || s > 1.0f || t < 0.0f || t > 1.0f) {
            // The quadratic is strictly convex, so its minimum over the unit
            // square lies on the nearest of the four edges.
            const float cand[4][2] = {
                {clamp01(-e / a), 0.0f},
                {clamp01(-(b + e) / a), 1.0f},
                {0.0f, clamp01(-f / c)},
                {1.0f, clamp01(-(b + f) / c)},
            };
            float best = kCollideFloatMax;
            for (int i = 0; i < 4; i++) {
                const float d = distSq(cand[i][0], cand[i][1]);
                if (d < best) {
                    best = d;
                    s = cand[i][0];
                    t = cand[i][1];
                }
            }
        }
    } else if (b > 0.0f) {
        // Parallel, opposed directions.
        t = 0.0f;
        // With e >= 0, p1 lies level with or behind p0 and its segment runs further back, so the
        // two start points are nearest.
        if (e >= 0.0f) {
            s = 0.0f;
        } else if (a >= -e) {
            s = -e / a;
        } else {
            s = 1.0f;
            // p1 lies beyond the end of the first segment, so t walks back towards that end and
            // stops at 1. With d0 = (2,0,0) from 0 and d1 = (-1,0,0) from x = 5, a + e is -6 and b
            // is 2, giving t = 1 and a gap of 2.
            t = b <= -(a + e) ? 1.0f : -(a + e) / b;
        }
    } else {
        // Parallel, same direction.
        if (a <= -e) {
            s = 1.0f;
            t = 0.0f;
        } else if (e <= 0.0f) {
            // Here a exceeds -e, which is not negative, so a is not zero.
            s = -e / a;
            t = 0.0f;
        } else if (-b <= e) {
            s = 0.0f;
            t = 1.0f;
        } else {
            s = 0.0f;
            // Here -b exceeds e, which is positive. For p0 at x = 0 and a segment from x = -3 to x
            // = 2, e / -b is 3 / 5 in units of d1, which meets p0.
            t = e / -b;
        }
    }
    if (sOut)
        *sOut = s;
    if (tOut)
        *tOut = t;
    const float d = distSq(s, t);
    return d > 0.0f ? d : 0.0f;
}

bool CCollisionInfo::chEdgeEdge(const CVector* p0, const CVector* d0, const CVector* p1, const CVector* d1,
                                const CVector& n, float depth, const SCollisionTri* t)
{
    float s = 0.0f, u = 0.0f;
    sqDistSegmentSegment(*p0, *d0, *p1, *d1, &s, &u);
    const CVector q0 = *p0 + *d0 * s;
    const CVector q1 = *p1 + *d1 * u;
    // Accepts the pair only if the gap between the edges matches the depth: for depth 2 the slack
    // is 0.3, so the gap must lie between 1.7 and 2.3. The negated form also rejects a NaN gap.
    if (!(std::fabs((q0 - q1).length() - depth) < kHullSegmentAgreement + kHullSegmentAgreement * depth))
        return false;
    const CVector p = (q0 + q1) * 0.5f;
    createResult(p.x, p.y, p.z, n.x, n.y, n.z, depth, t, 0.0f, 0.0f, nullptr);
    return true;
}

// Clips face A's polygon to the outline of face B and measures depth below B's plane, so swapping
// the two hulls can give different contacts.
bool CCollisionInfo::chClipFaceReportResults(const SCollisionConvexHull& a, const SCollisionConvexHull& b, int faceA,
                                             int faceB, const CVector& n, float depth)
{
    if (!validFace(a, faceA) || !validFace(b, faceB))
        return false;
    SCollidePointList list;
    list.clear();
    const int count = a.planes[faceA].vertexCount;
    for (int i = 0; i < count; i++)
        list.addPoint(a.vertices[a.faceVerts[faceA][i]], n);
    clipChFace(list, b.planes[faceB], b.faceVerts[faceB], b);
    return reportClippedFace(*this, list, n, depth, b.planes[faceB].getNormal(), b.planes[faceB].d);
}

bool reportClippedFace(CCollisionInfo& query, const SCollidePointList& list, const CVector& n, float depth,
                       const CVector& planeN, float planeD)
{
    if (list.count < 3)
        return false;
    if (depth > kHullDeepThreshold) {
        CVector mean(0.0f, 0.0f, 0.0f);
        for (int i = 0; i < list.count; i++)
            mean += list.point(i);
        mean = mean * (1.0f / float(list.count));
        query.createResult(mean.x, mean.y, mean.z, n.x, n.y, n.z, depth, nullptr, 0.0f, 0.0f, nullptr);
        return true;
    }
    for (int i = 0; i < list.count; i++) {
        const CVector p = list.point(i);
        const float d = planeD - planeN * p;
        if (d > 0.0f)
            query.createResult(p.x, p.y, p.z, n.x, n.y, n.z, d, nullptr, 0.0f, 0.0f, nullptr);
    }
    // True even if no point was below the plane; it tells the caller that the faces overlapped,
    // not that a contact was made.
    return true;
}

// Hull face against triangle. A set bit i in list.mask keeps point i out of the contacts, though
// it remains part of the polygon.
bool CCollisionInfo::clipFaceReportResults(const uint8_t* faceVerts, int vertexCount, const CVector* vertices,
                                           const SCollisionTri& t, const CVector& n, float depth)
{
    if (!faceVerts || !vertices || vertexCount <= 0)
        return false;
    SCollidePointListValid list;
    list.list.clear();
    list.mask = 0;
    for (int i = 0; i < vertexCount && i < kHullMaxFaceVerts; i++)
        list.list.addPoint(vertices[faceVerts[i]], n);
    SEdgeTri edgeTri;
    buildEdgeTri(edgeTri, t, false);
    clipTriValid(list, edgeTri);
    if (list.list.count <= 0)
        return false;

    // A point cut by an inner edge still counts where it meets an exposed vertex.
    const CVector tn = t.normal();
    for (int i = 0; i < list.list.count; i++) {
        if (!(list.mask & (1u << i)))
            continue;
        for (int k = 0; k < 3; k++) {
            if (!(t.surfaceFlags & (kTriVertex0Exposed << k)))
                continue;
            CVector off = list.list.point(i) - t.vertex(k);
            // Removes the part along the normal, so the distance to the vertex is measured within
            // the triangle's plane; below 0.01 the point is let back in.
            off -= tn * (tn * off);
            if (off.lengthSq() < kHullDegenerateSq) {
                list.mask &= ~(1u << i);
                break;
            }
        }
    }

    if (depth > kHullDeepThreshold) {
        CVector mean(0.0f, 0.0f, 0.0f);
        int used = 0;
        for (int i = 0; i < list.list.count; i++) {
            if (list.mask & (1u << i))
                continue;
            mean += list.list.point(i);
            used++;
        }
        // Without this test the mean would divide by zero when every point is masked.
        if (used == 0)
            return false;
        mean = mean * (1.0f / float(used));
        createResult(mean.x, mean.y, mean.z, n.x, n.y, n.z, depth, &t, 0.0f, 0.0f, nullptr);
        return true;
    }
    const float planeD = tn * t.vertex(0);
    for (int i = 0; i < list.list.count; i++) {
        if (list.mask & (1u << i))
            continue;
        const CVector p = list.list.point(i);
        const float d = planeD - tn * p;
        // Shallow contacts use the triangle's own normal and a depth for each point, unlike the
        // single deep contact, which keeps n and the given depth.
        if (d > 0.0f)
            createResult(p.x, p.y, p.z, tn.x, tn.y, tn.z, d, &t, 0.0f, 0.0f, nullptr);
    }
    return true;
}

bool CCollisionInfo::chClipEdgeReportResults(CVector p0, CVector p1, int face, const SCollisionConvexHull& h,
                                             const CVector& n, float depth)
{
    (void)depth;
    if (!validFace(h, face))
        return false;
    if (!clipChSegment(p0, p1, face, h))
        return false;
    float d0 = depthBelowFace(h, face, p0);
    float d1 = depthBelowFace(h, face, p1);
    // The clipped ends nearly coincide, so the shallower is set to -1, below the slack, and one
    // contact remains. On a tie p1 is kept.
    if ((p1 - p0).lengthSq() < kHullDegenerateSq) {
        if (d1 < d0)
            d1 = -1.0f;
        else
            d0 = -1.0f;
    }
    bool made = false;
    // An end up to 0.01 above the face still counts, with its depth raised to 0: a value of -0.005
    // makes a contact of depth 0.
    if (d0 > kHullEdgeEndSlack)
        made |= createResult(p0.x, p0.y, p0.z, n.x, n.y, n.z, d0 > 0.0f ? d0 : 0.0f, nullptr, 0.0f, 0.0f, nullptr);
    if (d1 > kHullEdgeEndSlack)
        made |= createResult(p1.x, p1.y, p1.z, n.x, n.y, n.z, d1 > 0.0f ? d1 : 0.0f, nullptr, 0.0f, 0.0f, nullptr);
    return made;
}

// Clips the segment against the three side planes of the triangle in turn, each step working on
// the ends the last one left. An end cut by an edge that is not exposed makes no contact, yet
// still counts towards the return value if it is on or below the plane.
bool CCollisionInfo::chClipEdgeReportResults(CVector p0, CVector p1, const SCollisionTri& t, const CVector& n,
                                             float depth)
{
    const CVector tn = t.normal();
    bool valid0 = true, valid1 = true;
    for (int k = 0; k < 3; k++) {
        const CVector pk = t.vertex(k);
        const CVector mk = tn.crossProduct(t.vertex((k + 1) % 3) - pk);
        const float s0 = mk * (p0 - pk);
        const float s1 = mk * (p1 - pk);
        const bool exposed = (t.surfaceFlags & (kTriEdge0Exposed << k)) != 0;
        if (s0 < 0.0f && s1 < 0.0f)
            return false;
        if (s0 < 0.0f) {
            // The other end is not outside here, so the divisor is positive. With s0 = -1 and s1 =
            // 3 the factor is -1/4, which moves p0 a quarter of the way towards p1.
            p0 -= (p1 - p0) * (s0 / (s1 - s0));
            if (!exposed)
                valid0 = false;
        } else if (s1 < 0.0f) {
            p1 -= (p0 - p1) * (s1 / (s0 - s1));
            if (!exposed)
                valid1 = false;
        }
    }
    const float planeD = tn * t.vertex(0);
    const float d0 = planeD - tn * p0;
    const float d1 = planeD - tn * p1;
    bool result = false;
    if (d0 >= 0.0f) {
        result = true;
        if (valid0)
            createResult(p0.x, p0.y, p0.z, n.x, n.y, n.z, d0 < depth ? d0 : depth, &t, 0.0f, 0.0f, nullptr);
    }
    if (d1 >= 0.0f) {
        result = true;
        // Skips p1 when it sits within 0.01 of a valid p0, to avoid a doubled contact.
        if (valid1 && !(valid0 && (p1 - p0).lengthSq() < kHullDegenerateSq))
            createResult(p1.x, p1.y, p1.z, n.x, n.y, n.z, d1 < depth ? d1 : depth, &t, 0.0f, 0.0f, nullptr);
    }
    return result;
}

bool CCollisionInfo::chClipEdgeReportResults(CVector p0, CVector p1, const SCollisionTri& t, int triangleEdge,
                                             int face, const SCollisionConvexHull& h, const CVector& n, float depth)
{
    (void)depth;
    if (!validFace(h, face) || triangleEdge < 0 || triangleEdge > 2)
        return false;
    unsigned int startExposed = 0, endExposed = 0;
    if (!clipChSegment(p0, p1, startExposed, endExposed, t, triangleEdge, face, h))
        return false;
    float d0 = depthBelowFace(h, face, p0);
    float d1 = depthBelowFace(h, face, p1);
    // Ends are merged only when both are exposed, since otherwise at least one takes the
    // triangle's normal instead of n.
    if (startExposed && endExposed && (p1 - p0).lengthSq() < kHullDegenerateSq) {
        if (d1 < d0)
            d1 = -1.0f;
        else
            d0 = -1.0f;
    }
    const CVector tn = t.normal();
    bool result = false;
    if (d0 >= 0.0f) {
        result = true;
        const CVector& nn = startExposed ? n : tn;
        createResult(p0.x, p0.y, p0.z, nn.x, nn.y, nn.z, d0, &t, 0.0f, 0.0f, nullptr);
    }
    if (d1 >= 0.0f) {
        result = true;
        const CVector& nn = endExposed ? n : tn;
        createResult(p1.x, p1.y, p1.z, nn.x, nn.y, nn.z, d1, &t, 0.0f, 0.0f, nullptr);
    }
    return result;
}

// Goes from the widest contact to the narrowest and returns at the first that reports. A valid
// vertex always yields 1, because the last step is the vertex alone.
int CCollisionInfo::chVertVsFace(const SCollisionConvexHull& v, const SCollisionConvexHull& f, int vertex, int face,
                                 const CVector& n, const CVector& m, float depth)
{
    if (!v.validVertex(vertex))
        return 0;
    const CVector p = v.vertices[vertex];
    // If moving the vertex by the full depth along m leaves it outside f, the clipping steps are
    // skipped for one contact at the vertex.
    if (depth > kHullDeepThreshold && f.containsPointCH(p + m * depth) == 0) {
        createResult(p.x, p.y, p.z, n.x, n.y, n.z, depth, nullptr, 0.0f, 0.0f, nullptr);
        return 1;
    }
    float dotV = 0.0f;
    const int g = v.mostParallelFace(m, &dotV, nullptr);
    // The limit of -0.995 allows about 5.7 degrees between the face normal and the reverse of m.
    // The second call swaps the roles, in case the first clip leaves fewer than three points.
    if (dotV < kHullParallelFace && v.faceHasVert(g, vertex)) {
        if (chClipFaceReportResults(v, f, g, face, n, depth) || chClipFaceReportResults(f, v, face, g, n, depth))
            return 1;
    }
    // Starts below the threshold, so a search that leaves r unset cannot pass as an edge lying in
    // the face.
    float r = -1.0f;
    const int k = v.getEdgeVertPerp(vertex, m, &r);
    if (r > kHullEdgeInFace && hullVertexFound(v, k) && chClipEdgeReportResults(p, v.vertices[k], face, f, n, depth))
        return 1;
    createResult(p.x, p.y, p.z, n.x, n.y, n.z, depth, nullptr, 0.0f, 0.0f, nullptr);
    return 1;
}
