// CVector: the engine's three-component float vector.
//
// A plain value (12 bytes, x y z in this order in files): no virtuals, no heap.
// The default constructor leaves the components unset. World units are feet,
// +Y is up. Lengths use sqrtfWii; no operation checks its input, so a zero
// divisor gives infinities and a zero vector normalises to zero.
#pragma once

#include <cmath>
#include <limits>

#include "engine/math/fast_sqrt.h"

class CVector
{
public:
    float x, y, z;

    CVector() = default;
    constexpr CVector(float ax, float ay, float az) : x(ax), y(ay), z(az) {}

    CVector operator+(const CVector& b) const { return CVector(x + b.x, y + b.y, z + b.z); }
    CVector operator-(const CVector& b) const { return CVector(x - b.x, y - b.y, z - b.z); }
    CVector operator-() const { return CVector(-x, -y, -z); }
    CVector operator*(float s) const { return CVector(x * s, y * s, z * s); }
    CVector operator/(float f) const
    {
        const float inv = 1.0f / f;
        return CVector(x * inv, y * inv, z * inv);
    }
    CVector& operator+=(const CVector& b)
    {
        x += b.x;
        y += b.y;
        z += b.z;
        return *this;
    }
    CVector& operator-=(const CVector& b)
    {
        x -= b.x;
        y -= b.y;
        z -= b.z;
        return *this;
    }
    CVector& operator*=(float s)
    {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }

    // Dot product.
    float operator*(const CVector& b) const { return x * b.x + y * b.y + z * b.z; }
    float dotProduct(const CVector& b) const { return x * b.x + y * b.y + z * b.z; }
    CVector crossProduct(const CVector& b) const
    {
        return CVector(y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x);
    }

    float lengthSq() const { return x * x + y * y + z * z; }
    float length() const { return sqrtfWii(lengthSq()); }

    // Unit length, or (0, 0, 0) when the length is 0.
    void normalize()
    {
        const float len = sqrtfWii(lengthSqScaledUp());
        if (len > 0.0f)
            *this = *this / len;
        else
            zero();
    }
    // Length L in the same direction, or (0, 0, 0) when the length is 0.
    void setLength(float L)
    {
        const float len = sqrtfWii(lengthSqScaledUp());
        if (len > 0.0f)
            *this *= L / len;
        else
            zero();
    }
    void zero() { x = y = z = 0.0f; }
    // Every component a number and not infinite.
    bool isFinite() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }

    bool operator==(const CVector& b) const { return x == b.x && y == b.y && z == b.z; }
    bool operator!=(const CVector& b) const { return !(*this == b); }

private:
    // A squared length below the normal float range keeps only a few bits,
    // so dividing by its root gives lengths far from the one asked for.
    // Scaling by 2^64 is exact and brings it back into range. Returns the
    // squared length, of the scaled vector when it was scaled.
    float lengthSqScaledUp()
    {
        const float lenSq = lengthSq();
        if (!(lenSq > 0.0f && lenSq < std::numeric_limits<float>::min()))
            return lenSq;
        *this *= 18446744073709551616.0f;
        return lengthSq();
    }
};

inline CVector operator*(float s, const CVector& v) { return v * s; }

inline float distanceSq(const CVector& a, const CVector& b) { return (a - b).lengthSq(); }
inline float distance(const CVector& a, const CVector& b) { return (a - b).length(); }

// Reverses the byte order of each component.
void SwapBytes(CVector& v);
// Converts a vector copied from a little-endian asset file to host order.
void FixBytes(CVector& v);

extern const CVector vzero;
extern const CVector kZeroVector;
extern const CVector kMaxVector; // 2^31 in each component
extern const CVector kUnitVectorX;
extern const CVector kUnitVectorY;
extern const CVector kUnitVectorZ;
