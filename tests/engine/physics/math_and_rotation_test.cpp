/*
 * Checks the physics vector, quaternion and small matrix routines against values worked out by
 * hand, reference products and round trips. Matrices are stored by rows with padding, four floats
 * to a row for 3x3, and quaternions have the scalar part first. Output buffers are often filled
 * with a marker value beforehand, which shows whether a routine writes the padding or leaves the
 * output alone when it fails. The tests share no state and can run in any order.
 */
#include "engine/physics/math_and_rotation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct SNormalizeCase {
    float in[3];
    float out[3];
};

// Dividing by the largest component first keeps the squares in float range. (3e30, -4e30, 0)
// becomes (0.75, -1, 0) with length 1.25, hence (0.6, -0.8, 0). Squaring 1e-30 directly would
// underflow to zero. A zero vector has no direction and becomes the x axis.
TEST(PhysicsMath, Normalize3ScalesByTheLargestComponent)
{
    const SNormalizeCase cases[] = {
        {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}},
        {{0.0f, -3.0f, 0.0f}, {0.0f, -1.0f, 0.0f}},
        {{-2.0f, 2.0f, 0.0f}, {-0.70710677f, 0.70710677f, 0.0f}},
        {{0.0f, 0.0f, -5.0f}, {0.0f, 0.0f, -1.0f}},
        {{3.0f, 0.0f, 4.0f}, {0.6f, 0.0f, 0.8f}},
        {{1e-30f, 1e-30f, 0.0f}, {0.70710677f, 0.70710677f, 0.0f}},
        {{3e30f, -4e30f, 0.0f}, {0.6f, -0.8f, 0.0f}},
    };
    for (const SNormalizeCase& c : cases) {
        // The fourth float is a guard: it must still be 42 afterwards, so only three components
        // are written.
        float v[4] = {c.in[0], c.in[1], c.in[2], 42.0f};
        Normalize3(v);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(v[i], c.out[i], 1e-5f) << c.in[0] << " " << c.in[1] << " " << c.in[2];
        EXPECT_EQ(v[3], 42.0f);
    }
}

