// Small-scale linear algebra of the rigid-body core.
//
// The core works on plain float arrays rather than on the engine's vector
// and matrix classes:
// - a vector is four floats x, y, z and an unused fourth; functions read and
//   write only the first three unless they say otherwise;
// - a rotation matrix is twelve floats, three rows of four; element (i, j)
//   sits at 4i + j and the fourth float of a row is not part of the rotation;
// - a quaternion is four floats w, x, y, z;
// - an n x n matrix of the Cholesky routines has rows padded to a multiple of
//   four floats (stride = n rounded up to 4).
// Nothing here allocates; square roots go through sqrtfWii.
#pragma once

typedef float dVector4[4];
typedef float dMatrix3x4[12];
typedef float dQuaternion[4];

// Row stride of an n x n matrix for the Cholesky routines.
inline int dPaddedStride(int n) { return (n + 3) & ~3; }

// Largest n the Cholesky routines serve from their stack temporaries.
const int kMaxCholeskySize = 8;

void Normalize3(float* v);
void Normalize4(float* q);

void dRSetIdentity(float* R);
void dRFrom2Axes(float* R, float ax, float ay, float az, float bx, float by, float bz);

void dQMultiply0(float* qa, const float* qb, const float* qc);
void dQMultiply1(float* qa, const float* qb, const float* qc);
void dQMultiply2(float* qa, const float* qb, const float* qc);
void dQMultiply3(float* qa, const float* qb, const float* qc);

void dQtoR(const float* q, float* R);
void dRtoQ(const float* R, float* q);
void dWtoDQ(const float* w, const float* q, float* dq);

int dFactorCholesky(float* A, int n);
void dSolveCholesky(const float* L, float* b, int n);
int InvertPDMatrix(const float* A, float* Ainv, int n);

// ---- three-component helpers shared by the core (fourth floats untouched) ----

inline float dDot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

inline void dCross3(float* out, const float* a, const float* b)
{
    float x = a[1] * b[2] - a[2] * b[1];
    float y = a[2] * b[0] - a[0] * b[2];
    float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

// out = R * v (body frame to world).
inline void dMultiplyR(float* out, const float* R, const float* v)
{
    float x = R[0] * v[0] + R[1] * v[1] + R[2] * v[2];
    float y = R[4] * v[0] + R[5] * v[1] + R[6] * v[2];
    float z = R[8] * v[0] + R[9] * v[1] + R[10] * v[2];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

// out = R^T * v (world to body frame).
inline void dMultiplyRT(float* out, const float* R, const float* v)
{
    float x = R[0] * v[0] + R[4] * v[1] + R[8] * v[2];
    float y = R[1] * v[0] + R[5] * v[1] + R[9] * v[2];
    float z = R[2] * v[0] + R[6] * v[1] + R[10] * v[2];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

// out = A * B for 3x3 matrices in rotation-matrix layout; out may not alias.
void dMultiply33(float* out, const float* A, const float* B);
// out = A * B^T; out may not alias.
void dMultiply33T(float* out, const float* A, const float* B);

// Two unit vectors p, q spanning the plane normal to the unit vector n.
void dPlaneSpace(const float* n, float* p, float* q);
