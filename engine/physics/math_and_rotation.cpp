// Normalisation, rotations, quaternions and the Cholesky solver of the core.
#include "engine/physics/math_and_rotation.h"

#include "engine/math/fast_sqrt.h"

#include <cmath>

void Normalize3(float* v)
{
    float ax = fabsf(v[0]);
    float ay = fabsf(v[1]);
    float az = fabsf(v[2]);
    // Scale by the largest component first so that the sum of squares can
    // neither overflow nor underflow. Ties go to the earlier component.
    int largest;
    if (ay > ax)
        largest = (az > ay) ? 2 : 1;
    else
        largest = (az > ax) ? 2 : 0;

    if (largest == 0) {
        // ax is the largest magnitude here, so zero means the whole vector is zero; the x axis is
        // returned so that callers still get a unit vector.
        if (ax <= 0.0f) {
            v[0] = 1.0f;
            v[1] = 0.0f;
            v[2] = 0.0f;
            return;
        }
        float y = v[1] / ax;
        float z = v[2] / ax;
        float l = 1.0f / sqrtfWii(y * y + z * z + 1.0f);
        // After the division the largest component is exactly 1 or -1, so its normalised size is l
        // and only the sign has to be restored.
        v[0] = copysignf(l, v[0]);
        v[1] = y * l;
        v[2] = z * l;
    } else if (largest == 1) {
        float x = v[0] / ay;
        float z = v[2] / ay;
        float l = 1.0f / sqrtfWii(x * x + z * z + 1.0f);
        v[0] = x * l;
        v[2] = z * l;
        v[1] = copysignf(l, v[1]);
    } else {
        // For (0, 3, 4) the scaled y is 0.75 and l is 0.8, which gives (0, 0.6, 0.8).
        float x = v[0] / az;
        float y = v[1] / az;
        float l = 1.0f / sqrtfWii(x * x + y * y + 1.0f);
        v[0] = x * l;
        v[1] = y * l;
        v[2] = copysignf(l, v[2]);
    }
}

void Normalize4(float* q)
{
    float s = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    // A zero quaternion, or one whose sum is NaN, fails this test and becomes the identity
    // rotation.
    if (s > 0.0f) {
        float l = 1.0f / sqrtfWii(s);
        q[0] *= l;
        q[1] *= l;
        q[2] *= l;
        q[3] *= l;
    } else {
        q[0] = 1.0f;
        q[1] = 0.0f;
        q[2] = 0.0f;
        q[3] = 0.0f;
    }
}

void dRSetIdentity(float* R)
{
    for (int i = 0; i < 12; i++)
        R[i] = 0.0f;
    R[0] = 1.0f;
    R[5] = 1.0f;
    R[10] = 1.0f;
}

void dRFrom2Axes(float* R, float ax, float ay, float az, float bx, float by, float bz)
{
    // A second pass re-normalises the already normalised axes when the first
    // result fails its orthonormality check.
    for (int pass = 0; pass < 2; pass++) {
        // The first axis keeps its direction and becomes column 0. A zero length here or below
        // returns without writing R in this pass, so on the first pass the caller's R stays as it
        // was.
        float l = sqrtfWii(ax * ax + ay * ay + az * az);
        if (l <= 0.0f)
            return;
        l = 1.0f / l;
        ax *= l;
        ay *= l;
        az *= l;
        // Removes from b its part along a, so b only has to be non-parallel to a. With a = (2, 0,
        // 0) and b = (1, 1, 0), k is 1 and b becomes (0, 1, 0).
        float k = ax * bx + ay * by + az * bz;
        bx -= k * ax;
        by -= k * ay;
        bz -= k * az;
        l = sqrtfWii(bx * bx + by * by + bz * bz);
        if (l <= 0.0f)
            return;
        l = 1.0f / l;
        bx *= l;
        by *= l;
        bz *= l;

        // The third column is a x b, which makes the frame right-handed.
        float cx = ay * bz - az * by;
        float cy = az * bx - ax * bz;
        float cz = ax * by - ay * bx;
        R[0] = ax; R[1] = bx; R[2] = cx;  R[3] = 0.0f;
        R[4] = ay; R[5] = by; R[6] = cy;  R[7] = 0.0f;
        R[8] = az; R[9] = bz; R[10] = cz; R[11] = 0.0f;

        // This is the squared length of the third column, which is 1 only when a and b are unit
        // length and perpendicular.
        float triple = cx * R[2] + cy * R[6] + cz * R[10];
        if (fabsf(triple - 1.0f) < 2.3841858e-06f && R[3] == 0.0f && R[7] == 0.0f && R[11] == 0.0f)
            return;
    }
    // Reached when both passes miss the tolerance; the caller then gets a valid rotation, though
    // not the requested one.
    dRSetIdentity(R);
}

