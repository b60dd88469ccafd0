// The triangle-cylinder axis search: triangle normal, cylinder axis, closest
// points, edge-axis perpendiculars and the cap rims against the edges.
#include <cmath>

#include "engine/collide/collide_constants.h"
#include "engine/collide/distances.h"
#include "engine/collide/ellipse.h"
#include "engine/collide/separating_axis.h"

namespace {

const float kParallelAxis = 0.999999762f;   // |cos| at or above this: axis along the normal
const float kSmallSq = 1e-4f;               // squared lengths below this count as zero
// Length tolerance shared by the early stop of the edge-axis loop, the range checks of the rims
// and the choice of the ellipse mode.
const float kRimSlack = 0.01f;
const float kSquareEdgeSq = 0.9999f;        // |e x a|^2 above this: edge square to the axis

// Leaves r.point alone: a caller with a contact point stores it straight after, and for the other
// kinds the field may still hold an earlier axis's point.
void setResult(SAxisResult& r, const CVector& n, float depth, int kind)
{
    storeVec(r.normal, n);
    r.depth = depth;
    r.kind = kind;
}

// Tests one axis X with both orientations; false when it separates.
bool testAxis(SAxisResult& r, const SSpaceTri& T, const SCollisionCylinder& cyl, const CVector& X, int kind,
              const CVector* point)
{
    float axis[3];
    storeVec(axis, X);
    float tLo, tHi, cLo, cHi;
    projectTri(T.tri, axis, tLo, tHi);
    projectTube(cyl, axis, cLo, cHi);
    // With the triangle at 0..4 and the cylinder at 3..5, down is 5 and up is 1, so moving the
    // cylinder 1 along X is the shorter way out. Ties keep the earlier axis, as both comparisons
    // are strict.
    const float down = cHi - tLo;
    if (down < 0.0f)
        return false;
    if (down < r.depth) {
        setResult(r, -X, down, kind);
        if (point)
            storeVec(r.point, *point);
    }
    const float up = tHi - cLo;
    if (up < 0.0f)
        return false;
    if (up < r.depth) {
        setResult(r, X, up, kind);
        if (point)
            storeVec(r.point, *point);
    }
    return true;
}

// The point of the line P + l*E nearest the line A + m*D.
CVector nearestOnLine(const CVector& P, const CVector& E, const CVector& A, const CVector& D)
{
    const float a = E * E, b = E * D, c = D * D;
    const CVector w = P - A;
    const float d = E * w, e = D * w;
    // Parallel lines give det 0 and have no single nearest point, so P itself is returned.
    const float det = a * c - b * b;
    const float l = det != 0.0f ? (b * e - c * d) / det : 0.0f;
    return P + E * l;
}

} // namespace

