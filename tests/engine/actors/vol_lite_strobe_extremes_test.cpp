// Volumetric light strobes and fades with times that are not numbers,
// infinite or negative, and frames of such lengths: a strobe never freezes
// for good on a value that is not a number, an infinite period holds its
// state, and a fade of infinite length keeps the beam as it is.
#include "engine/actors/vol_lite.h"
#include "tests/engine/actors/vol_fixtures.h"

#include <limits>
#include <vector>

namespace vollitestrobeextremestest {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kStep = 0.01f;

class VolLiteStrobeExtremes : public VolLiteFixture {
protected:
    void setUpStrobe(CVolLite& light, float minOff, float maxOff, float minOn, float maxOn)
    {
        light.type = eVolLite_FlareOnly;
        light.strobeFlash = 1;
        light.minOffTime = minOff;
        light.maxOffTime = maxOff;
        light.minOnTime = minOn;
        light.maxOnTime = maxOn;
        ASSERT_TRUE(light.setup(error, warnings)) << (const char*)error;
    }
    // The lengths, in frames of kStep, of the on and off runs over `frames`
    // frames (the last, unfinished run left out).
    static std::vector<int> runs(CVolLite& light, int frames)
    {
        std::vector<int> out;
        int length = 0;
        int state = light.lightOn;
        for (int i = 0; i < frames; ++i) {
            light.process(kStep);
            if (light.lightOn != state) {
                out.push_back(length);
                length = 0;
                state = light.lightOn;
            }
            ++length;
        }
        return out;
    }
    static uint32_t beamAlpha(const CVolLite& light) { return light.beam.beam.layer[1].startColour >> 24; }
};

// Strobe times that are not numbers count as periods of no length: the
// light keeps switching instead of going dark for good.
TEST_F(VolLiteStrobeExtremes, StrobeTimesThatAreNotNumbersDoNotFreezeTheLight)
{
    const struct {
        float minOff, maxOff, minOn, maxOn;
    } cases[] = {
        {kNaN, kNaN, kNaN, kNaN},
        {kNaN, 0.1f, 0.05f, 0.15f},
        {0.05f, 0.15f, 0.05f, kNaN},
        {-kInf, kInf, 0.05f, 0.15f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "off " << c.minOff << ".." << c.maxOff << " on " << c.minOn << ".."
                                        << c.maxOn);
        CVolLite light;
        setUpStrobe(light, c.minOff, c.maxOff, c.minOn, c.maxOn);
        EXPECT_GE(runs(light, 300).size(), 10u);
    }
}

// One frame that is not a number (or infinitely long) ends the running
// period; the strobe then goes on with its ordinary periods.
TEST_F(VolLiteStrobeExtremes, OneOddFrameDoesNotStopTheStrobe)
{
    for (float dt : {kNaN, kInf, 0.0f}) {
        SCOPED_TRACE(testing::Message() << "dt " << dt);
        CVolLite light;
        setUpStrobe(light, 0.05f, 0.15f, 0.05f, 0.15f);
        for (int i = 0; i < 7; ++i)
            light.process(kStep);
        light.process(dt);
        const std::vector<int> lengths = runs(light, 400);
        ASSERT_GE(lengths.size(), 10u);
        // Each full period lies within the level's times (give or take a
        // frame at each end).
        for (size_t i = 1; i < lengths.size(); ++i) {
            EXPECT_GE(lengths[i], 4) << i;
            EXPECT_LE(lengths[i], 16) << i;
        }
    }
}

// An infinite off time holds the light off for good once it is off; an
// infinite on time holds it on.
TEST_F(VolLiteStrobeExtremes, InfiniteStrobeTimesHoldTheirState)
{
    CVolLite off;
    setUpStrobe(off, kInf, kInf, 0.05f, 0.15f);
    off.process(kStep);
    EXPECT_EQ(off.lightOn, 0);
    EXPECT_TRUE(runs(off, 300).empty());
    EXPECT_EQ(off.lightOn, 0);

    CVolLite on;
    setUpStrobe(on, 0.05f, 0.15f, kInf, kInf);
    for (int i = 0; i < 30 && on.lightOn == 1; ++i)
        on.process(kStep);
    for (int i = 0; i < 30 && on.lightOn == 0; ++i)
        on.process(kStep);
    EXPECT_EQ(on.lightOn, 1);
    EXPECT_TRUE(runs(on, 300).empty());
    EXPECT_EQ(on.lightOn, 1);
}

// A fade out over an infinite time keeps the beam at its full alpha (and
// the light enabled); a fade in over one keeps it dark.
TEST_F(VolLiteStrobeExtremes, AFadeOfInfiniteLengthKeepsTheBeamAsItIs)
{
    CVolLite light;
    ASSERT_TRUE(light.setup(error, warnings)) << (const char*)error;
    const uint32_t full = beamAlpha(light);
    ASSERT_EQ(full, 255u);
    light.fadeOut(kInf);
    for (int i = 0; i < 30; ++i)
        light.process(kStep);
    EXPECT_EQ(beamAlpha(light), full);
    EXPECT_TRUE(asActorBase(&light)->isEnabled());

    light.fadeIn(kInf);
    for (int i = 0; i < 30; ++i)
        light.process(kStep);
    EXPECT_EQ(beamAlpha(light), 0u);
    // An ordinary fade in afterwards brings it back.
    light.fadeIn(0.1f);
    for (int i = 0; i < 30; ++i)
        light.process(kStep);
    EXPECT_EQ(beamAlpha(light), full);
}

}  // namespace vollitestrobeextremestest