TEST(PhysicsMath, Normalize4OfZeroIsTheIdentityQuaternion)
{
    float q[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    Normalize4(q);
    EXPECT_EQ(q[0], 1.0f);
    EXPECT_EQ(q[1], 0.0f);
    float r[4] = {2.0f, 0.0f, 0.0f, 2.0f};
    Normalize4(r);
    EXPECT_NEAR(r[0], 0.70710677f, 1e-5f);
    EXPECT_NEAR(r[3], 0.70710677f, 1e-5f);
}

TEST(PhysicsMath, RFrom2AxesBuildsAnOrthonormalFrame)
{
    float R[12];
    for (float& f : R)
        f = 7.0f;
    dRFrom2Axes(R, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f);
    // The second axis (1, 1, 0) loses its part along x and becomes (0, 1, 0). The padding is
    // expected to be 0 and not 7, so this routine writes the padding too.
    const float expected[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    for (int i = 0; i < 12; i++)
        EXPECT_NEAR(R[i], expected[i], 1e-6f) << i;

    dRFrom2Axes(R, 0.0f, 0.0f, 2.0f, 3.0f, 0.0f, 1.0f);
    // Column 0 is a, column 1 is b made orthogonal to a.
    EXPECT_NEAR(R[8], 1.0f, 1e-5f);
    EXPECT_NEAR(R[1], 1.0f, 1e-5f);
    EXPECT_NEAR(R[6], 1.0f, 1e-5f);  // a x b = z x x = y
}

// A zero second axis and a zero first axis are each refused without touching the output. A caller
// that might pass such axes must fill the matrix beforehand.
TEST(PhysicsMath, RFrom2AxesLeavesTheMatrixAloneForDegenerateAxes)
{
    float R[12];
    for (int i = 0; i < 12; i++)
        R[i] = float(i);
    dRFrom2Axes(R, 0.0f, 0.0f, 2.0f, 0.0f, 0.0f, 0.0f);
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(R[i], float(i));
    dRFrom2Axes(R, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(R[i], float(i));
}

// Each variant is compared with the plain product of conjugated inputs: number 1 conjugates p,
// number 2 conjugates q and number 3 conjugates both.
TEST(PhysicsMath, QuaternionProductsConjugateTheRightOperand)
{
    const float p[4] = {0.5f, 0.5f, -0.5f, 0.5f};
    const float q[4] = {0.2f, -0.4f, 0.8f, 0.4f};
    const float pc[4] = {p[0], -p[1], -p[2], -p[3]};
    const float qcn[4] = {q[0], -q[1], -q[2], -q[3]};
    float ref[4], out[4];
    dQMultiply0(ref, pc, q);
    dQMultiply1(out, p, q);
    for (int i = 0; i < 4; i++)
        EXPECT_FLOAT_EQ(out[i], ref[i]);
    dQMultiply0(ref, p, qcn);
    dQMultiply2(out, p, q);
    for (int i = 0; i < 4; i++)
        EXPECT_FLOAT_EQ(out[i], ref[i]);
    dQMultiply0(ref, pc, qcn);
    dQMultiply3(out, p, q);
    for (int i = 0; i < 4; i++)
        EXPECT_FLOAT_EQ(out[i], ref[i]);

    // i * j = k, and the output may alias an input.
    float a[4] = {0, 1, 0, 0};
    const float b[4] = {0, 0, 1, 0};
    dQMultiply0(a, a, b);
    EXPECT_FLOAT_EQ(a[0], 0.0f);
    EXPECT_FLOAT_EQ(a[3], 1.0f);
}

TEST(PhysicsMath, QuaternionAndMatrixRoundTrip)
{
    float R[12];
    dRSetIdentity(R);
    float q[4];
    dRtoQ(R, q);
    EXPECT_FLOAT_EQ(q[0], 1.0f);
    EXPECT_FLOAT_EQ(q[1], 0.0f);

    // Pi about y: diagonal (-1, 1, -1) takes the y case.
    float Ry[12] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0};
    // The trace is -1, so 1 + trace is 0 and the scalar part cannot serve as divisor. The largest
    // diagonal element has to be used instead.
    dRtoQ(Ry, q);
    EXPECT_NEAR(q[0], 0.0f, 1e-6f);
    EXPECT_NEAR(q[2], 1.0f, 1e-6f);

    // A general rotation survives q -> R -> q, and dQtoR leaves the padding.
    float qa[4] = {0.8f, 0.2f, -0.4f, 0.4f};
    Normalize4(qa);
    float M[12];
    for (float& f : M)
        f = 9.0f;
    dQtoR(qa, M);
    EXPECT_EQ(M[3], 9.0f);
    EXPECT_EQ(M[7], 9.0f);
    EXPECT_EQ(M[11], 9.0f);
    float qb[4];
    // A rotation has two quaternions of opposite sign. Direct comparison works here because the
    // scalar part 0.8 is positive and the trace is too, so the same sign comes back.
    dRtoQ(M, qb);
    for (int i = 0; i < 4; i++)
        EXPECT_NEAR(qb[i], qa[i], 1e-5f);
    // Orthonormal rows.
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(dDot3(M + 4 * i, M + 4 * i), 1.0f, 1e-5f);
}

// The reference treats the angular velocity as a quaternion with scalar part 0 and multiplies it
// from the left.
TEST(PhysicsMath, WtoDQIsHalfTheProductWithTheAngularVelocity)
{
    const float w[3] = {0.3f, -1.2f, 2.0f};
    const float q[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    float dq[4];
    dWtoDQ(w, q, dq);
    const float wq[4] = {0.0f, w[0], w[1], w[2]};
    float ref[4];
    dQMultiply0(ref, wq, q);
    for (int i = 0; i < 4; i++)
        EXPECT_FLOAT_EQ(dq[i], 0.5f * ref[i]);
}

TEST(PhysicsMath, CholeskyFactorsAndSolves)
{
    float I[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    EXPECT_EQ(dFactorCholesky(I, 3), 1);
    EXPECT_FLOAT_EQ(I[0], 1.0f);
    EXPECT_FLOAT_EQ(I[5], 1.0f);
    EXPECT_FLOAT_EQ(I[4], 0.0f);

    // A zero pivot and a negative pivot both mean that the matrix is not positive definite. The
    // factorisation reports this by returning 0.
    float bad[12] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    EXPECT_EQ(dFactorCholesky(bad, 3), 0);
    float negative[12] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    EXPECT_EQ(dFactorCholesky(negative, 3), 0);

    // A 5x5 system (row stride 8).
    const int n = 5, s = 8;
    float A[40] = {};
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            A[s * i + j] = (i == j) ? 6.0f : 1.0f / float(1 + i + j);
    // Factoring overwrites its input, so it works on a copy and A stays intact for building the
    // right-hand side. The diagonal 6 outweighs the other entries in its row, which makes the
    // matrix positive definite.
    float L[40];
    for (int i = 0; i < 40; i++)
        L[i] = A[i];
    ASSERT_EQ(dFactorCholesky(L, n), 1);
    const float x[5] = {1.0f, -2.0f, 0.5f, 3.0f, -1.0f};
    float b[5];
    for (int i = 0; i < n; i++) {
        b[i] = 0.0f;
        for (int j = 0; j < n; j++)
            b[i] += A[s * i + j] * x[j];
    }
    // The solution replaces b, so b must come back equal to the x it was built from.
    dSolveCholesky(L, b, n);
    for (int i = 0; i < n; i++)
        EXPECT_NEAR(b[i], x[i], 1e-4f);
}

// The 5s in the input padding must not affect the result, and the padding of the inverse is
// written as 0. For a singular matrix the return value is 0 and the output keeps its 3s.
TEST(PhysicsMath, InvertPDMatrix)
{
    const float A[12] = {2, 0, 0, 5, 0, 4, 0, 5, 0, 0, 8, 5};
    float inv[12];
    for (float& f : inv)
        f = 3.0f;
    ASSERT_EQ(InvertPDMatrix(A, inv, 3), 1);
    const float expected[12] = {0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 0.125f, 0};
    for (int i = 0; i < 12; i++)
        EXPECT_NEAR(inv[i], expected[i], 1e-6f) << i;

    const float singular[12] = {1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0};
    for (float& f : inv)
        f = 3.0f;
    EXPECT_EQ(InvertPDMatrix(singular, inv, 3), 0);
    EXPECT_EQ(inv[0], 3.0f);

    const float S[12] = {4, 1, 0.5f, 0, 1, 3, 0.2f, 0, 0.5f, 0.2f, 2, 0};
    ASSERT_EQ(InvertPDMatrix(S, inv, 3), 1);
    float P[12];
    dMultiply33(P, S, inv);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            EXPECT_NEAR(P[4 * i + j], i == j ? 1.0f : 0.0f, 1e-5f);
}

// The normals must be unit length. They include ones along y, along z both ways and along x, where
// a fixed choice of helper axis could break down.
TEST(PhysicsMath, PlaneSpaceIsOrthonormal)
{
    const float normals[][3] = {{0, 1, 0}, {0, 0, 1}, {0, 0, -1}, {0.6f, 0, 0.8f}, {1, 0, 0}, {0.48f, 0.6f, 0.64f}};
    for (const auto& n : normals) {
        float p[3], q[3];
        dPlaneSpace(n, p, q);
        EXPECT_NEAR(dDot3(p, p), 1.0f, 1e-5f);
        EXPECT_NEAR(dDot3(q, q), 1.0f, 1e-5f);
        EXPECT_NEAR(dDot3(p, n), 0.0f, 1e-5f);
        EXPECT_NEAR(dDot3(q, n), 0.0f, 1e-5f);
        EXPECT_NEAR(dDot3(p, q), 0.0f, 1e-5f);
        float c[3];
        dCross3(c, p, q);
        EXPECT_NEAR(dDot3(c, n), 1.0f, 1e-5f);  // right-handed (n, p, q)
    }
}

}  // namespace
