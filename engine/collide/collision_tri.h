// SCollisionTri: the triangle every collision test takes.
//
// A plain record (arrays of it are packed one after the other): three
// vertices, each followed by one component of the unit normal, then the
// surface flags word. The flags mark exposed edges (0x01 P0-P1, 0x02 P1-P2,
// 0x04 P2-P0) and exposed vertices (0x08, 0x10, 0x20); other bits belong to
// the level data. A point of the triangle is P0 + s*(P1 - P0) + t*(P2 - P0).
// The normal is whatever the builder stored; computeNormal refreshes it.
#pragma once

#include "engine/math/vector.h"

// Raw float triples, as the triangle and pair tests keep them.
inline CVector loadVec(const float* p) { return CVector(p[0], p[1], p[2]); }
inline void storeVec(float* p, const CVector& v)
{
    p[0] = v.x;
    p[1] = v.y;
    p[2] = v.z;
}

struct SCollisionTri {
    float p0[3];
    float nx;
    float p1[3];
    float ny;
    float p2[3];
    float nz;
    unsigned int surfaceFlags;

    const float* vertexPtr(int i) const { return i == 0 ? p0 : (i == 1 ? p1 : p2); }
    float* vertexPtr(int i) { return i == 0 ? p0 : (i == 1 ? p1 : p2); }
    CVector vertex(int i) const { return loadVec(vertexPtr(i)); }
    void setVertex(int i, const CVector& v) { storeVec(vertexPtr(i), v); }
    CVector normal() const { return CVector(nx, ny, nz); }
    void setNormal(const CVector& n)
    {
        nx = n.x;
        ny = n.y;
        nz = n.z;
    }

    // normal = (P1 - P0) x (P2 - P1), normalised; false (and a zero normal)
    // for a degenerate triangle.
    bool computeNormal();
    // Slivers: an edge shorter than 1/24, an area below 1/288 or a stored
    // normal that is not unit within 0.1.
    bool isSuspicious() const;
    // Whether p (taken to lie in the plane) is inside; edges count as inside.
    bool containsPoint(const CVector& p) const;
};

// Unit normal of (P1 - P0) x (P2 - P1) when it is longer than epsilon times
// the product of the two edges' squared lengths, else zero.
CVector triangleNormal(const CVector& p0, const CVector& p1, const CVector& p2);
