// Wind actors: which angles and strengths the setters take, the direction
// they make, and the strength each answer draws.
#include "engine/actors/wind_actor.h"
#include "engine/math/euler_angles.h"

#include <gtest/gtest.h>

#include <cmath>

#include <algorithm>
#include <cmath>

namespace {

TEST(WindActor, SettersTakeOnlyAnglesAndStrengthsInRange)
{
    CWindActor wind;
    const struct {
        void (CWindActor::*set)(float);
        float CWindActor::*field;
        float value;
        bool taken;
    } cases[] = {
        {&CWindActor::setHeading, &CWindActor::heading, 361, false},
        {&CWindActor::setHeading, &CWindActor::heading, -1, false},
        {&CWindActor::setHeading, &CWindActor::heading, 360, true},
        {&CWindActor::setHeading, &CWindActor::heading, 0, true},
        {&CWindActor::setPitch, &CWindActor::pitch, -180, true},
        {&CWindActor::setPitch, &CWindActor::pitch, 180, true},
        {&CWindActor::setPitch, &CWindActor::pitch, 180.5f, false},
        {&CWindActor::setMagnitudeMax, &CWindActor::magMax, -0.5f, false},
        {&CWindActor::setMagnitudeMax, &CWindActor::magMax, 4, true},
        {&CWindActor::setMagnitudeMin, &CWindActor::magMin, -2, false},
        {&CWindActor::setMagnitudeMin, &CWindActor::magMin, 1, true},
    };
    for (const auto& c : cases) {
        const float before = wind.*c.field;
        (wind.*c.set)(c.value);
        EXPECT_EQ(wind.*c.field, c.taken ? c.value : before) << c.value;
    }
}

TEST(WindActor, StrengthsAreDrawnBetweenTheLimitsAlongOneDirection)
{
    CWindActor wind;
    wind.warpToEulerAngles(CVector(0, 0, 0), CEulerAngles(0, float(M_PI / 2), 0));
    CVector velocity;
    // Still until a greatest strength is given.
    wind.getWindVel(CVector(0, 0, 0), &velocity);
    EXPECT_EQ(velocity, CVector(0, 0, 0));

    // Heading 0 along the actor's z, which the actor's turn puts on +x.
    wind.setMagnitudeMin(3);
    wind.setMagnitudeMax(3);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(wind.getWindVel(CVector(float(i), 0, 0), &velocity));
        EXPECT_NEAR(velocity.x, 3, 1e-4f);
        EXPECT_NEAR(velocity.z, 0, 1e-4f);
    }
    // Pitch 90 blows straight down.
    wind.setPitch(90);
    wind.getWindVel(CVector(0, 0, 0), &velocity);
    EXPECT_NEAR(velocity.y, -3, 1e-4f);
    wind.setPitch(0);

    // Limits out of order: between them all the same; calls differ.
    wind.setMagnitudeMax(1);
    wind.setMagnitudeMin(5);
    float lowest = 10, highest = 0;
    for (int i = 0; i < 50; ++i) {
        wind.getWindVel(CVector(0, 0, 0), &velocity);
        EXPECT_NEAR(velocity.z, 0, 1e-4f);
        lowest = std::min(lowest, velocity.x);
        highest = std::max(highest, velocity.x);
    }
    EXPECT_GE(lowest, 1 - 1e-4f);
    EXPECT_LE(highest, 5 + 1e-4f);
    EXPECT_GT(highest - lowest, 1);

    // A wind vector that became zero stays zero until a setter rebuilds it.
    wind.setMagnitudeMin(0);
    wind.setMagnitudeMax(0);
    wind.process(1.0f / 30);
    wind.magMax = 5;
    wind.magMin = 5;
    wind.process(1.0f / 30);
    EXPECT_EQ(wind.windVel, CVector(0, 0, 0));
    wind.setHeading(0);
    EXPECT_NEAR(wind.windVel.length(), 5, 1e-4f);
}

} // namespace
