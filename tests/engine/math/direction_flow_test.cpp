// Directions eased and sprayed frame after frame.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/math/mathutil.h"
#include "engine/math/random.h"
#include "tests/engine/math/math_test_util.h"

// A fountain's spray direction is eased toward straight up every frame and
// renormalised, and every frame a drop leaves along a copy turned by random
// pitch and heading offsets. The horizontal part of the eased direction
// shrinks toward nothing long before it becomes exactly 0; every drop must
// still leave along a finite unit direction within the pitch range of up.
TEST(DirectionFlow, SprayAroundDirectionEasedToVertical)
{
    gRandomNumber = 0;
    const float kPitchRange = 0.2f, kHeadingRange = 0.5f;
    CVector dir(0.6f, 0.0f, 0.8f);
    for (int frame = 0; frame < 1200; ++frame) {
        dir.x = lag(0.0f, 6.0f, dir.x, 1.0f / 60.0f);
        dir.y = lag(1.0f, 6.0f, dir.y, 1.0f / 60.0f);
        dir.z = lag(0.0f, 6.0f, dir.z, 1.0f / 60.0f);
        dir.normalize();
        const CVector drop = perturbVector(dir, kPitchRange, kHeadingRange);
        ASSERT_TRUE(std::isfinite(drop.x) && std::isfinite(drop.y) && std::isfinite(drop.z))
            << "frame " << frame << " horizontal " << dir.x << " " << dir.z;
        ASSERT_NEAR(drop.length(), 1.0f, 1e-4f) << frame;
        if (frame > 300) {
            ASSERT_GE(drop.y, std::cos(kPitchRange) - 1e-3f) << frame;
        }
    }
    // The eased direction went through the range where the square of its
    // horizontal part no longer registers.
    EXPECT_LT(std::fabs(dir.x), 1e-30f);
    EXPECT_LT(std::fabs(dir.z), 1e-30f);
}

// A homing direction turned a little at random every frame and fed back:
// it must stay a unit direction for as long as it wanders.
TEST(DirectionFlow, WanderingDirectionKeepsUnitLength)
{
    gRandomNumber = 777;
    CVector a(0, 0, 1);
    CVector b(0, 1, 0);
    for (int frame = 0; frame < 50000; ++frame) {
        a = perturbVector(a, 0.2f);
        b = perturbVector(b, 0.1f, 0.4f);
        ASSERT_NEAR(a.length(), 1.0f, 1e-3f) << frame;
        ASSERT_NEAR(b.length(), 1.0f, 1e-3f) << frame;
    }
}

// A sliding puck's velocity is damped every frame and its facing taken as
// the normalised velocity. The velocity shrinks through the range where its
// squared length is subnormal; the facing must stay a unit direction (or
// exactly zero once the squared length is zero), and setLength likewise.
TEST(DirectionFlow, FacingOfDampedVelocityStaysUnit)
{
    CVector vel(3.0f, -0.5f, 4.0f);
    int tinyFrames = 0;
    for (int frame = 0; frame < 2000 && vel.lengthSq() > 0.0f; ++frame) {
        vel *= 0.93f;
        CVector facing = vel;
        facing.normalize();
        CVector scaled = vel;
        scaled.setLength(2.0f);
        if (vel.lengthSq() == 0.0f) {
            // Too small for its square to register: no direction left.
            EXPECT_EQ(facing, CVector(0, 0, 0));
            break;
        }
        if (vel.lengthSq() < 1.17549435e-38f)
            ++tinyFrames;
        ASSERT_NEAR(facing.length(), 1.0f, 1e-4f) << "frame " << frame << " |v| " << vel.x;
        ASSERT_NEAR(scaled.length(), 2.0f, 2e-4f) << frame;
        // The facing keeps the velocity's direction.
        ASSERT_NEAR(facing.x, 3.0f / std::sqrt(25.25f), 5e-4f) << frame;
    }
    EXPECT_GT(tinyFrames, 10);
    CVector zero(0, 0, 0);
    zero.normalize();
    EXPECT_EQ(zero, CVector(0, 0, 0));
}
