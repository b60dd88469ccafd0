// Cylinder against triangles: the resting test that makes physics contacts
// and the sweep of a moving cylinder. See cylinder_tri.h.
#include "engine/collide/cylinder_tri.h"

#include <cmath>

#include "engine/collide/clip.h"
#include "engine/collide/collision_info.h"
#include "engine/collide/separating_axis.h"

namespace {

// The direction across the axis that points towards the triangle's plane.
CVector acrossTowardsPlane(const CVector& n, const CVector& u, float cs)
{
    // This is -n with its part along the axis removed. It shrinks to zero when the axis is
    // parallel to n, so callers use it only for a tilted or lying cylinder.
    CVector v = u * cs - n;
    v.normalize();
    return v;
}

} // namespace

// Finds the separating axis with findAxisTriCyl, then lets the kind of axis choose how contacts
// are built: from the cylinder's side, from a cap, from clipped triangle edges or from the single
// point the axis test found.
bool CCollisionInfo::cylinderPenetrateTriangle(const SCollisionCylinder& cyl, const SCollisionTri& tri)
{
    const CVector n = tri.normal();
    const float s = n * (cyl.pointA - tri.vertex(0));
    // The triangle is one-sided: with both ends of the cylinder's axis on or behind its plane
    // there is no contact. One end at -0.1 and the other at 0.5 goes on.
    if (s <= 0.0f && s + n * cyl.delta <= 0.0f)
        return false;

    SSpaceTri T;
    buildEdgeTri(T, tri, true);
    SAxisResult ar;
    if (!findAxisTriCyl(ar, T, cyl))
        return false;
    const CVector N = loadVec(ar.normal);
    if (N.lengthSq() < kCylTriMinAxisNormalSq)
        return false;

    const float cu = n * cyl.axis;
    // The squared cosine between axis and triangle normal: near 1 the cylinder stands on a cap,
    // near 0 it lies on its side.
    const float c2 = cu * cu;
    switch (ar.kind) {
    case eAxisKind_CapRim:
    case eAxisKind_Closest:
    case eAxisKind_EdgeAxis: {
        const float nN = n * N;
        // Above this limit N is close enough to the face normal to treat the hit as resting on the
        // face. Below it, edges are clipped when N is nearly square or opposed to n, and the axis
        // test's own point serves in between.
        if (nN <= kCylTriFaceCos) {
            if (std::fabs(nN) < kCylTriSquareCos || std::fabs(nN) > kCylTriOpposedCos)
                return resultClipTriToCyl(ar, cyl, T) != 0;
            return createResult(ar.point[0], ar.point[1], ar.point[2], N.x, N.y, N.z, ar.depth, &tri, 0.0f, 0.0f,
                                nullptr);
        }
        if (c2 > kCylTriCapCosSq)
            return resultCylCap_Tri(cyl, T) != 0;
        if (c2 < kCylTriSideCosSq)
            return resultCylAxis_Tri(cyl, T) != 0;
        return false;
    }
    case eAxisKind_CylAxisPlus:
    case eAxisKind_CylAxisMinus:
        // Edges are tried first. They can yield nothing, for instance when no exposed feature is
        // touched, and then the face contact takes over.
        if (resultClipTriToCyl(ar, cyl, T))
            return true;
        return (c2 <= kCylTriSplitCosSq ? resultCylAxis_Tri(cyl, T) : resultCylCap_Tri(cyl, T)) != 0;
    case eAxisKind_EdgeSquare:
        return resultClipTriToCyl(ar, cyl, T) != 0;
    case eAxisKind_TriNormal:
        return (c2 <= kCylTriSplitCosSq ? resultCylAxis_Tri(cyl, T) : resultCylCap_Tri(cyl, T)) != 0;
    default:
        return false;
    }
}

// Reduces the cylinder to the one side line closest to the plane and clips it to the triangle's
// three edge planes, so it makes at most two contacts.
int CCollisionInfo::resultCylAxis_Tri(const SCollisionCylinder& cyl, const SEdgeTri& T)
{
    const SCollisionTri& tri = T.tri;
    const CVector n = tri.normal();
    const float cs = n * cyl.axis;
    const CVector v = acrossTowardsPlane(n, cyl.axis, cs);
    // The side line nearest the plane, from its lower end along n.
    CVector s0 = cyl.pointA + v * cyl.radius;
    // A negative cs means the axis runs down towards the plane, so its far end is the lower one.
    if (cs < 0.0f)
        s0 += cyl.delta;
    const CVector s1 = cs >= 0.0f ? s0 + cyl.delta : s0 - cyl.delta;
    SCollidePointList list;
    list.clear();
    list.addPoint(s0, n);
    list.addPoint(s1, n);
    for (int k = 0; k < 3 && list.count > 0; k++)
        clipPolyPln(list, T.planes[k].n, T.planes[k].d);
    const float planeD = n * tri.vertex(0);
    int made = 0;
    for (int i = 0; i < list.count; i++) {
        const CVector q = list.point(i);
        const float depth = planeD - n * q;
        if (depth < 0.0f)
            continue;
        // Moves the point up onto the triangle's plane. With planeD = 1 and n * q = 0.8 the depth
        // is 0.2, and p lies 0.2 further along n.
        const CVector p = q + n * depth;
        if (createResult(p.x, p.y, p.z, n.x, n.y, n.z, depth, &tri, 0.0f, 0.0f, nullptr))
            made = 1;
    }
    return made;
}

