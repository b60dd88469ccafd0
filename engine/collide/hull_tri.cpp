// Convex hull against one level triangle (one-sided, respecting the
// triangle's exposed edges and vertices), and a ray against a hull.
#include <cmath>

#include "engine/collide/collision_info.h"
#include "engine/collide/hull_contacts.h"
#include "engine/platform/gtfo.h"

namespace {

// There is no empty value, because the triangle's own face is measured first and supplies the
// starting best.
enum EHullTriAxis {
    eHullTriAxis_TriFace,
    eHullTriAxis_HullFace,
    eHullTriAxis_EdgePair,
};

// The triangle's extreme vertex along x; the first strictly better wins.
int triExtreme(const CVector p[3], const CVector& x, bool wantMax, float* value)
{
    int best = 0;
    float v = p[0] * x;
    for (int i = 1; i < 3; i++) {
        const float d = p[i] * x;
        if (wantMax ? d > v : d < v) {
            v = d;
            best = i;
        }
    }
    *value = v;
    return best;
}

// Relies on the three vertex flags being consecutive bits that start at kTriVertex0Exposed.
bool isExposedVertex(const SCollisionTri& t, int i) { return (t.surfaceFlags & (kTriVertex0Exposed << i)) != 0; }

} // namespace

int CCollisionInfo::convexHullPenetrateTriangle(const SCollisionConvexHull& h, const SCollisionTri& t)
{
    if (!h.vertices || h.vertexCount <= 0)
        return 0;
    const CVector n = t.normal();
    const CVector P[3] = {t.vertex(0), t.vertex(1), t.vertex(2)};
    const float dT = n * P[0];
    // One-sided: the hull's centre must be strictly in front of the triangle's plane, so a hull
    // that has sunk past halfway is ignored.
    if (!(n * h.centre > dT))
        return 0;
    const CVector g = (P[0] + P[1] + P[2]) * 0.333333343f;
    // From the hull's centre to the triangle's centroid; hull faces and edge axes are oriented by
    // it.
    const CVector c = g - h.centre;

    int hullVert = 0;
    // How far the hull's lowest vertex is below the triangle's plane: a plane at 1 and a vertex at
    // 0.75 give 0.25. Other axes must beat this value strictly, so ties stay with the triangle's
    // face.
    float best = dT - h.computeIntervalMinVert(n.x, n.y, n.z, &hullVert);
    if (best < 0.0f)
        return 0;
    int kind = eHullTriAxis_TriFace;
    int face = -1, triVert = 0, hullEdge = -1, triEdge = -1;

    if (!h.planesValid)
        h.setupConvexHullFaces();
    for (int f = 0; f < h.faceCount && h.planes; f++) {
        const CVector nf = h.planes[f].getNormal();
        // Only hull faces turned to the triangle can be the touching ones.
        if (!(nf * c > 0.0f))
            continue;
        float lo;
        const int tv = triExtreme(P, nf, false, &lo);
        const float overlap = h.planes[f].d - lo;
        if (overlap < 0.0f)
            return 0;
        if (overlap < best) {
            best = overlap;
            kind = eHullTriAxis_HullFace;
            face = f;
            triVert = tv;
        }
    }

    for (int e = 0; e < h.edgeCount && h.edges; e++) {
        const int e0 = h.edges[e].first(), e1 = h.edges[e].second();
        if (!h.validVertex(e0) || !h.validVertex(e1))
            continue;
        const CVector E = h.vertices[e1] - h.vertices[e0];
        for (int k = 0; k < 3; k++) {
            const CVector x = (P[(k + 1) % 3] - P[k]).crossProduct(E);
            const float lenSq = x.lengthSq();
            if (lenSq <= kHullDegenerateSq)
                continue;
            // Tells which side of x the triangle is on, and so whether its maximum or its minimum
            // faces the hull.
            const bool towards = x * c <= 0.0f;
            float triValue;
            const int tv = triExtreme(P, x, towards, &triValue);
            // If the extreme corner is the one opposite edge k, the edge is not the part facing
            // the hull and the axis is dropped, even as a separating one. For k = 1, the edge from
            // 1 to 2, that corner is 0.
            if (tv == (k + 2) % 3)
                continue;
            int hv = 0;
            const float overlap = towards ? triValue - h.computeIntervalMinVert(x.x, x.y, x.z, &hv)
                                          : h.computeIntervalMaxVert(x.x, x.y, x.z, &hv) - triValue;
            if (overlap < 0.0f)
                return 0;
            const float len = sqrtfWii(lenSq);
            // x is not normalised, so best is scaled up by its length for the comparison and
            // overlap scaled down when stored.
            if (overlap < best * len) {
                best = overlap / len;
                kind = eHullTriAxis_EdgePair;
                hullEdge = e;
                hullVert = hv;
                triEdge = k;
                triVert = tv;
            }
        }
    }

    if (kind == eHullTriAxis_TriFace) {
        const CVector p = h.vertices[hullVert];
        // The deep vertex, raised by best onto the triangle's plane, must land within the triangle
        // to be used alone.
        if (best > kHullDeepThreshold && t.containsPoint(p + n * best)) {
            createResult(p.x, p.y, p.z, n.x, n.y, n.z, best, &t, 0.0f, 0.0f, nullptr);
            return 1;
        }
        float dotH = 0.0f;
        const int gf = h.mostParallelFace(n, &dotH, nullptr);
        // Tries the widest manifold first: the hull face holding the deepest vertex, then its
        // flattest edge, and last the vertex alone.
        if (dotH < kHullParallelFace && h.faceHasVert(gf, hullVert) &&
            clipFaceReportResults(h.faceVerts[gf], h.planes[gf].vertexCount, h.vertices, t, n, best))
            return 1;
        float r = -1.0f;
        const int k = h.getEdgeVertPerp(hullVert, n, &r);
        if (r > kHullEdgeInFace && hullVertexFound(h, k) && chClipEdgeReportResults(p, h.vertices[k], t, n, best))
            return 1;
        createResult(p.x, p.y, p.z, n.x, n.y, n.z, best, &t, 0.0f, 0.0f, nullptr);
        return 1;
    }

    if (kind == eHullTriAxis_HullFace) {
        const SCollisionConvexHull::SFace& hf = h.planes[face];
        const CVector nf = hf.getNormal();
        const CVector nc = -nf;
        const CVector& Pv = P[triVert];
        const CVector q = Pv + nf * best;
        // Whether this corner may produce a contact by itself. Clipped contacts are still tried
        // when it may not.
        const bool exposed = isExposedVertex(t, triVert);
        if (best > kHullDeepThreshold && exposed && hf.containsPointCH(q, h.faceVerts[face], h.vertices)) {
            createResult(q.x, q.y, q.z, nc.x, nc.y, nc.z, best, &t, 0.0f, 0.0f, nullptr);
            return 1;
        }
        // nc and n both point to the hull, so a flat pair has a dot near 1; the threshold, kept
        // for opposed normals, is negated to match.
        if (nc * n > -kHullParallelFace &&
            clipFaceReportResults(h.faceVerts[face], hf.vertexCount, h.vertices, t, nc, best))
            return 1;
        // The triangle edge at Pv lying flattest in the face.
        float bestSine = 0.0f;
        int edge = -1;
        for (int k = 0; k < 3; k++) {
            // Skips the one edge that does not touch Pv: for triVert 0 that is k = 1, running from
            // 1 to 2.
            if (k != triVert && (k + 1) % 3 != triVert)
                continue;
            const CVector e = P[(k + 1) % 3] - P[k];
            const float lenSq = e.lengthSq();
            if (!(lenSq > 0.0f))
                continue;
            const float sine = nf.crossProduct(e).lengthSq() / lenSq;
            if (sine > bestSine) {
                bestSine = sine;
                edge = k;
            }
        }
        if (edge >= 0 && bestSine > kHullEdgeInFace &&
            chClipEdgeReportResults(P[edge], P[(edge + 1) % 3], t, edge, face, h, nc, best))
            return 1;
        // An unexposed corner gets no contact here, yet the pair still counts as overlapping and 1
        // is returned.
        if (exposed)
            createResult(q.x, q.y, q.z, nc.x, nc.y, nc.z, best, &t, 0.0f, 0.0f, nullptr);
        return 1;
    }

    // Hull edge against triangle edge.
    const int e0 = h.edges[hullEdge].first(), e1 = h.edges[hullEdge].second();
    const CVector E = h.vertices[e1] - h.vertices[e0];
    const CVector Pk = P[triEdge];
    const CVector ek = P[(triEdge + 1) % 3] - Pk;
    CVector np = E.crossProduct(ek);
    np.normalize();
    // Turns the normal towards the hull. This comes before the inner-edge override, as n already
    // faces that way.
    if (np * c > 0.0f)
        np = -np;
    // An inner edge between coplanar triangles gives the face normal, as in
    // the box test, so a hull never snags on the seams of a flat mesh.
    if (!(t.surfaceFlags & (kTriEdge0Exposed << triEdge)))
        np = n;
    const CVector p = h.vertices[hullVert];
    const int kh = h.findEdgeVert(hullVert, h.edges[hullEdge]);
    const bool found = hullVertexFound(h, kh);
    const CVector dh = found ? h.vertices[kh] - p : CVector(0.0f, 0.0f, 0.0f);
    // The hull vertex may not lie on the winning edge, and an edge contact needs both directions,
    // so found is checked first.
    if (found && best > kHullDeepThreshold && chEdgeEdge(&p, &dh, &Pk, &ek, np, best, &t))
        return 1;

    float dotH = 0.0f;
    CVector ng(0.0f, 0.0f, 0.0f);
    const int gf = h.mostParallelFace(np, &dotH, &ng);
    const float dotT = np * n;
    if (dotH < kHullParallelFace && dotT > -kHullParallelFace && ng * n < kHullParallelFace &&
        clipFaceReportResults(h.faceVerts[gf], h.planes[gf].vertexCount, h.vertices, t, np, best))
        return 1;

    float rh = -1.0f, rt = -1.0f;
    // Squared sines again: rh is the hull edge against the triangle's plane, rt the triangle's
    // edge against the hull face. The flatter one is clipped, and a tie goes to the triangle's
    // edge.
    if (found && dotT > -kHullParallelFace)
        rh = n.crossProduct(dh).lengthSq() / dh.lengthSq();
    if (dotH < kHullParallelFace)
        rt = ng.crossProduct(ek).lengthSq() / ek.lengthSq();
    if (rh <= rt && rt > kHullEdgeInFace) {
        if (chClipEdgeReportResults(Pk, Pk + ek, t, triEdge, gf, h, np, best))
            return 1;
    } else if (rh > rt && rh > kHullEdgeInFace) {
        if (chClipEdgeReportResults(p, h.vertices[kh], t, np, best))
            return 1;
    }

    if (!found) {
        // With no hull edge to work with, the vertex is accepted only if np is close to the
        // triangle's normal.
        if (dotT > -kHullParallelFace) {
            createResult(p.x, p.y, p.z, np.x, np.y, np.z, best, &t, 0.0f, 0.0f, nullptr);
            return 1;
        }
        return 0;
    }
    return chEdgeEdge(&p, &dh, &Pk, &ek, np, best, &t) ? 1 : 0;
}

