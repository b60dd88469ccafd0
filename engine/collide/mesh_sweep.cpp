// Collide mesh (an oriented box as 12 triangles) against one level
// triangle: the static overlap, the time of impact of one moving face
// (linear, or a rotation bisected down to a near-linear step) and the sweep
// that turns the faces' first contacts into results.
#include "engine/collide/collision_info.h"
#include "engine/collide/point_list.h"
#include "engine/collide/separating_axis.h"
#include "engine/collide/tri_box_reject.h"

#include <cmath>

namespace {

// Normals at least this parallel count as the same orientation.
const float kSameNormalCos = 0.999998987f;
// The rotation bisection stops once its span is this short.
const float kBisectMinSpan = 0.00100000005f;
// Triangles whose normals are this parallel may share an edge seam.
const float kSeamNormalCos = 0.999f;

void faceEdgeTri(SEdgeTri& out, const SCollisionTri& tri)
{
    buildEdgeTri(out, tri, true);
}

// A third of the vertex sum.
CVector triCentroid(const SCollisionTri& tri)
{
    return (tri.vertex(0) + tri.vertex(1) + tri.vertex(2)) * 0.333333343f;
}

bool nearAnyVertex(const CVector& p, const SCollisionTri& tri, float tolSq)
{
    for (int k = 0; k < 3; k++) {
        if ((p - tri.vertex(k)).lengthSq() <= tolSq)
            return true;
    }
    return false;
}

// Whether two triangles share at least two vertices (exact coordinates).
bool shareEdge(const SCollisionTri& a, const SCollisionTri& b)
{
    int shared = 0;
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            if (a.vertex(i) == b.vertex(j)) {
                shared++;
                break;
            }
        }
    }
    return shared >= 2;
}

} // namespace

bool CCollisionInfo::meshIntersectTriangle(const SCollisionCollideMesh& mesh, const SCollisionTri& tri)
{
    if (!mesh.faces || mesh.faceCount <= 0)
        return false;
    // A triangle with non-finite corners has no usable hit point.
    const CVector centroid = triCentroid(tri);
    if (!(std::fabs(centroid.x) <= kCollideFloatMax && std::fabs(centroid.y) <= kCollideFloatMax &&
          std::fabs(centroid.z) <= kCollideFloatMax))
        return false;
    // Nor has a triangle without area (repeated corners): every degenerate
    // face would pass the axis tests and report a hit without a normal.
    if (!(tri.normal().lengthSq() > kCollideEpsilon))
        return false;
    SEdgeTri edgeTri;
    faceEdgeTri(edgeTri, tri);
    bool hit = false;
    for (int i = 0; i < mesh.faceCount; i++) {
        SEdgeTri face;
        faceEdgeTri(face, mesh.faces[i].tri);
        if (!testTriTri(face, edgeTri))
            continue;
        float H = kCollideFloatMax;
        for (int a = 0; a < 3; a++) {
            for (int b = 0; b < 3; b++) {
                const float d = (mesh.faces[i].tri.vertex(a) - tri.vertex(b)).lengthSq();
                H = d < H ? d : H;
            }
        }
        const float Z = H - earliestT * earliestT;
        if (Z > kLengthTolSq)
            continue;
        if (Z < -kLengthTolSq)
            resetIntersectionResults();
        SCollisionResult* r = recordHit(sqrtfWii(H), 0.0f);
        if (!r)
            break;
        r->auxIndex = i;
        r->point = centroid;
        r->normal = tri.normal();
        r->setTriangleCopy(&tri);
        hit = true;
    }
    return hit;
}

