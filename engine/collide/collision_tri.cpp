/*
 * Builds and checks triangle normals and tests points against a triangle. computeNormal stores
 * what triangleNormal returns, and isSuspicious and containsPoint later read that stored normal
 * without refreshing it. After vertices move, computeNormal therefore has to run before either of
 * them.
 */
#include "engine/collide/collision_tri.h"

#include <cmath>

#include "engine/collide/collide_constants.h"

namespace {
// Sliver limits: edges below 1/24 unit, areas below 1/288 square unit.
const float kSuspiciousEdgeSq = 0.00173611124f;
const float kSuspiciousArea = 0.00347222225f;
const float kSuspiciousNormalSq = 0.100000001f;
}

CVector triangleNormal(const CVector& p0, const CVector& p1, const CVector& p2)
{
    const CVector e0 = p1 - p0;
    const CVector e1 = p2 - p1;
    CVector n = e0.crossProduct(e1);
    const float lenSq = n.lengthSq();
    // The ratio of lenSq to the two squared edge lengths is the squared sine of the angle between
    // the edges, so the limit judges shape and not size.
    if (lenSq > kCollideEpsilon * e0.lengthSq() * e1.lengthSq() && lenSq > 0.0f)
        return n * (1.0f / sqrtfWii(lenSq));
    return CVector(0.0f, 0.0f, 0.0f);
}

bool SCollisionTri::computeNormal()
{
    const CVector n = triangleNormal(vertex(0), vertex(1), vertex(2));
    setNormal(n);
    return n.x != 0.0f || n.y != 0.0f || n.z != 0.0f;
}

bool SCollisionTri::isSuspicious() const
{
    const CVector a = vertex(0), b = vertex(1), c = vertex(2);
    if ((b - a).lengthSq() < kSuspiciousEdgeSq || (c - b).lengthSq() < kSuspiciousEdgeSq ||
        (a - c).lengthSq() < kSuspiciousEdgeSq)
        return true;
    const float area = 0.5f * sqrtfWii((b - a).crossProduct(c - a).lengthSq());
    if (area < kSuspiciousArea)
        return true;
    // The limit applies to the squared length: a normal of length 1.06 gives 1.1236 and is
    // reported.
    return std::fabs(normal().lengthSq() - 1.0f) > kSuspiciousNormalSq;
}

bool SCollisionTri::containsPoint(const CVector& p) const
{
    // Work in the plane of the two axes along which the normal is smallest.
    const float ax = std::fabs(nx), ay = std::fabs(ny), az = std::fabs(nz);
    int u, v;
    // Dropping the largest normal component keeps the projected triangle from collapsing to a
    // line. A normal of (0, 0, 1) selects x and y.
    if (ax > ay && ax > az) {
        u = 1;
        v = 2;
    } else if (ay > az) {
        u = 0;
        v = 2;
    } else {
        u = 0;
        v = 1;
    }
    const float pp[3] = {p.x, p.y, p.z};
    const float h = p1[u] - p0[u], e = p1[v] - p0[v];
    const float g = p2[u] - p0[u], c = p2[v] - p0[v];
    const float l = pp[u] - p0[u], f = pp[v] - p0[v];
    // det is twice the signed area of the projection. Dividing by it cancels the winding, so both
    // orientations give the same s and t.
    const float det = h * c - e * g;
    if (det == 0.0f)
        return false;
    const float s = (l * c - f * g) / det;
    if (s < 0.0f)
        return false;
    const float t = (h * f - e * l) / det;
    if (t < 0.0f)
        return false;
    return 1.0f - s - t >= 0.0f;
}