int CCollisionInfo::rayIntersectConvexHull(const SCollisionRay& r, const SCollisionConvexHull& h)
{
    if (!h.planesValid)
        h.setupConvexHullFaces();
    // Starts just below zero so that a ray beginning exactly on a face, with t = 0, can still
    // register that face.
    float tEnter = -kCollideEpsilon;
    int enterFace = -1;
    for (int f = 0; f < h.faceCount && h.planes; f++) {
        const CVector nf = h.planes[f].getNormal();
        const float nd = nf * r.delta;
        // Only faces the ray runs into can be entered; parallel ones are skipped, which also keeps
        // nd from being zero in the division.
        if (!(nd < 0.0f))
            continue;
        const float num = h.planes[f].d - nf * r.start;
        if (num <= 0.0f) {
            const float t = num / nd;
            // A convex hull is entered at the last of its front planes to be crossed, so the
            // largest t wins. An offset of 5, a start at 8 and nd = -6 give -3 / -6 = 0.5.
            if (t > tEnter) {
                tEnter = t;
                enterFace = f;
            }
        }
    }
    // A start behind all the planes faced leaves enterFace at -1, so a ray from inside reports
    // nothing. A hit must also come before the earliest one so far.
    if (enterFace < 0 || !(tEnter < earliestT) || !(tEnter >= 0.0f))
        return 0;
    const CVector p = r.start + r.delta * tEnter;
    // The loop does not look at where the ray leaves, so a ray passing beside the hull also
    // reaches this point. The answer 1 from containsPointCH rejects it.
    if (h.containsPointCH(p) == 1)
        return 0;
    updateIntersectT(tEnter);
    SCollisionResult* res = nextResult(tEnter);
    if (!res) {
        REDTEXT(DEBUG_CHANNEL_GENERAL, "CCollisionInfo::rayIntersectConvexHull() Ray nextResult\n");
        return 0;
    }
    res->setContext(context);
    res->point = p;
    res->normal = h.planes[enterFace].getNormal();
    res->time = tEnter;
    res->rayT = tEnter;
    return 1;
}