// Hamilton product with optional conjugation of either operand. All inputs
// are read before the result is written, so qa may alias qb or qc.
static inline void quatProduct(float* qa, const float* p, const float* q, float sp, float sq)
{
    // A factor of -1 negates the vector part, which conjugates the operand; for a unit quaternion
    // that is the inverse rotation.
    float p0 = p[0], p1 = sp * p[1], p2 = sp * p[2], p3 = sp * p[3];
    float q0 = q[0], q1 = sq * q[1], q2 = sq * q[2], q3 = sq * q[3];
    qa[0] = p0 * q0 - p1 * q1 - p2 * q2 - p3 * q3;
    qa[1] = p0 * q1 + p1 * q0 + p2 * q3 - p3 * q2;
    qa[2] = p0 * q2 + p2 * q0 + p3 * q1 - p1 * q3;
    qa[3] = p0 * q3 + p3 * q0 + p1 * q2 - p2 * q1;
}

void dQMultiply0(float* qa, const float* qb, const float* qc) { quatProduct(qa, qb, qc, 1.0f, 1.0f); }
// Computes conj(qb) * qc. The next two conjugate qc alone, then both operands.
void dQMultiply1(float* qa, const float* qb, const float* qc) { quatProduct(qa, qb, qc, -1.0f, 1.0f); }
void dQMultiply2(float* qa, const float* qb, const float* qc) { quatProduct(qa, qb, qc, 1.0f, -1.0f); }
void dQMultiply3(float* qa, const float* qb, const float* qc) { quatProduct(qa, qb, qc, -1.0f, -1.0f); }

void dQtoR(const float* q, float* R)
{
    float w = q[0], x = q[1], y = q[2], z = q[3];
    // Expects a unit quaternion, since nothing here divides by its length. For a quarter turn
    // about z, w = z = 0.7071 gives zz = 1 and wz = 0.5, so R[1] = -1 and R[4] = 1. The fourth
    // float of each row is not written.
    float xx = 2.0f * x * x, yy = 2.0f * y * y, zz = 2.0f * z * z;
    float xy = x * y, xz = x * z, yz = y * z;
    float wx = w * x, wy = w * y, wz = w * z;
    R[0] = 1.0f - yy - zz;
    R[1] = 2.0f * (xy - wz);
    R[2] = 2.0f * (xz + wy);
    R[4] = 2.0f * (xy + wz);
    R[5] = 1.0f - xx - zz;
    R[6] = 2.0f * (yz - wx);
    R[8] = 2.0f * (xz - wy);
    R[9] = 2.0f * (yz + wx);
    R[10] = 1.0f - xx - yy;
}

