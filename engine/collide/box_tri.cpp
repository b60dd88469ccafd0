// Oriented box against triangles: the resting test (a separating-axis search
// over the triangle normal, the three box axes and the nine edge products,
// then contacts by case: face against face, box edge, box vertex, clipped
// box faces, triangle edge, edge against edge), the loop over a triangle
// array, and the sweep of a moving box through the moving separating-axis
// test. One-sided; inner triangle edges give the face normal and no
// contacts of their own.
#include <cmath>

#include "engine/collide/clip.h"
#include "engine/collide/collision_info.h"

namespace {

// A triangle vertex within this of the deepest along a box axis is deep too.
const float kDeepVertexTol = 0.01f;
// Shortest squared triangle edge used for edge axes and edge contacts; also
// the squared in-plane distance at which a clipped point meets a vertex.
const float kMinEdgeSq = 1e-4f;
// Shortest squared length of an edge axis (2^-46).
const float kMinAxisSq = 1.42108547e-14f;
// Cosine for face against face.
const float kFaceCos = 0.995f;
// Largest |cosine| of an edge direction with the normal for edge contacts.
const float kEdgeCos = 0.1f;
// Cosine between n and the axis above which vertex and face-clip contacts
// serve a non-face axis (1 - 2^-21).
const float kNearFaceCos = 0.999999523f;
// Smallest |cosine| of a box axis with the normal for the face clips.
const float kFaceClipCos = 0.001f;
// Time tolerance of the sweep.
const float kSweepTimeTol = kCollideEpsilon;

// Axis codes: 0 the triangle normal, k + 1 box axis k, 4*(m + 1) + j the
// product of box axis m and triangle edge j; kCodeSign marks +axis normals.
const int kCodeSign = 0x10;

const CVector& boxAxis(const SCollisionBox& box, int k) { return box.rows[k % 3].axis; }
float boxHalf(const SCollisionBox& box, int k) { return box.rows[k % 3].halfExtent; }

// The four corners of face f (2k: outward -Ak, 2k + 1: outward +Ak).
void boxFaceCorners(const SCollisionBox& box, int f, CVector out[4])
{
    const int k = f / 2;
    const CVector centre =
        (f & 1) ? box.centre + boxAxis(box, k) * boxHalf(box, k) : box.centre - boxAxis(box, k) * boxHalf(box, k);
    const CVector u = boxAxis(box, k + 1) * boxHalf(box, k + 1);
    const CVector v = boxAxis(box, k + 2) * boxHalf(box, k + 2);
    out[0] = centre + u + v;
    out[1] = centre - u + v;
    out[2] = centre - u - v;
    out[3] = centre + u - v;
}

// Sign of a box term against the normal: +1 when it points along N.
float signAlong(const CVector& N, const CVector& term) { return N * term >= 0.0f ? 1.0f : -1.0f; }

// The centre of the box edge along axis m nearest the triangle (farthest
// along -N).
CVector nearestEdgeCentre(const SCollisionBox& box, int m, const CVector& N)
{
    const CVector t1 = boxAxis(box, m + 1) * boxHalf(box, m + 1);
    const CVector t2 = boxAxis(box, m + 2) * boxHalf(box, m + 2);
    return box.centre - t1 * signAlong(N, t1) - t2 * signAlong(N, t2);
}

// Clips segment a-b to the box; false when nothing is left.
bool clipSegmentToBox(CVector& a, CVector& b, const SCollisionBox& box)
{
    SCollidePointList list;
    list.clear();
    list.addPoint(a, CVector(0.0f, 0.0f, 0.0f));
    list.addPoint(b, CVector(0.0f, 0.0f, 0.0f));
    for (int k = 0; k < 3 && list.count > 0; k++) {
        const CVector A = boxAxis(box, k);
        const float c = A * box.centre, h = boxHalf(box, k);
        float lo[3], hi[3];
        storeVec(lo, A);
        storeVec(hi, -A);
        clipPolyPln(list, lo, c - h);
        if (list.count > 0)
            clipPolyPln(list, hi, -c - h);
    }
    if (list.count != 2)
        return false;
    a = list.point(0);
    b = list.point(1);
    return true;
}

} // namespace

