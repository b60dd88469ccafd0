// Convex hull against a box, a sphere, a capsule and a plane: separating-axis
// searches with the bookkeeping of the hull-hull test, then contacts by the
// kind of the axis of least overlap. Box faces: 2i is the face on the minus
// side of axis i, 2i + 1 the face on the plus side.
#include <cmath>

#include "engine/collide/clip.h"
#include "engine/collide/collision_info.h"
#include "engine/collide/hull_contacts.h"
#include "engine/collide/separating_axis.h"

namespace {

// Capsule (and twice the usual) penalty of the line-of-centres axis.
const float kCapsuleCentrePenalty = 0.0199999996f;

// Wraps the out-parameter of projectBoxMin so that the box's extent can stand inside an overlap
// expression.
float boxMin(const SCollisionBox& b, const CVector& x)
{
    float r;
    projectBoxMin(b, x, r);
    return r;
}

float boxMax(const SCollisionBox& b, const CVector& x)
{
    float r;
    projectBoxMax(b, x, r);
    return r;
}

// Depth of p below box face j.
float depthBelowBoxFace(const SCollisionBox& b, int j, const CVector& p)
{
    // Face 3 is the plus side of axis 1. With the centre at 10 along that axis, half extent 2 and
    // p at 11, the depth is 12 - 11 = 1; for face 2 it is 11 - 8 = 3. A negative depth means p
    // lies outside that face.
    const int i = j >> 1;
    const CVector& A = b.rows[i].axis;
    const float h = b.rows[i].halfExtent;
    if (j & 1)
        return (A * b.centre + h) - A * p;
    return A * p - (A * b.centre - h);
}

// Calls fn(start, e, face, position) for each outline edge of every face
// whose vector has a non-negative x component, so a shared edge is visited
// from one face only; fn returns false to stop.
template <typename Fn>
bool forEachOutlineEdge(const SCollisionConvexHull& h, Fn fn)
{
    for (int f = 0; f < h.faceCount && h.planes; f++) {
        const int n = h.planes[f].vertexCount;
        if (n <= 0)
            continue;
        // Starting from the last vertex covers the closing edge: a face 0, 1, 2 yields the edges
        // 2-0, 0-1 and 1-2.
        CVector prev = h.vertices[h.faceVerts[f][n - 1]];
        for (int i = 0; i < n; i++) {
            const CVector cur = h.vertices[h.faceVerts[f][i]];
            const CVector e = cur - prev;
            // Neighbouring faces with the same winding walk a shared edge in opposite directions,
            // so the sign of e.x picks one of the two visits. An edge with e.x exactly 0 passes
            // from both sides, which repeats a test but loses none. The callback gets just the
            // start point and the edge vector.
            if (e.x >= 0.0f && !fn(prev, e))
                return false;
            prev = cur;
        }
    }
    return true;
}

// Besides checking for vertices, this builds the face planes if they are stale. The tests below
// call it first and then read h.planes, so it must stay ahead of their face loops.
bool hullUsable(const SCollisionConvexHull& h)
{
    if (!h.vertices || h.vertexCount <= 0)
        return false;
    if (!h.planesValid)
        h.setupConvexHullFaces();
    return true;
}

} // namespace

// Treats capsule end a as a sphere of radius r and tries the axis from hull vertex v to it, with b
// as the other end. False means the axis does not apply, not that the shapes are apart: a true
// return can carry a negative overlap, which the caller must check.
bool chVertIntersectSpheres(float& overlap, const CVector& a, const CVector& b, float r, const CVector& c,
                            const CVector* v, int& index, const SCollisionConvexHull& h)
{
    (void)c;
    CVector u = a - *v;
    if (u.lengthSq() <= kHullDegenerateSq)
        return false;
    u.normalize();
    // The axis counts only if a is the end nearer the hull along u, since otherwise b bounds the
    // capsule, and only if u does not lead from the vertex back towards the hull's centre.
    if (u * a > u * b || (*v - h.centre) * u < 0.0f)
        return false;
    overlap = h.computeIntervalMaxVert(u.x, u.y, u.z, &index) - (u * a - r);
    return true;
}