void dRtoQ(const float* R, float* q)
{
    float trace = R[0] + R[5] + R[10];
    if (trace >= 0.0f) {
        // For a rotation matrix s equals 2w, and each antisymmetric difference equals 4w times a
        // vector component, hence the factor 0.5 / s. A non-negative trace keeps s at 1 or more,
        // so the division is well conditioned.
        float s = sqrtfWii(trace + 1.0f);
        q[0] = 0.5f * s;
        float k = 0.5f / s;
        q[1] = (R[9] - R[6]) * k;
        q[2] = (R[2] - R[8]) * k;
        q[3] = (R[4] - R[1]) * k;
        return;
    }
    // With a negative trace w may be near zero, so the largest diagonal element picks the largest
    // vector component as divisor instead. Ties go to the earlier axis.
    int which;
    if (R[5] > R[0])
        which = (R[10] > R[5]) ? 2 : 1;
    else
        which = (R[10] > R[0]) ? 2 : 0;

    if (which == 0) {
        // A half turn about x has diagonal 1, -1, -1: the trace is -1, s is 2, and the result is x
        // = 1 with the rest 0.
        float s = sqrtfWii(R[0] - (R[5] + R[10]) + 1.0f);
        q[1] = 0.5f * s;
        float k = 0.5f / s;
        q[2] = (R[1] + R[4]) * k;
        q[3] = (R[8] + R[2]) * k;
        q[0] = (R[9] - R[6]) * k;
    } else if (which == 1) {
        float s = sqrtfWii(R[5] - (R[10] + R[0]) + 1.0f);
        q[2] = 0.5f * s;
        float k = 0.5f / s;
        q[3] = (R[6] + R[9]) * k;
        q[1] = (R[1] + R[4]) * k;
        q[0] = (R[2] - R[8]) * k;
    } else {
        float s = sqrtfWii(R[10] - (R[0] + R[5]) + 1.0f);
        q[3] = 0.5f * s;
        float k = 0.5f / s;
        q[1] = (R[8] + R[2]) * k;
        q[2] = (R[6] + R[9]) * k;
        q[0] = (R[4] - R[1]) * k;
    }
}

void dWtoDQ(const float* w, const float* q, float* dq)
{
    // This is half the product (0, w) * q. With w on the left, the angular velocity is taken in
    // world coordinates.
    float wx = w[0], wy = w[1], wz = w[2];
    float q0 = q[0], q1 = q[1], q2 = q[2], q3 = q[3];
    dq[0] = 0.5f * (-wx * q1 - wy * q2 - wz * q3);
    dq[1] = 0.5f * (wx * q0 + wy * q3 - wz * q2);
    dq[2] = 0.5f * (-wx * q3 + wy * q0 + wz * q1);
    dq[3] = 0.5f * (wx * q2 - wy * q1 + wz * q0);
}

int dFactorCholesky(float* A, int n)
{
    if (n <= 0 || n > kMaxCholeskySize)
        return 0;
    // Rows are padded, so element (i, j) sits at stride * i + j. Only the lower triangle is read
    // and replaced by L; the upper one keeps its old values.
    const int stride = dPaddedStride(n);
    float recip[kMaxCholeskySize];
    for (int i = 0; i < n; i++) {
        float* rowI = A + stride * i;
        // Uses the finished rows above and their stored reciprocals, so rows must be handled in
        // order. The matrix 4, 2 / 2, 5 gives L = 2 / 1, 2.
        for (int j = 0; j < i; j++) {
            const float* rowJ = A + stride * j;
            float sum = rowI[j];
            for (int k = 0; k < j; k++)
                sum -= rowI[k] * rowJ[k];
            rowI[j] = sum * recip[j];
        }
        float s = rowI[i];
        for (int k = 0; k < i; k++)
            s -= rowI[k] * rowI[k];
        // A non-positive pivot means the matrix is not positive definite. Stopping here avoids a
        // bad root and a division by zero, but leaves A partly overwritten.
        if (s <= 0.0f)
            return 0;
        rowI[i] = sqrtfWii(s);
        recip[i] = 1.0f / rowI[i];
    }
    return 1;
}

