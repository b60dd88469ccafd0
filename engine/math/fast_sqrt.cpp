// Emulation of the processor's reciprocal-square-root estimate and the
// engine's fast square root built on it.
#include "engine/math/fast_sqrt.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// Estimate table: entries 0-15 serve even exponents, 16-31 odd exponents; each
// covers one sixteenth of the mantissa range as base - slope * step, where the
// step is the next 11 mantissa bits. Values are 26-bit result mantissas.
struct SEstimateEntry
{
    uint32_t base;
    uint32_t slope;
};

const SEstimateEntry kRsqrtTable[32] = {
    {0x3ffa000, 0x7a4}, {0x3c29000, 0x700}, {0x38aa000, 0x670}, {0x3572000, 0x5f2},
    {0x3279000, 0x584}, {0x2fb7000, 0x524}, {0x2d26000, 0x4cc}, {0x2ac0000, 0x47e},
    {0x2881000, 0x43a}, {0x2665000, 0x3fa}, {0x2468000, 0x3c2}, {0x2287000, 0x38e},
    {0x20c1000, 0x35e}, {0x1f12000, 0x332}, {0x1d79000, 0x30a}, {0x1bf4000, 0x2e6},
    {0x1a7e800, 0x568}, {0x17cb800, 0x4f3}, {0x1552800, 0x48d}, {0x130c000, 0x435},
    {0x10f2000, 0x3e7}, {0x0eff000, 0x3a2}, {0x0d2e000, 0x365}, {0x0b7c000, 0x32e},
    {0x09e5000, 0x2fc}, {0x0867000, 0x2d0}, {0x06ff000, 0x2a8}, {0x05ab800, 0x283},
    {0x046a000, 0x261}, {0x0339800, 0x243}, {0x0218800, 0x226}, {0x0109000, 0x20b},
};

const int64_t kMantissaMask = (int64_t(1) << 52) - 1;
const int64_t kExponentMask = int64_t(0x7FF) << 52;
const uint64_t kSignBit = uint64_t(1) << 63;

} // namespace

double rsqrtEstimate(double x)
{
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    int64_t mantissa = int64_t(bits) & kMantissaMask;
    int64_t exponent = int64_t(bits) & kExponentMask;
    const bool negative = (bits & kSignBit) != 0;

    if (mantissa == 0 && exponent == 0)
        return negative ? -std::numeric_limits<double>::infinity()
                        : std::numeric_limits<double>::infinity();
    if (exponent == kExponentMask) {
        if (mantissa != 0)
            return std::numeric_limits<double>::quiet_NaN();
        return negative ? std::numeric_limits<double>::quiet_NaN() : 0.0;
    }
    if (negative)
        return std::numeric_limits<double>::quiet_NaN();

    if (exponent == 0) {
        // Denormal: normalise the mantissa, lowering the exponent to match.
        do {
            exponent -= int64_t(1) << 52;
            mantissa <<= 1;
        } while (!(mantissa & (int64_t(1) << 52)));
        mantissa &= kMantissaMask;
        exponent += int64_t(1) << 52;
    }

    const bool oddExponent = !(exponent & (int64_t(1) << 52));
    const int64_t resultExponent =
        ((int64_t(0x3FF) << 52) - ((exponent - (int64_t(0x3FE) << 52)) / 2)) & kExponentMask;
    const int step = int(mantissa >> 37);
    const SEstimateEntry& entry = kRsqrtTable[step / 2048 + (oddExponent ? 16 : 0)];
    const int64_t resultMantissa = int64_t(entry.base - entry.slope * uint32_t(step % 2048)) << 26;

    const uint64_t result = uint64_t(resultExponent | resultMantissa);
    double out;
    std::memcpy(&out, &result, sizeof out);
    return out;
}

float sqrtfWii(float x)
{
    if (!(x > 0.0f))
        return 0.0f; // also NaN: callers rely on never seeing a NaN here
    if (x == std::numeric_limits<float>::infinity())
        return x;
    if (x < std::numeric_limits<float>::min()) {
        // Denormals: e * e overflows single precision, so refine in double.
        const double e = rsqrtEstimate(x);
        return float(e * 0.5 * (3.0 - e * e * double(x)) * double(x));
    }
    const float e = float(rsqrtEstimate(x));
    const float refined = e * 0.5f * (3.0f - e * e * x);
    return refined * x;
}
