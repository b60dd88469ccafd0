// CQuat: the rotation quaternion and rotation interpolation.
//
// w x y z, w the scalar part, stored in this order. A rotation by angle a
// about the unit axis n is (cos(a/2), sin(a/2) n); q and -q are the same
// rotation. Products follow the transforms' row-vector order: a * b means a
// first, then b (the Hamilton product b a). Nothing renormalises its input or
// result unless stated. The conversions ending in L2P treat the orientation
// as local-to-parent, like CXForm::setupLocalToParent.
#pragma once

#include "engine/math/dirmat.h"
#include "engine/math/euler_angles.h"
#include "engine/math/vector.h"
#include "engine/math/xform.h"

class CQuat
{
public:
    float w, x, y, z;

    CQuat() = default;
    constexpr CQuat(float aw, float ax, float ay, float az) : w(aw), x(ax), y(ay), z(az) {}

    void identity()
    {
        w = 1.0f;
        x = y = z = 0.0f;
    }

    // This rotation followed by b.
    CQuat operator*(const CQuat& b) const;
    CQuat& operator*=(const CQuat& b)
    {
        *this = *this * b;
        return *this;
    }

    // Angle wrapped to [-pi, pi] and unit axis ((0, 0, 0) for no rotation);
    // either pointer may be null.
    void extractAngleAndAxis(float* angle, CVector* axis) const;
};

// The inverse rotation written as (-w, x, y, z).
CQuat conjugate(const CQuat& q);
// (cos(angle/2), sin(angle/2) axis); the axis is used as passed.
CQuat quatRotAxis(float angle, const CVector& axis);
// The rotation scaled by e along the shorter arc.
CQuat quatPow(const CQuat& q, float e);

CQuat euler2quat_L2P(const CEulerAngles& e);
CEulerAngles quat2euler_L2P(const CQuat& q);
// A transform with q's rotation block and translation 0.
CXForm quat2xform(const CQuat& q);
// Same result as toQuatL2P of the transform's direction matrix.
CQuat xform2quat(const CXForm& x);

CQuat slerp(const CQuat& a, const CQuat& b, float t);
CQuat squad(const CQuat& q0, const CQuat& q1, const CQuat& s0, const CQuat& s1, float t);
// The squad control point of key cur between its neighbours.
CQuat squad_computeIntermediatePoint(const CQuat& prev, const CQuat& cur, const CQuat& next);
// The shortest rotation carrying unit vector u onto unit vector v.
CQuat quatRotVectorIntoVector(const CVector& u, const CVector& v);
// Rotation by slerp, per-axis scale and translation linearly. Rows of zero
// length are not supported.
CXForm xformTween(const CXForm& a, const CXForm& b, float t);