// Loads the hull face's corners into a point list, cuts it to the box face's outline and reports
// what is left against the plane of that face. False covers both bad indices and no contact made,
// so callers go on to their next, simpler manifold.
bool CCollisionInfo::chClipFaceReportResults(const SCollisionConvexHull& h, const SCollisionBox& b, int hullFace,
                                             int boxFace, const CVector& n, float depth)
{
    if (!h.planesValid)
        h.setupConvexHullFaces();
    if (hullFace < 0 || hullFace >= h.faceCount || !h.planes || boxFace < 0 || boxFace > 5)
        return false;
    SCollidePointList list;
    list.clear();
    for (int i = 0; i < h.planes[hullFace].vertexCount; i++)
        list.addPoint(h.vertices[h.faceVerts[hullFace][i]], n);
    // The clip takes only the axis, as opposite faces share one outline; which side is meant
    // matters only for the plane chosen below.
    clipBoxFace2(list, b, boxFace >> 1);
    // Depth below box face j as a plane: outward normal and offset.
    const CVector& A = b.rows[boxFace >> 1].axis;
    const float half = b.rows[boxFace >> 1].halfExtent;
    // Plane offsets are measured along the outward normal. With the centre at 10 and half extent
    // 2, the plus face gives 12, while the minus face at 8 gives -8 because its normal is
    // reversed.
    if (boxFace & 1)
        return reportClippedFace(*this, list, n, depth, A, A * b.centre + half);
    return reportClippedFace(*this, list, n, depth, -A, -(A * b.centre - half));
}

// Cuts the segment p0-p1 to the outline of a box face and makes a contact for each end that is
// left on or below it. Each contact carries its own measured depth instead of the depth passed in,
// so a tilted edge gets two different values.
bool CCollisionInfo::chClipEdgeReportResults(CVector p0, CVector p1, const SCollisionBox& b, int boxFace,
                                             const CVector& n, float depth)
{
    (void)depth;
    if (boxFace < 0 || boxFace > 5)
        return false;
    SCollidePointList list;
    list.clear();
    list.addPoint(p0, n);
    list.addPoint(p1, n);
    clipBoxFace2(list, b, boxFace >> 1);
    bool made = false;
    for (int i = 0; i < list.count; i++) {
        const CVector p = list.point(i);
        const float d = depthBelowBoxFace(b, boxFace, p);
        // The |= still calls createResult for the second point after the first has succeeded.
        if (d >= 0.0f)
            made |= createResult(p.x, p.y, p.z, n.x, n.y, n.z, d, nullptr, 0.0f, 0.0f, nullptr);
    }
    return made;
}

