// 4x4 float array products and inverses.
#include "engine/math/matrix4x4.h"

#include <cstring>

#include "engine/math/rotation_block.h"

// Multiplies, inverts and applies 4x4 arrays for row vectors, so in matrixMult the transform a
// acts first and b second. The product and both inverses gather their results in local arrays and
// write out only once the input has been read. The general inverse works for all sixteen elements,
// while the affine one inverts the upper 3x3 block through the rotation block helpers and derives
// the translation from it.
void matrixMult(float* out, const float* a, const float* b)
{
    float r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r[4 * i + j] = a[4 * i] * b[j] + a[4 * i + 1] * b[4 + j] + a[4 * i + 2] * b[8 + j] +
                           a[4 * i + 3] * b[12 + j];
    std::memcpy(out, r, sizeof r);
}

void invertMatrix(float* out, const float* m)
{
    // inv collects the signed 3x3 minors already transposed: inv[4], in row 1 and column 0,
    // belongs to m[1], in row 0 and column 1. Scaling by the determinant comes last.
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] +
             m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] -
             m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] +
             m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] -
              m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] -
             m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] +
             m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] -
             m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] +
              m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] +
             m[5] * m[3] * m[14] + m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] -
             m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] +
              m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] -
              m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] -
             m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] +
             m[4] * m[3] * m[10] + m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] -
              m[4] * m[3] * m[9] - m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] +
              m[4] * m[2] * m[9] + m[8] * m[1] * m[6] - m[8] * m[2] * m[5];

    // Expands along the first row of m, reusing the four minors in the first column of inv. For
    // diag(2, 2, 2, 1) the determinant is 8, inv[0] is 4 and out[0] becomes 0.5.
    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    const float k = 1.0f / det;
    for (int i = 0; i < 16; ++i)
        out[i] = inv[i] * k;
}

void invertMatrix3x4(float* out, const float* m)
{
    float block[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            block[i][j] = m[4 * i + j];
    // The determinant is an argument, so it is computed from the original block before the call
    // replaces the block with its inverse.
    invert3x3(block, determinant3x3(block), block);
    const float tx = m[12], ty = m[13], tz = m[14];
    float res[16];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            res[4 * i + j] = block[i][j];
        res[4 * i + 3] = 0.0f;
    }
    // From p = v R + t follows v = p R' - t R', with R' the inverted block, so the new translation
    // is -t R'. With a scale of 2 and t = (4, 0, 0) it is (-2, 0, 0), which takes the point 4 back
    // to 0.
    for (int j = 0; j < 3; ++j)
        res[12 + j] = -(tx * block[0][j] + ty * block[1][j] + tz * block[2][j]);
    res[15] = 1.0f;
    std::memcpy(out, res, sizeof res);
}

void transformVectorBy4x4Matrix(float* out, const float* v, const float* m)
{
    // Copying v first lets out be the same array. The point counts as having w = 1, and there is
    // no division by a resulting w, so a projection needs more than this.
    const float x = v[0], y = v[1], z = v[2];
    for (int j = 0; j < 3; ++j)
        out[j] = x * m[j] + y * m[4 + j] + z * m[8 + j] + m[12 + j];
}
