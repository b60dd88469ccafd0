// CXForm: the affine transform, sixteen floats in four rows of four.
//
// Row-vector convention: a point p maps to p R + t, with R the 3x3 block
// (rows 0-2, columns 0-2) and t row 3, columns 0-2. Row i of R is the image of
// local axis i in parent space. The fourth column (elements 3, 7, 11, 15)
// carries no data and is never read: setup operations leave it alone, the
// product writes 0 there, equality ignores it. A * B applies A first, then B.
// Only inverse() can fail, and then fatally (zero determinant).
#pragma once

#include "engine/math/dirmat.h"
#include "engine/math/euler_angles.h"
#include "engine/math/vector.h"

class CQuat;

class CXForm
{
public:
    float m[4][4];

    CXForm() = default;

    void identity();
    void noRotScale();   // R = identity, t kept
    void noTrans();      // t = 0, R kept
    void transpose3x3(); // R transposed in place, t kept
    void noScale();      // R made orthonormal keeping local Z, t kept

    void setupTranslate(const CVector& v);
    void setupScale(float s);
    void setupRotX(float a); // pitch only
    void setupRotY(float a); // heading only
    void setupRotZ(float a); // bank only

    void setupLocalToParent(const CVector& pos, const CEulerAngles& e);
    void setupParentToLocal(const CVector& pos, const CEulerAngles& e);
    // Orientation from a facing direction (local Z = dir, dir not normalised).
    void setupLocalToParent(const CVector& pos, const CVector& dir);
    void setupParentToLocal(const CVector& pos, const CVector& dir);

    CEulerAngles extractPBH_L2P() const;
    CVector extractTrans() const { return CVector(m[3][0], m[3][1], m[3][2]); }
    CVector getZAxis_L2P() const { return CVector(m[2][0], m[2][1], m[2][2]); }
    void extractDirMatrix_L2P(CMatrix* out) const;

    // v R (no translation).
    CVector rotate(const CVector& v) const
    {
        return CVector(v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0], v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
                       v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2]);
    }

    // Applies this transform first, then b; the fourth column becomes 0.
    CXForm operator*(const CXForm& b) const;

    // Compares the twelve meaningful elements exactly.
    bool operator==(const CXForm& o) const;

    // Writes the rotation block of q; translation and fourth column untouched.
    void setRotationFromQuat(const CQuat& q);

private:
    void setBlock(const float r[3][3]);
    // The inverse of the rotation r (transposed) placed at pos.
    void setInverseOfRigid(const float r[3][3], const CVector& pos);
    void setTrans(const CVector& t)
    {
        m[3][0] = t.x;
        m[3][1] = t.y;
        m[3][2] = t.z;
    }
};

// p R + t. Inline: point loops transform at the speed of a plain loop.
inline CVector operator*(const CVector& p, const CXForm& x)
{
    return x.rotate(p) + x.extractTrans();
}

inline CVector& operator*=(CVector& p, const CXForm& x)
{
    p = p * x;
    return p;
}

// The full affine inverse; a zero determinant of R is fatal. Fourth column
// unspecified.
CXForm inverse(const CXForm& x);

// Swaps elements 0-2, 4-6, 8-10 and 12-14; the fourth column is untouched.
void SwapBytes(CXForm& x);
// Converts the same twelve elements of a transform copied from a
// little-endian asset file to host order.
void FixBytes(CXForm& x);