// Makes up to four contacts from the lower cap: D and E on the diameter through the deepest rim
// point, then a pair to either side, so that a standing cylinder has support in two directions.
int CCollisionInfo::resultCylCap_Tri(const SCollisionCylinder& cyl, const SEdgeTri& T)
{
    const SCollisionTri& tri = T.tri;
    const CVector n = tri.normal();
    const CVector& u = cyl.axis;
    const float r = cyl.radius;
    const float cs = n * u;
    const float planeD = n * tri.vertex(0);
    // The cap lower along n, and how far its centre lies behind the plane.
    const CVector C = cs < 0.0f ? cyl.pointA + cyl.delta : cyl.pointA;
    const float h0 = planeD - n * C;
    // The left side is the depth of the cylinder's middle. Once that is behind the plane, no
    // contact is made.
    if (h0 - cyl.halfLength * std::fabs(cs) > 0.0f)
        return 0;
    const bool tilted = std::fabs(cs) <= kCylTriUprightCos;
    // An upright cylinder has no distinct deepest rim point and the across direction would vanish,
    // so a fixed side direction is used.
    const CVector dir = tilted ? acrossTowardsPlane(n, u, cs) : cyl.sideA;

    // D is the deepest rim point; the diameter through it leaves the plane
    // at the fraction k of its length (2: it never does before the far rim).
    const CVector D = C + dir * r;
    float k = 2.0f;
    if (tilted) {
        const float hD = planeD - n * D;
        if (hD - h0 > 0.0f) {
            // k counts radii from D towards the far rim. With D 0.3 deep and the centre 0.1 deep,
            // k = 0.3 / 0.2 = 1.5, so E lies half a radius past the centre.
            k = hD / (hD - h0);
            if (k > 2.0f || k < 0.0f)
                k = 2.0f;
        }
    }
    const CVector E = D - dir * (k * r);

    int made = 0;
    auto report = [&](const SCollidePointListValid& list, int considered) {
        for (int i = 0; i < considered; i++) {
            if (list.mask & (1u << i))
                continue;
            const CVector p = list.list.point(i);
            const float depth = planeD - n * p;
            // E can be placed exactly in the plane, where rounding may lift it slightly above. The
            // slack keeps it, and its depth is then reported as 0.
            if (!(depth > -kCylTriRimSlack))
                continue;
            if (createResult(p.x, p.y, p.z, n.x, n.y, n.z, depth > 0.0f ? depth : 0.0f, &tri, 0.0f, 0.0f, nullptr))
                made = 1;
        }
    };

    SCollidePointListValid first;
    first.mask = 0;
    first.list.clear();
    first.list.addPoint(D, n);
    first.list.addPoint(E, n);
    clipTriValid(first, T);
    const int firstCount = first.list.count;
    // With a small k, E almost coincides with D, so only the first point is considered.
    report(first, k < kCylTriSingleRimFraction ? (firstCount < 1 ? firstCount : 1) : firstCount);

    const CVector t = dir.crossProduct(u);
    SCollidePointListValid across;
    across.mask = 0;
    across.list.clear();
    if (k < 1.0f) {
        // The half width grows from 0 to r as k goes from 0 to 1, where E is the centre, so the
        // two branches agree at k = 1. For k = 0.25, w is half a radius and both points stay
        // inside the rim.
        const float w = sqrtfWii(k) * r;
        across.list.addPoint(E + t * w, n);
        across.list.addPoint(E - t * w, n);
    } else {
        across.list.addPoint(C + t * r, n);
        across.list.addPoint(C - t * r, n);
    }
    clipTriValid(across, T);
    report(across, across.list.count);
    return made;
}