bool CCollisionInfo::bisectmotion(const SCollisionCollideMesh& mesh, int i, const SEdgeTri& edgeTri,
                                  SCollidePointList& points)
{
    points.clear();
    if (!mesh.faces || mesh.faceCount <= 0 || i < 0 || i >= mesh.faceCount)
        return false;
    if (!triIntersectBox(mesh.faces[i].bounds, edgeTri.tri))
        return false;
    const float tMax = earliestT + kTimeOverlapRange;
    SEdgeTri face;
    faceEdgeTri(face, mesh.faces[i].tri);

    // One linear step of the face along v over [0, span].
    auto linear = [&](const SEdgeTri& f, const CVector& v, float span, float offset) {
        float vv[3];
        storeVec(vv, v);
        float time = 0.0f;
        if (!intersectTriTri(f, edgeTri, vv, span, points, &time, nullptr)) {
            points.clear();
            time = 0.0f;
        }
        sweepHitT = time + offset;
        return sweepHitT + kTimeOverlapRange < earliestT && points.count > 0;
    };

    const bool rotating = effectiveType() == eCollisionPrimitive_MovingMeshB && mesh.faceEnds;
    if (!rotating)
        return linear(face, motion, tMax, 0.0f);

    const SCollisionCollideMesh::SFaceEnd& end = mesh.faceEnds[i];
    const CVector step = end.commonDisp;
    if (mesh.faces[i].tri.normal() * end.tri.normal() >= kSameNormalCos)
        return linear(face, step, tMax, 0.0f);

    // Bisection: the face at lo and the face at hi (counted back from the
    // end) close in on the first touch while the face still turns.
    float stepArr[3];
    storeVec(stepArr, step);
    float lo = 0.0f, hi = tMax;
    SCollisionTri back;
    back.surfaceFlags = mesh.faces[i].tri.surfaceFlags;
    mesh.backInterpolateTri(back, i, 1.0f, false);
    SEdgeTri backEdge;
    faceEdgeTri(backEdge, back);
    bool firstPass = true;
    for (;;) {
        const float span = firstPass ? hi : hi - lo;
        firstPass = false;
        float tf = 0.0f, tb = 0.0f;
        const bool hf = testTriTri(face, edgeTri, stepArr, span, &tf, nullptr);
        const bool hb = testTriTri(backEdge, edgeTri, stepArr, span, &tb, nullptr);
        if (!hf && !hb)
            return false;
        const float m = !hf ? tb : (!hb ? tf : (tf < tb ? tf : tb));
        const float oldLo = lo;
        lo = oldLo + 0.5f * m;
        hi = hi - 0.5f * (hi - m - oldLo);
        if (lo > earliestT)
            return false;
        SCollisionTri front;
        front.surfaceFlags = mesh.faces[i].tri.surfaceFlags;
        mesh.interpolateTri(front, i, lo, true);
        faceEdgeTri(face, front);
        mesh.backInterpolateTri(back, i, 1.0f - hi, true);
        const CVector shift = step * (-(hi - lo));
        for (int k = 0; k < 3; k++)
            back.setVertex(k, back.vertex(k) + shift);
        back.setNormal(triangleNormal(back.vertex(0), back.vertex(1), back.vertex(2)));
        faceEdgeTri(backEdge, back);
        if (!(hi - lo > kBisectMinSpan) || !(front.normal() * back.normal() < kSameNormalCos))
            break;
    }
    return linear(face, step, hi - lo, lo);
}