void dSolveCholesky(const float* L, float* b, int n)
{
    if (n <= 0 || n > kMaxCholeskySize)
        return;
    const int stride = dPaddedStride(n);
    float y[kMaxCholeskySize];
    // Forward substitution solves L * y = b. With the factor 2 / 1, 2 and b = (8, 9), y is (4,
    // 2.5).
    for (int i = 0; i < n; i++) {
        float sum = b[i];
        for (int k = 0; k < i; k++)
            sum -= L[stride * i + k] * y[k];
        y[i] = sum / L[stride * i + i];
    }
    // Back substitution solves L^T * x = y, reading L by column in place of a stored transpose.
    // The same example ends with b = (1.375, 1.25). An n out of range returns earlier with b
    // unchanged.
    for (int i = n - 1; i >= 0; i--) {
        float sum = y[i];
        for (int k = i + 1; k < n; k++)
            sum -= L[stride * k + i] * b[k];
        b[i] = sum / L[stride * i + i];
    }
}

int InvertPDMatrix(const float* A, float* Ainv, int n)
{
    if (n <= 0 || n > kMaxCholeskySize)
        return 0;
    const int stride = dPaddedStride(n);
    // Working on a copy preserves A and also lets Ainv be the same array. Ainv is untouched if the
    // factorisation fails.
    float L[kMaxCholeskySize * kMaxCholeskySize];
    for (int i = 0; i < n * stride; i++)
        L[i] = A[i];
    if (!dFactorCholesky(L, n))
        return 0;
    for (int i = 0; i < n * stride; i++)
        Ainv[i] = 0.0f;
    float x[kMaxCholeskySize];
    // Solving for the i-th unit vector yields column i of the inverse.
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < n; j++)
            x[j] = 0.0f;
        x[i] = 1.0f;
        dSolveCholesky(L, x, n);
        for (int j = 0; j < n; j++)
            Ainv[stride * j + i] = x[j];
    }
    return 1;
}

void dMultiply33(float* out, const float* A, const float* B)
{
    // out must not overlap A or B, as elements are written while later ones still need the inputs.
    // The fourth float of each row is left alone.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            out[4 * i + j] = A[4 * i] * B[j] + A[4 * i + 1] * B[4 + j] + A[4 * i + 2] * B[8 + j];
}

void dMultiply33T(float* out, const float* A, const float* B)
{
    // Computes A * B^T by taking rows of B where the plain product takes columns; the same overlap
    // rule holds.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            out[4 * i + j] = A[4 * i] * B[4 * j] + A[4 * i + 1] * B[4 * j + 1] + A[4 * i + 2] * B[4 * j + 2];
}

void dPlaneSpace(const float* n, float* p, float* q)
{
    // Expects a unit n. Splitting at sqrt(1/2) keeps a at about one half or more in either branch,
    // so the root is never taken of a tiny value. For n = (0, 0, 1), p is (0, -1, 0) and q is (1,
    // 0, 0).
    if (fabsf(n[2]) > 0.70710677f) {
        float a = n[1] * n[1] + n[2] * n[2];
        float k = 1.0f / sqrtfWii(a);
        p[0] = 0.0f;
        p[1] = -n[2] * k;
        p[2] = n[1] * k;
        q[0] = a * k;
        q[1] = -n[0] * p[2];
        q[2] = n[0] * p[1];
    } else {
        float a = n[0] * n[0] + n[1] * n[1];
        if (a <= 0.0f) {
            // Only a zero normal gets here; give a fixed frame rather than NaNs.
            p[0] = 1.0f; p[1] = 0.0f; p[2] = 0.0f;
            q[0] = 0.0f; q[1] = 1.0f; q[2] = 0.0f;
            return;
        }
        float k = 1.0f / sqrtfWii(a);
        p[0] = -n[1] * k;
        p[1] = n[0] * k;
        p[2] = 0.0f;
        // q is n x p written out with p[2] = 0, so n, p and q form a right-handed frame.
        q[0] = -n[2] * p[1];
        q[1] = n[2] * p[0];
        q[2] = a * k;
    }
}