// Clips each triangle edge to the cylinder and puts contacts at the ends of the piece inside, with
// N as their shared normal. Edges and vertices not flagged as exposed yield nothing.
int CCollisionInfo::resultClipTriToCyl(const SAxisResult& ar, const SCollisionCylinder& cyl, const SEdgeTri& T)
{
    const SCollisionTri& tri = T.tri;
    const CVector N = loadVec(ar.normal);
    // The cylinder's lowest value along N.
    float m = N * cyl.pointA;
    const float nd = N * cyl.delta;
    if (nd < 0.0f)
        m += nd;
    const float nA = N * cyl.sideA, nB = N * cyl.sideB;
    // A disc reaches radius times the length of N's part in the cap's plane; sideA and sideB span
    // that plane.
    m -= cyl.radius * sqrtfWii(nA * nA + nB * nB);

    int made = 0;
    for (int e = 0; e < 3; e++) {
        const CVector start = tri.vertex(e);
        const CVector d = T.edgeVec(e);
        SBaseSeg seg;
        storeVec(seg.p, start);
        storeVec(seg.d, d);
        float t[2];
        const int count = clipLnCyl(seg, cyl, t);
        float kept[2];
        int keptCount = 0;
        if (count == 1) {
            if (t[0] >= 0.0f && t[0] <= 1.0f)
                kept[keptCount++] = t[0];
        } else if (count == 2) {
            const float lo = t[0] < t[1] ? t[0] : t[1];
            const float hi = t[0] < t[1] ? t[1] : t[0];
            // The stretch inside the cylinder must overlap the edge by more than an end point.
            // Parameters -0.5 and 0.4 are then cut to 0 and 0.4.
            if (hi <= 0.0f || lo >= 1.0f)
                continue;
            kept[keptCount++] = lo > 0.0f ? lo : 0.0f;
            kept[keptCount++] = hi < 1.0f ? hi : 1.0f;
        }
        for (int i = 0; i < keptCount; i++) {
            const float tp = kept[i];
            // The first point leaves the edge's end to the next edge.
            if (tp < 0.0f || (i == 0 ? tp >= 1.0f : tp > 1.0f))
                continue;
            unsigned int feature;
            if (tp == 0.0f)
                feature = kTriVertex0Exposed << e;
            else if (tp == 1.0f)
                feature = kTriVertex0Exposed << ((e + 1) % 3);
            else
                feature = kTriEdge0Exposed << e;
            if (!(tri.surfaceFlags & feature))
                continue;
            const CVector p = start + d * tp;
            // Depth is how far the point lies above the cylinder's lowest level along N, held
            // between 0 and the axis depth. With m = 1, N * p = 1.3 and ar.depth = 0.2, it is 0.2.
            float depth = N * p - m;
            if (depth > ar.depth)
                depth = ar.depth;
            if (depth < 0.0f)
                depth = 0.0f;
            if (createResult(p.x, p.y, p.z, N.x, N.y, N.z, depth, &tri, 0.0f, 0.0f, nullptr))
                made = 1;
        }
    }
    return made;
}

// Sweeps the cylinder's side against the triangle's exposed edges and vertices; the face itself
// and the caps are not tested here.
bool CCollisionInfo::cylinderSweepTriangle(const SCollisionCylinder& cyl, const SCollisionTri& tri)
{
    if (!(motion * tri.normal() < 0.0f))
        return false;
    int code[3];
    for (int i = 0; i < 3; i++)
        code[i] = bounds.codePoint(tri.vertex(i));
    // A bit common to the three codes puts the whole triangle beyond one side of the bounds. The
    // edge loop applies the same test to two vertices.
    if (code[0] & code[1] & code[2])
        return false;
    // Must be set before the sweeps, since fillSweepTriangle reads it when a hit is stored. It is
    // cleared at the end so that a later sweep without a triangle does not record this one.
    currentTri = &tri;
    bool hit = false;
    for (int e = 0; e < 3; e++) {
        const int next = (e + 1) % 3;
        // The edge is swept as a tube of radius 0. The |= still makes the call after an earlier
        // hit, so a sooner contact on another edge is not missed.
        if ((tri.surfaceFlags & (kTriEdge0Exposed << e)) && !(code[e] & code[next]))
            hit |= tubeSweepTube(cyl, tri.vertex(e), tri.vertex(next), 0.0f);
    }
    // Exposed vertices inside the bounds, even after an edge hit: the side
    // can meet a raised vertex before it reaches another edge, and the
    // lowered time limit keeps only earlier hits.
    for (int i = 0; i < 3; i++) {
        if ((tri.surfaceFlags & (kTriVertex0Exposed << i)) && code[i] == 0) {
            SBaseSphere vertex;
            vertex.setup(tri.vertex(i), 0.0f);
            hit |= tubeSweepSphere(cyl, vertex);
        }
    }
    currentTri = nullptr;
    return hit;
}
