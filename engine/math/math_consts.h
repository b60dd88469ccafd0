// Shared angle constants and the single-precision trigonometry of the maths
// code. Each function is computed in double precision and rounded once to
// float, so results do not depend on the float variants of the host library.
#pragma once

#include <cmath>

const float kPi = 3.14159265358979f;
const float kTwoPi = 6.28318530717959f;
const float kHalfPi = 1.57079632679490f;
const float kDegToRad = kPi / 180.0f;

inline float fsin(float a) { return float(std::sin(double(a))); }
inline float fcos(float a) { return float(std::cos(double(a))); }
inline float fasin(float s) { return float(std::asin(double(s))); }
inline float facos(float c) { return float(std::acos(double(c))); }
inline float fatan2(float y, float x) { return float(std::atan2(double(y), double(x))); }

// Sine and cosine of one angle in radians, computed in double precision and
// stored as floats.
inline void sinCos(float& s, float& c, float angle)
{
    s = float(std::sin(double(angle)));
    c = float(std::cos(double(angle)));
}