int CCollisionInfo::convexHullPenetrateBox(const SCollisionConvexHull& h, const SCollisionBox& b)
{
    if (!hullUsable(h))
        return 0;
    enum { eNone, eCentre, eBoxFace, eHullFace, eEdge } kind = eNone;
    // Runs from hull to box; contact normals are set to point the other way, from the box towards
    // the hull.
    const CVector c = b.centre - h.centre;
    float best = kHullNoOverlap;
    int face = -1, vert = 0, edge = -1, axis = -1;

    if (c.lengthSq() > 0.0f) {
        const CVector u = c * (1.0f / c.length());
        const float overlap = h.computeIntervalMaxVert(u.x, u.y, u.z, nullptr) - boxMin(b, u);
        if (overlap < 0.0f)
            return 0;
        best = overlap + kHullCentreAxisPenalty;
        kind = eCentre;
    }
    for (int i = 0; i < 3; i++) {
        const CVector& A = b.rows[i].axis;
        const float hi = b.rows[i].halfExtent;
        int v = 0, j;
        float overlap;
        // Only the box face turned to the hull is measured on each axis. If the box lies further
        // along A, that is the minus face: a hull reaching 5 against a centre at 6 with half
        // extent 2 overlaps by 5 - 4 = 1. The other branch is the mirror image with the plus face.
        if (A * c >= 0.0f) {
            overlap = h.computeIntervalMaxVert(A.x, A.y, A.z, &v) - (A * b.centre - hi);
            j = 2 * i;
        } else {
            overlap = (A * b.centre + hi) - h.computeIntervalMinVert(A.x, A.y, A.z, &v);
            j = 2 * i + 1;
        }
        if (overlap < 0.0f)
            return 0;
        if (overlap < best) {
            best = overlap;
            kind = eBoxFace;
            face = j;
            vert = v;
        }
    }
    for (int f = 0; f < h.faceCount; f++) {
        const CVector nf = h.planes[f].getNormal();
        // No facing test is made here: a box wholly beyond any face plane is separated, whichever
        // way that face looks.
        const float overlap = h.planes[f].d - boxMin(b, nf);
        if (overlap < 0.0f)
            return 0;
        if (overlap < best) {
            best = overlap;
            kind = eHullFace;
            face = f;
        }
    }
    for (int e = 0; e < h.edgeCount && h.edges; e++) {
        const int e0 = h.edges[e].first(), e1 = h.edges[e].second();
        if (!h.validVertex(e0) || !h.validVertex(e1))
            continue;
        const CVector E = h.vertices[e1] - h.vertices[e0];
        for (int i = 0; i < 3; i++) {
            // Three axes stand for all twelve box edges, since parallel edges give the same cross
            // product direction.
            CVector x = E.crossProduct(b.rows[i].axis);
            if (x.lengthSq() <= kHullDegenerateSq)
                continue;
            // Normalised before projecting, so overlap compares with best directly, without the
            // length scaling of the hull-hull loop.
            x.normalize();
            int v = 0;
            const float overlap = x * c <= 0.0f ? boxMax(b, x) - h.computeIntervalMinVert(x.x, x.y, x.z, &v)
                                                : h.computeIntervalMaxVert(x.x, x.y, x.z, &v) - boxMin(b, x);
            if (overlap < 0.0f)
                return 0;
            if (overlap < best) {
                best = overlap;
                kind = eEdge;
                edge = e;
                axis = i;
                vert = v;
            }
        }
    }

    if (kind == eBoxFace) {
        const int i = face >> 1;
        const CVector nb = (face & 1) ? b.rows[i].axis : -b.rows[i].axis;
        const CVector p = h.vertices[vert];
        // p + nb * best is the vertex moved out onto the box face. If the overlap is deep and
        // containsPoint does not answer 1 for it, the vertex alone is the contact; in other cases
        // a wider manifold is tried first.
        if (!(best > kHullDeepThreshold && b.containsPoint(p + nb * best) != 1)) {
            float dot = 0.0f;
            const int g = h.mostParallelFace(nb, &dot, nullptr);
            // The face must also own the deepest vertex; a face that is merely parallel would put
            // contacts in the wrong place.
            if (dot < kHullParallelFace && h.faceHasVert(g, vert) && chClipFaceReportResults(h, b, g, face, nb, best))
                return 1;
            float r = -1.0f;
            // With no flat face, the flattest edge at the vertex is tried, giving up to two
            // contacts.
            const int k = h.getEdgeVertPerp(vert, nb, &r);
            if (r > kHullEdgeInFace && hullVertexFound(h, k) &&
                chClipEdgeReportResults(p, h.vertices[k], b, face, nb, best))
                return 1;
        }
        // The deepest vertex is the last resort, so a box-face axis ends with a return of 1 on
        // each path.
        createResult(p.x, p.y, p.z, nb.x, nb.y, nb.z, best, nullptr, 0.0f, 0.0f, nullptr);
        return 1;
    }

    if (kind == eHullFace) {
        const CVector nf = h.planes[face].getNormal();
        const CVector nc = -nf;
        // Picks the box corner furthest along nc, the one deepest in the hull. Bit j stands for
        // the plus side of axis j: dot products 0.5, -0.2 and 0 set bits 0 and 2, giving corner 5.
        int code = 0;
        for (int j = 0; j < 3; j++)
            if (nc * b.rows[j].axis >= 0.0f)
                code |= 1 << j;
        const CVector P = b.vertex(code);
        const CVector q = P + nf * best;
        if (!(best > kHullDeepThreshold && h.containsPointCH(q) != 1)) {
            float dot = 0.0f;
            const int j = b.mostParallelFace(nf, &dot, nullptr);
            if (dot < kHullParallelFace && chClipFaceReportResults(h, b, face, j, nc, best))
                return 1;
            // Looks for the box edge at P that lies flattest in the hull face, by squared sine to
            // its normal. Zero-length axes are skipped to avoid dividing by zero.
            float bestSine = 0.0f;
            int along = -1;
            for (int k = 0; k < 3; k++) {
                const CVector& A = b.rows[k].axis;
                const float lenSq = A.lengthSq();
                if (!(lenSq > 0.0f))
                    continue;
                const float sine = nf.crossProduct(A).lengthSq() / lenSq;
                if (sine > bestSine) {
                    bestSine = sine;
                    along = k;
                }
            }
            // Flipping one bit moves to the other end of the box edge: corner 5 along axis 1 leads
            // to corner 7.
            if (along >= 0 && bestSine > kHullEdgeInFace &&
                chClipEdgeReportResults(P, b.vertex(code ^ (1 << along)), face, h, nc, best))
                return 1;
        }
        createResult(P.x, P.y, P.z, nc.x, nc.y, nc.z, best, nullptr, 0.0f, 0.0f, nullptr);
        return 1;
    }

    if (kind != eEdge)
        return 0;

    // Hull edge against box edge.
    const CVector& Ai = b.rows[axis].axis;
    const CVector E = h.vertices[h.edges[edge].second()] - h.vertices[h.edges[edge].first()];
    CVector n = E.crossProduct(Ai);
    n.normalize();
    // Makes n point from the box to the hull; the corner choice and both face searches below
    // depend on that sign.
    if (n * c > 0.0f)
        n = -n;
    // The bit of the edge's own axis is left clear, so P is the minus end and P + db the plus end.
    // The other two bits choose, among the four parallel edges, the one furthest towards the hull.
    int code = 0;
    for (int j = 0; j < 3; j++)
        if (j != axis && n * b.rows[j].axis >= 0.0f)
            code |= 1 << j;
    const CVector P = b.vertex(code);
    const CVector db = Ai * (2.0f * b.rows[axis].halfExtent);
    const CVector p = h.vertices[vert];
    const int kh = h.findEdgeVert(vert, h.edges[edge]);
    // The deepest vertex may not belong to the winning edge; dh is then zero and must not be used
    // as a divisor.
    const bool found = hullVertexFound(h, kh);
    const CVector dh = found ? h.vertices[kh] - p : CVector(0.0f, 0.0f, 0.0f);
    if (found && best > kHullDeepThreshold && chEdgeEdge(&p, &dh, &P, &db, n, best, nullptr))
        return 1;
    float dotH = 0.0f, dotB = 0.0f;
    CVector nh(0.0f, 0.0f, 0.0f), nbx(0.0f, 0.0f, 0.0f);
    const int fh = h.mostParallelFace(n, &dotH, &nh);
    const int fb = b.mostParallelFace(-n, &dotB, &nbx);
    if (dotH < kHullParallelFace && dotB < kHullParallelFace && nh * nbx < kHullParallelFace &&
        chClipFaceReportResults(h, b, fh, fb, n, best))
        return 1;
    float rh = -1.0f, rb = -1.0f;
    // The row axis can stand in for the face normal because its sign drops out of a squared cross
    // product.
    if (found && dotB < kHullParallelFace)
        rh = b.rows[fb >> 1].axis.crossProduct(dh).lengthSq() / dh.lengthSq();
    // A box with no extent along this axis has a zero edge, hence the length check before the
    // division.
    if (dotH < kHullParallelFace && db.lengthSq() > 0.0f)
        rb = nh.crossProduct(db).lengthSq() / db.lengthSq();
    // The edge lying flatter in the opposing face is clipped against it; a tie goes to the box
    // edge.
    if (rh <= rb && rb > kHullEdgeInFace) {
        if (chClipEdgeReportResults(P, P + db, fh, h, n, best))
            return 1;
    } else if (rh > rb && rh > kHullEdgeInFace) {
        if (chClipEdgeReportResults(p, h.vertices[kh], b, fb, n, best))
            return 1;
    }
    if (!found && dotB < kHullParallelFace) {
        createResult(p.x, p.y, p.z, n.x, n.y, n.z, best, nullptr, 0.0f, 0.0f, nullptr);
        return 1;
    }
    return chEdgeEdge(&p, &dh, &P, &db, n, best, nullptr) ? 1 : 0;
}

