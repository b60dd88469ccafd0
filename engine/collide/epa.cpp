// Expanding polytope: penetration depth from the final GJK simplex.
#include <cmath>

#include "engine/collide/collide_constants.h"
#include "engine/collide/collision_tri.h"
#include "engine/collide/gjk.h"

namespace {

// cos(30 degrees): the vector part of the quaternion of a 120-degree turn.
const float kCos30 = 0.866025388f;

bool sideOf(float x) { return x > 0.0f; }

// A new vertex within this distance below a face's plane counts as seeing
// the face. Support points of shapes with parallel faces often lie on the
// line of a polytope edge; keeping the face then would need a zero-area
// face across that edge, and the expansion would stop far from the surface.
const float kCoplanarDistance = 1e-04f;

// Start directions tried after the caller's when no seed polytope grows:
// spread over the sphere and off the symmetry planes of boxes, where
// degenerate simplices come from.
const float kRetryDirections[][3] = {
    {0.36f, 0.77f, -0.52f}, {-0.81f, 0.25f, 0.53f}, {0.29f, -0.62f, -0.73f}, {-0.44f, -0.68f, 0.59f},
    {0.87f, -0.13f, 0.48f}, {-0.19f, 0.91f, 0.37f}, {0.62f, 0.55f, 0.56f},  {-0.58f, -0.41f, -0.70f},
};
const int kSeedRetries = int(sizeof kRetryDirections / sizeof kRetryDirections[0]);
// How far a retry moves the origin, as a fraction of A - B's reach along the
// retry direction: far above rounding, far below any depth worth reporting.
const float kOriginShiftRel = 1e-04f;
// A seed face whose plane passes nearer the origin than this fraction of the
// seed's reach passes through it. Rounding leaves such a face a hair off the
// origin, on either side; grown from, it would let the origin slip out of the
// polytope (GJK ends on a triangle or an edge with the origin on it, and
// the seed keeps that triangle as a face).
const float kSeedThroughOriginRel = 1e-05f;

// The plane of a face (p0, p0 + e1, p0 + e2): the point of it nearest the
// origin, and that point's weights along e1 and e2 times detFace. False for
// a face too thin to have a plane.
struct SFacePlane {
    CVector closest;
    float detFace, lambda1, lambda2;
};
bool facePlane(const CVector& p0, const CVector& e1, const CVector& e2, SFacePlane& out)
{
    CVector normal = e1.crossProduct(e2);
    if (normal.lengthSq() > 0.0f)
        normal.normalize();
    if (!(normal.length() > kCollideEpsilon))
        return false;
    const float e1e1 = e1 * e1, e2e2 = e2 * e2, e1e2 = e1 * e2;
    out.detFace = e1e1 * e2e2 - e1e2 * e1e2;
    if (!(out.detFace > kCollideEpsilon))
        return false;
    out.closest = normal * (normal * p0);
    const float p0e1 = p0 * e1, p0e2 = p0 * e2;
    out.lambda1 = p0e2 * e1e2 - p0e1 * e2e2;
    out.lambda2 = p0e1 * e1e2 - p0e2 * e1e1;
    return true;
}

} // namespace

bool isOriginContained(const CVector& p0, const CVector& p1, const CVector& p2, const CVector& p3)
{
    const CVector* p[4] = {&p0, &p1, &p2, &p3};
    // Faces (0 1 2) against 3, (1 2 3) against 0, (2 3 0) against 1, (3 0 1) against 2.
    for (int f = 0; f < 4; f++) {
        const CVector& first = *p[f];
        const CVector& second = *p[(f + 1) % 4];
        const CVector& third = *p[(f + 2) % 4];
        const CVector& opposite = *p[(f + 3) % 4];
        const CVector m = (second - first).crossProduct(third - first);
        if (sideOf(m * first) == sideOf(m * opposite))
            return false;
    }
    return true;
}

void CCollide_GJK::copyVertex(int to, int from)
{
    supportA[to] = supportA[from];
    supportB[to] = supportB[from];
    points[to] = points[from];
}