int CCollisionInfo::boxPenetrateTriangle(const SCollisionBox& box, const SCollisionTri& tri)
{
    const CVector n = tri.normal();
    const CVector P[3] = {tri.vertex(0), tri.vertex(1), tri.vertex(2)};
    const CVector c = box.centre;
    const float d = n * P[0];

    // Axis search. The triangle normal first: the box centre must be in front.
    if (n * c < d)
        return 0;
    float m;
    projectBoxMin(box, n, m);
    if (m > d)
        return 0;
    float best = d - m;
    int code = 0;
    CVector N = n;

    // Box axes, with the triangle's vertices in the box frame.
    for (int k = 0; k < 3; k++) {
        const CVector& A = boxAxis(box, k);
        const float h = boxHalf(box, k);
        float p[3];
        for (int i = 0; i < 3; i++)
            p[i] = A * (P[i] - c);
        float mn = p[0], mx = p[0];
        for (int i = 1; i < 3; i++) {
            mn = p[i] < mn ? p[i] : mn;
            mx = p[i] > mx ? p[i] : mx;
        }
        const float up = h - mn, down = h + mx;
        const float pen = up < down ? up : down;
        if (pen < 0.0f)
            return 0;
        if (!(pen < best))
            continue;
        // The axis counts only when one of its deepest vertices pokes out of
        // the box; an exposed one also keeps the box axis as the normal.
        bool outside = false, exposed = false;
        for (int i = 0; i < 3; i++) {
            const float own = down < up ? h + p[i] : h - p[i];
            if (!(pen - own < kDeepVertexTol))
                continue;
            if (box.containsPoint(P[i]) != 1)
                continue;
            outside = true;
            if (tri.surfaceFlags & (kTriVertex0Exposed << i)) {
                exposed = true;
                break;
            }
        }
        if (!outside)
            continue;
        best = pen;
        if (down < up) {
            code = k + 0x11;
            N = A;
        } else {
            code = k + 1;
            N = -A;
        }
        if (!exposed)
            N = n;
    }

    // Edge axes: box axis m crossed with triangle edge j, unnormalised.
    for (int j = 0; j < 3; j++) {
        const CVector Ej = P[(j + 1) % 3] - P[j];
        if (Ej.lengthSq() < kMinEdgeSq)
            continue;
        const bool edgeExposed = (tri.surfaceFlags & (kTriEdge0Exposed << j)) != 0;
        for (int mAxis = 0; mAxis < 3; mAxis++) {
            const CVector& A = boxAxis(box, mAxis);
            const CVector L = A.crossProduct(Ej);
            const float lenSq = L.lengthSq();
            // A near-zero axis never separates: its projections are rounding.
            if (lenSq <= kMinAxisSq)
                continue;
            float R = 0.0f;
            for (int k = 0; k < 3; k++)
                R += boxHalf(box, k) * std::fabs(boxAxis(box, k) * L);
            const float pe = L * (P[j] - c);
            const float po = L * (P[(j + 2) % 3] - c);
            const float lo = pe < po ? pe : po, hi = pe < po ? po : pe;
            const float up = R - lo, down = R + hi;
            const float pen = up < down ? up : down;
            if (pen < 0.0f)
                return 0;
            // pen < best * |L|, without the square root (both sides are not negative).
            if (!(pen * pen < best * best * lenSq))
                continue;
            const float len = sqrtfWii(lenSq);
            if (up < down) {
                if (!(pe < po))
                    continue;
                code = 4 * (mAxis + 1) + j;
                best = up / len;
            } else {
                if (!(pe > po))
                    continue;
                code = 4 * (mAxis + 1) + j + kCodeSign;
                best = down / len;
            }
            if (!edgeExposed) {
                N = n;
            } else {
                N = (code & kCodeSign) ? L : -L;
                N = N / len;
            }
        }
    }

    // Contacts by case.
    const int base = code & ~kCodeSign;
    const float cN = n * N;
    float dotF = 0.0f;
    CVector F;
    const int f = box.mostParallelFace(N, &dotF, &F);
    const float cF = n * F;
    bool toTriangleEdge = code != 0 && cN <= kFaceCos;

    if (!toTriangleEdge) {
        // Face against face.
        if (cF < -kFaceCos && dotF < -kFaceCos) {
            const int r = boxClipFaceReportResults(box, f, tri, N, best);
            if (r)
                return r;
        }
        if (cN <= -dotF) {
            toTriangleEdge = true;
        } else {
            // A box edge lying along the triangle.
            int mAxis = 0;
            float smallest = 2.0f;
            for (int k = 0; k < 3; k++) {
                const float a = std::fabs(boxAxis(box, k) * N);
                if (a < smallest) {
                    smallest = a;
                    mAxis = k;
                }
            }
            if (smallest < kEdgeCos) {
                const CVector centre = nearestEdgeCentre(box, mAxis, N);
                const CVector half = boxAxis(box, mAxis) * boxHalf(box, mAxis);
                if (chClipEdgeReportResults(centre - half, centre + half, tri, N, best))
                    return 1;
            }
            if (code != 0 && cN <= kNearFaceCos) {
                toTriangleEdge = true;
            } else {
                // The box corner deepest along -N.
                CVector v = c;
                for (int k = 0; k < 3; k++) {
                    const CVector term = boxAxis(box, k) * boxHalf(box, k);
                    v = v - term * signAlong(N, term);
                }
                if (tri.containsPoint(v + N * (d - N * v))) {
                    createResult(v.x, v.y, v.z, N.x, N.y, N.z, best, &tri, 0.0f, 0.0f, nullptr);
                    return 1;
                }
                // The deepest point of the box faces turned to the triangle,
                // clipped to its prism.
                SEdgeTri edges;
                buildEdgeTri(edges, tri, true);
                bool found = false;
                CVector deepest(0.0f, 0.0f, 0.0f);
                float deepestValue = kCollideFloatMax;
                for (int k = 0; k < 3; k++) {
                    const float a = boxAxis(box, k) * N;
                    if (!(std::fabs(a) >= kFaceClipCos))
                        continue;
                    const int face = a > 0.0f ? 2 * k : 2 * k + 1;
                    CVector corners[4];
                    boxFaceCorners(box, face, corners);
                    SCollidePointList list;
                    list.clear();
                    for (int i = 0; i < 4; i++)
                        list.addPoint(corners[i], N);
                    clipTri(list, edges);
                    for (int i = 0; i < list.count; i++) {
                        const float value = N * list.point(i);
                        if (value < deepestValue) {
                            deepestValue = value;
                            deepest = list.point(i);
                            found = true;
                        }
                    }
                }
                if (found && d - deepestValue >= 0.0f) {
                    const float depth = d - deepestValue < best ? d - deepestValue : best;
                    createResult(deepest.x, deepest.y, deepest.z, N.x, N.y, N.z, depth, &tri, 0.0f, 0.0f, nullptr);
                    return 1;
                }
                return 0;
            }
        }
    }

    // Triangle edge lying in the box face, or the deepest triangle vertex.
    if ((base >= 1 && base <= 3) || dotF < -kFaceCos) {
        int j = -1;
        float smallest = 2.0f;
        for (int e = 0; e < 3; e++) {
            const CVector Ej = P[(e + 1) % 3] - P[e];
            const float lenSq = Ej.lengthSq();
            if (lenSq < kMinEdgeSq)
                continue;
            const float a = std::fabs((Ej / sqrtfWii(lenSq)) * N);
            if (a < smallest) {
                smallest = a;
                j = e;
            }
        }
        if (j >= 0 && smallest < kEdgeCos) {
            const CVector a0 = P[j], a1 = P[(j + 1) % 3], opposite = P[(j + 2) % 3];
            const float na0 = N * a0, na1 = N * a1;
            CVector q0 = a0, q1 = a1;
            if ((na0 < na1 ? na0 : na1) > N * opposite && clipSegmentToBox(q0, q1, box)) {
                const float hF = boxHalf(box, f / 2);
                const float d0 = hF - F * (q0 - c), d1 = hF - F * (q1 - c);
                createResult(q0.x, q0.y, q0.z, N.x, N.y, N.z, d0 > 0.0f ? d0 : 0.0f, &tri, 0.0f, 0.0f, nullptr);
                return createResult(q1.x, q1.y, q1.z, N.x, N.y, N.z, d1 > 0.0f ? d1 : 0.0f, &tri, 0.0f, 0.0f,
                                    nullptr)
                           ? 1
                           : 0;
            }
        }
        if (base >= 1 && base <= 3) {
            const float v0 = N * P[0], v1 = N * P[1], v2 = N * P[2];
            const CVector& deep = (v0 > v1 && v0 > v2) ? P[0] : (v1 > v2 ? P[1] : P[2]);
            return createResult(deep.x, deep.y, deep.z, N.x, N.y, N.z, best, &tri, 0.0f, 0.0f, nullptr) ? 1 : 0;
        }
    }

    // Edge against edge.
    if (base < 4)
        return 0;
    const int mAxis = (base - 4) / 4;
    const int j = base % 4;
    if (mAxis > 2 || j > 2)
        return 0;
    const CVector& A = boxAxis(box, mAxis);
    const float h = boxHalf(box, mAxis);
    const CVector start = nearestEdgeCentre(box, mAxis, N) - A * h;
    const CVector boxEdge = A * (2.0f * h);
    const CVector triStart = P[j];
    const CVector triEdge = P[(j + 1) % 3] - P[j];
    return chEdgeEdge(&start, &boxEdge, &triStart, &triEdge, N, best, &tri) ? 1 : 0;
}

