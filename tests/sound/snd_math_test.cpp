// SndMath: decibels, logarithm, angles, interpolation and vectors.
#include "sound/snd_math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(SndMath, DecibelsToLinearByTable)
{
    struct SCase {
        float dB;
        float expected;
        float tolerance;
    };
    // A zero tolerance demands the exact value, so silence (-96.3 dB and below, and NaN) and unity
    // (0 dB and above) must not be merely close. -96.2 lies 0.8 of the way from -97 to -96, hence
    // the 0.2 and 0.8 weights.
    const SCase cases[] = {
        {-96.3f, 0.0f, 0.0f},
        {-200.0f, 0.0f, 0.0f},
        {std::nanf(""), 0.0f, 0.0f},
        {0.0f, 1.0f, 0.0f},
        {12.0f, 1.0f, 0.0f},
        {-6.0f, 0.501187f, 1e-6f},  // entry 91
        {-20.0f, 0.1f, 1e-6f},
        {-96.2f, float(std::pow(10.0, -97 / 20.0) * 0.2 + std::pow(10.0, -96 / 20.0) * 0.8), 1e-7f},
    };
    for (const SCase& c : cases)
        EXPECT_NEAR(SndMath::dBToLin(c.dB), c.expected, c.tolerance) << c.dB;
    EXPECT_GT(SndMath::dBToLin(-96.2f), 0.0f);
    // Halfway between whole decibels is halfway between their gains.
    float half = (std::pow(10.0f, -21.0f / 20.0f) + std::pow(10.0f, -20.0f / 20.0f)) / 2.0f;
    EXPECT_NEAR(SndMath::dBToLin(-20.5f), half, 1e-6f);
}

TEST(SndMath, FastLog10StaysCloseOnGains)
{
    EXPECT_FLOAT_EQ(SndMath::FastLog10(1.0f), 0.0f);
    EXPECT_NEAR(SndMath::FastLog10(0.1f), -1.0f, 0.002f);
    // Steps by ratio, not by a fixed amount, so small gains are sampled as densely as large ones:
    // 21 values from 0.01 to about 1.90.
    for (float x = 0.01f; x < 1.99f; x *= 1.3f)
        EXPECT_NEAR(SndMath::FastLog10(x), std::log10(x), 0.003f) << x;
}

TEST(SndMath, AnglesIntervalsAndVectors)
{
    // Whole turns drop out and the sign stays: 450 - 360 = 90, -450 + 360 = -90.
    EXPECT_FLOAT_EQ(SndMath::ToRadians(450.0f), SndMath::ToRadians(90.0f));
    EXPECT_FLOAT_EQ(SndMath::ToRadians(-450.0f), SndMath::ToRadians(-90.0f));
    EXPECT_NEAR(SndMath::ToRadians(180.0f), 3.14159265f, 1e-6f);
    // An x outside 0 to 4 takes the nearer end's y; inside, x = 1 gives 10 + (20 - 10) * 1/4 =
    // 12.5.
    EXPECT_EQ(SndMath::Interpolate(0, 10, 4, 20, -5), 10.0f);
    EXPECT_EQ(SndMath::Interpolate(0, 10, 4, 20, 9), 20.0f);
    EXPECT_EQ(SndMath::Interpolate(0, 10, 4, 20, 1), 12.5f);
    SndVector a = {3, 0, 4}, b = {0, 1, 0};
    EXPECT_NEAR(SndMath::Magnitude(a), 5.0f, 1e-4f);  // the estimate's accuracy
    EXPECT_EQ(SndMath::Magnitude({0, 0, 0}), 0.0f);
    EXPECT_NEAR(SndMath::Distance(a, a), 0.0f, 0.0f);
    EXPECT_NEAR(SndMath::Distance(a, {0, 0, 0}), 5.0f, 1e-4f);
    SndVector c = SndMath::CrossProduct({1, 0, 0}, b);
    EXPECT_EQ(c.Z, 1.0f);
    EXPECT_EQ(SndMath::DotProduct(a, b), 0.0f);
    // Works in place, so the checks that need a = (3, 0, 4) come before it.
    SndMath::Normalise(a);
    EXPECT_NEAR(a.X, 0.6f, 1e-5f);
    EXPECT_NEAR(a.Z, 0.8f, 1e-5f);
    SndVector zero = {0, 0, 0};
    // A zero vector has no direction; it must stay zero instead of becoming NaN through a division
    // by its length.
    SndMath::Normalise(zero);
    EXPECT_EQ(zero.X, 0.0f);
    const float A[3][3] = {{1, 2, 0}, {0, 1, 0}, {0, 0, 2}}, B[3][3] = {{1, 0, 0}, {1, 1, 0}, {0, 0, 3}};
    float C[3][3];
    SndMath::MatrixMul3by3(A, B, C);
    // Row of A times column of B: 1*1 + 2*1 + 0*0 = 3. The reverse order, B times A, would give 1
    // here.
    EXPECT_EQ(C[0][0], 3.0f);
    EXPECT_EQ(C[0][1], 2.0f);
    EXPECT_EQ(C[2][2], 6.0f);
}

}  // namespace