int CCollisionInfo::convexHullPenetrateSphere(const SCollisionConvexHull& h, const SCollisionSphere& s)
{
    if (!hullUsable(h))
        return 0;
    enum { eNone, eCentre, eFace, eEdge, eVertex } kind = eNone;
    const CVector& centre = s.centre;
    const float r = s.radius;
    const CVector c = centre - h.centre;
    float best = kHullNoOverlap;
    int face = -1, vert = -1;
    CVector edgeStart(0.0f, 0.0f, 0.0f), edgeVec(0.0f, 0.0f, 0.0f);
    float edgeT = 0.0f;

    if (c.lengthSq() > 0.0f) {
        const CVector u = c * (1.0f / c.length());
        const float overlap = h.computeIntervalMaxVert(u.x, u.y, u.z, nullptr) - (u * centre - r);
        if (overlap < 0.0f)
            return 0;
        best = overlap + kHullCentreAxisPenalty;
        kind = eCentre;
    }
    bool outside = false;
    for (int f = 0; f < h.faceCount; f++) {
        // Positive when the centre is below the face plane. A centre below all of them is inside
        // the hull, where the nearest surface is a face, so the edge and vertex axes are needed
        // only once some dist is negative.
        const float dist = h.planes[f].d - h.planes[f].getNormal() * centre;
        if (dist < 0.0f)
            outside = true;
        const float overlap = dist + r;
        if (overlap < 0.0f)
            return 0;
        if (overlap < best) {
            best = overlap;
            kind = eFace;
            face = f;
        }
    }
    if (outside) {
        bool separated = false;
        forEachOutlineEdge(h, [&](const CVector& start, const CVector& e) {
            const float ee = e * e;
            if (!(ee > 0.0f))
                return true;
            const CVector w = centre - start;
            // Where the centre projects onto the edge's line, as a fraction of e: e * w = 8 with
            // ee = 16 gives 0.5. It is not limited to 0..1 here.
            const float t = (e * w) / ee;
            // The part of w square to the edge, which is the axis from the edge's line to the
            // sphere's centre. If the centre lies on the line there is no direction to test.
            CVector a = w - e * t;
            if (a.lengthSq() <= kHullDegenerateSq)
                return true;
            a.normalize();
            const float overlap = a * c <= 0.0f ? (a * centre + r) - h.computeIntervalMinVert(a.x, a.y, a.z, nullptr)
                                                : h.computeIntervalMaxVert(a.x, a.y, a.z, nullptr) - (a * centre - r);
            if (overlap < 0.0f) {
                // The walk's return value is ignored, so this flag carries the gap out of the
                // lambda and returning false merely ends the walk.
                separated = true;
                return false;
            }
            if (overlap < best) {
                best = overlap;
                kind = eEdge;
                edgeStart = start;
                edgeVec = e;
                edgeT = t;
            }
            return true;
        });
        if (separated)
            return 0;
        for (int v = 0; v < h.vertexCount; v++) {
            CVector a = centre - h.vertices[v];
            if (a.lengthSq() <= kHullDegenerateSq)
                continue;
            a.normalize();
            // Only axes leading away from the hull's centre are of use, as the overlap below
            // assumes the sphere is on the far side.
            if (!(a * c > 0.0f))
                continue;
            const float overlap = h.computeIntervalMaxVert(a.x, a.y, a.z, nullptr) - (a * centre - r);
            if (overlap < 0.0f)
                return 0;
            if (overlap < best) {
                best = overlap;
                kind = eVertex;
                vert = v;
            }
        }
    }

    CVector n;
    switch (kind) {
    case eEdge:
        // Each case gives a vector from the sphere towards the hull. The edge and vertex vectors
        // passed the length check when their axis was accepted, so normalising them cannot divide
        // by zero.
        n = edgeStart + edgeVec * edgeT - centre;
        break;
    case eVertex:
        n = h.vertices[vert] - centre;
        break;
    case eFace:
        n = -h.planes[face].getNormal();
        break;
    default:
        return 0;
    }
    n.normalize();
    // The sphere reaches r along n and the hull surface lies best short of that. With r = 2 and
    // best = 0.5 the point is 1.5 from the centre; with best = 3 it is 1 unit on the opposite
    // side, which happens when the centre is inside the hull.
    const CVector p = centre + n * (r - best);
    createResult(p.x, p.y, p.z, n.x, n.y, n.z, best, nullptr, 0.0f, 0.0f, nullptr);
    return 1;
}

