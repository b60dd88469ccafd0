// Direction matrix operations.
#include "engine/math/dirmat.h"

#include "engine/math/float_bytes.h"
#include "engine/math/rotation_block.h"
#include "engine/platform/gtfo.h"

void CMatrix::identity()
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m[r][c] = (r == c) ? 1.0f : 0.0f;
}

// Exact float comparison: rounding differences make matrices unequal, and a NaN element makes a
// matrix unequal even to itself.
bool CMatrix::operator==(const CMatrix& o) const
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (m[r][c] != o.m[r][c])
                return false;
    return true;
}

// The block is built in a temporary because m holds its transpose: row i of r becomes column i of
// m.
void CMatrix::genMatrix(const CEulerAngles& e)
{
    float r[3][3];
    buildLocalToParentBlock(e, r);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[i][j] = r[j][i];
}

CEulerAngles CMatrix::extractPBH() const
{
    return extractPBHFromDirMatrix(m);
}

void CMatrix::invert()
{
    const float det = determinant3x3(m);
    // Only an exact zero is caught; a tiny determinant goes on to the inversion.
    if (det == 0.0f)
        GTFO("CMatrix::invert - Singular matrix");
    // m is both source and destination here, so invert3x3 has to cope with overlapping arguments.
    invert3x3(m, det, m);
}

// Multiplies by the transpose, which undoes xformB2I only for a pure rotation. With a uniform
// scale of 2, the round trip turns (1, 0, 0) into (4, 0, 0).
CVector CMatrix::xformI2B(const CVector& v) const
{
    return CVector(v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0],
                   v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
                   v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2]);
}

// The columns of m are the images of the body axes: (1, 0, 0) gives m[0][0], m[1][0], m[2][0].
CVector CMatrix::xformB2I(const CVector& v) const
{
    return CVector(m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z,
                   m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                   m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z);
}

// Stores the facing block transposed, as genMatrix does.
void CMatrix::setupToLookInDirection(const CVector& d)
{
    float r[3][3];
    buildFacingBlock(d, r);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[i][j] = r[j][i];
}

// Checks for unit rows, unit columns and perpendicular rows. A mirrored matrix passes, so
// handedness needs isMirrored.
bool CMatrix::isBadRotMatrix() const
{
    const float kTol = 0.01f;
    for (int r = 0; r < 3; ++r) {
        // Squared lengths avoid a root; the tolerance allows lengths from about 0.995 to 1.005.
        const float lenSq = m[r][0] * m[r][0] + m[r][1] * m[r][1] + m[r][2] * m[r][2];
        if (lenSq - 1.0f > kTol || 1.0f - lenSq > kTol)
            return true;
    }
    for (int c = 0; c < 3; ++c) {
        const float lenSq = m[0][c] * m[0][c] + m[1][c] * m[1][c] + m[2][c] * m[2][c];
        if (lenSq - 1.0f > kTol || 1.0f - lenSq > kTol)
            return true;
    }
    static const int kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (const auto& p : kPairs) {
        const float* a = m[p[0]];
        const float* b = m[p[1]];
        const float dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
        if (dot > kTol || -dot > kTol)
            return true;
    }
    return false;
}

// Flipping two axes gives a positive determinant and does not count as mirrored.
bool CMatrix::isMirrored() const
{
    return determinant3x3(m) < 0.0f;
}

// Compares row directions by dot product, which assumes unit rows. A tol of 0.01 allows about 8
// degrees per row.
bool CMatrix::isEqualToWithinTolerance(const CMatrix& other, float tol) const
{
    for (int r = 0; r < 3; ++r) {
        const float dot =
            m[r][0] * other.m[r][0] + m[r][1] * other.m[r][1] + m[r][2] * other.m[r][2];
        // The negated form also rejects a NaN dot product.
        if (!(dot >= 1.0f - tol))
            return false;
    }
    return true;
}

void SwapBytes(CMatrix& mat)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            swapFloatBytes(mat.m[r][c]);
}

void FixBytes(CMatrix& mat)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            fixFloatBytes(mat.m[r][c]);
}
