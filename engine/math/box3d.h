// CBoundingBox3D: the axis-aligned box used for bounds everywhere.
//
// min and max corners (24 bytes in files). The default constructor leaves
// them unset; empty() makes an inverted box that the first added point
// defines. Corner i takes x from max when bit 0 is set, y when bit 1 is set,
// z when bit 2 is set (corner 0 is min, corner 7 is max). Touching counts as
// intersecting in every test.
#pragma once

#include "engine/math/dirmat.h"
#include "engine/math/vector.h"
#include "engine/math/xform.h"

class CBoundingBox3D
{
public:
    CVector min, max;

    // Returned by rayIntersect for a miss.
    static constexpr float kNoHit = 1e37f;

    CBoundingBox3D() = default;
    CBoundingBox3D(const CVector& lo, const CVector& hi) : min(lo), max(hi) {}

    void empty();
    void add(const CVector& p);
    void add(const CBoundingBox3D& b);
    void add(const CVector& c, float r); // a sphere
    void setToPoint(const CVector& p) { min = max = p; }
    void expand(float e);
    CVector center() const { return (min + max) * 0.5f; }
    CVector corner(int i) const;

    // Outcode: 0x01 x < min.x, 0x02 x > max.x, 0x04/0x08 for y, 0x10/0x20 for z.
    int codePoint(const CVector& p) const;
    float distanceSqToPoint(const CVector& p) const;
    float computeBoundingSphereRadiusFromOrigin() const;
    bool intersectsSphere(const CVector& c, float r) const;
    // 1 wholly on the side n . p >= d, -1 wholly on n . p <= d, 0 across.
    int classifyPlane(const CVector& n, float d) const;
    // Parameter in [0, 1] of the first hit of org to org + delta, 0 from
    // inside (normal -delta), kNoHit for a miss; normal may be null.
    float rayIntersect(const CVector& org, const CVector& delta, CVector* normal) const;
    // The axis-aligned bounds of b transformed by m.
    void setToTransformedBox(const CBoundingBox3D& b, const CXForm& m);
    // Uniform point in the box; draws z, then y, then x from gRandomNumber.
    CVector randomPoint() const;

private:
    void growMin(const CVector& p);
    void growMax(const CVector& p);
};

// Whether two oriented boxes overlap: each local box is turned by its matrix
// (body to world, M v) and moved by its position. Touching boxes overlap.
bool boxesIntersect(const CBoundingBox3D& a, const CVector& posA, const CMatrix& orientA,
                    const CBoundingBox3D& b, const CVector& posB, const CMatrix& orientB);

// Reverses the byte order of the six floats.
void SwapBytes(CBoundingBox3D& b);
// Converts a box copied from a little-endian asset file to host order.
void FixBytes(CBoundingBox3D& b);