// Returns 0 at the first axis that separates the two, else 1 with the shallowest candidate; moving
// the cylinder by depth along normal parts them on that axis. Step 1 writes result unconditionally
// and later steps only improve on it, so after a 0 it may hold a leftover candidate.
int findAxisTriCyl(SAxisResult& result, const SSpaceTri& T, const SCollisionCylinder& cyl)
{
    const CVector n = T.tri.normal();
    const CVector a = cyl.axis;
    const CVector mid = cyl.pointA + cyl.delta * 0.5f;
    const float H = cyl.halfLength;
    const float r = cyl.radius;
    const float d = n * T.tri.vertex(0);

    // 1. The triangle's normal.
    float k = a * n;
    // Rounding can carry the product of two unit vectors just past 1, which would make 1 - k * k
    // negative under the root.
    if (k > 1.0f)
        k = 1.0f;
    else if (k < -1.0f)
        k = -1.0f;
    // Half the cylinder's reach along n: its length contributes H * |k| and its discs r * sin.
    // With H = 2, r = 1 and k = 0.6 that is 1.2 + 0.8 = 2.
    const float extent = H * std::fabs(k) + r * sqrtfWii(1.0f - k * k);
    const float centre = n * mid;
    if (d < centre - extent || d > centre + extent)
        return 0;
    // Only the push towards +n is offered here, even when the way out along -n is shorter.
    setResult(result, n, d - (centre - extent), eAxisKind_TriNormal);

    // 2. The cylinder's axis.
    if (std::fabs(k) < kParallelAxis) {
        float axis[3];
        storeVec(axis, a);
        float tLo, tHi;
        projectTri(T.tri, axis, tLo, tHi);
        const float cLo = a * cyl.pointA, cHi = cLo + 2.0f * H;
        if (tHi < cLo || tLo > cHi)
            return 0;
        if (tHi - cLo < result.depth)
            setResult(result, a, tHi - cLo, eAxisKind_CylAxisPlus);
        if (cHi - tLo < result.depth)
            setResult(result, -a, cHi - tLo, eAxisKind_CylAxisMinus);
    }

    // 3. Closest points of the axis and the triangle.
    float segStart[3], segDir[3];
    storeVec(segStart, cyl.pointA);
    storeVec(segDir, cyl.delta);
    float s = 0.0f, t = 0.0f, u = 0.0f;
    const float dist2 = dt2TRSG(T.tri, segStart, segDir, &s, &t, &u);
    if (dist2 > cyl.radiusSq || dist2 < 0.0f)
        return 0;
    const CVector P0 = T.tri.vertex(0);
    // Below a distance of 0.01 the axis practically meets the triangle and the difference of the
    // closest points gives no usable direction, so perpendiculars to the axis and each edge stand
    // in.
    if (dist2 > kSmallSq) {
        const float dist = sqrtfWii(dist2);
        const CVector triPoint = P0 + (T.tri.vertex(1) - P0) * s + (T.tri.vertex(2) - P0) * t;
        const CVector axisPoint = cyl.pointA + cyl.delta * u;
        if (r - dist < result.depth) {
            setResult(result, (axisPoint - triPoint) * (1.0f / dist), r - dist, eAxisKind_Closest);
            storeVec(result.point, triPoint);
        }
    } else {
        for (int e = 0; e < 3 && result.depth > r - kRimSlack; e++) {
            const CVector Ek = T.edgeVec(e);
            const CVector c = cyl.delta.crossProduct(Ek);
            const float cc = c.lengthSq();
            if (cc < kSmallSq)
                continue;
            CVector cHat = c * (1.0f / sqrtfWii(cc));
            // Reversing the cylinder flips both c and k, so this keeps cHat on the same side of
            // the edge whichever way the axis points.
            if (k <= 0.0f)
                cHat = -cHat;
            const CVector Pk = T.tri.vertex(e);
            const float depth = r + cHat * (mid - Pk);
            if (depth < result.depth) {
                setResult(result, -cHat, depth, eAxisKind_EdgeAxis);
                storeVec(result.point, nearestOnLine(Pk, Ek, cyl.pointA, cyl.delta));
            }
        }
    }

    // 4. Only a closest point near a cap brings the rims into play.
    if (u < kCollideEpsilon)
        u = 0.0f;
    else if (u > 1.0f - kCollideEpsilon)
        u = 1.0f;
    const CVector& U = cyl.sideA;
    const CVector& V = cyl.sideB;
    const float nU = n * U, nV = n * V;
    // The first term is the distance from the closest axis point to the nearer cap: u = 0.25 and H
    // = 4 give 0.5 * 4 = 2, so a radius of 2 or less ends the search here.
    if ((1.0f - std::fabs(1.0f - 2.0f * u)) * H >= r || std::fabs(k) >= kParallelAxis ||
        sqrtfWii(nU * nU + nV * nV) < kCollideEpsilon)
        return 1;

    // 5. The cap rims against the triangle's edges.
    for (int e = 0; e < 3; e++) {
        const CVector Pk = T.tri.vertex(e);
        const CVector Ek = T.edgeVec(e);
        const float L = Ek.length();
        // A zero-length edge gets a zero direction, so cc is 0 and the edge is skipped without a
        // division by L.
        const CVector eHat = L > 0.0f ? Ek * (1.0f / L) : CVector(0.0f, 0.0f, 0.0f);
        const CVector c = eHat.crossProduct(a);
        const float cc = c.lengthSq();
        if (cc < kSmallSq)
            continue;  // the edge runs along the axis
        const float sLen = sqrtfWii(cc);
        const CVector cHat = c * (1.0f / sLen);
        const CVector m = cHat.crossProduct(eHat);
        const CVector w = mid - Pk;
        // Square to the axis, the rim seen along the edge flattens almost to a line, so m is
        // tested directly instead of an ellipse normal.
        if (cc > kSquareEdgeSq) {
            if (!testAxis(result, T, cyl, m, eAxisKind_EdgeSquare, nullptr))
                return 0;
            continue;
        }
        const float cw = cHat * w;
        if (std::fabs(cw) > r)
            continue;
        const float mw = m * w;
        // The product of m and a is sLen, so m leans towards +a. A mid on the m side of the edge
        // therefore has its cap at mid - a * H nearer the edge's line.
        const CVector Q = mw >= 0.0f ? mid - a * H : mid + a * H;
        const float along = eHat * (Q - Pk);
        // The rim reaches r * sLen along the edge; with r = 1, sLen = 0.8 and L = 4, cap centres
        // from -0.81 to 4.81 are kept.
        const float slack = kRimSlack + r * sLen;
        if (along < -slack || along > L + slack)
            continue;
        // g is how far the edge's line lies inward of the cap centre along m. With r = 1, sLen =
        // 0.8 and cw = 0, a g of 3 is too deep and skipped, while 0.5 gives -0.3 and goes on.
        const float g = H * sLen - std::fabs(mw);
        if (g > 0.0f && g + sLen * (std::fabs(cw) - r) > 0.0f)
            continue;
        const float e0 = a * (Pk - mid), e1 = a * (Pk + Ek - mid);
        const float nearer = std::fabs(e0) < std::fabs(e1) ? std::fabs(e0) : std::fabs(e1);
        // Both ends lie beyond the same cap, so the edge never comes level with the cylinder.
        if (e0 * e1 > 0.0f && nearer > H + kRimSlack)
            continue;

        // The rim seen along the edge, in (cHat, m) coordinates about Q. cHat lies in the cap
        // plane and keeps the full radius, while m is foreshortened: r = 2 with the edge at 60
        // degrees to the axis gives semiV = 1.
        SEllipse rim;
        rim.centre[0] = rim.centre[1] = 0.0f;
        rim.axisU[0] = 1.0f;
        rim.axisU[1] = 0.0f;
        rim.axisV[0] = 0.0f;
        rim.axisV[1] = -1.0f;
        rim.semiU = r;
        rim.semiV = r * std::fabs(eHat * a);
        const CVector rel = Pk - Q;
        const float point2[2] = {cHat * rel, m * rel};
        int modes[2];
        int modeCount = 0;
        // Close to the cap centre the sign of g is not decisive, so both modes are tried: g =
        // -0.02 runs mode 0 alone, g = 0.005 runs both.
        if (g < -kRimSlack) {
            modes[modeCount++] = 0;
        } else if (g > kRimSlack) {
            modes[modeCount++] = 1;
        } else {
            modes[modeCount++] = 0;
            modes[modeCount++] = 1;
        }
        for (int i = 0; i < modeCount; i++) {
            float closest[2], nrm[2];
            distPtEll(point2, rim, closest, nrm, modes[i]);
            const CVector N = cHat * nrm[0] + m * nrm[1];
            // Dropping the part of N along the axis leaves its direction within the cap, and the
            // rim point that way is the one farthest along N.
            CVector R = U * (N * U) + V * (N * V);
            R.normalize();
            const CVector contact = Q + R * r;
            if (!testAxis(result, T, cyl, N, eAxisKind_CapRim, &contact))
                return 0;
        }
    }
    return 1;
}