int CCollisionInfo::boxClipFaceReportResults(const SCollisionBox& box, int face, const SCollisionTri& tri,
                                             const CVector& normal, float depth)
{
    SEdgeTri edges;
    buildEdgeTri(edges, tri, true);
    CVector corners[4];
    boxFaceCorners(box, face, corners);
    SCollidePointListValid valid;
    valid.list.clear();
    valid.mask = 0;
    for (int i = 0; i < 4; i++)
        valid.list.addPoint(corners[i], normal);
    clipTriValid(valid, edges);
    if (valid.list.count <= 0)
        return 0;
    const CVector n = tri.normal();
    // A point cut by an inner edge still counts where it meets an exposed vertex.
    for (int i = 0; i < valid.list.count; i++) {
        if (!(valid.mask & (1u << i)))
            continue;
        const CVector q = valid.list.point(i);
        for (int v = 0; v < 3; v++) {
            if (!(tri.surfaceFlags & (kTriVertex0Exposed << v)))
                continue;
            CVector off = q - tri.vertex(v);
            off = off - n * (n * off);
            if (off.lengthSq() < kMinEdgeSq) {
                valid.mask &= ~(1u << i);
                break;
            }
        }
    }
    const CVector P0 = tri.vertex(0);
    for (int i = 0; i < valid.list.count; i++) {
        if (valid.mask & (1u << i))
            continue;
        const CVector q = valid.list.point(i);
        const float X = n * (P0 - q);
        if (X > 0.0f) {
            const float dep = X < depth ? X : depth;
            createResult(q.x, q.y, q.z, n.x, n.y, n.z, dep, &tri, 0.0f, 0.0f, nullptr);
        }
    }
    return 1;
}

