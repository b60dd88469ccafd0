/*
 * Cuts point lists, segments and lines against planes, faces and cylinders, and builds the contact
 * points of two triangles, or of a box and a triangle, from a record of how they meet. The list
 * clippers turn their shape into inward planes and pass them one by one to clipCore, which edits
 * the list in place, so each plane works on what the previous one left. The segment and cylinder
 * routines do their own arithmetic. The contact set builders choose the features that meet, then
 * add one feature's points and clip them to the other, or hand a pair of edges to contactSgSg.
 */
#include "engine/collide/clip.h"

#include <cmath>

#include "engine/collide/collide_constants.h"
#include "engine/collide/contact_sets.h"

namespace {

// How far the second clipChSegment moves each side plane outward. It is a true distance only
// because that routine normalizes its plane normals first.
const float kClipAllowance = 0.01f;

// Clips the list (and the mask, when given) by one plane. Created points
// get their mask bit from markCreated.
void clipCore(SCollidePointList& list, uint32_t* mask, const CVector& N, float d, bool markCreated)
{
    const int n = list.count;
    if (n <= 0)
        return;
    // The slack grows with the size of d, and taking the magnitude keeps it on the outer side for
    // either sign: d = 5 and d = -5 both lower the threshold by 5 epsilons. A plane with d = 0
    // gets no slack.
    const float offset = d - kCollideEpsilon * std::fabs(d);
    float s[kCollideMaxPoints];
    int kept = 0;
    for (int i = 0; i < n; i++) {
        // N may have any length, since it scales every s alike and only signs and ratios of s are
        // used. A zero N with d = 0 gives s = 0 throughout, so such a plane drops nothing.
        s[i] = N * list.point(i) - offset;
        if (s[i] >= 0.0f)
            kept++;
    }
    if (kept == n)
        return;
    // From here at least one point is out. A single point is fully settled by this test and the
    // one before it, so the code below sees two points or more.
    if (kept == 0) {
        list.count = 0;
        if (mask)
            *mask = 0;
        return;
    }
    if (n == 2) {
        // A segment: move the dropped end onto the plane, keeping its normal.
        const int out = s[0] < 0.0f ? 0 : 1;
        const int in = 1 - out;
        const CVector po = list.point(out), pi = list.point(in);
        // The two distances have opposite signs, so f falls between 0 and 1, measured from the
        // dropped end. With s[out] = -1 and s[in] = 3, f = -1 / -4 = 0.25, a quarter of the way
        // towards the kept end.
        const float f = s[out] / (s[out] - s[in]);
        storeVec(list.points[out], po + (pi - po) * f);
        // The moved end stays in its slot but is now a created point, so its old bit is
        // overwritten either way. The kept end's bit is left alone.
        if (mask) {
            if (markCreated)
                *mask |= 1u << out;
            else
                *mask &= ~(1u << out);
        }
        return;
    }
    // A convex polygon: walk it cyclically, keeping kept points and adding a
    // point where an edge crosses the plane.
    SCollidePointList result;
    // The output goes to a separate list because the walk still reads the old points and their
    // distances by index. The walk keeps the winding order, which the next plane's cut relies on.
    result.count = 0;
    uint32_t newMask = 0;
    for (int i = 0; i < n; i++) {
        const int j = (i + 1) % n;
        const bool keptI = s[i] >= 0.0f;
        const bool keptJ = s[j] >= 0.0f;
        if (keptI) {
            // Bits are renumbered as they are copied: once a point has been dropped, later ones
            // move to lower indices, so the bit must follow result.count and not i.
            if (result.addPoint(list.point(i), list.normal(i)) && mask && (*mask & (1u << i)))
                newMask |= 1u << (result.count - 1);
        }
        // A kept point lying exactly on the plane is itself the crossing.
        if (keptI != keptJ && s[keptI ? i : j] != 0.0f) {
            const CVector pi = list.point(i), pj = list.point(j);
            // The same formula serves an edge leaving or entering the kept side, because s[i] and
            // s[j] differ in sign: 2 and -2 give 0.5, and so do -2 and 2. The new point takes the
            // normal of the edge's far end j.
            const float f = s[i] / (s[i] - s[j]);
            if (result.addPoint(pi + (pj - pi) * f, list.normal(j)) && markCreated)
                newMask |= 1u << (result.count - 1);
        }
    }
    list = result;
    if (mask)
        *mask = newMask;
}

inline void addVertex(SCollidePointList& list, const SCollisionTri& tri, int index, const CVector& normal)
{
    list.addPoint(tri.vertex(index), normal);
}

} // namespace