int CCollide_GJK::expandLineToTetrahedron(const SCollisionCollideMesh* a, const SCollisionCollideMesh* b)
{
    CVector d = points[1] - points[0];
    if (!(d.lengthSq() > 0.0f))
        return 0;
    d.normalize();
    const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    CVector e1;
    if (ay < ax)
        e1 = ay < az ? CVector(-d.z, 0.0f, d.x) : CVector(-d.y, d.x, 0.0f);
    else
        e1 = ax <= az ? CVector(0.0f, -d.z, d.y) : CVector(-d.y, d.x, 0.0f);

    // Rotation by 120 degrees about d from the quaternion (kCos30 d, 0.5).
    const float qx = kCos30 * d.x, qy = kCos30 * d.y, qz = kCos30 * d.z, qw = 0.5f;
    const float s = 2.0f / (qx * qx + qy * qy + qz * qz + qw * qw);
    const float R[3][3] = {
        {1.0f - s * (qy * qy + qz * qz), s * (qx * qy - qw * qz), s * (qx * qz + qw * qy)},
        {s * (qx * qy + qw * qz), 1.0f - s * (qx * qx + qz * qz), s * (qy * qz - qw * qx)},
        {s * (qx * qz - qw * qy), s * (qy * qz + qw * qx), 1.0f - s * (qx * qx + qy * qy)},
    };
    auto rotate = [&](const CVector& v) {
        return CVector(R[0][0] * v.x + R[0][1] * v.y + R[0][2] * v.z, R[1][0] * v.x + R[1][1] * v.y + R[1][2] * v.z,
                       R[2][0] * v.x + R[2][1] * v.y + R[2][2] * v.z);
    };
    const CVector e2 = rotate(e1);
    const CVector e3 = rotate(e2);
    supportDifference(2, e1, a, b);
    supportDifference(3, e2, a, b);
    supportDifference(4, e3, a, b);
    if (isOriginContained(points[0], points[2], points[3], points[4])) {
        copyVertex(1, 4);
        return 1;
    }
    if (isOriginContained(points[1], points[2], points[3], points[4])) {
        copyVertex(0, 4);
        return 1;
    }
    return 0;
}

int CCollide_GJK::expandTriangleToTetrahedron(const SCollisionCollideMesh* a, const SCollisionCollideMesh* b)
{
    const CVector n = (points[1] - points[0]).crossProduct(points[2] - points[0]);
    supportDifference(3, n, a, b);
    supportDifference(4, -n, a, b);
    if (isOriginContained(points[0], points[1], points[2], points[4])) {
        copyVertex(3, 4);
        return 1;
    }
    return isOriginContained(points[0], points[1], points[2], points[3]) ? 1 : 0;
}

CCollide_GJK::SFaceGJK* CCollide_GJK::addFace(int i0, int i1, int i2, float lower, float upper)
{
    SFaceGJK* f = freeFaces;
    if (!f)
        return nullptr;
    if (i0 < 0 || i0 >= kMaxVertices || i1 < 0 || i1 >= kMaxVertices || i2 < 0 || i2 >= kMaxVertices)
        return nullptr;
    f->vertex[0] = i0;
    f->vertex[1] = i1;
    f->vertex[2] = i2;
    f->valid = 1;
    SFacePlane plane;
    if (!facePlane(points[i0], points[i1] - points[i0], points[i2] - points[i0], plane))
        return nullptr;

    freeFaces = f->next;
    f->detFace = plane.detFace;
    f->closest = plane.closest;
    f->distSq = f->closest.lengthSq();
    f->lambda1 = plane.lambda1;
    f->lambda2 = plane.lambda2;
    f->next = nullptr;
    f->adjFace[0] = f->adjFace[1] = f->adjFace[2] = nullptr;
    f->adjEdge[0] = f->adjEdge[1] = f->adjEdge[2] = 0;

    if (f->lambda1 >= 0.0f && f->lambda2 >= 0.0f && f->lambda1 + f->lambda2 <= f->detFace && lower <= f->distSq &&
        f->distSq <= upper) {
        if (!heap || f->distSq < heap->distSq) {
            f->next = heap;
            heap = f;
        } else {
            SFaceGJK* prev = heap;
            while (prev->next && prev->next->distSq < f->distSq)
                prev = prev->next;
            f->next = prev->next;
            prev->next = f;
        }
    }
    return f;
}

