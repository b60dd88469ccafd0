// The primitives a collision query holds: ray, sphere, particle, tube
// (capsule and cylinder) and oriented box.
//
// Plain records filled by their set-up. Each can be moved into an object's
// local frame (`instance`: a point p becomes (p - position) * rotation, that
// is local_j = sum_i (p - position)_i * rotation[i][j]; directions are rotated
// without the subtraction) and bounded, statically or along a motion. Every
// bound ends with a margin of 0.05 plus any radius. A physics rotation is 12
// floats, three rows of four; column j is elements j, 4 + j, 8 + j. Zero
// lengths give zero direction vectors, never a division by zero.
#pragma once

#include "engine/math/box3d.h"
#include "engine/math/dirmat.h"
#include "engine/math/vector.h"

// Frame helpers shared by every instance operation.
inline CVector toLocalPoint(const CVector& p, const CVector& position, const CMatrix& rotation)
{
    return rotation.xformI2B(p - position);
}
inline CVector toLocalDir(const CVector& d, const CMatrix& rotation) { return rotation.xformI2B(d); }
inline CVector toWorldPoint(const CVector& p, const CVector& position, const CMatrix& rotation)
{
    return rotation.xformB2I(p) + position;
}
inline CVector toWorldDir(const CVector& d, const CMatrix& rotation) { return rotation.xformB2I(d); }
// Grows a box by a motion: each component to the maximum when positive,
// else to the minimum.
inline void addMotionToBox(CBoundingBox3D& box, const CVector& m)
{
    if (m.x > 0.0f)
        box.max.x += m.x;
    else
        box.min.x += m.x;
    if (m.y > 0.0f)
        box.max.y += m.y;
    else
        box.min.y += m.y;
    if (m.z > 0.0f)
        box.max.z += m.z;
    else
        box.min.z += m.z;
}
// Column j of a physics rotation (three rows of four floats).
inline CVector rotationColumn(const float* rotation, int j)
{
    return CVector(rotation[j], rotation[4 + j], rotation[8 + j]);
}

struct SCollisionRay {
    CVector start;
    CVector end;
    CVector delta;   // end - start
    CVector dir;     // unit delta, zero for a zero-length ray
    float length;

    void setup(const CVector& s, const CVector& e);
    void instance(const SCollisionRay& src, const CVector& position, const CMatrix& rotation);
};

struct SCollisionSphere {
    CVector centre;
    float radius;
    float radiusSq;

    void setup(const CVector& c, float r);
    void instance(const SCollisionSphere& src, const CVector& position, const CMatrix& rotation);
    // The centre, and the centre moved by t*(mx, my, mz) when t > 0, grown by
    // 0.05 plus the radius.
    void calcBoundingBox(CBoundingBox3D& box, float t, float mx, float my, float mz) const;
};
typedef SCollisionSphere SBaseSphere;

// Path: position + velocity*t + 0.5*acceleration*t^2.
struct SCollisionParticle {
    CVector position;
    CVector velocity;
    CVector acceleration;

    void setup(const CVector& p, const CVector& v, const CVector& a);
    void instance(const SCollisionParticle& src, const CVector& position, const CMatrix& rotation);
    CVector pointAt(float t) const { return position + velocity * t + acceleration * (0.5f * t * t); }
    // Start, point at T and any turning point strictly inside (0, T); no margin.
    void calcBoundingBox(CBoundingBox3D& box, float T) const;
};

// The shared base of capsules and cylinders: an axis from pointA over delta.
struct SCollisionTube {
    CVector pointA;
    float radius;
    CVector delta;         // second end minus first end
    float halfLength;
    CVector axis;          // unit axis, zero for a zero-length tube
    float radiusSq;
    CVector sideA, sideB;  // unit vectors across the axis; sideB = axis x sideA
    // Valid only for moving tubes (setupDeltaNormal).
    CVector motionNormal;  // unit axis x motion, or zero
    CVector motionSide;    // motionNormal x delta
    CVector motionCross;   // motion x motionNormal

    void setup(const CVector& a, const CVector& b, float r);
    // From a physics frame: the axis along column axisColumn, the side
    // vectors along the other two given columns, centred on position.
    void setupFromColumns(const float* position, const float* rotation, float length, float r, int axisColumn,
                          int sideAColumn, int sideBColumn);
    void setupDeltaNormal(float mx, float my, float mz);
    void instance(const SCollisionTube& src, const CVector& position, const CMatrix& rotation);
    CVector pointB() const { return pointA + delta; }
    // Both ends grown by 0.05 plus the radius.
    void calcBoundingBox(CBoundingBox3D& box) const;
    // Both ends, and both ends moved by t*(mx, my, mz).
    void calcBoundingBox(CBoundingBox3D& box, float t, float mx, float my, float mz) const;
};
typedef SCollisionTube SBaseTube;

struct SCollisionCapsule : SCollisionTube {
    // Axis along the rotation's third column, centred on position.
    void setupODE(const float* position, const float* rotation, float length, float r);
};

struct SCollisionCylinder : SCollisionTube {
    // Axis along the rotation's second column, centred on position.
    void setupODE(const float* position, const float* rotation, float length, float r);
};

// An oriented box: three rows of (unit axis, half extent), then the centre.
// Vertex k is centre +/- each axis times its half extent: plus for axis i
// when bit i of k is set.
struct SCollisionBox {
    struct SRow {
        CVector axis;
        float halfExtent;
    };
    SRow rows[3];
    CVector centre;

    void setupODE(const float* position, const float* rotation, const float* lengths);
    void instance(const SCollisionBox& src, const CVector& position, const CMatrix& rotation);
    CVector vertex(int k) const;
    // The 8 vertices in vertex order, as 24 floats.
    void computeVertices(float* out) const;
    void calcBoundingBox(CBoundingBox3D& box) const;
    // The static box, then each motion component added to the maximum when
    // positive, else the minimum. The whole motion is covered whatever t is.
    void calcBoundingBox(CBoundingBox3D& box, float t, float mx, float my, float mz) const;
    // The face whose outward normal is most opposed to dir; returns the face
    // index (1, 3, 5 the plus faces of axes 0, 1, 2; 0, 2, 4 the minus faces).
    int mostParallelFace(const CVector& dir, float* dot, CVector* normal) const;
    // 1 outside the box grown by 0.01, 0 within 0.01 of a face, -1 inside.
    int containsPoint(const CVector& p) const;
};
typedef SCollisionBox SBaseBox;

// Vertex k of a box into three floats.
void getBoxVertex(float* x, float* y, float* z, const SCollisionBox& box, int k);