void clipPolyPln(SCollidePointList& list, const float* normal, float offset)
{
    clipCore(list, nullptr, loadVec(normal), offset, false);
}

// A set mask bit means that the point was created by a cut at an edge that is not exposed. A cut
// at an exposed edge leaves the bits of its new points clear, and points that survive a cut carry
// their bits along.
void clipPolyPlnValid(SCollidePointListValid& list, const float* normal, float offset, bool exposed)
{
    clipCore(list.list, &list.mask, loadVec(normal), offset, !exposed);
}

void clipTri(SCollidePointList& list, const SEdgeTri& tri)
{
    const CVector n = tri.tri.normal();
    for (int k = 0; k < 3 && list.count > 0; k++) {
        // The normal crossed with an edge points into the triangle when the vertices wind
        // counter-clockwise about that normal. These planes stand square to the face, so points
        // are cut to the prism over the triangle and their height above it plays no part.
        const CVector N = n.crossProduct(tri.edgeVec(k));
        clipCore(list, nullptr, N, N * tri.tri.vertex(k), false);
    }
}

void clipTriValid(SCollidePointListValid& list, const SEdgeTri& tri)
{
    const CVector n = tri.tri.normal();
    for (int k = 0; k < 3 && list.list.count > 0; k++) {
        const CVector N = n.crossProduct(tri.edgeVec(k));
        const bool exposed = (tri.tri.surfaceFlags & (kTriEdge0Exposed << k)) != 0;
        clipCore(list.list, &list.mask, N, N * tri.tri.vertex(k), !exposed);
    }
}

void clipRect(SCollidePointList& list, const SBaseRect& rect)
{
    // Each side of the rectangle serves as the inward normal of the side that meets it at corner
    // i, so the corners must come in ring order with right angles. For (0,0), (2,0), (2,1), (0,1),
    // i = 0 gives N = (2,0) and keeps x >= 0, while i = 2 gives N = (-2,0) and keeps x <= 2.
    static const int kOrder[4] = {3, 0, 1, 2};
    for (int k = 0; k < 4 && list.count > 0; k++) {
        const int i = kOrder[k];
        const CVector ci = loadVec(rect.c[i]);
        const CVector N = loadVec(rect.c[(i + 1) % 4]) - ci;
        clipCore(list, nullptr, N, N * ci, false);
    }
}

void clipBoxFace2(SCollidePointList& list, const SBaseBox& box, int k)
{
    for (int j = 0; j < 3 && list.count > 0; j++) {
        // The face's own axis is skipped, so points are cut only to the face's outline and may lie
        // at any height along axis k.
        if (j == k)
            continue;
        const CVector A = box.rows[j].axis;
        const float h = box.rows[j].halfExtent;
        clipCore(list, nullptr, A, A * box.centre - h, false);
        if (list.count <= 0)
            break;
        // The far side of the slab: -A * p >= -(A * centre) - h is the same as A * p <= A * centre
        // + h.
        clipCore(list, nullptr, -A, -(A * box.centre) - h, false);
    }
}

void clipChFace(SCollidePointList& list, const SCollisionConvexHull::SFace& face, const uint8_t* indices,
                const SCollisionConvexHull& hull)
{
    const int n = face.vertexCount;
    if (n <= 0)
        return;
    // All indices are checked before the first cut, so a bad one leaves the list wholly unclipped
    // rather than cut by some of the sides.
    for (int i = 0; i < n; i++)
        if (!hull.validVertex(indices[i]))
            return;
    const CVector nF = face.getNormal();
    // Starting from the last vertex makes the closing edge the first one handled, so the loop
    // needs no wrap-around.
    CVector prev = hull.vertices[indices[n - 1]];
    for (int i = 0; i < n && list.count > 0; i++) {
        const CVector cur = hull.vertices[indices[i]];
        const CVector N = nF.crossProduct(cur - prev);
        clipCore(list, nullptr, N, N * cur, false);
        prev = cur;
    }
}

