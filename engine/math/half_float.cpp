// Half-float conversions without infinities or NaNs.
#include "engine/math/half_float.h"

#include "engine/core/byteorder.h"

// Maps between the two formats by integer work on the bit patterns, moving the exponent bias by
// 112 (127 - 15); floats below 2^-14 become half denormals, which halfToFloat turns back into
// normal floats.
uint16_t floatToHalf(float f)
{
    const uint32_t bits = floatToBits(f);
    const uint32_t a = bits & 0x7FFFFFFFu;
    const uint32_t sign = (bits >> 16) & 0x8000u;

    if (a > 0x47FFEFFFu) // 131040 or more, infinities and NaNs
        return uint16_t(sign | 0x7FFFu);

    uint32_t t;
    if (a > 0x387FFFFFu) {
        t = a - 0x38000000u; // rebias the exponent
    } else {
        const uint32_t shift = 113u - (a >> 23);
        t = (shift >= 32u) ? 0u : ((0x800000u | (a & 0x7FFFFFu)) >> shift);
    }
    // A tie carries only when the kept low bit is odd: a remainder of 0x1000 plus 0xFFF stays
    // below 0x2000 unless that bit adds 1.
    t = t + ((t >> 13) & 1u) + 0xFFFu;
    return uint16_t((sign | (t >> 13)) & 0xFFFFu);
}

float halfToFloat(uint16_t h)
{
    const uint32_t sign = uint32_t(h & 0x8000u) << 16;
    uint32_t e = (h >> 10) & 31u;
    uint32_t m = h & 0x3FFu;
    if (e != 0)
        return bitsToFloat(sign | ((e + 112u) << 23) | (m << 13));
    if (m == 0)
        return bitsToFloat(sign);
    int k = 0;
    while (!(m & 0x400u)) {
        m <<= 1;
        ++k;
    }
    // For m = 1, k reaches 10 and the exponent field becomes 103, which is 2^-24.
    return bitsToFloat(sign | (uint32_t(1 - k + 112) << 23) | ((m & 0x3FFu) << 13));
}