bool CCollisionInfo::boxPenetrateTriList(const SCollisionBox& box, const SCollisionTri* tris, int count)
{
    (void)box;  // the query's own box is tested
    bool hit = false;
    if (!tris)
        return false;
    for (int i = 0; i < count; i++) {
        context.triangleIndex = i;
        if (boxPenetrateTriangle(prim.box, tris[i])) {
            hit = true;
            if (stopAtFirstHit)
                return true;
        }
    }
    return hit;
}

bool CCollisionInfo::boxSweepTriangle(const SCollisionBox& box, const SCollisionTri& tri)
{
    SEdgeTri edges;
    buildEdgeTri(edges, tri, true);
    SCollidePointList list;
    list.clear();
    float m[3];
    storeVec(m, motion);
    float first = 0.0f, last = 0.0f;
    const int result = intersectTriBox(edges, box, m, 1.0f, list, &first, &last);
    if (result == 0)
        return false;
    if (result == 2 || std::fabs(first) < kSweepTimeTol) {
        // Touching at the start: a resting contact over the whole overlap.
        const float saved = earliestT;
        earliestT = last;
        const int r = boxPenetrateTriangle(box, tri);
        earliestT = saved;
        return r != 0;
    }
    const CVector rest = motion * (1.0f - first);
    for (int i = 0; i < list.count; i++) {
        const CVector p = list.point(i);
        const CVector nrm = list.normal(i);
        const float depth = -(rest * nrm);
        if (depth >= 0.0f)
            createResult(p.x, p.y, p.z, nrm.x, nrm.y, nrm.z, depth, &tri, first, last, nullptr);
    }
    return true;
}