bool CCollisionInfo::meshSweepTriangle(SCollisionCollideMesh& mesh, const SCollisionTri& tri)
{
    if (!triIntersectBox(bounds, tri) || !mesh.faces || mesh.faceCount <= 0)
        return false;
    // A triangle without a normal (zero area, or non-finite corners) has no
    // face to stop at: its contacts would carry a zero normal and points the
    // degenerate edge planes never clipped. The other sweeps skip it too.
    const float normalSq = tri.normal().lengthSq();
    if (!(normalSq > 0.0f && normalSq <= kCollideFloatMax))
        return false;
    SEdgeTri edgeTri;
    faceEdgeTri(edgeTri, tri);
    SCollisionContext candidate = context;
    const float startT = earliestT;
    const int startCount = resultCount;
    const bool rotating = effectiveType() == eCollisionPrimitive_MovingMeshB && mesh.faceEnds;

    // The direction face i moves in, for pairing faces with triangles.
    auto faceDir = [&](int face) {
        if (!rotating)
            return motionDir;
        CVector d = mesh.faceEnds[face].commonDisp;
        d.normalize();
        return d;
    };
    auto pairScore = [&](const SCollisionTri& t, int face) {
        return (triCentroid(t) - triCentroid(mesh.faces[face].tri)) * faceDir(face);
    };

    SCollidePointList points;
    for (int i = 0; i < mesh.faceCount; i++) {
        const bool earlier = bisectmotion(mesh, i, edgeTri, points);
        if (points.count <= 0)
            continue;
        if (!earlier && resultCount >= resultCapacity)
            continue;
        const float hitT = sweepHitT;
        SCollisionTri faceAtHit;
        faceAtHit.surfaceFlags = mesh.faces[i].tri.surfaceFlags;
        mesh.interpolateTri(faceAtHit, i, hitT, true);
        bool startsEarliest = earlier && hitT < earliestT;
        for (int j = 0; j < points.count; j++) {
            const CVector p = points.point(j);
            const CVector pn = points.normal(j);
            if (!startsEarliest) {
                // A point at the current earliest time: merge with a result
                // already made there.
                int near = -1;
                for (int k = 0; k < resultCount && k < resultCapacity; k++) {
                    if ((results[k].point - p).lengthSq() <= kNearTolSq) {
                        near = k;
                        break;
                    }
                }
                if (near >= 0) {
                    SCollisionResult& ex = results[near];
                    const bool seam = ex.triangleCopy.normal() * tri.normal() > kSeamNormalCos &&
                                      ex.context.triangleIndex != candidate.triangleIndex &&
                                      !nearAnyVertex(ex.point, faceAtHit, kNearTolSq) &&
                                      !nearAnyVertex(ex.point, tri, kNearTolSq);
                    if (seam) {
                        // Touching the seam between two flat neighbours.
                        if (shareEdge(ex.triangleCopy, tri))
                            ex.auxFlag = 0;
                        continue;
                    }
                    // Which triangle and face belong together: the pair whose
                    // triangle lies least far ahead along the face's motion.
                    const int exFace = ex.auxIndex >= 0 && ex.auxIndex < mesh.faceCount ? ex.auxIndex : i;
                    const SCollisionTri exTri = ex.triangleCopy;
                    const SCollisionTri* pairTri[4] = {&exTri, &tri, &exTri, &tri};
                    const int pairFace[4] = {exFace, exFace, i, i};
                    const int pairIndex[4] = {ex.context.triangleIndex, candidate.triangleIndex,
                                              ex.context.triangleIndex, candidate.triangleIndex};
                    int best = 0;
                    float bestScore = pairScore(*pairTri[0], pairFace[0]);
                    for (int q = 1; q < 4; q++) {
                        const float s = pairScore(*pairTri[q], pairFace[q]);
                        if (s < bestScore) {
                            bestScore = s;
                            best = q;
                        }
                    }
                    ex.context.triangleIndex = pairIndex[best];
                    ex.setTriangleCopy(pairTri[best]);
                    ex.auxIndex = pairFace[best];
                    if (ex.context.triangleIndex == candidate.triangleIndex && ex.auxIndex == i)
                        ex.normal = pn;
                    continue;
                }
            }
            if (startsEarliest) {
                resetIntersectionResults();
                earliestT = hitT;
                startsEarliest = false;
            }
            SCollisionResult* r = nextResult(0.0f);
            if (!r)
                break;
            r->setContext(candidate);
            r->auxIndex = i;
            r->auxWord = (uint32_t)points.count;
            r->point = p;
            r->normal = pn;
            r->setTriangleCopy(&tri);
            if (resultCount >= resultCapacity)
                break;
        }
    }
    const bool changed = earliestT != startT;
    if (changed)
        mesh.calcBoundingBox(bounds, earliestT);
    return changed || resultCount > startCount;
}
