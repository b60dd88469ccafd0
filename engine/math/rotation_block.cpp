// Rotation blocks, Euler extraction and 3x3 inversion shared by the direction
// matrix and the transform.
#include "engine/math/rotation_block.h"

#include "engine/math/math_consts.h"

namespace {

// Cofactor inverse in double precision; out may be m.
void invert3x3Double(const float m[3][3], float out[3][3])
{
    double a[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            a[i][j] = m[i][j];
    double r[3][3];
    r[0][0] = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    r[0][1] = a[0][2] * a[2][1] - a[0][1] * a[2][2];
    r[0][2] = a[0][1] * a[1][2] - a[0][2] * a[1][1];
    r[1][0] = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    r[1][1] = a[0][0] * a[2][2] - a[0][2] * a[2][0];
    r[1][2] = a[0][2] * a[1][0] - a[0][0] * a[1][2];
    r[2][0] = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    r[2][1] = a[0][1] * a[2][0] - a[0][0] * a[2][1];
    r[2][2] = a[0][0] * a[1][1] - a[0][1] * a[1][0];
    const double det = a[0][0] * r[0][0] + a[0][1] * r[1][0] + a[0][2] * r[2][0];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out[i][j] = float(r[i][j] / det);
}

} // namespace

void buildLocalToParentBlock(const CEulerAngles& e, float r[3][3])
{
    const float cp = fcos(e.pitch), sp = fsin(e.pitch);
    const float ch = fcos(e.heading), sh = fsin(e.heading);
    const float cb = fcos(e.bank), sb = fsin(e.bank);

    r[0][0] = cb * ch + sb * sp * sh;
    r[0][1] = sb * cp;
    r[0][2] = sb * sp * ch - cb * sh;

    r[1][0] = cb * sp * sh - sb * ch;
    r[1][1] = cb * cp;
    r[1][2] = sb * sh + cb * sp * ch;

    r[2][0] = cp * sh;
    r[2][1] = -sp;
    r[2][2] = cp * ch;
}

void buildFacingBlock(const CVector& dir, float r[3][3])
{
    r[2][0] = dir.x;
    r[2][1] = dir.y;
    r[2][2] = dir.z;

    const float h = sqrtfWii(dir.x * dir.x + dir.z * dir.z);
    if (h < 0.0001f) {
        // Straight up or down (or zero): any horizontal X axis will do.
        r[0][0] = 1.0f;
        r[0][1] = 0.0f;
        r[0][2] = 0.0f;
        r[1][0] = 0.0f;
        r[1][1] = 0.0f;
        r[1][2] = -dir.y;
        return;
    }
    r[0][0] = dir.z / h;
    r[0][1] = 0.0f;
    r[0][2] = -dir.x / h;
    r[1][0] = -dir.x * dir.y / h;
    r[1][1] = h;
    r[1][2] = -dir.y * dir.z / h;
}

CEulerAngles extractPBHFromDirMatrix(const float m[3][3])
{
    CEulerAngles e;
    const float s = -m[1][2];
    float c;
    if (s < -0.99999f) {
        e.pitch = -kHalfPi;
        c = 0.0f;
    } else if (s > 0.99999f) {
        e.pitch = kHalfPi;
        c = 0.0f;
    } else {
        c = sqrtfWii(1.0f - s * s);
        e.pitch = fasin(s);
    }

    if (c <= 1e-7f) {
        // Gimbal lock: heading absorbs the bank.
        e.bank = 0.0f;
        e.heading = fatan2(-m[2][0], m[0][0]);
    } else {
        e.heading = fatan2(m[0][2], m[2][2]);
        e.bank = fatan2(m[1][0], m[1][1]);
    }
    return e;
}

float determinant3x3(const float m[3][3])
{
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

void invert3x3(const float m[3][3], float det, float out[3][3])
{
    const float k = 1.0f / det;
    if (k - k != 0.0f) {
        // The reciprocal overflowed: the determinant is subnormal (a block
        // scaled down to almost nothing) and has lost most of its bits. The
        // true inverse is still finite, so take it in double precision
        // instead of turning finite cofactors into infinities and NaNs.
        invert3x3Double(m, out);
        return;
    }
    float r[3][3];
    r[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) * k;
    r[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * k;
    r[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * k;
    r[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) * k;
    r[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * k;
    r[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * k;
    r[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) * k;
    r[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * k;
    r[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * k;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out[i][j] = r[i][j];
}