bool CCollide_GJK::SFaceGJK::silhouette(int edge, const CVector& w, SEdgeBuffer& buffer)
{
    if (!valid)
        return true;
    if (closest * w < distSq - kCoplanarDistance * sqrtfWii(distSq)) {
        if (buffer.count >= kMaxSilhouetteEdges) {
            buffer.overflow = true;
            return false;
        }
        buffer.entries[buffer.count].face = this;
        buffer.entries[buffer.count].edge = edge;
        buffer.count++;
        return true;
    }
    valid = 0;
    for (int k = 1; k <= 2; k++) {
        const int e = (edge + k) % 3;
        SFaceGJK* g = adjFace[e];
        if (g && !g->silhouette(adjEdge[e], w, buffer))
            return false;
    }
    return true;
}

namespace {

void link(CCollide_GJK::SFaceGJK* f, int fe, CCollide_GJK::SFaceGJK* g, int ge)
{
    f->adjFace[fe] = g;
    f->adjEdge[fe] = ge;
    g->adjFace[ge] = f;
    g->adjEdge[ge] = fe;
}

} // namespace

int CCollide_GJK::finish(const SFaceGJK* f, float* v, float* pa, float* pb) const
{
    const int i0 = f->vertex[0], i1 = f->vertex[1], i2 = f->vertex[2];
    SFacePlane plane = {f->closest, f->detFace, f->lambda1, f->lambda2};
    // A retry measured everything from a moved origin: the face found is
    // measured again from the true one.
    if (originShift.lengthSq() > 0.0f) {
        SFacePlane fromOrigin;
        if (facePlane(points[i0] + originShift, points[i1] - points[i0], points[i2] - points[i0], fromOrigin))
            plane = fromOrigin;
    }
    storeVec(v, plane.closest);
    const float l1 = plane.lambda1 / plane.detFace;
    const float l2 = plane.lambda2 / plane.detFace;
    storeVec(pa, supportA[i0] + (supportA[i1] - supportA[i0]) * l1 + (supportA[i2] - supportA[i0]) * l2);
    storeVec(pb, supportB[i0] + (supportB[i1] - supportB[i0]) * l1 + (supportB[i2] - supportB[i0]) * l2);
    return 1;
}

int CCollide_GJK::seedPolytope(float* v, const SCollisionCollideMesh* a, const SCollisionCollideMesh* b,
                               SFaceGJK** seed)
{
    if (!intersect(v, a, b))
        return -1;

    // Pack the simplex to the front in slot order.
    int n = 0;
    for (int i = 0; i < 4; i++) {
        if (bits & (1u << i)) {
            if (i != n)
                copyVertex(n, i);
            n++;
        }
    }
    if (n < 2)
        return 0;
    if (n == 2 && !expandLineToTetrahedron(a, b))
        return 0;
    if (n == 3 && !expandTriangleToTetrahedron(a, b))
        return 0;

    resetFacePool();
    float reachSq = 0.0f;
    for (int i = 0; i < 4; i++)
        reachSq = points[i].lengthSq() > reachSq ? points[i].lengthSq() : reachSq;
    const float throughOriginSq = kSeedThroughOriginRel * kSeedThroughOriginRel * reachSq;
    static const int kSeed[4][3] = {{0, 1, 2}, {0, 3, 1}, {0, 2, 3}, {1, 3, 2}};
    for (int i = 0; i < 4; i++) {
        seed[i] = addFace(kSeed[i][0], kSeed[i][1], kSeed[i][2], 0.0f, kCollideFloatMax);
        if (!seed[i] || !(seed[i]->distSq > throughOriginSq))
            return 0;
    }
    if (!heap)
        return 0;
    link(seed[0], 0, seed[1], 2);
    link(seed[0], 1, seed[3], 2);
    link(seed[0], 2, seed[2], 0);
    link(seed[1], 0, seed[2], 2);
    link(seed[1], 1, seed[3], 0);
    link(seed[2], 1, seed[3], 1);
    return 1;
}

