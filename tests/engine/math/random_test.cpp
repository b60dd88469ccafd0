#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "engine/math/box3d.h"
#include "engine/math/random.h"
#include "tests/engine/math/math_test_util.h"

namespace {

// Draws from the shared generator start from a known state in each test.
class Random : public testing::Test
{
protected:
    void SetUp() override { gRandomNumber = 0; }
};

} // namespace

TEST_F(Random, StepSequence)
{
    EXPECT_EQ(randomStep(), 12345u);
    EXPECT_EQ(randomStep(), 1406932606u);
    gRandomNumber = 0xFFFFFFFFu;
    EXPECT_LT(randomStep(), 0x80000000u);
}

TEST_F(Random, IRandCoversItsRangeEvenly)
{
    EXPECT_EQ(iRand(3, 3), 3);
    EXPECT_EQ(gRandomNumber, 12345u); // still stepped
    int counts[10] = {};
    for (int i = 0; i < 20000; ++i) {
        const int v = iRand(0, 9);
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 9);
        ++counts[v];
    }
    for (int c : counts)
        EXPECT_NEAR(c, 2000, 200);
    gRandomNumber = 0x7FFFFFFF; // draws the largest state next? keep within range regardless
    for (int i = 0; i < 1000; ++i) {
        const int v = iRand(-5, -2);
        ASSERT_GE(v, -5);
        ASSERT_LE(v, -2);
    }
}

// Ranges wider than an int can hold (a script may ask for them) still spread
// over the whole range, and a draw at the top of a range reaching INT_MAX
// gives a value near it rather than wrapping round to the bottom.
TEST_F(Random, IRandOverWideRanges)
{
    int negative = 0, positive = 0;
    for (int i = 0; i < 200; ++i) {
        const int v = iRand(-2000000000, 2000000000);
        negative += v < 0;
        positive += v > 0;
    }
    EXPECT_GT(negative, 50);
    EXPECT_GT(positive, 50);

    const struct { int min, max; } cases[] = {{0, INT_MAX}, {INT_MIN, INT_MAX}, {-10, INT_MAX}};
    for (const auto& c : cases) {
        gRandomNumber = 230538014u; // the next state is 0x7FFFFFFF, the largest draw
        EXPECT_EQ(iRand(c.min, c.max), c.max) << c.min << " " << c.max;
    }
    gRandomNumber = 230538014u;
    EXPECT_EQ(iRand(INT_MIN, INT_MIN), INT_MIN);
}

TEST_F(Random, RandChoice)
{
    const float onlyLast[3] = {0, 0, 5};
    EXPECT_EQ(randChoice(3, onlyLast), 2);
    EXPECT_EQ(gRandomNumber, 12345u); // exactly one draw
    EXPECT_EQ(randChoice(1, onlyLast), 0);
    EXPECT_EQ(gRandomNumber, 12345u); // no draw

    const float weights[3] = {1, 2, 1};
    int counts[3] = {};
    for (int i = 0; i < 20000; ++i)
        ++counts[randChoice(3, weights)];
    EXPECT_NEAR(counts[0], 5000, 400);
    EXPECT_NEAR(counts[1], 10000, 400);
    EXPECT_NEAR(counts[2], 5000, 400);
}

TEST_F(Random, PerturbVector)
{
    const CVector v(0.0f, 0.6f, 0.8f);
    EXPECT_EQ(perturbVector(v, 0.0f), v);
    EXPECT_EQ(gRandomNumber, 0u);
    for (int i = 0; i < 200; ++i) {
        const uint32_t before = gRandomNumber;
        const CVector p = perturbVector(v, 0.3f);
        uint32_t expected = before;
        for (int k = 0; k < 4; ++k)
            expected = (expected * 1103515245u + 12345u) & 0x7FFFFFFFu;
        ASSERT_EQ(gRandomNumber, expected); // four draws
        EXPECT_NEAR(p.length(), 1.0f, 1e-4f);
        EXPECT_GE(p * v, std::cos(0.3f) - 1e-4f);
    }

    // Heading and pitch ranges turn the direction and keep its length.
    const CVector h(0.6f, 0.0f, 0.8f);
    for (int i = 0; i < 200; ++i) {
        const CVector p = perturbVector(h, 0.2f, 0.5f);
        EXPECT_NEAR(p.length(), 1.0f, 1e-4f);
        EXPECT_LE(std::fabs(p.y), std::sin(0.2f) + 1e-5f);
    }
    const CVector up = perturbVector(CVector(0, 2, 0), 0.2f, 0.5f);
    EXPECT_NEAR(up.length(), 2.0f, 1e-4f);
}

TEST_F(Random, BoxRandomPointDrawsZFirst)
{
    const CBoundingBox3D box(CVector(-1, 10, 100), CVector(1, 20, 200));
    const CVector p = box.randomPoint();
    const float r1 = 12345.0f / 2147483648.0f, r2 = 1406932606.0f / 2147483648.0f;
    EXPECT_FLOAT_EQ(p.z, 100.0f + 100.0f * r1);
    EXPECT_FLOAT_EQ(p.y, 10.0f + 10.0f * r2);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(box.codePoint(box.randomPoint()), 0);
}