int CCollisionInfo::convexHullPenetrateCapsule(const SCollisionConvexHull& h, const SCollisionCapsule& cap)
{
    if (!hullUsable(h))
        return 0;
    enum { eNone, eCentre, eFace, eEdgeA, eEdgeB, eEdgeSide, eVertA, eVertB, eVertSide } kind = eNone;
    const CVector A = cap.pointA;
    const CVector D = cap.delta;
    const CVector B = A + D;
    const CVector& U = cap.axis;
    const float r = cap.radius;
    // Runs from the hull's centre to the capsule's midpoint and settles the side for the axes
    // below.
    const CVector k = (A + D * 0.5f) - h.centre;
    float best = kHullNoOverlap;
    int face = -1, extreme = 0;
    bool faceEndB = false;
    CVector edgeStart(0.0f, 0.0f, 0.0f), edgeVec(0.0f, 0.0f, 0.0f), vertex(0.0f, 0.0f, 0.0f);
    float edgeT = 0.0f;
    bool separated = false;

    // One applicable axis: ends the test on separation or becomes the best.
    auto consider = [&](float overlap, int kindHere, int extremeHere) {
        // A false return has two meanings, a gap or simply no improvement, so callers check
        // separated afterwards. True means a new best, and only then may they store the feature
        // that belongs to it.
        if (overlap < 0.0f) {
            separated = true;
            return false;
        }
        if (overlap < best) {
            best = overlap;
            // The enum has no name, so its type is reached through the variable.
            kind = (decltype(kind))kindHere;
            extreme = extremeHere;
            return true;
        }
        return false;
    };
    // Overlap along a unit axis square to the capsule's axis.
    auto sideOverlap = [&](const CVector& x, int* index) {
        // Both capsule ends project to the same value on such an axis, so A alone gives the
        // extent, widened by r each way.
        return x * k <= 0.0f ? (x * A + r) - h.computeIntervalMinVert(x.x, x.y, x.z, index)
                             : h.computeIntervalMaxVert(x.x, x.y, x.z, index) - (x * A - r);
    };

    if (k.lengthSq() > 0.0f) {
        const CVector u = k * (1.0f / k.length());
        const float ua = u * A, ub = u * B;
        // The capsule starts at its nearer end less the radius: ends at 4 and 7 with r = 1 begin
        // at 3.
        const float overlap = h.computeIntervalMaxVert(u.x, u.y, u.z, nullptr) - ((ua < ub ? ua : ub) - r);
        if (overlap < 0.0f)
            return 0;
        best = overlap + kCapsuleCentrePenalty;
        kind = eCentre;
    }
    for (int f = 0; f < h.faceCount; f++) {
        const CVector nf = h.planes[f].getNormal();
        const float nb = nf * B, na = nf * A;
        const float low = na < nb ? na : nb;
        if (consider(h.planes[f].d - low + r, eFace, 0)) {
            face = f;
            // Remembers which end sits deeper in the face, for the single-point fallback; a
            // capsule lying level with the face counts as end B.
            faceEndB = nb <= na;
        }
        if (separated)
            return 0;
    }
    forEachOutlineEdge(h, [&](const CVector& start, const CVector& e) {
        const float ee = e * e;
        if (!(ee > 0.0f))
            return true;
        // First each end cap is tested as a sphere against the edge, then the capsule's side
        // below.
        for (int end = 0; end < 2; end++) {
            const CVector& P = end == 0 ? A : B;
            const CVector& Q = end == 0 ? B : A;
            const float t = e * (P - start) / ee;
            // A cap whose projection falls beyond the edge's ends is nearer to a vertex, and the
            // vertex loop covers it.
            if (!(t >= 0.0f && t <= 1.0f))
                continue;
            CVector a = (P - start) - e * t;
            if (a.lengthSq() <= kHullDegenerateSq)
                continue;
            a.normalize();
            // The axis must leave the hull and P must be the end that comes first along it;
            // otherwise the other end bounds the capsule.
            if (!(a * P <= a * Q && a * k > 0.0f))
                continue;
            int idx = 0;
            const float overlap = h.computeIntervalMaxVert(a.x, a.y, a.z, &idx) - (a * P - r);
            if (consider(overlap, end == 0 ? eEdgeA : eEdgeB, idx)) {
                edgeStart = start;
                edgeVec = e;
                edgeT = t;
            }
            if (separated)
                return false;
        }
        // The cylinder's side against the edge: square to both, and degenerate when they are
        // parallel.
        CVector x = e.crossProduct(D);
        if (x.lengthSq() > kHullDegenerateSq) {
            x.normalize();
            int idx = 0;
            const float overlap = sideOverlap(x, &idx);
            if (consider(overlap, eEdgeSide, idx)) {
                edgeStart = start;
                edgeVec = e;
            }
            if (separated)
                return false;
        }
        return true;
    });
    if (separated)
        return 0;
    for (int v = 0; v < h.vertexCount; v++) {
        const CVector pv = h.vertices[v];
        float overlap = 0.0f;
        int idx = 0;
        // The short circuit keeps an axis that does not apply away from consider, which would
        // otherwise read its untouched overlap of 0 as a touching contact.
        if (chVertIntersectSpheres(overlap, A, B, r, k, &pv, idx, h) && consider(overlap, eVertA, idx))
            vertex = pv;
        if (separated)
            return 0;
        if (chVertIntersectSpheres(overlap, B, A, r, k, &pv, idx, h) && consider(overlap, eVertB, idx))
            vertex = pv;
        if (separated)
            return 0;
        // Removes the part along the capsule's axis, leaving the direction from its core line to
        // the vertex. For U = (0,1,0) and an offset of (3,4,0) that is (3,0,0).
        CVector a = (pv - A) - U * (U * (pv - A));
        if (a.lengthSq() > kHullDegenerateSq) {
            a.normalize();
            if (consider(sideOverlap(a, &idx), eVertSide, idx))
                vertex = pv;
            if (separated)
                return 0;
        }
    }

    CVector n;
    switch (kind) {
    case eEdgeA:
        n = edgeStart + edgeVec * edgeT - A;
        break;
    case eEdgeB:
        n = edgeStart + edgeVec * edgeT - B;
        break;
    case eEdgeSide:
        n = edgeVec.crossProduct(U);
        n.normalize();
        // A cross product has no preferred side, so this case alone needs turning towards the
        // hull; the others are built that way.
        if (n * k > 0.0f)
            n = -n;
        break;
    case eVertA:
        n = vertex - A;
        break;
    case eVertB:
        n = vertex - B;
        break;
    case eVertSide:
        n = (vertex - A) - U * (U * (vertex - A));
        break;
    case eFace:
        n = -h.planes[face].getNormal();
        break;
    default:
        return 0;
    }
    n.normalize();

    float dot = -1.0f;
    // A face axis already knows its face, and dot keeps -1, the value of an exactly opposed
    // normal, so no search is made.
    const int g = kind == eFace ? face : h.mostParallelFace(n, &dot, nullptr);
    // Moving both ends by n * r gives the line of the capsule's surface facing the hull, and
    // clipping it lets a resting capsule have two contacts.
    if (dot < kHullParallelFace && chClipEdgeReportResults(A + n * r, B + n * r, g, h, n, best))
        return 1;
    if (kind == eFace) {
        const CVector p = (faceEndB ? B : A) + n * r;
        // Overlap on the tested axes is not enough here: if containsPointCH answers 1 for the
        // cap's deepest point, no contact is made.
        if (h.containsPointCH(p) == 1)
            return 0;
        createResult(p.x, p.y, p.z, n.x, n.y, n.z, best, nullptr, 0.0f, 0.0f, nullptr);
        return 1;
    }
    const CVector pv = h.vertices[extreme];
    float sine = -1.0f;
    const int kv = h.getEdgeVertPerp(extreme, n, &sine);
    CVector p = pv;
    if (sine > kHullEdgeInFace && hullVertexFound(h, kv)) {
        // Slides the contact from the extreme vertex along its flattest edge to the place nearest
        // the capsule's core segment. Without such an edge the vertex itself is used.
        float s = 0.0f;
        sqDistSegmentSegment(pv, h.vertices[kv] - pv, A, D, &s, nullptr);
        p = pv + (h.vertices[kv] - pv) * s;
    }
    createResult(p.x, p.y, p.z, n.x, n.y, n.z, best, nullptr, 0.0f, 0.0f, nullptr);
    return 1;
}