int CCollide_GJK::expand(float* v, float* pa, float* pb, const SCollisionCollideMesh* a,
                         const SCollisionCollideMesh* b)
{
    int n = 4;
    float upper = kCollideFloatMax;
    SEdgeBuffer buffer;
    SFaceGJK* f = nullptr;
    // Every pass pops one face and takes at most one vertex and a few faces
    // from fixed pools, so the loop ends; the bound only guards the heap.
    for (int guard = 0; guard < 4 * kMaxFaces + kMaxVertices; guard++) {
        f = heap;
        heap = f->next;
        if (f->valid) {
            if (n > kMaxVertices - 1)
                return finish(f, v, pa, pb);
            const CVector dir = f->closest;
            supportDifference(n, dir, a, b);
            const CVector w = points[n];
            n++;
            const float cw = f->closest * w;
            const float bound = cw * cw / f->distSq;
            if (bound < upper)
                upper = bound;
            if (upper <= expandTolerance * f->distSq || w == points[f->vertex[0]] || w == points[f->vertex[1]] ||
                w == points[f->vertex[2]])
                return finish(f, v, pa, pb);

            f->valid = 0;
            buffer.count = 0;
            buffer.overflow = false;
            for (int i = 0; i < 3 && !buffer.overflow; i++)
                if (f->adjFace[i])
                    f->adjFace[i]->silhouette(f->adjEdge[i], w, buffer);
            if (buffer.overflow)
                return finish(f, v, pa, pb);
            if (buffer.count == 0)
                return 0;

            SFaceGJK* first = nullptr;
            SFaceGJK* prev = nullptr;
            for (int e = 0; e < buffer.count; e++) {
                SFaceGJK* g = buffer.entries[e].face;
                const int gi = buffer.entries[e].edge;
                SFaceGJK* nf = addFace(g->vertex[(gi + 1) % 3], g->vertex[gi], n - 1, f->distSq, upper);
                if (!nf)
                    return finish(f, v, pa, pb);
                link(nf, 0, g, gi);
                if (prev) {
                    if (nf->vertex[0] != prev->vertex[1])
                        return finish(f, v, pa, pb);
                    link(nf, 2, prev, 1);
                } else {
                    first = nf;
                }
                prev = nf;
            }
            if (first->vertex[0] != prev->vertex[1])
                return finish(f, v, pa, pb);
            link(prev, 1, first, 2);
        }
        if (!heap || upper < heap->distSq)
            return finish(f, v, pa, pb);
    }
    return finish(f, v, pa, pb);
}

int CCollide_GJK::penetrate(float* v, float* pa, float* pb, const SCollisionCollideMesh* a,
                            const SCollisionCollideMesh* b)
{
    if (!v || !pa || !pb)
        return 0;
    // The caller's direction first. GJK may end on a simplex with the
    // origin on its face (the origin on a symmetry plane of A - B, say),
    // from which no polytope grows; the sets overlap all the same. Start
    // again from other directions with the origin moved a hair along each,
    // off such planes; finish measures the face found from the true origin.
    int result = 0;
    originShift = CVector(0.0f, 0.0f, 0.0f);
    for (int attempt = 0; attempt <= kSeedRetries && !result; attempt++) {
        if (attempt > 0) {
            const float* d = kRetryDirections[attempt - 1];
            CVector dir(d[0], d[1], d[2]);
            dir.normalize();
            originShift = CVector(0.0f, 0.0f, 0.0f);
            supportDifference(0, dir, a, b);
            originShift = dir * (kOriginShiftRel * points[0].length());
            storeVec(v, dir);
        }
        SFaceGJK* seed[4];
        const int seeded = seedPolytope(v, a, b, seed);
        // Apart seen from the true origin: apart. A moved origin may fall
        // outside sets that barely overlap; the next direction moves it elsewhere.
        if (seeded < 0 && attempt == 0)
            break;
        if (seeded > 0)
            result = expand(v, pa, pb, a, b);
    }
    originShift = CVector(0.0f, 0.0f, 0.0f);
    return result;
}
