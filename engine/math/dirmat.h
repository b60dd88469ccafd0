// CMatrix: the 3x3 direction matrix.
//
// Nine floats, row-major (m[r][c]). Its columns are the body X, Y and Z axes in
// inertial (parent) space: a body vector v goes to inertial space as M v, an
// inertial vector u to body space as u M. For one orientation it is the
// transpose of the rotation block of the local-to-parent CXForm. A plain
// value; only invert() can fail, and then fatally (zero determinant).
#pragma once

#include "engine/math/euler_angles.h"
#include "engine/math/vector.h"

class CQuat;

class CMatrix
{
public:
    float m[3][3];

    CMatrix() = default;

    void identity();
    bool operator==(const CMatrix& o) const;

    // The direction matrix of the angles.
    void genMatrix(const CEulerAngles& e);
    CEulerAngles extractPBH() const;
    // In place; a zero determinant is fatal.
    void invert();

    CVector xformI2B(const CVector& v) const; // v M
    CVector xformB2I(const CVector& v) const; // M v

    CVector getBodyXAxisInInertialSpace() const { return CVector(m[0][0], m[1][0], m[2][0]); }
    CVector getBodyYAxisInInertialSpace() const { return CVector(m[0][1], m[1][1], m[2][1]); }
    CVector getBodyZAxisInInertialSpace() const { return CVector(m[0][2], m[1][2], m[2][2]); }
    void setBodyXAxisInInertialSpace(const CVector& v) { setColumn(0, v); }
    void setBodyYAxisInInertialSpace(const CVector& v) { setColumn(1, v); }
    void setBodyZAxisInInertialSpace(const CVector& v) { setColumn(2, v); }

    // Body Z along d (not normalised); body X horizontal where possible.
    void setupToLookInDirection(const CVector& d);

    bool isBadRotMatrix() const;
    bool isMirrored() const;
    bool isEqualToWithinTolerance(const CMatrix& other, float tol) const;

    // Quaternion conversions (local-to-parent orientation).
    void fromQuatL2P(const CQuat& q);
    CQuat toQuatL2P() const;

private:
    void setColumn(int c, const CVector& v)
    {
        m[0][c] = v.x;
        m[1][c] = v.y;
        m[2][c] = v.z;
    }
};

// Reverses the byte order of all nine elements.
void SwapBytes(CMatrix& mat);
// Converts a matrix copied from a little-endian asset file to host order.
void FixBytes(CMatrix& mat);