// Clips the segment a-b in place to the prism over a hull face and returns 0 when nothing is left,
// 1 otherwise. The flags assume that a starts at the triangle's vertex number edge and b at the
// next one. On a return of 0 the ends may already have been moved by earlier sides, so they should
// not be used.
int clipChSegment(CVector& a, CVector& b, unsigned int& startExposed, unsigned int& endExposed,
                  const SCollisionTri& tri, int edge, int face, const SCollisionConvexHull& hull)
{
    startExposed = tri.surfaceFlags & (kTriVertex0Exposed << edge);
    endExposed = tri.surfaceFlags & (kTriVertex0Exposed << ((edge + 1) % 3));
    // The faces have to be set up before faceCount, planes and faceVerts are read below. A face
    // index that is still out of range returns 1 with the segment uncut.
    if (!hull.planesValid)
        hull.setupConvexHullFaces();
    if (face < 0 || face >= hull.faceCount || !hull.planes)
        return 1;
    const SCollisionConvexHull::SFace& f = hull.planes[face];
    const uint8_t* idx = hull.faceVerts[face];
    const int n = f.vertexCount;
    const unsigned int edgeFlag = tri.surfaceFlags & (kTriEdge0Exposed << edge);
    const CVector nF = f.getNormal();
    if (n <= 0)
        return 1;
    CVector prev = hull.vertices[idx[n - 1]];
    for (int i = 0; i < n; i++) {
        const CVector cur = hull.vertices[idx[i]];
        const CVector N = nF.crossProduct(cur - prev);
        const float off = N * cur;
        const float sa = N * a - off;
        const float sb = N * b - off;
        if (sa >= 0.0f && sb < 0.0f) {
            b = a + (b - a) * (sa / (sa - sb));
            // The cut end is no longer a triangle vertex but a point within the edge, so it takes
            // the edge's exposed bit in place of the vertex's.
            endExposed = edgeFlag;
        } else if (sa < 0.0f && sb >= 0.0f) {
            a = a + (b - a) * (sa / (sa - sb));
            startExposed = edgeFlag;
        } else if (sa < 0.0f && sb < 0.0f) {
            startExposed = 0;
            endExposed = 0;
            return 0;
        }
        prev = cur;
    }
    return 1;
}

// The same cut without the exposed bits, and against sides moved outward by kClipAllowance, so a
// segment running just outside a side is still kept.
int clipChSegment(CVector& a, CVector& b, int face, const SCollisionConvexHull& hull)
{
    if (!hull.planesValid)
        hull.setupConvexHullFaces();
    if (face < 0 || face >= hull.faceCount || !hull.planes)
        return 1;
    const SCollisionConvexHull::SFace& f = hull.planes[face];
    const uint8_t* idx = hull.faceVerts[face];
    const int n = f.vertexCount;
    const CVector nF = f.getNormal();
    if (n <= 0)
        return 1;
    CVector prev = hull.vertices[idx[n - 1]];
    for (int i = 0; i < n; i++) {
        const CVector cur = hull.vertices[idx[i]];
        CVector N = nF.crossProduct(cur - prev);
        N.normalize();
        const float off = N * cur - kClipAllowance;
        const float sa = N * a - off;
        const float sb = N * b - off;
        if (sa >= 0.0f && sb < 0.0f)
            b = a + (b - a) * (sa / (sa - sb));
        else if (sa < 0.0f && sb >= 0.0f)
            a = a + (b - a) * (sa / (sa - sb));
        else if (sa < 0.0f && sb < 0.0f)
            return 0;
        prev = cur;
    }
    return 1;
}