int CCollisionInfo::convexHullPenetratePlane(const SCollisionConvexHull& h, const CVector& n, float w)
{
    if (!hullUsable(h))
        return 0;
    // Points on the plane satisfy n * p + w = 0. The test is one-sided: a hull whose centre is
    // behind the plane gets no contact.
    if (n * h.centre + w < 0.0f)
        return 0;
    int i = 0;
    const float lo = h.computeIntervalMinVert(n.x, n.y, n.z, &i);
    // For a plane at height 3, w is -3; a lowest vertex at 2.5 gives 3 - 2.5 = 0.5.
    const float depth = -w - lo;
    if (depth < 0.0f)
        return 0;
    const CVector pi = h.vertices[i];
    // Deep overlap is answered with the deepest vertex alone, skipping the resting manifold below.
    if (depth > kHullDeepThreshold) {
        createResult(pi.x, pi.y, pi.z, n.x, n.y, n.z, depth, nullptr, 0.0f, 0.0f, nullptr);
        return 1;
    }
    float dot = 0.0f;
    const int g = h.mostParallelFace(n, &dot, nullptr);
    if (dot < kHullParallelFace) {
        for (int k = 0; k < h.planes[g].vertexCount; k++) {
            const CVector v = h.vertices[h.faceVerts[g][k]];
            // Each corner on or behind the plane gets a contact, and all of them share the deepest
            // vertex's depth.
            if (n * v + w <= 0.0f)
                createResult(v.x, v.y, v.z, n.x, n.y, n.z, depth, nullptr, 0.0f, 0.0f, nullptr);
        }
        return 1;
    }
    float sine = -1.0f;
    const int k = h.getEdgeVertPerp(i, n, &sine);
    createResult(pi.x, pi.y, pi.z, n.x, n.y, n.z, depth, nullptr, 0.0f, 0.0f, nullptr);
    if (sine > kHullEdgeInFace && hullVertexFound(h, k)) {
        const CVector vk = h.vertices[k];
        // The second end joins only if it too has reached the plane, so a tilted edge keeps one
        // contact.
        if (n * vk + w <= 0.0f)
            createResult(vk.x, vk.y, vk.z, n.x, n.y, n.z, depth, nullptr, 0.0f, 0.0f, nullptr);
    }
    return 1;
}
