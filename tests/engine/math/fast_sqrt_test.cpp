/*
 * Holds sqrtfWii to an exact zero for input without a positive root and to a small relative error
 * elsewhere, and pins rsqrtEstimate to exact values at chosen inputs with a looser bound in
 * between.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/math/fast_sqrt.h"

TEST(FastSqrt, NonPositiveAndNaNGiveZero)
{
    EXPECT_EQ(sqrtfWii(-4.0f), 0.0f);
    EXPECT_EQ(sqrtfWii(0.0f), 0.0f);
    // The comparison takes -0 and 0 as equal, so the sign of the returned zero is left open.
    EXPECT_EQ(sqrtfWii(-0.0f), 0.0f);
    EXPECT_EQ(sqrtfWii(-std::numeric_limits<float>::infinity()), 0.0f);
    EXPECT_EQ(sqrtfWii(std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

TEST(FastSqrt, OneNewtonStepIsCloseToTheTrueRoot)
{
    EXPECT_NEAR(sqrtfWii(4.0f), 2.0f, 2e-6f);
    // Across many magnitudes, both exponent parities and denormals.
    for (float x = 1e-40f; x < 1e30f; x *= 1.37f) {
        const float exact = std::sqrt(x);
        // The tolerance scales with the root: at x = 1e-40 the root is 1e-20, and a fixed
        // tolerance would accept 0.
        EXPECT_NEAR(sqrtfWii(x), exact, exact * 5e-7f) << x;
    }
}

TEST(FastSqrt, EstimateMatchesTheHardwareTable)
{
    // Entry 16 (odd exponent) at step 0 and entry 0 at step 0.
    EXPECT_EQ(rsqrtEstimate(4.0), 0.499908447265625);
    EXPECT_EQ(rsqrtEstimate(1.0), 0.99981689453125);
    // About twelve good bits everywhere.
    for (double x = 0.25; x < 4.0; x += 0.000731) {
        const double exact = 1.0 / std::sqrt(x);
        EXPECT_NEAR(rsqrtEstimate(x), exact, exact / 3000.0) << x;
    }
    EXPECT_TRUE(std::isinf(rsqrtEstimate(0.0)));
    EXPECT_EQ(rsqrtEstimate(std::numeric_limits<double>::infinity()), 0.0);
    EXPECT_TRUE(std::isnan(rsqrtEstimate(-1.0)));
}
