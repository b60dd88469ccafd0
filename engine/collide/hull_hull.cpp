// Convex hull against convex hull: separating-axis search over the line of
// centres, both hulls' face normals and every edge pair, then contacts by
// the kind of the axis of least overlap.
#include <cmath>

#include "engine/collide/collision_info.h"
#include "engine/collide/hull_contacts.h"

namespace {

// Tells the final switch which kind of axis won, and so which of face, vertA, vertB, edgeA and
// edgeB hold usable values. None and Centre have no case of their own and end in a return of 0.
enum EHullHullAxis {
    eHullAxis_None,
    eHullAxis_Centre,
    eHullAxis_FaceA,
    eHullAxis_FaceB,
    eHullAxis_EdgePair,
};

// Edges with an index that fails validVertex are passed over, and a null edge table makes each
// edge unusable whatever edgeCount says.
bool edgeUsable(const SCollisionConvexHull& h, int e)
{
    return h.edges && h.validVertex(h.edges[e].first()) && h.validVertex(h.edges[e].second());
}

CVector edgeVector(const SCollisionConvexHull& h, int e)
{
    return h.vertices[h.edges[e].second()] - h.vertices[h.edges[e].first()];
}

bool hullUsable(const SCollisionConvexHull& h) { return h.vertices && h.vertexCount > 0; }

} // namespace