// Intersects the endless line p + t * d with a capped cylinder, writes the crossing parameters to
// t and returns their count. The values are not limited to 0..1 and not always in rising order:
// the cap of the positive axis end is tested first, and side hits follow cap hits. Callers must
// sort and limit them as they need.
int clipLnCyl(const SBaseSeg& line, const SCollisionCylinder& cyl, float t[2])
{
    const CVector d = loadVec(line.d);
    if (d.lengthSq() <= kCollideEpsilon)
        return 0;
    const CVector m = cyl.pointA + cyl.delta * 0.5f;
    const CVector q = loadVec(line.p) - m;
    const CVector& U = cyl.sideA;
    const CVector& V = cyl.sideB;
    const float H = cyl.halfLength;
    const float r2 = cyl.radiusSq;
    const float dU = d * U, dV = d * V;
    const float qU = q * U, qV = q * V;
    // Across the axis, the line's squared distance from it is E * t^2 + 2 * L * t + Q. Setting
    // this equal to r2 gives roots (-L -+ sqrt(D)) / E with D = L^2 - (Q - r2) * E. For E = 1, L =
    // -5, Q = 25 and r2 = 4, D is 4 and the roots are 3 and 7.
    const float E = dU * dU + dV * dV;
    const float Q = qU * qU + qV * qV;
    const float g = d * cyl.axis;
    const float F = q * cyl.axis;
    const float L = qU * dU + qV * dV;

    // E is a divisor in the side roots, so this case must be split off before they are computed.
    // The next case does the same for g, the divisor of the cap parameters.
    if (E <= kCollideEpsilon) {
        // Along the axis: through both caps or not at all.
        if (Q > r2)
            return 0;
        t[0] = (H - F) / g;
        t[1] = (-H - F) / g;
        return 2;
    }
    if (std::fabs(g) <= kCollideEpsilon) {
        // Square to the axis: the side only.
        if (H < std::fabs(F))
            return 0;
        const float D = L * L - (Q - r2) * E;
        if (D < 0.0f)
            return 0;
        if (D > 0.0f) {
            const float root = sqrtfWii(D);
            t[0] = (-L - root) / E;
            t[1] = (-L + root) / E;
            return 2;
        }
        t[0] = -L / E;
        return 1;
    }
    int count = 0;
    const float tc1 = (H - F) / g;
    const float tc2 = (-H - F) / g;
    const float caps[2] = {tc1, tc2};
    for (int i = 0; i < 2; i++) {
        const float u = qU + caps[i] * dU, v = qV + caps[i] * dV;
        if (u * u + v * v <= r2)
            t[count++] = caps[i];
    }
    // The cylinder is convex, so a line through both caps cannot also cross the side between them.
    if (count == 2)
        return 2;
    const float D = L * L - (Q - r2) * E;
    if (D < 0.0f)
        return 0;
    const float lo = tc1 < tc2 ? tc1 : tc2;
    const float hi = tc1 < tc2 ? tc2 : tc1;
    float roots[2];
    int nRoots;
    if (D > 0.0f) {
        const float root = sqrtfWii(D);
        roots[0] = (-L - root) / E;
        roots[1] = (-L + root) / E;
        nRoots = 2;
    } else {
        roots[0] = -L / E;
        nRoots = 1;
    }
    for (int i = 0; i < nRoots && count < 2; i++) {
        const float tr = roots[i];
        // A root counts only between the two cap planes; beyond them the line meets the endless
        // cylinder, not this one.
        if (tr >= lo && tr <= hi && std::fabs(F + tr * g) <= H)
            t[count++] = tr;
    }
    return count;
}

namespace {

SBaseSeg makeSeg(const CVector& from, const CVector& to)
{
    SBaseSeg s;
    storeVec(s.p, from);
    storeVec(s.d, to - from);
    return s;
}

} // namespace

void findTriTriContactSet(SCollidePointList& list, const STriTriAS& record, const float* relVel)
{
    list.clear();
    const SEdgeTri& A = *record.tri0;
    const SEdgeTri& B = *record.tri1;
    const SContactConfig& cA = record.config0;
    const SContactConfig& cB = record.config1;
    const CVector nA = A.tri.normal();
    const CVector nB = B.tri.normal();
    const CVector minusNA = -nA;

    if (record.side == eContactSide_None) {
        contactTriTri(list, A, B);
        return;
    }
    if (record.side == eContactSide_Above) {
        // A's high end meets B's low end.
        if (cA.type == eContactConfig_TriEdgeLow || cA.type == eContactConfig_TriVertex) {
            addVertex(list, A.tri, cA.index[2], nB);
        } else if (cB.type == eContactConfig_TriEdgeHigh || cB.type == eContactConfig_TriVertex) {
            addVertex(list, B.tri, cB.index[0], minusNA);
        } else if (cA.type == eContactConfig_TriEdgeHigh) {
            if (cB.type == eContactConfig_TriEdgeLow) {
                contactSgSg(list, makeSeg(A.tri.vertex(cA.index[1]), A.tri.vertex(cA.index[2])),
                            makeSeg(B.tri.vertex(cB.index[0]), B.tri.vertex(cB.index[1])));
            } else {
                // B's low end can only be its whole face here, as the vertex and edge cases are
                // already taken. The edge is therefore cut to the prism over B.
                addVertex(list, A.tri, cA.index[1], nB);
                addVertex(list, A.tri, cA.index[2], nB);
                clipTri(list, B);
            }
        } else {
            if (cB.type == eContactConfig_TriEdgeLow) {
                addVertex(list, B.tri, cB.index[0], minusNA);
                addVertex(list, B.tri, cB.index[1], minusNA);
                clipTri(list, A);
            } else {
                for (int i = 0; i < 3; i++)
                    addVertex(list, B.tri, i, nB);
                clipTri(list, A);
            }
        }
        return;
    }
    // Below: A's low end meets B's high end.
    if (cB.type == eContactConfig_TriEdgeLow || cB.type == eContactConfig_TriVertex) {
        addVertex(list, B.tri, cB.index[2], minusNA);
    } else if (cA.type == eContactConfig_TriEdgeHigh || cA.type == eContactConfig_TriVertex) {
        addVertex(list, A.tri, cA.index[0], nB);
    } else if (cB.type == eContactConfig_TriEdgeHigh) {
        if (cA.type == eContactConfig_TriEdgeLow) {
            contactSgSg(list, makeSeg(A.tri.vertex(cA.index[0]), A.tri.vertex(cA.index[1])),
                        makeSeg(B.tri.vertex(cB.index[1]), B.tri.vertex(cB.index[2])));
        } else {
            addVertex(list, B.tri, cB.index[1], minusNA);
            addVertex(list, B.tri, cB.index[2], minusNA);
            clipTri(list, A);
        }
    } else {
        if (cA.type == eContactConfig_TriEdgeLow) {
            addVertex(list, A.tri, cA.index[0], nB);
            addVertex(list, A.tri, cA.index[1], nB);
            clipTri(list, B);
        } else {
            for (int i = 0; i < 3; i++)
                addVertex(list, B.tri, i, nB);
            clipTri(list, A);
        }
    }
}

