// SndMath (see snd_math.h).
#include "sound/snd_math.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace SndMath {

namespace {

// Entry i is 10^((i - 97) / 20); entry 98 repeats 1.0 so that the
// interpolation may always read the entry after.
struct SDbTable {
    float values[99];
    SDbTable()
    {
        for (int i = 0; i < 98; ++i)
            values[i] = float(std::pow(10.0, (i - 97) / 20.0));
        values[98] = 1.0f;
    }
};
const SDbTable kDbTable;

// Reciprocal square root: an estimate refined by two Newton steps, as the
// console's hardware estimate was.
float inverseSqrt(float s)
{
    uint32_t bits;
    memcpy(&bits, &s, sizeof bits);
    bits = 0x5F3759DFu - (bits >> 1);
    float y;
    memcpy(&y, &bits, sizeof y);
    y = y * (1.5f - 0.5f * s * y * y);
    y = y * (1.5f - 0.5f * s * y * y);
    return y;
}

float lengthOfSquared(float s)
{
    if (!(s > 0.0f))
        return 0.0f;
    return s * inverseSqrt(s);
}

}  // namespace

float dBToLin(float dB)
{
    // Not a number (a bank's curve of NaN points) is silence too, never
    // an index into the table.
    if (!(dB > -96.3f))
        return 0.0f;
    if (dB >= 0.0f)
        return 1.0f;
    float x = dB + 97.0f;
    uint32_t i = uint32_t(x);
    float f = x - float(i);
    return kDbTable.values[i] * (1.0f - f) + kDbTable.values[i + 1] * f;
}

float FastLog10(float x)
{
    uint32_t bits;
    memcpy(&bits, &x, sizeof bits);
    int e = int((bits >> 23) & 0xFF);
    uint32_t mantissaBits = bits | 0x3F800000u;
    float m;
    memcpy(&m, &mantissaBits, sizeof m);
    float t = (m - 1.0f) / (m + 1.0f);
    float lnM = 2.0f * (t + t * t * t / 3.0f);
    float lnX = 0.6931472f * float(e - 127) + lnM;
    return 0.4342945f * lnX;
}

float ToRadians(float degrees)
{
    float turns = std::trunc(degrees / 360.0f);
    return (degrees - 360.0f * turns) * 3.14159265f / 180.0f;
}

float Interpolate(float x1, float y1, float x2, float y2, float x)
{
    if (x <= x1)
        return y1;
    if (x >= x2)
        return y2;
    return y1 + (x - x1) / (x2 - x1) * (y2 - y1);
}

float DotProduct(const SndVector& a, const SndVector& b)
{
    return a.X * b.X + a.Y * b.Y + a.Z * b.Z;
}

SndVector CrossProduct(const SndVector& a, const SndVector& b)
{
    return {a.Y * b.Z - a.Z * b.Y, a.Z * b.X - a.X * b.Z, a.X * b.Y - a.Y * b.X};
}

float Magnitude(const SndVector& v)
{
    return lengthOfSquared(DotProduct(v, v));
}

float Distance(const SndVector& a, const SndVector& b)
{
    SndVector d = {a.X - b.X, a.Y - b.Y, a.Z - b.Z};
    return Magnitude(d);
}

void Normalise(SndVector& v)
{
    float s = DotProduct(v, v);
    if (!(s > 0.0f))
        return;
    float inv = inverseSqrt(s);
    v.X *= inv;
    v.Y *= inv;
    v.Z *= inv;
}

void MatrixMul3by3(const float A[3][3], const float B[3][3], float C[3][3])
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            C[i][j] = A[i][0] * B[0][j] + A[i][1] * B[1][j] + A[i][2] * B[2][j];
}

}  // namespace SndMath