int CCollisionInfo::convexHullPenetrateConvexHull(const SCollisionConvexHull& a, const SCollisionConvexHull& b)
{
    if (!hullUsable(a) || !hullUsable(b))
        return 0;
    // Runs from a to b. Faces are filtered and the edge normal is flipped against it, so the
    // contact normal never points along c but back towards a.
    const CVector c = b.centre - a.centre;
    float best = kHullNoOverlap;
    int kind = eHullAxis_None;
    int face = -1, vertA = 0, vertB = 0, edgeA = -1, edgeB = -1;

    if (c.lengthSq() > 0.0f) {
        const CVector u = c * (1.0f / c.length());
        // Overlap is how far a reaches along u less where b begins: 5 against 3 gives 2. A
        // negative value is a gap, and one gap proves convex shapes apart.
        const float overlap = a.computeIntervalMaxVert(u.x, u.y, u.z, nullptr) -
                              b.computeIntervalMinVert(u.x, u.y, u.z, nullptr);
        if (overlap < 0.0f)
            return 0;
        // The penalty lets a face or edge axis of equal overlap take over, as the centre axis
        // names no feature to build contacts from.
        best = overlap + kHullCentreAxisPenalty;
        kind = eHullAxis_Centre;
    }

    if (!a.planesValid)
        a.setupConvexHullFaces();
    for (int f = 0; f < a.faceCount && a.planes; f++) {
        const CVector nf = a.planes[f].getNormal();
        if (!(nf * c > 0.0f))
            continue;
        int j = 0;
        // The plane offset already is a's furthest reach along nf, so only b is scanned; j
        // receives its deepest vertex.
        const float overlap = a.planes[f].d - b.computeIntervalMinVert(nf.x, nf.y, nf.z, &j);
        if (overlap < 0.0f)
            return 0;
        if (overlap < best) {
            best = overlap;
            kind = eHullAxis_FaceA;
            face = f;
            vertB = j;
        }
    }

    if (!b.planesValid)
        b.setupConvexHullFaces();
    for (int g = 0; g < b.faceCount && b.planes; g++) {
        const CVector ng = b.planes[g].getNormal();
        // Mirrors the test on a's faces: an outward normal of b has to point back at a.
        if (!(ng * c < 0.0f))
            continue;
        int i = 0;
        const float overlap = b.planes[g].d - a.computeIntervalMinVert(ng.x, ng.y, ng.z, &i);
        if (overlap < 0.0f)
            return 0;
        if (overlap < best) {
            best = overlap;
            kind = eHullAxis_FaceB;
            face = g;
            vertA = i;
        }
    }

    for (int ea = 0; ea < a.edgeCount; ea++) {
        if (!edgeUsable(a, ea))
            continue;
        const CVector Ea = edgeVector(a, ea);
        for (int eb = 0; eb < b.edgeCount; eb++) {
            if (!edgeUsable(b, eb))
                continue;
            const CVector x = Ea.crossProduct(edgeVector(b, eb));
            const float lenSq = x.lengthSq();
            // Near-parallel edges have a cross product too short to give a direction.
            if (lenSq <= kHullDegenerateSq)
                continue;
            int ia = 0, ib = 0;
            float overlap;
            if (x * c <= 0.0f)
                overlap = b.computeIntervalMaxVert(x.x, x.y, x.z, &ib) - a.computeIntervalMinVert(x.x, x.y, x.z, &ia);
            else
                overlap = a.computeIntervalMaxVert(x.x, x.y, x.z, &ia) - b.computeIntervalMinVert(x.x, x.y, x.z, &ib);
            if (overlap < 0.0f)
                return 0;
            const float len = sqrtfWii(lenSq);
            // The axis is not unit length, so overlap is scaled by len. With overlap 2, len 4 and
            // best 0.6, 2 is below 2.4 and best becomes 0.5. The sign test above needs no length,
            // so the root comes after it.
            if (overlap < best * len) {
                best = overlap / len;
                kind = eHullAxis_EdgePair;
                edgeA = ea;
                edgeB = eb;
                vertA = ia;
                vertB = ib;
            }
        }
    }

    switch (kind) {
    case eHullAxis_FaceB: {
        const CVector ng = b.planes[face].getNormal();
        return chVertVsFace(a, b, vertA, face, ng, ng, best);
    }
    case eHullAxis_FaceA: {
        const CVector nf = a.planes[face].getNormal();
        // The hulls swap roles here, so the contact normal is negated to keep pointing at a while
        // nf stays the face's outward normal.
        return chVertVsFace(b, a, vertB, face, -nf, nf, best);
    }
    case eHullAxis_EdgePair:
        break;
    default:
        return 0;
    }

    // Edge against edge.
    const CVector Ea = edgeVector(a, edgeA);
    const CVector Eb = edgeVector(b, edgeB);
    CVector n = Ea.crossProduct(Eb);
    n.normalize();
    if (n * c > 0.0f)
        n = -n;
    const CVector pa = a.vertices[vertA];
    const CVector pb = b.vertices[vertB];
    const int ka = a.findEdgeVert(vertA, a.edges[edgeA]);
    const int kb = b.findEdgeVert(vertB, b.edges[edgeB]);
    // The extreme vertex need not be an end of the winning edge. If the lookup fails the direction
    // stays zero, so the divisions by its squared length below must stay behind foundA and foundB.
    const bool foundA = hullVertexFound(a, ka);
    const bool foundB = hullVertexFound(b, kb);
    const CVector zero(0.0f, 0.0f, 0.0f);
    const CVector da = foundA ? a.vertices[ka] - pa : zero;
    const CVector db = foundB ? b.vertices[kb] - pb : zero;

    // Deep overlap tries one edge contact first; shallow overlap goes on to clipping, which can
    // yield several points.
    if (foundA && foundB && best > kHullDeepThreshold && chEdgeEdge(&pa, &da, &pb, &db, n, best, nullptr))
        return 1;

    float dotA = 0.0f, dotB = 0.0f;
    CVector na(0.0f, 0.0f, 0.0f), nb(0.0f, 0.0f, 0.0f);
    const int fa = a.mostParallelFace(n, &dotA, &na);
    const int fb = b.mostParallelFace(-n, &dotB, &nb);
    // n points at a, so a's touching face opposes n and b's opposes -n. The third test makes sure
    // the two faces also oppose each other.
    if (dotA < kHullParallelFace && dotB < kHullParallelFace && na * nb < kHullParallelFace) {
        if (chClipFaceReportResults(a, b, fa, fb, n, best) || chClipFaceReportResults(b, a, fb, fa, n, best))
            return 1;
    }

    float ra = -1.0f, rb = -1.0f;
    // Squared sine between edge and face normal: 1 when the edge lies in the face plane, 0 when it
    // stands square to it. For normal (0,1,0) and edge (3,4,0) it is 9/25 = 0.36. The initial -1
    // marks an edge that was not measured.
    if (foundA && dotB < kHullParallelFace)
        ra = nb.crossProduct(da).lengthSq() / da.lengthSq();
    if (foundB && dotA < kHullParallelFace)
        rb = na.crossProduct(db).lengthSq() / db.lengthSq();
    if (ra <= rb && rb > kHullEdgeInFace) {
        if (chClipEdgeReportResults(pb, b.vertices[kb], fa, a, n, best))
            return 1;
    } else if (ra > rb && ra > kHullEdgeInFace) {
        if (chClipEdgeReportResults(pa, a.vertices[ka], fb, b, n, best))
            return 1;
    }

    if (!foundA && dotB < kHullParallelFace) {
        createResult(pa.x, pa.y, pa.z, n.x, n.y, n.z, best, nullptr, 0.0f, 0.0f, nullptr);
        return 1;
    }
    if (!foundB && dotA < kHullParallelFace) {
        createResult(pb.x, pb.y, pb.z, n.x, n.y, n.z, best, nullptr, 0.0f, 0.0f, nullptr);
        return 1;
    }
    return chEdgeEdge(&pa, &da, &pb, &db, n, best, nullptr) ? 1 : 0;
}