void findBoxTriContactSet(SCollidePointList& list, const SBoxTriAS& record, const float* velocity)
{
    list.clear();
    const SEdgeTri& T = *record.tri0;
    const SCollisionBox& box = *record.box1;
    const SContactConfig& cT = record.config0;
    const SContactConfig& cX = record.config1;
    // The box is taken to its place at the time of first contact, while the triangle stays where
    // it is. Box corners must go through boxVertex to get this shift.
    const CVector move = loadVec(velocity) * record.firstTime;
    const CVector zero(0.0f, 0.0f, 0.0f);
    auto boxVertex = [&](int entry) { return box.vertex(cX.index[entry]) + move; };
    auto boxFaceRect = [&](int firstEntry) {
        SBaseRect r;
        for (int i = 0; i < 4; i++)
            storeVec(r.c[i], boxVertex(firstEntry + i));
        return r;
    };

    const bool below = record.side == eContactSide_Below;
    // The triangle's end facing the box and the box's end facing the triangle.
    const bool triVertexEnd = below ? (cT.type == eContactConfig_TriEdgeHigh || cT.type == eContactConfig_TriVertex)
                                    : (cT.type == eContactConfig_TriEdgeLow || cT.type == eContactConfig_TriVertex);
    const bool triEdgeEnd = below ? cT.type == eContactConfig_TriEdgeLow : cT.type == eContactConfig_TriEdgeHigh;
    const int triVertexIndex = below ? cT.index[0] : cT.index[2];
    const int triEdgeFrom = below ? cT.index[0] : cT.index[1];
    const int triEdgeTo = below ? cT.index[1] : cT.index[2];
    // The eight box entries also run from low to high, so the end facing the triangle is read from
    // the top (7, 6-7 or 4-7) when the side is below and from the bottom (0, 0-1 or 0-3)
    // otherwise. The four face entries must be in ring order, since clipRect relies on it.
    const int boxVertexEntry = below ? 7 : 0;
    const int boxEdgeFrom = below ? 6 : 0;
    const int boxEdgeTo = below ? 7 : 1;
    const int boxFaceFirst = below ? 4 : 0;

    if (triVertexEnd) {
        // The zero normals here and below are placeholders; the loop at the end overwrites the
        // normal of every point.
        list.addPoint(T.tri.vertex(triVertexIndex), zero);
    } else if (cX.type == eContactConfig_BoxVertex) {
        list.addPoint(boxVertex(boxVertexEntry), zero);
    } else if (triEdgeEnd) {
        if (cX.type == eContactConfig_BoxEdge) {
            contactSgSg(list, makeSeg(boxVertex(boxEdgeFrom), boxVertex(boxEdgeTo)),
                        makeSeg(T.tri.vertex(triEdgeFrom), T.tri.vertex(triEdgeTo)));
        } else {
            list.addPoint(T.tri.vertex(triEdgeFrom), zero);
            list.addPoint(T.tri.vertex(triEdgeTo), zero);
            clipRect(list, boxFaceRect(boxFaceFirst));
        }
    } else {
        if (cX.type == eContactConfig_BoxEdge) {
            list.addPoint(boxVertex(boxEdgeFrom), zero);
            list.addPoint(boxVertex(boxEdgeTo), zero);
            clipTri(list, T);
        } else {
            for (int i = 0; i < 3; i++)
                list.addPoint(T.tri.vertex(i), zero);
            clipRect(list, boxFaceRect(boxFaceFirst));
        }
    }

    // One normal for every point: the contact axis, turned towards the side of
    // the box's centre.
    CVector normal = loadVec(record.axis);
    normal.normalize();
    if (list.count > 0 && (list.point(0) - box.centre) * normal > 0.0f)
        normal = -normal;
    for (int i = 0; i < list.count; i++)
        storeVec(list.normals[i], normal);
}
