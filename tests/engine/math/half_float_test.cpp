/*
 * Pins a half format whose top exponent holds ordinary numbers, so values run on to 131008 and
 * infinities saturate there with their sign kept. A table checks rounding, then chosen codes are
 * decoded, then all 65536 codes make the round trip.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/math/half_float.h"

TEST(HalfFloat, Conversions)
{
    struct Case { float f; uint16_t h; };
    const Case toHalf[] = {{1.0f, 0x3C00}, {65504.0f, 0x7BFF}, {65520.0f, 0x7C00},
                           {200000.0f, 0x7FFF}, {131008.0f, 0x7FFF}, {1e-10f, 0x0000},
                           {-0.0f, 0x8000}, {-2.0f, 0xC000}, {0.5f, 0x3800},
                           {5.9604645e-8f, 0x0001}, {1.0009765625f, 0x3C01},
                           {1.00048828125f, 0x3C00} /* tie to even */,
                           {1.00146484375f, 0x3C02} /* tie to even, upward */};
    for (const Case& c : toHalf)
        EXPECT_EQ(floatToHalf(c.f), c.h) << c.f;
    EXPECT_EQ(floatToHalf(std::numeric_limits<float>::infinity()), 0x7FFF);
    EXPECT_EQ(floatToHalf(-std::numeric_limits<float>::infinity()), 0xFFFF);

    EXPECT_EQ(halfToFloat(0x0001), std::ldexp(1.0f, -24));
    EXPECT_EQ(halfToFloat(0x7C00), 65536.0f);
    EXPECT_EQ(halfToFloat(0x7FFF), 131008.0f);
    EXPECT_EQ(halfToFloat(0x3C00), 1.0f);
    EXPECT_EQ(halfToFloat(0x8000), -0.0f);
    // The equality above also accepts +0, so the sign bit needs its own check.
    EXPECT_TRUE(std::signbit(halfToFloat(0x8000)));
    // With a zero exponent field the value is 0x300 * 2^-24 = 768 * 2^-24 = 0.75 * 2^-14.
    EXPECT_EQ(halfToFloat(0x0300), std::ldexp(0.75f, -14));
    // Every half survives a round trip.
    for (uint32_t h = 0; h < 0x10000; ++h)
        ASSERT_EQ(floatToHalf(halfToFloat(uint16_t(h))), h) << h;
}
