// Wind actors with the values a running game meets now and then: script
// strengths and angles that are not numbers, infinite or huge. The wind is
// read by every cloth and soft body, so its answer must stay a real vector.
#include "engine/actors/wind_actor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace windactorextremestest {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

bool finite(const CVector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

TEST(WindActorExtremes, OddStrengthsAndAnglesLeaveTheWindARealVector)
{
    const struct {
        void (CWindActor::*set)(float);
        float value;
    } cases[] = {
        {&CWindActor::setMagnitudeMax, kInf}, {&CWindActor::setMagnitudeMin, kInf},
        {&CWindActor::setMagnitudeMax, kNaN}, {&CWindActor::setMagnitudeMin, kNaN},
        {&CWindActor::setHeading, kNaN},      {&CWindActor::setPitch, kNaN},
        {&CWindActor::setMagnitudeMax, 3e38f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "value " << c.value);
        CWindActor wind;
        wind.setHeading(30);
        wind.setMagnitudeMax(5);
        wind.setMagnitudeMin(2);
        (wind.*c.set)(c.value);
        for (int i = 0; i < 50; ++i) {
            wind.process(1.0f / 30);
            CVector v;
            ASSERT_TRUE(wind.getWindVel(CVector(0, 0, 0), &v));
            ASSERT_TRUE(finite(v) && finite(wind.windVel)) << "frame " << i << ": " << v.x << "," << v.y << "," << v.z;
        }
        // Sane values again give a wind of their strength.
        wind.setMagnitudeMax(4);
        wind.setMagnitudeMin(4);
        CVector v;
        wind.getWindVel(CVector(0, 0, 0), &v);
        EXPECT_NEAR(v.length(), 4.0f, 1e-4f);
    }
}

}  // namespace windactorextremestest
