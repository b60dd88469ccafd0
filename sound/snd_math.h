// SndMath: the sound engine's numeric helpers (decibels, angles,
// interpolation, 3D vectors and 3x3 matrices). Pure functions on f32,
// callable from any thread.
#pragma once

struct SndVector {
    float X, Y, Z;
};

namespace SndMath {

// Linear gain of a level in dB: 0 at or below -96.3 dB, 1 at or above 0 dB,
// interpolated between whole decibels from the table in between.
float dBToLin(float dB);
// Base-10 logarithm for 0 < x < 2, from the float's exponent and a short
// series on its mantissa.
float FastLog10(float x);
// Degrees reduced to (-360, 360), in radians.
float ToRadians(float degrees);
// y1 at or before x1, y2 at or after x2, linear in between.
float Interpolate(float x1, float y1, float x2, float y2, float x);
float DotProduct(const SndVector& a, const SndVector& b);
SndVector CrossProduct(const SndVector& a, const SndVector& b);
float Magnitude(const SndVector& v);
float Distance(const SndVector& a, const SndVector& b);
void Normalise(SndVector& v);
// C = A x B, row-major 3x3.
void MatrixMul3by3(const float A[3][3], const float B[3][3], float C[3][3]);

}  // namespace SndMath
