// Volumetric lights with the values a running game meets now and then:
// script stirs and fades of zero, negative, NaN, infinite and huge length,
// frames of zero and huge length, and stirs asked for every frame.
#include "engine/actors/vol_lite.h"
#include "engine/math/random.h"
#include "engine/render/dynamic_light_queue.h"
#include "tests/engine/actors/vol_fixtures.h"

#include <cmath>
#include <limits>

namespace volliteextremestest {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

class VolLiteExtremes : public VolLiteFixture {
protected:
    static bool dustFinite(const CVolLite& l)
    {
        return std::isfinite(l.dustAngle[0]) && std::isfinite(l.dustAngle[1]) && std::isfinite(l.dustOffset[0]) &&
               std::isfinite(l.dustOffset[1]);
    }
};

// Whatever a stir's times, the dust keeps turning by real angles, and an
// ordinary stir afterwards ramps and ends as usual.
TEST_F(VolLiteExtremes, OddStirsKeepTheDustTurningByRealAngles)
{
    const struct {
        float up, hold, down, dt;
    } cases[] = {
        {kInf, 0, 0, 1.0f / 30}, {0, kInf, 0, 1.0f / 30}, {kNaN, kNaN, kNaN, 1.0f / 30}, {-1, -1, -1, 1.0f / 30},
        {0, 0, 0, 1.0f / 30},    {3e38f, 3e38f, 0, 1.0f / 30}, {1, 1, 1, 3e38f},          {1, 1, 1, kNaN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "stir " << c.up << "," << c.hold << "," << c.down << " dt " << c.dt);
        CVolLite light;
        light.dustType = eVolLiteDust_WhenStirred;
        ASSERT_TRUE(light.setup(error, warnings)) << (const char*)error;
        light.stirDust(c.up, c.hold, c.down);
        for (int i = 0; i < 20; ++i) {
            light.process(c.dt);
            ASSERT_TRUE(dustFinite(light)) << "frame " << i;
        }
        light.stirDust(0.5f, 0.5f, 0.5f);
        for (int i = 0; i < 60; ++i) {
            light.process(1.0f / 30);
            ASSERT_TRUE(dustFinite(light)) << "after, frame " << i;
        }
        EXPECT_EQ(light.dustBeam.beam.layer[0].startColour >> 24, 0u);
    }
}

}  // namespace volliteextremestest
